// The windows-1251 table checked against an independent one: glibc's iconv.

#include "common/BaseEncoding.h"
#include "common/Cp1251.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iconv.h>
#include <optional>
#include <string>

namespace qv {
namespace {

// The code point iconv gives for one windows-1251 byte, or nothing when it refuses the byte.
std::optional<char32_t> IconvCodePoint(unsigned char byte) {
    iconv_t cd = iconv_open("UTF-32LE", "CP1251");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[4] = {};
    char* inPtr = in;
    char* outPtr = reinterpret_cast<char*>(out);
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (done == static_cast<size_t>(-1))
        return std::nullopt;
    return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
}

TEST(Cp1251, EveryDefinedByteMatchesIconvBothWays) {
    for (int byte = 0; byte < 256; ++byte) {
        const auto b = static_cast<unsigned char>(byte);
        const std::optional<char32_t> expected = IconvCodePoint(b);
        if (byte == 0x98) {
            // Undefined in windows-1251: iconv refuses it; our codec keeps the byte through a
            // round trip as the C1 control U+0098, so no byte of a file is ever lost.
            EXPECT_FALSE(expected.has_value());
            EXPECT_EQ(Cp1251ToUnicode(b), U'\u0098');
        } else {
            ASSERT_TRUE(expected.has_value()) << "byte " << byte;
            EXPECT_EQ(Cp1251ToUnicode(b), *expected) << "byte " << byte;
            EXPECT_EQ(UnicodeToCp1251(*expected), static_cast<char>(b)) << "byte " << byte;
        }
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(one)), one) << "byte " << byte;
    }
}

TEST(Cp1251, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    EXPECT_EQ(Utf8ToCp1251("≤ Ж €"), std::string("? \xC6 \x88"));
    EXPECT_EQ(Utf8ToCp1251("\xFF\xFE broken"), "?? broken");
    // For HTML the character is kept as a reference instead, whatever its plane.
    EXPECT_EQ(Utf8ToCp1251WithReferences("≤ Ж 😀 ?"), std::string("&#8804; \xC6 &#128512; ?"));
}

TEST(Cp1251, Utf8IsValidOnlyInItsShortestForm) {
    for (const std::string_view valid : {"", "plain", "Жук", "\xEF\xBF\xBD", "😀"})
        EXPECT_TRUE(IsValidUtf8(valid)) << valid;
    for (const std::string_view invalid : {
             "\xC0\x85",         // overlong
             "\xE0\x80\x80",     // overlong
             "\xED\xA0\x80",     // a surrogate
             "\xF4\x90\x80\x80", // past U+10FFFF
             "\xD0",             // cut short
             "\xEF\xBF",         // cut short, a replacement character's lead
             "\x80",             // a continuation byte alone
             "\xC6\xE5\xEB",     // windows-1251 text
         })
        EXPECT_FALSE(IsValidUtf8(invalid)) << invalid;
}

// A base is read as UTF-8 only when all of it is valid UTF-8 and some of it is beyond ASCII, the
// first such byte lying anywhere among the ASCII ones; the runs of ASCII are skipped in steps of
// up to 128 bytes, so the byte falls in the first, a middle and the last step and after them.
TEST(Cp1251, BaseIsUtf8OnlyWhenEveryByteSaysSo) {
    const std::string ascii(300, 'x');
    EXPECT_EQ(EncodingOf(ascii), BaseEncoding::Windows1251);
    for (size_t at = 0; at <= ascii.size(); ++at) {
        SCOPED_TRACE(at);
        const auto with = [&](std::string_view inserted) {
            return EncodingOf(ascii.substr(0, at) + std::string(inserted) + ascii.substr(at));
        };
        EXPECT_EQ(with("\xD0\x96"), BaseEncoding::Utf8);    // Ж in UTF-8
        EXPECT_EQ(with("\xC6"), BaseEncoding::Windows1251); // Ж in windows-1251
        EXPECT_EQ(with("\xD0\x96" + ascii + "\xC6"), BaseEncoding::Windows1251);
        EXPECT_EQ(EncodingOf(ascii.substr(0, at) + "\xD0"), BaseEncoding::Windows1251);
    }
}

} // namespace
} // namespace qv
