/*
 * Tests reading and writing the settings file quorvalen.ini, which sits beside the program in a
 * copy that is not installed. The SettingsTest fixture makes a temporary folder and finds the file
 * places for a program path inside it. It also keeps a CFB Blowfish instance that LoadSettings
 * uses to check the password seal, while Load, Save and Defaults wrap the calls under test. Tests
 * cover defaults when no file exists, lenient parsing of hand-edited files, the exact bytes of a
 * fresh file, and in-place updates that keep foreign lines. They also cover the station service's
 * refusal of unsound files and saves under faults injected through sys::ScopedFileFaults.
 */
#include "settings/Settings.h"

#include "cipher/Blowfish.h"
#include "common/Cp1251.h"
#include "common/FileIo.h"
#include "common/SystemFile.h"
#include "settings/FilePlaces.h"
#include "settings/SettingsSeal.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A copy that is not installed: its environment plays no part.
FilePlaces PortablePlaces(const fs::path& executable) {
    return FindFilePlaces(executable, {});
}

// A fresh folder holding the program file's place; the settings file is "quorvalen.ini" in it.
class SettingsTest : public testing::Test {
protected:
    void SetUp() override {
        folder_ = temp_.Path();
        // The program file itself is never created here.
        places_ = PortablePlaces(folder_ / "quorvalen");
        iniPath_ = folder_ / "quorvalen.ini";
        // Same mode as the seal tests, because LoadSettings is given this instance to decipher and
        // check the seal.
        cipher_.SetCipherMode(TCipherMode::CFB);
        cipher_.SetStringMode(TStringMode::smEncode);
    }

    void WriteIni(const std::string& bytes) const {
        // Binary mode writes the bytes unchanged, so each test chooses CRLF, LF or stray bytes
        // itself. The temporary stream closes at the end of the statement, before anything reads
        // the file.
        std::ofstream(iniPath_, std::ios::binary) << bytes;
    }
    [[nodiscard]] std::string IniBytes() const { return ReadWholeFile(iniPath_); }

    [[nodiscard]] Settings Load() {
        Settings settings;
        settings.MarkDesc = {"stale"}; // loading must replace the scale, not add to it
        settings.MarkProc = {"stale"};
        LoadSettings(settings, places_, cipher_);
        return settings;
    }

    void Save(const Settings& settings) const {
        std::string message;
        // A failing ASSERT_TRUE in this helper ends only the helper; the calling test carries on,
        // with the failure recorded.
        ASSERT_TRUE(SaveSettings(settings, places_, message)) << message;
    }

    [[nodiscard]] Settings Defaults() const {
        Settings settings;
        // The result folder's default follows the program's folder, so the expected defaults use
        // the temporary folder.
        settings.ResultFilePath = folder_.string();
        return settings;
    }

    test::TempFolder temp_{"qv_settings"};
    fs::path folder_;
    FilePlaces places_;
    fs::path iniPath_;
    TBlowfish cipher_;
};

TEST_F(SettingsTest, NoFileGivesTheDefaultsAndCreatesNone) {
    // Loading writes nothing, and a missing file leaves the defaults.
    EXPECT_EQ(Load(), Defaults());
    EXPECT_FALSE(fs::exists(iniPath_));
}

TEST_F(SettingsTest, ResultFolderFollowsTheProgram) {
    // A program in the root folder: the folder keeps its separator. Nothing is created there.
    Settings settings;
    LoadSettings(settings, PortablePlaces("/qv-settings-test-no-such-program"), cipher_);
    // The root folder comes back as "/", not as an empty string.
    EXPECT_EQ(settings.ResultFilePath, "/");
}

// One hand-written file, and the checks run on what loads from it.
struct LoadCase {
    const char* name;
    std::string file;
    std::function<void(const Settings&)> check;
};

TEST_F(SettingsTest, ReadsHandEditedFiles) {
    // Joins the mark rows as desc/proc pairs; it walks MarkDesc's size and expects MarkProc to be
    // as long.
    const auto rows = [](const Settings& s) {
        std::string text;
        for (size_t i = 0; i < s.MarkDesc.size(); ++i)
            text += s.MarkDesc[i] + "/" + s.MarkProc[i] + " ";
        return text;
    };
    // For marks, MarkCount 0 or below empties the scale, while an absent or unparsable count keeps
    // the four default rows. With MarkCount=6, row 5 takes its given proc 70 and the default desc
    // 6, and row 6 takes both defaults, 7 and 165.
    const LoadCase cases[] = {
        {"[Interface]", "[Interface]\r\nBackColor=b1dcbbff\r\nFontSize=0x10\r\n",
         [](const Settings& s) {
             // The last two of eight hex digits are dropped: b1dcbbff gives b1dcbb.
             EXPECT_EQ(s.BackColor, "b1dcbb");
             EXPECT_EQ(s.FontSize, 16);
         }},
        {"[InterFace]", "[InterFace]\r\nFontColor=12345678\r\nFontSize=$10\r\n",
         [](const Settings& s) {
             // A mixed-case section name, and the $ hex prefix: $10 is 16.
             EXPECT_EQ(s.FontColor, "123456");
             EXPECT_EQ(s.FontSize, 16);
         }},
        {"[INTERFACE]", "[INTERFACE]\r\nFontName=Times\r\nFontSize=abc\r\nToolBarOnTop=2\r\n",
         [](const Settings& s) {
             EXPECT_EQ(s.FontName, "Times");
             // Unparsable text keeps the default size of 12.
             EXPECT_EQ(s.FontSize, 12);
             // 2 counts as true, not only 1.
             EXPECT_TRUE(s.ToolBarOnTop);
         }},
        {"boolean words give the default", "[Interface]\nToolBarOnTop=yes\n[Admin]\nMenu=no\n",
         [](const Settings& s) {
             // Words such as yes or no are not read, so each key keeps its default.
             EXPECT_FALSE(s.ToolBarOnTop);
             EXPECT_TRUE(s.Menu);
         }},
        {"no range checks", "[Settings]\nQwestCount=-5\nSeconds=0\n",
         [](const Settings& s) {
             // Loaded values are not checked against any range; -5 and 0 are kept as written.
             EXPECT_EQ(s.QwestCount, -5);
             EXPECT_EQ(s.Seconds, 0);
         }},
        {"MarkCount=0", "[Settings]\nMarkCount=0\nMarkDesc1=2\nMarkProc1=0\n",
         [&](const Settings& s) { EXPECT_EQ(rows(s), ""); }},
        {"MarkCount below zero", "[Settings]\nMarkCount=-3\n",
         [&](const Settings& s) { EXPECT_EQ(rows(s), ""); }},
        {"MarkCount absent", "[Settings]\nQwestCount=5\n",
         [&](const Settings& s) { EXPECT_EQ(rows(s), "2/0 3/33 4/66 5/99 "); }},
        {"MarkCount=abc", "[Settings]\nMarkCount=abc\n",
         [&](const Settings& s) { EXPECT_EQ(rows(s), "2/0 3/33 4/66 5/99 "); }},
        {"defaults key by key",
         "[Settings]\nMarkCount=6\nMarkDesc1=F\nMarkProc1=0\nMarkDesc2=E\nMarkProc2=20\n"
         "MarkDesc3=D\nMarkProc3=40\nMarkDesc4=C\nMarkProc4=60\nMarkProc5=70\n",
         [&](const Settings& s) { EXPECT_EQ(rows(s), "F/0 E/20 D/40 C/60 6/70 7/165 "); }},
        {"mistyped MarkCount", "[Settings]\nMarkCount=2000000000\n",
         [](const Settings& s) {
             // A MarkCount beyond the limit is cut to MaxMarkCount rows filled with defaults. Row
             // i defaults to desc i+1 and proc 33*(i-1), as 2/0, 3/33, 4/66 and 5/99 show, so
             // "101" and "3267" belong to row 100.
             ASSERT_EQ(s.MarkCount(), MaxMarkCount);
             EXPECT_EQ(s.MarkDesc.back(), "101");
             EXPECT_EQ(s.MarkProc.back(), "3267");
         }},
        {"Admin keys",
         "[admin]\nALT_TAB=1\nALT_F4=0\nEXIT=0\nFullScreen=1\nOnTop=1\n"
         "ShowRAbutton=0\nResultFilePath=/srv/results\nResultFileName=Group5\n",
         [](const Settings& s) {
             // The [admin] section name is lower case here and is still read.
             EXPECT_TRUE(s.ALT_TAB && s.FullScreen && s.OnTop);
             EXPECT_FALSE(s.ALT_F4 || s.EXIT || s.ShowRAbutton);
             EXPECT_EQ(s.ResultFilePath, "/srv/results");
             EXPECT_EQ(s.ResultFileName, "Group5");
         }},
        {"password without seal", "[Admin]\nPassword=MK7X\n",
         [](const Settings& s) {
             // Password is kept as stored text; with no Password2 seal the options stay unlocked.
             EXPECT_EQ(s.Password, "MK7X");
             EXPECT_EQ(s.Password2, "");
             EXPECT_FALSE(s.LockOptions);
         }},
        {"damaged file", "\xff\xfe[Interface\0\n=\n[]\nFontSize\n"s,
         [this](const Settings& s) { EXPECT_EQ(s, Defaults()); }},
    };
    // All cases rewrite the same file. The last one, with leading non-text bytes, a NUL, an
    // unclosed section, an empty key, [] and a line without '=', must load as the defaults without
    // throwing.
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteIni(c.file);
        c.check(Load());
    }
}

TEST_F(SettingsTest, SealGivesTheLockBack) {
    for (const bool locked : {true, false}) {
        Settings settings = Defaults();
        settings.Password = EncipherSettingsText(cipher_, "Secret");
        settings.Password2 = MakeLockSeal(cipher_, locked, settings.Password);
        Save(settings);
        // LockOptions is not a key of its own. It is set only after saving, so equality proves
        // Load rebuilt it from the seal in Password2.
        settings.LockOptions = locked;
        EXPECT_EQ(Load(), settings) << locked;
    }
    // A seal edited by hand, or one made for another password, unlocks.
    Settings settings = Defaults();
    settings.Password = EncipherSettingsText(cipher_, "Secret");
    // A locked seal made for other stored text is rejected, and the loaded settings come back
    // unlocked.
    settings.Password2 = MakeLockSeal(cipher_, true, EncipherSettingsText(cipher_, "Other"));
    Save(settings);
    EXPECT_FALSE(Load().LockOptions);
}

TEST_F(SettingsTest, FreshFileListsEveryKeyInOrder) {
    Settings settings;
    settings.ResultFilePath = "/srv/quorvalen";
    // Sections come out in the order Interface, Settings, Admin, with CRLF endings and a blank
    // line between them; PageScale and ScreenReader are absent at their defaults.
    Save(settings);
    EXPECT_EQ(IniBytes(), "[Interface]\r\n"
                          "BackColor=b1dcbb\r\n"
                          "FontColor=000000\r\n"
                          "FontName=Arial\r\n"
                          "FontSize=12\r\n"
                          "ToolBarOnTop=0\r\n"
                          "\r\n"
                          "[Settings]\r\n"
                          "QwestCount=20\r\n"
                          "Seconds=60\r\n"
                          "MarkCount=4\r\n"
                          "MarkDesc1=2\r\n"
                          "MarkProc1=0\r\n"
                          "MarkDesc2=3\r\n"
                          "MarkProc2=33\r\n"
                          "MarkDesc3=4\r\n"
                          "MarkProc3=66\r\n"
                          "MarkDesc4=5\r\n"
                          "MarkProc4=99\r\n"
                          "\r\n"
                          "[Admin]\r\n"
                          "ALT_TAB=0\r\n"
                          "ALT_F4=1\r\n"
                          "EXIT=1\r\n"
                          "FullScreen=0\r\n"
                          "OnTop=0\r\n"
                          "Menu=1\r\n"
                          "ShowRAbutton=1\r\n"
                          "Password=\r\n"
                          "Password2=\r\n"
                          "ResultFilePath=/srv/quorvalen\r\n"
                          "ResultFileName=RESULT\r\n");
}

// The keys for large text and the screen reader are this station's own: a file that never
// used them keeps the bytes every other station writes.
TEST_F(SettingsTest, OwnKeysAreWrittenOnlyOnceSet) {
    struct Case {
        const char* name;
        int scale;
        bool reader;
        const char* before; // the file before saving
        bool scaleWritten;
        bool readerWritten;
    };
    const Case cases[] = {
        {"default, new file", 100, false, "", false, false},
        {"set", 150, true, "", true, true},
        {"back to default, key kept", 100, false,
         "[Interface]\r\nPageScale=200\r\n[Admin]\r\nScreenReader=1\r\n", true, true},
    };
    // The third case starts from a file that already holds both keys: they are rewritten with the
    // default values rather than dropped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteIni(c.before);
        Settings settings = Defaults();
        settings.PageScale = c.scale;
        settings.ScreenReader = c.reader;
        Save(settings);
        const std::string bytes = IniBytes();
        EXPECT_EQ(bytes.find("PageScale=") != std::string::npos, c.scaleWritten);
        EXPECT_EQ(bytes.find("ScreenReader=") != std::string::npos, c.readerWritten);
        // An absent key loads as 100 and false, so the loaded values match either way.
        EXPECT_EQ(Load().PageScale, c.scale);
        EXPECT_EQ(Load().ScreenReader, c.reader);
    }
}

TEST_F(SettingsTest, EveryFieldSurvivesSaveAndLoad) {
    Settings settings;
    settings.BackColor = "ffeedd";
    settings.FontColor = "102030";
    settings.FontName = Utf8ToCp1251("Таймс Нью Роман");
    // A negative size survives the round trip, since nothing checks ranges.
    settings.FontSize = -3;
    settings.PageScale = 150;
    settings.ScreenReader = true;
    settings.QwestCount = 35;
    settings.Seconds = 90;
    settings.ShowRAbutton = false;
    settings.ALT_TAB = true;
    settings.ALT_F4 = false;
    settings.EXIT = false;
    settings.OnTop = true;
    settings.FullScreen = true;
    settings.ToolBarOnTop = true;
    settings.Menu = false;
    // Five rows and Cp1251 text check that the row count and non-ASCII bytes go through unchanged.
    settings.MarkDesc = {Utf8ToCp1251("неуд"), Utf8ToCp1251("удовл"), Utf8ToCp1251("хор"),
                         Utf8ToCp1251("отл"), Utf8ToCp1251("превосходно")};
    settings.MarkProc = {"0", "50", "70", "85", "100"};
    settings.ResultFileName = Utf8ToCp1251("Протокол");
    settings.ResultFilePath = Utf8ToCp1251("/home/учитель/протоколы");
    Save(settings);
    EXPECT_EQ(Load(), settings);
}

// The station service takes only a settings file it can trust: loading would take whatever it
// cannot read as the defaults, a station without its lock-down.
TEST_F(SettingsTest, StationServiceRefusesSettingsItCannotTrust) {
    using namespace std::string_view_literals;
    // Missing creates nothing, Folder makes a directory at the settings path, and File writes the
    // bytes.
    enum class Kind { File, Missing, Folder };
    struct Case {
        const char* name;
        Kind kind;
        std::string_view bytes;
        mode_t mode;
        const char* reason; // nullptr: sound
    };
    // The sound file has a spaced section name, a ';' comment and a blank line, none of which is a
    // fault. Each other case must give a message containing its reason fragment.
    const Case cases[] = {
        {"sound", Kind::File, "[Settings]\r\nQwestCount=2\r\n[ admin ]\r\nALT_TAB=1\r\n; a\r\n\r\n",
         0600, nullptr},
        {"missing", Kind::Missing, "", 0600, "не найден"},
        {"a folder", Kind::Folder, "", 0700, "не является файлом"},
        {"readable by others", Kind::File, "[Admin]\r\nALT_TAB=1\r\n", 0644, "режим 0600"},
        {"empty", Kind::File, "", 0600, "пуст"},
        {"zero bytes", Kind::File, "[Admin]\r\n\0\0\0"sv, 0600, "нулевые байты"},
        {"cut short", Kind::File, "[Admin]\r\nALT_TAB=1\r\nALT_F", 0600, "строка 3"},
        {"without [Admin]", Kind::File, "[Settings]\r\nQwestCount=5\r\n", 0600,
         "нет раздела [Admin]"},
    };
    for (const Case& c : cases) {
        // remove_all, because the previous case may have left a folder in the file's place.
        fs::remove_all(iniPath_);
        if (c.kind == Kind::Folder)
            fs::create_directory(iniPath_);
        if (c.kind == Kind::File)
            WriteIni(std::string(c.bytes));
        if (c.kind != Kind::Missing)
            fs::permissions(iniPath_, static_cast<fs::perms>(c.mode));
        const std::optional<std::string> fault = StationSettingsFault(iniPath_);
        if (c.reason == nullptr) {
            EXPECT_FALSE(fault) << c.name << ": " << Cp1251ToUtf8(fault.value_or(""));
            continue;
        }
        ASSERT_TRUE(fault) << c.name;
        // The fault text is Cp1251, so it is converted to UTF-8 before it is searched or printed.
        EXPECT_NE(Cp1251ToUtf8(*fault).find(c.reason), std::string::npos)
            << c.name << ": " << Cp1251ToUtf8(*fault);
    }
}

// The results database's sections: a connection named, and a password file that is the service's
// alone (an examinee who could read it would have the writer's or the reader's password).
TEST_F(SettingsTest, StationServiceRefusesResultsSettingsItCannotTrust) {
    // Kept in the same temporary folder; each case removes it first.
    const fs::path password = folder_ / "results.password";
    const struct {
        const char* name;
        const char* results; // the [Results] or [ResultsReader] section's lines
        int passwordMode;    // 0: no password file
        const char* reason;  // nullptr: sound
    } cases[] = {
        {"no section", "", 0, nullptr},
        {"connection only", "[Results]\r\nConnection=dbname=r\r\n", 0, nullptr},
        {"password file of its own", "[Results]\r\nConnection=dbname=r\r\nPasswordFile=P\r\n", 0600,
         nullptr},
        {"no connection", "[Results]\r\nConnection= \r\nPasswordFile=P\r\n", 0600,
         "не задана строка подключения"},
        {"password file missing", "[Results]\r\nConnection=dbname=r\r\nPasswordFile=P\r\n", 0,
         "не найден"},
        {"password file the group reads", "[Results]\r\nConnection=dbname=r\r\nPasswordFile=P\r\n",
         0640, "режим 0600"},
        {"password file others read", "[Results]\r\nConnection=dbname=r\r\nPasswordFile=P\r\n",
         0604, "режим 0600"},
        {"reading role's password file others read",
         "[ResultsReader]\r\nConnection=dbname=r\r\nPasswordFile=P\r\n", 0604, "режим 0600"},
    };
    // A blank Connection value counts as missing. A password file fails once group or others may
    // read it, 0640 and 0604 alike, for the reading role's section too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(password);
        if (c.passwordMode != 0) {
            std::ofstream(password, std::ios::binary) << "secret\n";
            fs::permissions(password, static_cast<fs::perms>(c.passwordMode));
        }
        std::string results = c.results;
        // Swaps the placeholder P after "=" for the real path, so PasswordFile=P becomes
        // PasswordFile=.../results.password; the Connection value ends in a lower-case r and is
        // not matched.
        if (const std::size_t p = results.find("=P\r"); p != std::string::npos)
            results.replace(p + 1, 1, password.string());
        // A valid [Admin] section and the 0600 mode below are supplied so that any fault can come
        // only from the results section.
        WriteIni("[Admin]\r\nALT_TAB=1\r\n" + results);
        fs::permissions(iniPath_, fs::perms::owner_read | fs::perms::owner_write);
        const std::optional<std::string> fault = StationSettingsFault(iniPath_);
        if (c.reason == nullptr) {
            EXPECT_FALSE(fault) << Cp1251ToUtf8(fault.value_or(""));
            continue;
        }
        ASSERT_TRUE(fault);
        const std::string text = Cp1251ToUtf8(*fault);
        // "[Results" matches both [Results] and [ResultsReader], so the message must name the
        // section at fault.
        EXPECT_NE(text.find("[Results"), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
}

// The page scale grows the chosen font; a scale typed into the file by hand is held to 100-300 %.
TEST(PageFontPoints, GrowsTheFontWithinTheScaleLimits) {
    const struct {
        int scale;
        double points;
    } cases[] = {{100, 12}, {150, 18}, {300, 36}, {0, 12}, {-50, 12}, {1000, 36}};
    for (const auto& c : cases) {
        Settings settings;
        settings.PageScale = c.scale;
        // With the default 12 points, 150 gives 18, 0 and -50 act as 100, and 1000 acts as 300.
        EXPECT_DOUBLE_EQ(PageFontPoints(settings), c.points) << c.scale;
    }
}

TEST_F(SettingsTest, UpdatesInPlaceAndKeepsWhatItDoesNotWrite) {
    WriteIni("; station 12\n"
             "[INTERFACE]\n"
             "FontSize = 10\n"
             "Zoom=2\n"
             "\n"
             "[Settings]\n"
             "QwestCount=15\n"
             "MarkCount=5\n"
             "MarkDesc4=x\n"
             "MarkProc4=80\n"
             "MarkDesc5=y\n"
             "MarkProc5=90\n"
             "\n"
             "[Network]\n"
             "Share=//server/results\n");
    Settings settings = Defaults();
    settings.FontSize = 14;
    settings.MarkDesc = {"2", "3", "5"};
    settings.MarkProc = {"0", "50", "75"};
    Save(settings);

    const std::string bytes = IniBytes();
    // FontSize keeps its " = " spacing, and the section keeps its upper-case name. Missing keys
    // such as BackColor and Seconds go after the section's last line, before its blank line. Rows
    // 4 and 5 stay under the new MarkCount=3, [Network] is kept, and the missing [Admin] is added
    // at the end after a blank line.
    const std::string_view kept[] = {
        "; station 12\n[INTERFACE]\nFontSize = 14\nZoom=2\nBackColor=b1dcbb\n",
        "\n[Settings]\nQwestCount=20\nMarkCount=3\nMarkDesc4=x\nMarkProc4=80\nMarkDesc5=y\n"
        "MarkProc5=90\nSeconds=60\nMarkDesc1=2\n",
        "\n[Network]\nShare=//server/results\n\n[Admin]\nALT_TAB=0\n",
    };
    for (const std::string_view part : kept)
        EXPECT_NE(bytes.find(part), std::string::npos) << part << "\nin\n" << bytes;
    EXPECT_EQ(bytes.find('\r'), std::string::npos) << "the file's LF line endings are kept";
    EXPECT_EQ(Load(), settings) << "rows 4 and 5 stay in the file but are not read";
}

TEST_F(SettingsTest, SaveFailuresAreReportedAndTheOldFileStaysWhole) {
    const std::string old = "[Interface]\r\nFontSize=10\r\n";
    struct Case {
        const char* name;
        sys::FileFaults faults;
    };
    const Case failing[] = {
        {"disk full after 10 bytes", {.WriteLimit = 10}},
        {"flush to disk fails", {.FailSync = true}},
    };
    for (const Case& c : failing) {
        WriteIni(old);
        std::string message;
        {
            sys::ScopedFileFaults faults(c.faults);
            EXPECT_FALSE(SaveSettings(Defaults(), places_, message)) << c.name;
        }
        // The old file stays byte for byte, so the failed save neither truncated it nor rewrote it
        // in place.
        EXPECT_EQ(IniBytes(), old) << c.name;
        EXPECT_EQ(
            message.rfind(Utf8ToCp1251("Не удается сохранить файл ") + iniPath_.string() + ": ", 0),
            0u)
            << c.name << ": " << message;
        // Only the settings file is in the folder afterwards, so any temporary file was removed.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator{}), 1)
            << c.name << ": no temporary file is left behind";
    }
    std::string message;
    {
        sys::ScopedFileFaults faults({.WriteLimit = 0});
        // With no bytes allowed at all, the message ends in the disk-full reason rather than a
        // general one.
        ASSERT_FALSE(SaveSettings(Defaults(), places_, message));
    }
    EXPECT_EQ(message, Utf8ToCp1251("Не удается сохранить файл ") + iniPath_.string() +
                           Utf8ToCp1251(": нет места на диске."));

    // A program whose folder is a regular file: no settings file can ever be written there.
    const fs::path notAFolder = folder_ / "plain-file";
    std::ofstream(notAFolder) << "x";
    // The program's folder is a regular file, so the settings path under it cannot be written, and
    // the message names that path.
    EXPECT_FALSE(SaveSettings(Defaults(), PortablePlaces(notAFolder / "quorvalen"), message));
    EXPECT_NE(message.find((notAFolder / "quorvalen.ini").string()), std::string::npos);
}

TEST_F(SettingsTest, SavesInPlaceWhereTheFolderTakesNoNewFileAndThroughLinks) {
    // Short writes, a folder that refuses new files or the rename (read-only, sticky): the file
    // itself is writable, so the save goes through in place.
    const sys::FileFaults tolerated[] = {
        {.ShortWrites = true}, {.FailCreate = true}, {.FailRename = true}};
    Settings settings = Defaults();
    for (const sys::FileFaults& f : tolerated) {
        WriteIni("[Interface]\r\nFontSize=10\r\n");
        // Each save raises QwestCount, so reloading proves this save reached the file rather than
        // an earlier one.
        settings.QwestCount += 1;
        std::string message;
        {
            sys::ScopedFileFaults faults(f);
            // The file already exists and is writable, so these faults must not stop the save.
            EXPECT_TRUE(SaveSettings(settings, places_, message)) << message;
        }
        EXPECT_EQ(Load(), settings);
    }
    // A settings file that is a link to the administrator's copy stays a link.
    const fs::path real = folder_ / "station.ini";
    fs::rename(iniPath_, real);
    // The settings path becomes a link to the real file.
    fs::create_symlink(real, iniPath_);
    settings.QwestCount += 1;
    std::string message;
    EXPECT_TRUE(SaveSettings(settings, places_, message)) << message;
    // The save writes through the link instead of replacing it with a new file.
    EXPECT_TRUE(fs::is_symlink(iniPath_));
    EXPECT_EQ(Load(), settings);
    // Two entries remain: the real file and the link.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator{}), 2)
        << "no temporary file is left behind";
}

} // namespace
} // namespace qv
