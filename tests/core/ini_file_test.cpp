/*
 * Checks IniFile, which reads INI text and writes values back into it in place: how sections, keys
 * and values are matched and trimmed, how integers and booleans parse with defaults, where a
 * written key lands, and that untouched bytes survive a Parse then Serialize round trip. Reads
 * match section and key names without regard to case, while writes keep the file's own line
 * endings and layout.
 */
#include "settings/IniFile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qv {
namespace {

using namespace std::string_literals;

struct ReadCase {
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    std::string expected; // "<default>" when the default must come back
};

TEST(IniFileTest, ReadsTextsByTheRules) {
    const std::string longValue(3000, 'x');
    // Blanks and tabs around the header name, key and value are trimmed, but the value keeps its
    // inner blanks, quotes and semicolons, and only a line starting with ';' is a comment. Lines
    // before any header belong to no section. A header without ']' starts no section, so its keys
    // stay in the previous one. The first of two equal keys wins, yet a key found only in a later
    // repeat of the section is still read. A lone CR ends no line, values are cut to 2047
    // characters, and binary input yields the default.
    const ReadCase cases[] = {
        {"section case", "[INTERFACE]\r\nFontName=Times\r\n", "InterFace", "FontName", "Times"},
        {"key case", "[Admin]\nresultfilename=R2\n", "admin", "ResultFileName", "R2"},
        {"blanks around", "  [ Admin ]  \n \t Menu \t=  a b \t\r\n", "Admin", "Menu", "a b"},
        {"equals in value", "[A]\nk=b=c\n", "A", "k", "b=c"},
        {"empty value", "[A]\nk=\n", "A", "k", ""},
        {"quotes kept", "[A]\nk=\"q\"\n", "A", "k", "\"q\""},
        {"semicolon in value", "[A]\nk=1 ; note\n", "A", "k", "1 ; note"},
        {"commented out", "[A]\n;k=1\n", "A", "k", "<default>"},
        {"other section", "[A]\nk=1\n[B]\n", "B", "k", "<default>"},
        {"before any section", "k=1\n[A]\n", "A", "k", "<default>"},
        {"no closing bracket", "[A]\n[B\nk=1\n", "A", "k", "1"},
        {"first of two", "[A]\nk=1\nk=2\n", "A", "k", "1"},
        {"repeated section", "[A]\nx=1\n[B]\nk=0\n[a]\nk=2\n", "A", "k", "2"},
        {"no line ending", "[A]\nk=last", "A", "k", "last"},
        {"stray carriage return", "[A]\rk=1\n", "A", "k", "<default>"},
        {"value of 2047", "[A]\nk=" + longValue.substr(0, 2047) + "\n", "A", "k",
         longValue.substr(0, 2047)},
        {"value cut to 2047", "[A]\nk=" + longValue + "\n", "A", "k", longValue.substr(0, 2047)},
        {"binary", "\0[A]\xff\n\x01=\x02"s, "A", "k", "<default>"},
    };
    for (const ReadCase& c : cases) {
        const IniFile ini = IniFile::Parse(c.file);
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected) << c.name;
    }
}

// An optional sign precedes decimal digits with any leading zeros, a 0x or 0X hex prefix, or a $
// hex prefix, all within the signed 32-bit range. The sign must come before $ and touch the
// digits. Trailing characters, exponents, fractions and overflow give nullopt rather than a
// wrapped value.
TEST(IniFileTest, ParsesIntegers) {
    const struct {
        const char* text;
        std::optional<int> expected;
    } cases[] = {
        {"12", 12},
        {"0", 0},
        {"-5", -5},
        {"+7", 7},
        {"007", 7},
        {"0x10", 16},
        {"0X1f", 31},
        {"$10", 16},
        {"$FF", 255},
        {"-$10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"0x7FFFFFFF", 2147483647},
        {"000000000000000000000012", 12},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"0x80000000", std::nullopt},
        {"$FFFFFFFF", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"abc", std::nullopt},
        {"12a", std::nullopt},
        {"1e3", std::nullopt},
        {"1.5", std::nullopt},
        {"0x1g", std::nullopt},
        {"$-10", std::nullopt},
        {"- 5", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseIniInteger(c.text), c.expected) << c.text;
}

TEST(IniFileTest, ReadsIntegersAndBooleansWithTheirDefaults) {
    const IniFile ini = IniFile::Parse("[S]\r\n"
                                       "Hex = 0x10 \r\n"
                                       "Word=abc\r\n"
                                       "Huge=4294967296\r\n"
                                       "Two=2\r\n"
                                       "Minus=-1\r\n"
                                       "Zero=0\r\n"
                                       "HexZero=$0\r\n"
                                       "Yes=yes\r\n"
                                       "Empty=\r\n");
    // Hex is read despite blanks around '=' and after the value. A word, a value beyond 32 bits
    // and an empty value fall back to the default, just as a missing key does.
    EXPECT_EQ(ini.ReadInteger("s", "Hex", 12), 16);
    EXPECT_EQ(ini.ReadInteger("S", "Word", 12), 12);
    EXPECT_EQ(ini.ReadInteger("S", "Huge", 12), 12);
    EXPECT_EQ(ini.ReadInteger("S", "Empty", 12), 12);
    EXPECT_EQ(ini.ReadInteger("S", "Missing", 12), 12);

    const struct {
        const char* key;
        bool whenDefaultFalse;
        bool whenDefaultTrue;
    } booleans[] = {
        {"Two", true, true},       {"Minus", true, true}, {"Zero", false, false},
        {"HexZero", false, false}, {"Yes", false, true},  {"Empty", false, true},
        {"Missing", false, true},  {"Huge", false, true},
    };
    // ReadBool treats any parsable nonzero integer as true and a zero, decimal or hex, as false;
    // anything else, including "yes" and an out-of-range number, gives the default.
    for (const auto& b : booleans) {
        EXPECT_EQ(ini.ReadBool("S", b.key, false), b.whenDefaultFalse) << b.key;
        EXPECT_EQ(ini.ReadBool("S", b.key, true), b.whenDefaultTrue) << b.key;
    }
}

struct WriteCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    std::string value;
    std::string after;
};

TEST(IniFileTest, WritesInPlaceOrAtTheEndOfTheSection) {
    // An existing key's value is replaced in place, keeping the key's spelling and leading blanks.
    // A new key goes right after the section's last key line, ahead of comments and blank lines
    // before the next header. A new section is appended after one blank line. New lines take the
    // file's first line ending, or CRLF for an empty file, and a missing final line ending is
    // added. In a repeated section an existing key is replaced where reading finds it, while a new
    // key joins the first part.
    const WriteCase cases[] = {
        {"new file", "", "S", "K", "v", "[S]\r\nK=v\r\n"},
        {"replaced in place, name and blanks kept", "; top\r\n[s]\r\n  k = old  \r\nX=1\r\n", "S",
         "K", "new", "; top\r\n[s]\r\n  k = new\r\nX=1\r\n"},
        {"empty value replaced", "[S]\nK=\nX=1\n", "S", "K", "v", "[S]\nK=v\nX=1\n"},
        {"appended after the last key, LF kept", "[A]\nx=1\n; about B\n\n[B]\ny=2\n", "a", "z", "3",
         "[A]\nx=1\nz=3\n; about B\n\n[B]\ny=2\n"},
        {"appended after a bare header", "[A]\n[B]\n", "A", "x", "1", "[A]\nx=1\n[B]\n"},
        {"new section at the end", "[A]\r\nx=1\r\n", "B", "y", "2",
         "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n"},
        {"new section after a blank line", "[A]\r\nx=1\r\n\r\n", "B", "y", "2",
         "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n"},
        {"last line without ending", "[A]\nx=1", "A", "y", "2", "[A]\nx=1\ny=2\n"},
        {"first ending decides", "[A]\nx=1\r\n", "B", "y", "2", "[A]\nx=1\r\n\n[B]\ny=2\n"},
        {"repeated section: key replaced where read", "[A]\nx=1\n[B]\n[a]\nk=2\n", "A", "k", "3",
         "[A]\nx=1\n[B]\n[a]\nk=3\n"},
        {"repeated section: new key into the first part", "[A]\nx=1\n[B]\n[a]\nk=2\n", "A", "z",
         "3", "[A]\nx=1\nz=3\n[B]\n[a]\nk=2\n"},
        {"value ends at a line break", "", "S", "K", "a\r\n[Admin]\r\nPassword2=x",
         "[S]\r\nK=a\r\n"},
    };
    for (const WriteCase& c : cases) {
        IniFile ini = IniFile::Parse(c.before);
        // A value is written only up to its first line break, so one write cannot add lines or
        // sections to the file.
        ini.WriteString(c.section, c.key, c.value);
        EXPECT_EQ(ini.Serialize(), c.after) << c.name;
    }
}

// Integers are written in decimal, including the lowest 32-bit value, which reads back unchanged;
// booleans are written as 1 and 0.
TEST(IniFileTest, WritesNumbersAndBooleansAsText) {
    IniFile ini;
    ini.WriteInteger("S", "N", -2147483647 - 1);
    ini.WriteBool("S", "T", true);
    ini.WriteBool("S", "F", false);
    EXPECT_EQ(ini.Serialize(), "[S]\r\nN=-2147483648\r\nT=1\r\nF=0\r\n");
    EXPECT_EQ(ini.ReadInteger("S", "N", 0), -2147483647 - 1);
}

// Serialize must return the parsed input byte for byte, including bare CRs, NUL bytes, unknown
// lines and a missing final line ending.
TEST(IniFileTest, KeepsEveryByteOfWhatItDoesNotWrite) {
    const std::string files[] = {
        "",
        "\r\n\n\r",
        "; comment\r\n[A]\nk = v \r\nunknown line\n[B\n=orphan\n",
        "[A]\0\nk=\xc0\xff\r\r\n"s,
        "no ending at all",
    };
    for (const std::string& bytes : files)
        EXPECT_EQ(IniFile::Parse(bytes).Serialize(), bytes);

    IniFile ini = IniFile::Parse(files[2]);
    ini.WriteString("A", "k", "w");
    // Only k's value changes: the blanks before the value and the CR after it stay, while the
    // blank after the old value is dropped.
    EXPECT_EQ(ini.Serialize(), "; comment\r\n[A]\nk = w\r\nunknown line\n[B\n=orphan\n");
}

} // namespace
} // namespace qv
