#pragma once
// The one integer reader for the station's own files (journal, pending rows, the wire form of the
// attempt's commands): the whole field is the number, no blanks, no '+', no minus unless the field
// may be negative, and a value the type cannot hold is refused rather than cut.

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>
#include <system_error>

namespace qv {

enum class Sign { Refused, Allowed };

template <std::integral Number>
[[nodiscard]] std::optional<Number> ParseStrictInteger(std::string_view text,
                                                       Sign sign = Sign::Refused, int base = 10) {
    if (text.empty() || (sign == Sign::Refused && text.front() == '-'))
        return std::nullopt;
    Number value{};
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (error != std::errc{} || stop != end)
        return std::nullopt;
    return value;
}

// The same, written into value only on success, for readers that fill a struct field by field.
template <std::integral Number>
[[nodiscard]] bool ParseStrictInteger(std::string_view text, Number& value,
                                      Sign sign = Sign::Refused, int base = 10) {
    const std::optional<Number> parsed = ParseStrictInteger<Number>(text, sign, base);
    if (parsed)
        value = *parsed;
    return parsed.has_value();
}

} // namespace qv
