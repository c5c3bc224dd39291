// Saving bases from the viewer: file names, the text of a base file and back, the key check and
// a refused write.

#include "baseview/BaseFile.h"
#include "baseview/BaseText.h"
#include "cipher_test_util.h"
#include "common/Cp1251.h"
#include "common/FileIo.h"
#include "common/SystemFile.h"

#include <gtest/gtest.h>

#include <fstream>

namespace qv {
namespace {

using testing_util::ExpectError;

TEST(BaseFileTest, WithExtensionReplacesFromTheLastDotOfTheFileName) {
    struct Case {
        const char* Name;
        const char* Extension;
        const char* Expected;
    };
    const Case cases[] = {
        {"phys.csk", ".ask", "phys.ask"},
        {"phys2.txt", ".ask", "phys2.ask"},
        {"phys", ".csk", "phys.csk"},
        {"/bases/a.b/phys", ".csk", "/bases/a.b/phys.csk"},
        {"/bases/phys.ASK", ".csk", "/bases/phys.csk"},
        {"a.tar.gz", ".csk", "a.tar.csk"},
        {".csk", ".ask", ".ask"},
        {"a.", ".ask", "a.ask"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WithExtension(c.Name, c.Extension).string(), c.Expected) << c.Name;
}

TEST(BaseFileTest, EveryWindows1251ByteSurvivesTheEditorRoundTrip) {
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\n')
            bytes += static_cast<char>(b);
    bytes += "\r\nline two\r\n\r\n";
    const std::u32string text = EditorTextOfBase(bytes, EncodingOfBase(bytes));
    EXPECT_EQ(BaseBytesOfEditorText(text, BaseEncoding::Windows1251), bytes);
}

TEST(BaseFileTest, LineEndsBecomeLineFeedsInTheEditorAndCrLfInTheFile) {
    EXPECT_EQ(EditorTextOfBase("a\r\nb\rc\r\n", BaseEncoding::Windows1251), U"a\nb\nc\n");
    EXPECT_EQ(BaseBytesOfEditorText(U"a\nb\n\n", BaseEncoding::Windows1251), "a\r\nb\r\n\r\n");
}

// A base in UTF-8 or UTF-16 shows its own characters in the editor, those windows-1251 lacks
// included and a reference as it was typed, and an unchanged text is saved as the very bytes it
// came from.
TEST(BaseFileTest, UnicodeBasesShowTheirOwnCharactersAndSaveBackUnchanged) {
    const std::string utf8 = "/\\x \u2264 &#8804; 5? \U0001F600 \u0416\r\n+\u03C0\r\n\\/\r\n";
    const std::u32string shown = U"/\\x \u2264 &#8804; 5? \U0001F600 \u0416\n+\u03C0\n\\/\n";
    std::string utf16 = "\xFF\xFE";
    for (const char32_t c : U"/\\x \u2264 &#8804; 5? \U0001F600 \u0416\r\n+\u03C0\r\n\\/\r\n") {
        if (c == 0)
            break;
        const auto unit = [&utf16](char32_t u) {
            utf16 += static_cast<char>(u & 0xFF);
            utf16 += static_cast<char>(u >> 8);
        };
        if (c > 0xFFFF) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    for (const std::string& bytes : {utf8, "\xEF\xBB\xBF" + utf8, utf16}) {
        const BaseEncoding encoding = EncodingOfBase(bytes);
        ASSERT_NE(encoding, BaseEncoding::Windows1251);
        const std::u32string text = EditorTextOfBase(bytes, encoding);
        EXPECT_EQ(text, shown) << EncodingName(encoding);
        EXPECT_EQ(BaseBytesOfEditorText(text, encoding), bytes) << EncodingName(encoding);
    }
}

// What windows-1251 lacks is kept as a reference the page shows as the character.
TEST(BaseFileTest, CharactersOutsideTheCodePageBecomeNumericReferences) {
    EXPECT_EQ(BaseBytesOfEditorText(U"x \u2264 5? \U0001F600 \u0416", BaseEncoding::Windows1251),
              "x &#8804; 5? &#128512; " + Utf8ToCp1251("Ж"));
}

TEST(BaseFileTest, KeyCheckRefusesWhatTheCipherRefuses) {
    const std::string message = "Blowfish: Key must be between 1 and 56 bytes";
    ExpectError<EKeyError>([] { CheckBaseKey(""); }, message);
    ExpectError<EKeyError>([] { CheckBaseKey(std::string(57, 'k')); }, message);
    EXPECT_NO_THROW(CheckBaseKey(std::string(56, 'k')));
    EXPECT_NO_THROW(CheckBaseKey("k"));
}

TEST(BaseFileTest, RefusedWriteKeepsTheOldFileAndSaysWhy) {
    const auto path = std::filesystem::temp_directory_path() / "qv_base_file_test.ask";
    std::ofstream(path, std::ios::binary) << "old";
    {
        const sys::ScopedFileFaults full({.WriteLimit = 2});
        try {
            WriteBaseFile(path, "new base text");
            ADD_FAILURE() << "a full disk was reported as success";
        } catch (const EFileError& error) {
            EXPECT_NE(std::string(error.what()).find(PathText(path)), std::string::npos);
        }
    }
    EXPECT_EQ(ReadWholeFile(path), "old");
    std::filesystem::remove(path);
}

// The loader reads a base into memory sized from the file system; a file whose reported size is
// short of its content (as /proc reports 0) must still be read to its end.
TEST(BaseFileTest, FileBufferHoldsTheWholeFileWhateverItsReportedSize) {
    const auto path = std::filesystem::temp_directory_path() / "qv_file_buffer_test.ask";
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{70000}}) {
        const std::string bytes = testing_util::Pattern(size);
        std::ofstream(path, std::ios::binary) << bytes;
        EXPECT_EQ(ReadFileBuffer(path, 1).View(), bytes) << size;
    }
    std::filesystem::remove(path);
    EXPECT_EQ(ReadFileBuffer("/proc/self/cmdline").View(), ReadWholeFile("/proc/self/cmdline"));
    ExpectError<EFileError>([&] { (void)ReadFileBuffer(path); },
                            Utf8ToCp1251("Не удается открыть файл ") + PathText(path) + ".");
}

} // namespace
} // namespace qv
