#pragma once
// Attribute values of the page view: colours, lengths and font sizes.

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv {

// A colour as 0xRRGGBB. Accepts colour names, "#rrggbb", "#rgb", bare "rrggbb" (the form the
// program writes), and any other text by the legacy rules of browsers, so that a page looks the
// same as it always did. Empty text and "transparent" give no colour.
[[nodiscard]] std::optional<uint32_t> ParseHtmlColor(std::string_view value);

struct HtmlLength {
    double value = 0;
    bool percent = false;
};

// "100%", "5", "5px"; no length for text without leading digits.
[[nodiscard]] std::optional<HtmlLength> ParseHtmlLength(std::string_view value);

// A non-negative whole number such as CELLPADDING=5 or BORDER=1; no number for other text.
[[nodiscard]] std::optional<int> ParseHtmlInteger(std::string_view value);

// The font size level 1 to 7 of a font element's size attribute: "+1" and "-2" are relative to
// level 3, "1" is absolute; out-of-range values are clamped.
[[nodiscard]] std::optional<int> ParseHtmlFontSize(std::string_view value);

// Text size of a font size level relative to the default text size (level 3 = 1.0).
[[nodiscard]] double HtmlFontSizeFactor(int level);

} // namespace qv
