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

} // namespace
} // namespace qv
