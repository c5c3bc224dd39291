/*
 * Turns attribute text into colours, lengths and font size levels for the page view. Colour text
 * is tried in order: a name from a sorted table found by binary search, the word transparent, a
 * three-digit '#rgb', and last the legacy rules, which turn any other text into some colour.
 * Lengths read leading digits with an optional fraction and percent sign. Whole numbers and font
 * sizes are built on that reader, so they share its trimming, its cap and its disregard of
 * trailing units.
 */
#include "htmlview/HtmlValues.h"

#include "common/AsciiText.h"

#include <algorithm>
#include <array>
#include <string>

namespace qv {

namespace {

struct NamedColor {
    std::string_view name;
    uint32_t rgb;
};

// Lower-case names kept in strict byte order so that LookUpColorName can search them with
// lower_bound; a new entry must go in its sorted place or the static_assert below stops the build.
constexpr auto NamedColors = std::to_array<NamedColor>({
    {"aliceblue", 0xF0F8FF},
    {"antiquewhite", 0xFAEBD7},
    {"aqua", 0x00FFFF},
    {"aquamarine", 0x7FFFD4},
    {"azure", 0xF0FFFF},
    {"beige", 0xF5F5DC},
    {"bisque", 0xFFE4C4},
    {"black", 0x000000},
    {"blanchedalmond", 0xFFEBCD},
    {"blue", 0x0000FF},
    {"blueviolet", 0x8A2BE2},
    {"brown", 0xA52A2A},
    {"burlywood", 0xDEB887},
    {"cadetblue", 0x5F9EA0},
    {"chartreuse", 0x7FFF00},
    {"chocolate", 0xD2691E},
    {"coral", 0xFF7F50},
    {"cornflowerblue", 0x6495ED},
    {"cornsilk", 0xFFF8DC},
    {"crimson", 0xDC143C},
    {"cyan", 0x00FFFF},
    {"darkblue", 0x00008B},
    {"darkcyan", 0x008B8B},
    {"darkgoldenrod", 0xB8860B},
    {"darkgray", 0xA9A9A9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xA9A9A9},
    {"darkkhaki", 0xBDB76B},
    {"darkmagenta", 0x8B008B},
    {"darkolivegreen", 0x556B2F},
    {"darkorange", 0xFF8C00},
    {"darkorchid", 0x9932CC},
    {"darkred", 0x8B0000},
    {"darksalmon", 0xE9967A},
    {"darkseagreen", 0x8FBC8F},
    {"darkslateblue", 0x483D8B},
    {"darkslategray", 0x2F4F4F},
    {"darkslategrey", 0x2F4F4F},
    {"darkturquoise", 0x00CED1},
    {"darkviolet", 0x9400D3},
    {"deeppink", 0xFF1493},
    {"deepskyblue", 0x00BFFF},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1E90FF},
    {"firebrick", 0xB22222},
    {"floralwhite", 0xFFFAF0},
    {"forestgreen", 0x228B22},
    {"fuchsia", 0xFF00FF},
    {"gainsboro", 0xDCDCDC},
    {"ghostwhite", 0xF8F8FF},
    {"gold", 0xFFD700},
    {"goldenrod", 0xDAA520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xADFF2F},
    {"grey", 0x808080},
    {"honeydew", 0xF0FFF0},
    {"hotpink", 0xFF69B4},
    {"indianred", 0xCD5C5C},
    {"indigo", 0x4B0082},
    {"ivory", 0xFFFFF0},
    {"khaki", 0xF0E68C},
    {"lavender", 0xE6E6FA},
    {"lavenderblush", 0xFFF0F5},
    {"lawngreen", 0x7CFC00},
    {"lemonchiffon", 0xFFFACD},
    {"lightblue", 0xADD8E6},
    {"lightcoral", 0xF08080},
    {"lightcyan", 0xE0FFFF},
    {"lightgoldenrodyellow", 0xFAFAD2},
    {"lightgray", 0xD3D3D3},
    {"lightgreen", 0x90EE90},
    {"lightgrey", 0xD3D3D3},
    {"lightpink", 0xFFB6C1},
    {"lightsalmon", 0xFFA07A},
    {"lightseagreen", 0x20B2AA},
    {"lightskyblue", 0x87CEFA},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xB0C4DE},
    {"lightyellow", 0xFFFFE0},
    {"lime", 0x00FF00},
    {"limegreen", 0x32CD32},
    {"linen", 0xFAF0E6},
    {"magenta", 0xFF00FF},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66CDAA},
    {"mediumblue", 0x0000CD},
    {"mediumorchid", 0xBA55D3},
    {"mediumpurple", 0x9370DB},
    {"mediumseagreen", 0x3CB371},
    {"mediumslateblue", 0x7B68EE},
    {"mediumspringgreen", 0x00FA9A},
    {"mediumturquoise", 0x48D1CC},
    {"mediumvioletred", 0xC71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xF5FFFA},
    {"mistyrose", 0xFFE4E1},
    {"moccasin", 0xFFE4B5},
    {"navajowhite", 0xFFDEAD},
    {"navy", 0x000080},
    {"oldlace", 0xFDF5E6},
    {"olive", 0x808000},
    {"olivedrab", 0x6B8E23},
    {"orange", 0xFFA500},
    {"orangered", 0xFF4500},
    {"orchid", 0xDA70D6},
    {"palegoldenrod", 0xEEE8AA},
    {"palegreen", 0x98FB98},
    {"paleturquoise", 0xAFEEEE},
    {"palevioletred", 0xDB7093},
    {"papayawhip", 0xFFEFD5},
    {"peachpuff", 0xFFDAB9},
    {"peru", 0xCD853F},
    {"pink", 0xFFC0CB},
    {"plum", 0xDDA0DD},
    {"powderblue", 0xB0E0E6},
    {"purple", 0x800080},
    {"red", 0xFF0000},
    {"rosybrown", 0xBC8F8F},
    {"royalblue", 0x4169E1},
    {"saddlebrown", 0x8B4513},
    {"salmon", 0xFA8072},
    {"sandybrown", 0xF4A460},
    {"seagreen", 0x2E8B57},
    {"seashell", 0xFFF5EE},
    {"sienna", 0xA0522D},
    {"silver", 0xC0C0C0},
    {"skyblue", 0x87CEEB},
    {"slateblue", 0x6A5ACD},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xFFFAFA},
    {"springgreen", 0x00FF7F},
    {"steelblue", 0x4682B4},
    {"tan", 0xD2B48C},
    {"teal", 0x008080},
    {"thistle", 0xD8BFD8},
    {"tomato", 0xFF6347},
    {"turquoise", 0x40E0D0},
    {"violet", 0xEE82EE},
    {"wheat", 0xF5DEB3},
    {"white", 0xFFFFFF},
    {"whitesmoke", 0xF5F5F5},
    {"yellow", 0xFFFF00},
    {"yellowgreen", 0x9ACD32},
});
static_assert(std::is_sorted(NamedColors.begin(), NamedColors.end(),
                             [](const NamedColor& a, const NamedColor& b) {
                                 return a.name < b.name;
                             }));

constexpr std::string_view Blanks = " \t\r\n\f";

// Strips blanks from both ends, so " #fff " becomes "#fff"; text made only of blanks gives an
// empty view.
std::string_view Trim(std::string_view text) {
    const size_t start = text.find_first_not_of(Blanks);
    if (start == std::string_view::npos)
        return {};
    return text.substr(start, text.find_last_not_of(Blanks) - start + 1);
}

// Case is ignored because the value is lowered first; lower_bound finds the first entry not below
// it and only an exact match counts, so "Red" gives 0xFF0000 and "reddish" gives nothing.
std::optional<uint32_t> LookUpColorName(std::string_view value) {
    const std::string lower = AsciiLowered(value);
    const auto it = std::lower_bound(
        NamedColors.begin(), NamedColors.end(), lower,
        [](const NamedColor& entry, const std::string& key) { return entry.name < key; });
    if (it != NamedColors.end() && it->name == lower)
        return it->rgb;
    return std::nullopt;
}

// The legacy colour rules: non-hex characters count as '0', the text is split into three equal
// parts, each cut to its last eight characters, common leading zeros dropped, two digits kept.
uint32_t LegacyColor(std::string_view value) {
    // Worked through: "chucknorris" keeps both c's and turns the other letters into '0', giving
    // "c00c0000000". Padding to twelve gives the parts "c00c", "0000" and "0000". No zeros are
    // dropped, because the first part starts with 'c', so the first two digits of each part give
    // 0xC00000. The cut to 128 characters bounds the work done on very long values.
    if (value.size() > 128)
        value = value.substr(0, 128);
    if (!value.empty() && value.front() == '#')
        value.remove_prefix(1);
    std::string digits;
    for (const char c : value) {
        if ((static_cast<unsigned char>(c) & 0xC0) == 0x80)
            continue; // a UTF-8 character counts once, by its first byte
        digits += HexDigitValue(c) >= 0 ? c : '0';
    }
    // Text with no characters left becomes one zero, which pads to "000" and gives black.
    if (digits.empty())
        digits = "0";
    // Zeros added at the end make three equal parts: "abcd" becomes "abcd00", split into "ab",
    // "cd" and "00".
    while (digits.size() % 3 != 0)
        digits += '0';
    size_t length = digits.size() / 3;
    std::array<std::string, 3> parts;
    for (size_t i = 0; i < 3; ++i)
        parts[i] = digits.substr(i * length, length);
    // Forty digits pad to 42 and give parts of fourteen, and each part keeps only its last eight.
    if (length > 8) {
        for (std::string& part : parts)
            part = part.substr(length - 8);
        length = 8;
    }
    // Zeros are dropped only while all three parts start with one and more than two digits remain:
    // "000a000b000c" goes to "0a", "0b", "0c" and gives 0x0A0B0C.
    while (length > 2 && parts[0][0] == '0' && parts[1][0] == '0' && parts[2][0] == '0') {
        for (std::string& part : parts)
            part.erase(0, 1);
        --length;
    }
    uint32_t rgb = 0;
    for (const std::string& part : parts) {
        int component = HexDigitValue(part[0]);
        // By now every character is a hex digit, because non-hex characters and the padding are
        // both '0'. A part of length one comes from at most three characters and is used as a
        // single digit, so "#zz1" (digits "001") gives 0x000001.
        component = length >= 2 ? component * 16 + HexDigitValue(part[1]) : component;
        rgb = (rgb << 8) | static_cast<uint32_t>(component);
    }
    return rgb;
}

} // namespace

// Every non-empty value other than "transparent" gives a colour, because the legacy rules accept
// any text.
std::optional<uint32_t> ParseHtmlColor(std::string_view value) {
    value = Trim(value);
    if (value.empty())
        return std::nullopt;
    if (const auto named = LookUpColorName(value))
        return named;
    const std::string lower = AsciiLowered(value);
    if (lower == "transparent")
        return std::nullopt;
    // Only '#' followed by exactly three hex digits lands here. Multiplying by 17 repeats each
    // digit in both nibbles, so "#f80" gives 0xFF8800. Six-digit forms, with or without '#', go to
    // LegacyColor, which splits "1a2b3c" into 1a, 2b and 3c.
    if (value.size() == 4 && value[0] == '#' && HexDigitValue(value[1]) >= 0 &&
        HexDigitValue(value[2]) >= 0 && HexDigitValue(value[3]) >= 0) {
        uint32_t rgb = 0;
        for (size_t i = 1; i < 4; ++i)
            rgb = (rgb << 8) | static_cast<uint32_t>(HexDigitValue(value[i]) * 17);
        return rgb;
    }
    return LegacyColor(value);
}

// A percent sign counts only right after the number and the rest is ignored, so "5px" is 5, "5.5%"
// is 5.5 percent and "50 %" is 50 without percent. Text that starts with a sign or a dot, such as
// "-5" or ".5", gives no length.
std::optional<HtmlLength> ParseHtmlLength(std::string_view value) {
    value = Trim(value);
    double number = 0;
    size_t pos = 0;
    while (pos < value.size() && value[pos] >= '0' && value[pos] <= '9') {
        // The cap at ten million is applied at each digit, so long runs stay bounded and the later
        // conversion to int cannot overflow.
        number = std::min(number * 10 + (value[pos] - '0'), 1e7);
        ++pos;
    }
    if (pos == 0)
        return std::nullopt;
    if (pos < value.size() && value[pos] == '.') {
        double scale = 0.1;
        for (++pos; pos < value.size() && value[pos] >= '0' && value[pos] <= '9'; ++pos) {
            number += (value[pos] - '0') * scale;
            scale /= 10;
        }
    }
    const bool percent = pos < value.size() && value[pos] == '%';
    return HtmlLength{number, percent};
}

std::optional<int> ParseHtmlInteger(std::string_view value) {
    const auto length = ParseHtmlLength(value);
    if (!length || length->percent)
        return std::nullopt;
    // The fraction is cut off, so "5.9" gives 5.
    return static_cast<int>(length->value);
}

std::optional<int> ParseHtmlFontSize(std::string_view value) {
    value = Trim(value);
    int sign = 0;
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
        sign = value.front() == '+' ? 1 : -1;
        value.remove_prefix(1);
    }
    const auto number = ParseHtmlInteger(value);
    if (!number)
        return std::nullopt;
    // A sign makes the number relative to 3, and the result is clamped: "+2" is 5, "-5" is -2 and
    // then 1, "9" is 7, "0" is 1. ParseHtmlLength trims again, so "+ 2" also gives 5, while "+"
    // alone and "+-1" give no size.
    const int level = sign == 0 ? *number : 3 + sign * std::min(*number, 100);
    return std::clamp(level, 1, 7);
}

double HtmlFontSizeFactor(int level) {
    // The steps of the classic font sizes: x-small, small, medium, large, x-large, xx-large, 48px.
    static constexpr std::array<double, 7> Factors = {0.625, 0.8125, 1.0, 1.125, 1.5, 2.0, 3.0};
    // Clamping first lets any level index the table safely; level 3 gives 1.0 and level 7 gives
    // 3.0.
    return Factors[static_cast<size_t>(std::clamp(level, 1, 7) - 1)];
}

} // namespace qv
