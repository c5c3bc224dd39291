/*
 * Reads and writes the Settings record through an INI file, using two tables of member pointers,
 * with the mark scale and the protocol's place handled separately. Loading reads each key with the
 * default record's value as its fallback, then derives LockOptions from the password seal. Saving
 * first reads the existing file so that keys it does not write survive, then overwrites the known
 * keys in table order and writes the whole text back. StationSettingsFault checks a station's file
 * before it is used, and IsExamStation tells exam stations from practice ones.
 */
#include "settings/Settings.h"

#include "common/Cp1251.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "settings/FilePlaces.h"
#include "settings/IniFile.h"
#include "settings/SettingsSeal.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <type_traits>
#include <unistd.h>
#include <variant>

namespace qv {

namespace {

// Section names match without regard to case: files that spell it "InterFace" read the same.
constexpr std::string_view InterfaceSection = "Interface";
constexpr std::string_view SettingsSection = "Settings";
constexpr std::string_view AdminSection = "Admin";

// Used only when the file lacks MarkCount. With the row defaults below it gives "2"/"0", "3"/"33",
// "4"/"66" and "5"/"99", the same scale as a default Settings record.
constexpr int DefaultMarkCount = 4;
// Colours longer than this are cut after loading; shorter ones are kept as they are.
constexpr size_t ColourLength = 6;

// Keys are numbered from 1: MarkKey("MarkDesc", 3) gives "MarkDesc3".
std::string MarkKey(std::string_view stem, int row) {
    return std::string(stem) + std::to_string(row);
}

// The default of row n, key by key: the school scale "2" from 0, "3" from 33, and so on.
std::string DefaultMarkDesc(int row) {
    return std::to_string(row + 1);
}
std::string DefaultMarkProc(int row) {
    // Row 4 gives (4 - 1) * 33 = 99. Rows past 4 keep climbing, so row 5 gives 132.
    return std::to_string((row - 1) * 33);
}

// The program's folder (the user's data folder when installed) without a trailing separator; a
// root keeps its own.
std::string DefaultResultFilePath(const FilePlaces& places) {
    std::filesystem::path folder = places.ProtocolFolder;
    // Drops the empty last part left by a trailing separator, so "/data/qv/" becomes "/data/qv". A
    // root such as "/" has no relative path and is kept as it is.
    while (folder.has_relative_path() && !folder.has_filename())
        folder = folder.parent_path();
    return PathText(folder);
}

// The file as it stands: empty when there is none yet, nothing when one exists but cannot be
// read (loading then takes the defaults; saving must not write over the keys it holds).
std::optional<IniFile> ReadIniFile(const std::filesystem::path& file) {
    std::error_code error;
    // When exists() reports an error it returns false, so such a file is also treated as absent
    // and gives an empty INI.
    if (!std::filesystem::exists(file, error))
        return IniFile{};
    try {
        return IniFile::Parse(ReadWholeFile(file));
    } catch (const EFileError&) {
        return std::nullopt;
    }
}

void ReadMarkScale(const IniFile& ini, Settings& settings) {
    // A zero or negative count reads no rows and leaves the scale empty. A count above
    // MaxMarkCount reads only the first MaxMarkCount rows.
    const int count =
        std::min(ini.ReadInteger(SettingsSection, "MarkCount", DefaultMarkCount), MaxMarkCount);
    settings.MarkDesc.clear();
    settings.MarkProc.clear();
    for (int row = 1; row <= count; ++row) {
        settings.MarkDesc.push_back(
            ini.ReadString(SettingsSection, MarkKey("MarkDesc", row), DefaultMarkDesc(row)));
        settings.MarkProc.push_back(
            ini.ReadString(SettingsSection, MarkKey("MarkProc", row), DefaultMarkProc(row)));
    }
}

void WriteMarkScale(IniFile& ini, const Settings& settings) {
    // The shorter of the two lists sets the count, so unequal lists cannot be indexed past their
    // end.
    const size_t count = std::min(settings.MarkDesc.size(), settings.MarkProc.size());
    ini.WriteInteger(SettingsSection, "MarkCount", static_cast<int>(count));
    for (size_t i = 0; i < count; ++i) {
        const int row = static_cast<int>(i + 1);
        ini.WriteString(SettingsSection, MarkKey("MarkDesc", row), settings.MarkDesc[i]);
        ini.WriteString(SettingsSection, MarkKey("MarkProc", row), settings.MarkProc[i]);
    }
}

using Field = std::variant<std::string Settings::*, int Settings::*, bool Settings::*>;

// One entry of the key tables. The pointer type held in Member (string, int or bool) picks which
// IniFile read and write calls are used.
struct SettingKey {
    std::string_view Section;
    std::string_view Name;
    Field Member;
    // A key this station added to the file that other stations share: written only when set
    // away from its default or already in the file, so an untouched file keeps its bytes.
    bool WrittenWhenSet = false;
};

// Every key but the mark scale and the protocol's place, in the order a new file lists them; the
// mark scale follows the keys of its section.
const SettingKey InterfaceAndSettingsKeys[] = {
    {InterfaceSection, "BackColor", &Settings::BackColor},
    {InterfaceSection, "FontColor", &Settings::FontColor},
    {InterfaceSection, "FontName", &Settings::FontName},
    {InterfaceSection, "FontSize", &Settings::FontSize},
    {InterfaceSection, "PageScale", &Settings::PageScale, true},
    {InterfaceSection, "ToolBarOnTop", &Settings::ToolBarOnTop},
    {SettingsSection, "QwestCount", &Settings::QwestCount},
    {SettingsSection, "Seconds", &Settings::Seconds},
};
const SettingKey AdminKeys[] = {
    {AdminSection, "ALT_TAB", &Settings::ALT_TAB},
    {AdminSection, "ALT_F4", &Settings::ALT_F4},
    {AdminSection, "EXIT", &Settings::EXIT},
    {AdminSection, "FullScreen", &Settings::FullScreen},
    {AdminSection, "OnTop", &Settings::OnTop},
    {AdminSection, "Menu", &Settings::Menu},
    {AdminSection, "ShowRAbutton", &Settings::ShowRAbutton},
    {AdminSection, "ScreenReader", &Settings::ScreenReader, true},
    {AdminSection, "Password", &Settings::Password},
    {AdminSection, "Password2", &Settings::Password2},
};

template <typename Keys> void ReadKeys(const IniFile& ini, const Keys& keys, Settings& s) {
    // A freshly built default record gives each key's fallback. A key missing from the file
    // therefore resets its field instead of keeping the value the field held before loading.
    const Settings defaults;
    for (const SettingKey& key : keys)
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(s.*member)>;
                // Here s is not const, so T is a plain std::string or int.
                if constexpr (std::is_same_v<T, std::string>)
                    s.*member = ini.ReadString(key.Section, key.Name, defaults.*member);
                else if constexpr (std::is_same_v<T, int>)
                    s.*member = ini.ReadInteger(key.Section, key.Name, defaults.*member);
                else
                    s.*member = ini.ReadBool(key.Section, key.Name, defaults.*member);
            },
            key.Member);
}

template <typename Keys> void WriteKeys(IniFile& ini, const Keys& keys, const Settings& s) {
    // Built once, on the first save, and reused for every later save.
    static const Settings defaults;
    for (const SettingKey& key : keys)
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(s.*member)>;
                // Example: PageScale left at 100 in a file without the key is skipped. At 150, or
                // with the key already in the file, it is written.
                if (key.WrittenWhenSet && s.*member == defaults.*member &&
                    !ini.HasKey(key.Section, key.Name))
                    return;
                // Here s is const, so T carries const and the comparisons must name const types; a
                // plain std::string would fall through to WriteBool.
                if constexpr (std::is_same_v<T, const std::string>)
                    ini.WriteString(key.Section, key.Name, s.*member);
                else if constexpr (std::is_same_v<T, const int>)
                    ini.WriteInteger(key.Section, key.Name, s.*member);
                else
                    ini.WriteBool(key.Section, key.Name, s.*member);
            },
            key.Member);
}

// For a new file the keys come in this order: Interface and Settings keys, then the mark scale,
// then Admin keys, with the protocol's place last. Nothing here removes MarkDesc or MarkProc keys
// numbered above the new count.
void WriteSettings(IniFile& ini, const Settings& s) {
    WriteKeys(ini, InterfaceAndSettingsKeys, s);
    WriteMarkScale(ini, s);
    WriteKeys(ini, AdminKeys, s);
    ini.WriteString(AdminSection, "ResultFilePath", s.ResultFilePath);
    ini.WriteString(AdminSection, "ResultFileName", s.ResultFileName);
}

} // namespace

double PageFontPoints(const Settings& settings) {
    constexpr int MinScale = 100;
    constexpr int MaxScale = 300;
    // Examples: FontSize 12 with a PageScale of 50 is held to 100 and gives 12.0. With a PageScale
    // of 150 it gives 12 * 150 / 100.0 = 18.0.
    return settings.FontSize * std::clamp(settings.PageScale, MinScale, MaxScale) / 100.0;
}

void LoadSettings(Settings& settings, const FilePlaces& places, TBlowfish& cipher) {
    LoadSettingsFile(settings, places.SettingsFile, DefaultResultFilePath(places), cipher);
}

void LoadSettingsFile(Settings& settings, const std::filesystem::path& file,
                      const std::string& defaultResultFilePath, TBlowfish& cipher) {
    // A file that exists but cannot be read becomes an empty INI here, so every key takes its
    // default.
    const IniFile ini = ReadIniFile(file).value_or(IniFile{});
    Settings& s = settings;
    ReadKeys(ini, InterfaceAndSettingsKeys, s);
    ReadKeys(ini, AdminKeys, s);
    ReadMarkScale(ini, s);
    // Only over-long colours are cut: "b1dcbb00" becomes "b1dcbb".
    s.BackColor.resize(std::min(s.BackColor.size(), ColourLength));
    s.FontColor.resize(std::min(s.FontColor.size(), ColourLength));
    // The protocol folder's fallback depends on where the program lives, so the caller passes it
    // in; a default record leaves this field empty.
    s.ResultFilePath = ini.ReadString(AdminSection, "ResultFilePath", defaultResultFilePath);
    s.ResultFileName = ini.ReadString(AdminSection, "ResultFileName", Settings{}.ResultFileName);

    // Runs last, after Password and Password2 have been read. Any Password2 other than the locked
    // seal for this password gives false.
    s.LockOptions = LockOptionsFromSeal(cipher, s.Password, s.Password2);
}

SaveResult SaveSettingsFile(const Settings& settings, const std::filesystem::path& file) {
    std::optional<IniFile> ini = ReadIniFile(file);
    // Refuses to write over a file it could not read. The default SaveResult carries Error 0,
    // which SaveSettings reports as an unreadable file.
    if (!ini)
        return {};
    WriteSettings(*ini, settings);
    return SaveWholeFile(file, ini->Serialize());
}

bool SaveSettings(const Settings& settings, const FilePlaces& places, std::string& errorMessage) {
    const std::filesystem::path& file = places.SettingsFile;
    std::error_code error;
    // Only an installed program that does not use station settings creates the folder. Errors from
    // creating it are ignored here, because the save that follows reports them.
    if (places.Installed && !places.StationSettings)
        std::filesystem::create_directories(file.parent_path(), error);
    const std::filesystem::path absolute = std::filesystem::absolute(file, error);
    // The message names the absolute path when one could be formed, and the path as given
    // otherwise.
    const std::filesystem::path& shown = error ? file : absolute;
    const SaveResult saved = SaveSettingsFile(settings, file);
    if (saved)
        return true;
    if (saved.Error == 0) {
        errorMessage = Utf8ToCp1251("Не удается прочитать файл настроек ") + PathText(shown) + ".";
        return false;
    }
    // A station's file refused by permissions or a read-only file system gets its own message
    // saying only an administrator may change it. Other failures get the general save text.
    const bool refused = saved.Error == EACCES || saved.Error == EPERM || saved.Error == EROFS;
    errorMessage = places.StationSettings && refused
                       ? Utf8ToCp1251("Настройки принадлежат станции: файл ") + PathText(shown) +
                             Utf8ToCp1251(" может изменить только администратор.")
                       : SaveFailureText(shown, saved);
    return false;
}

namespace {

// A results database's section (writing or reading): the service connects with it, and a
// password file that an examinee could read is a password the examinee has.
std::optional<std::string> ResultsSectionFault(const IniFile& ini, const std::string& start,
                                               std::string_view section) {
    // An absent database section needs no checks.
    if (!ini.HasSection(section))
        return std::nullopt;
    const std::string results = start + Utf8ToCp1251(", раздел [") + std::string(section) + "]: ";
    if (ini.ReadString(section, "Connection", "").empty())
        return results + Utf8ToCp1251("не задана строка подключения к серверу результатов "
                                      "(Connection=).");
    const std::string password = ini.ReadString(section, "PasswordFile", "");
    // When no password file is named, there is nothing more to check.
    if (password.empty())
        return std::nullopt;
    const std::string named = results + Utf8ToCp1251("файл пароля ") + password + " ";
    struct stat status {};
    // The checks run in order, and the first that fails names the reason: the file exists as a
    // regular file, is owned by the effective user, has no group or other bits set, and is
    // readable.
    if (::stat(password.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return named + Utf8ToCp1251("не найден или не является файлом.");
    if (status.st_uid != ::geteuid())
        return named + Utf8ToCp1251("принадлежит другой учётной записи.");
    // 077 covers every group and other permission bit, so mode 0640 fails and 0600 passes.
    if ((status.st_mode & 077) != 0)
        return named + Utf8ToCp1251("доступен другим учётным записям (нужен режим 0600).");
    if (::access(password.c_str(), R_OK) != 0)
        return named + Utf8ToCp1251("не читается.");
    return std::nullopt;
}

} // namespace

std::optional<std::string> StationSettingsFault(const std::filesystem::path& file) {
    const std::string named = Utf8ToCp1251("Файл настроек станции ") + PathText(file);
    const std::string start = named + " ";
    // Every single-reason fault is the file's name, a blank, and the reason text.
    const auto fault = [&](const char* why) { return start + Utf8ToCp1251(why); };
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return fault("не найден или не является файлом.");
    std::string bytes;
    try {
        // The file is read before its mode is checked, so an unreadable file is reported as
        // unreadable before any mode complaint.
        bytes = ReadWholeFile(file);
    } catch (const EFileError&) {
        return fault("не читается.");
    }
    if ((status.st_mode & 077) != 0)
        return fault("доступен другим учётным записям (нужен режим 0600).");
    if (bytes.empty())
        return fault("пуст.");
    if (bytes.find('\0') != std::string::npos)
        return fault("повреждён (нулевые байты).");
    const IniFile ini = IniFile::Parse(bytes);
    // A return of 0 means every line is well formed; any other value is the line number put into
    // the message.
    if (const std::size_t line = ini.FirstStrayLine(); line != 0)
        return start + Utf8ToCp1251("повреждён (строка ") + std::to_string(line) + ").";
    if (!ini.HasSection(AdminSection))
        return fault("повреждён (нет раздела [Admin]).");
    // The writing section is checked first. When it has a fault, that fault is returned and the
    // reader section is not checked.
    if (std::optional<std::string> writing = ResultsSectionFault(ini, named, "Results"))
        return writing;
    return ResultsSectionFault(ini, named, "ResultsReader");
}

bool IsExamStation(const Settings& settings) {
    return settings.LockOptions || settings.ALT_TAB || settings.ALT_F4;
}

} // namespace qv
