/*
 * Checks ParseStrictInteger. It gives a number only when the whole text is digits, led by a minus
 * only under Sign::Allowed, and the value fits the target type; anything else gives std::nullopt.
 * The cases cover sign, width, leading zeros, white space, trailing characters and base 16. A
 * second overload writes into a reference and reports success as a bool.
 */
#include "common/StrictInteger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace qv {
namespace {

TEST(StrictInteger, OnlyTheWholeFieldInRangeIsANumber) {
    const struct {
        std::string text;
        Sign sign;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"0", Sign::Refused, 0},
        {"007", Sign::Refused, 7},
        {"9223372036854775807", Sign::Refused, std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", Sign::Refused, std::nullopt}, // overflow is refused, not cut
        {"-9223372036854775808", Sign::Allowed, std::numeric_limits<std::int64_t>::min()},
        {"-1", Sign::Refused, std::nullopt},
        {"-1", Sign::Allowed, -1},
        {"-0", Sign::Allowed, 0},
        {"+1", Sign::Allowed, std::nullopt},
        {"-", Sign::Allowed, std::nullopt},
        {"", Sign::Allowed, std::nullopt},
        {" 1", Sign::Refused, std::nullopt},
        {"1 ", Sign::Refused, std::nullopt},
        {"1\t", Sign::Refused, std::nullopt},
        {"12a", Sign::Refused, std::nullopt},
        {"1e3", Sign::Refused, std::nullopt},
        {"1.0", Sign::Refused, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseStrictInteger<std::int64_t>(c.text, c.sign), c.value)
            << "'" << c.text << "'";
}

TEST(StrictInteger, NarrowUnsignedAndHexFields) {
    // The whole unsigned range is read back (device numbers above the signed range).
    EXPECT_EQ(ParseStrictInteger<std::uint64_t>("18446744073709551615"),
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(ParseStrictInteger<std::uint64_t>("18446744073709551616"), std::nullopt);
    EXPECT_EQ(ParseStrictInteger<std::uint64_t>("-1", Sign::Allowed), std::nullopt);
    // 2147483648 is one past the largest 32-bit int, so a text that would fit int64 is still
    // refused when the target is int.
    EXPECT_EQ(ParseStrictInteger<int>("2147483648"), std::nullopt);
    EXPECT_EQ(ParseStrictInteger<unsigned char>("ff", Sign::Refused, 16), 255);
    // Base 16 reads bare hex digits only: "1FF" is 511 and does not fit unsigned char, and a 0x
    // prefix is refused as a stray character.
    EXPECT_EQ(ParseStrictInteger<unsigned char>("1FF", Sign::Refused, 16), std::nullopt);
    EXPECT_EQ(ParseStrictInteger<std::uint64_t>("0x1f", Sign::Refused, 16), std::nullopt);

    // A refused field leaves the target as it was.
    int value = 42;
    // The bool overload returns false for "4x" rather than storing the leading 4.
    EXPECT_FALSE(ParseStrictInteger("4x", value));
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(ParseStrictInteger("17", value));
    EXPECT_EQ(value, 17);
}

} // namespace
} // namespace qv
