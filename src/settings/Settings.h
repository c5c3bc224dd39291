#pragma once
// The program-wide settings record and the settings file (beside a portable program, its path with
// the extension ".ini"). The file is read once at start and written whole when the settings dialog
// is confirmed; keys the program does not know stay in it.

#include "common/FileIo.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class TBlowfish;
struct FilePlaces;

// A settings file may claim any number of mark rows; more than this many are not read, so that a
// mistyped MarkCount cannot make the start exhaust memory. The settings dialog offers no more.
inline constexpr int MaxMarkCount = 100;

// A default-constructed record holds the value of every key missing from the file, the four-row
// school scale included; only ResultFilePath depends on the program's place and is left empty.
struct Settings {
    std::string BackColor = "b1dcbb"; // six hexadecimal digits red, green, blue, without "#"
    std::string FontColor = "000000";
    std::string FontName = "Arial";
    int FontSize = 12;
    int PageScale = 100; // per cent: larger page text for an examinee with low vision
    int QwestCount = 20;
    int Seconds = 60; // per question
    bool ShowRAbutton = true;
    bool LockOptions = false; // derived from Password2 when loading, never stored by itself
    bool ALT_TAB = false;
    bool ALT_F4 = true;
    bool EXIT = true;
    bool OnTop = false;
    bool FullScreen = false;
    bool ToolBarOnTop = false;
    bool ScreenReader = false; // the station starts Orca for an examinee who cannot see
    std::string Password;      // enciphered text form; empty when no password is set
    bool Menu = true;
    std::string Password2; // the lock seal
    // The mark scale: row n is MarkDesc[n - 1] (the mark's text) with MarkProc[n - 1] (the lowest
    // whole percentage earning it, as text). The two lists have equal length.
    std::vector<std::string> MarkDesc{"2", "3", "4", "5"};
    std::vector<std::string> MarkProc{"0", "33", "66", "99"};
    std::string ResultFileName = "RESULT";
    std::string ResultFilePath; // folder, windows-1251, without a trailing separator

    [[nodiscard]] int MarkCount() const { return static_cast<int>(MarkDesc.size()); }
    [[nodiscard]] bool operator==(const Settings&) const = default;
};

// The page text's size in points: the chosen font grown by the page scale, which is held to
// 100-300 per cent whatever the file says.
[[nodiscard]] double PageFontPoints(const Settings& settings);

// An exam station keeps the examinee in the test: an administrator password is set, or task
// switching or closing during a test is locked. Any other station serves practice, where the
// examinee's own shortcuts (the answer-fill gesture) stay. Every rule that differs between the
// two asks this one question; a station service, once there is one, makes an exam station too.
[[nodiscard]] bool IsExamStation(const Settings& settings);

// Fills every field from the settings file of the given places (see FilePlaces.h). A missing or
// damaged file, a missing key or a number that does not parse gives that key's default; nothing is
// reported and no file is created. LockOptions is derived from the seal with the main window's
// Cipher (CFB, smEncode).
void LoadSettings(Settings& settings, const FilePlaces& places, TBlowfish& cipher);
// As LoadSettings, from the given file; defaultResultFilePath (windows-1251) is the protocol's
// folder when the file names none.
void LoadSettingsFile(Settings& settings, const std::filesystem::path& file,
                      const std::string& defaultResultFilePath, TBlowfish& cipher);

// Writes every key into the given file as SaveSettings does. Not saved with Error 0: the
// existing file cannot be read.
[[nodiscard]] SaveResult SaveSettingsFile(const Settings& settings,
                                          const std::filesystem::path& file);

// Why the station service's settings file cannot be trusted (windows-1251 text), or nothing when
// it can. Loading takes whatever it cannot read as the defaults, which would run exams without
// the station's lock-down, so the service refuses a file that is missing, unreadable or empty,
// that other accounts may read (it holds the administrator password), that holds a zero byte (a
// write cut short by a power failure), that has no [Admin] section, or that has a line that is
// neither blank, a comment, a section nor a key (a line cut in two). A [Results] section must name
// its connection, and its password file, when named, must be the service's alone.
[[nodiscard]] std::optional<std::string> StationSettingsFault(const std::filesystem::path& file);

// Writes every key into the settings file, keeping the keys and lines it does not
// write, and replaces the file in one step. When the file cannot be written (or an existing one
// cannot be read), returns false with the message for the user, and the old file stays whole.
[[nodiscard]] bool SaveSettings(const Settings& settings, const FilePlaces& places,
                                std::string& errorMessage);

} // namespace qv
