#include "settings/Settings.h"

#include "common/Cp1251.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "settings/IniFile.h"
#include "settings/SettingsSeal.h"

#include <algorithm>
#include <optional>
#include <system_error>

namespace qv {

namespace {

// Section names match without regard to case; the first section has long been read under this
// spelling and written under the other, and both must keep addressing the same section.
constexpr std::string_view InterfaceToRead = "InterFace";
constexpr std::string_view InterfaceToWrite = "Interface";
constexpr std::string_view SettingsSection = "Settings";
constexpr std::string_view AdminSection = "Admin";

constexpr int DefaultMarkCount = 4;
constexpr size_t ColourLength = 6;

std::string MarkKey(std::string_view stem, int row) {
    return std::string(stem) + std::to_string(row);
}

// The default of row n, key by key: the school scale "2" from 0, "3" from 33, and so on.
std::string DefaultMarkDesc(int row) {
    return std::to_string(row + 1);
}
std::string DefaultMarkProc(int row) {
    return std::to_string((row - 1) * 33);
}

// The program's folder without a trailing separator; a root keeps its own.
std::string DefaultResultFilePath(const std::filesystem::path& executable) {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::absolute(executable, error).parent_path();
    while (folder.has_relative_path() && !folder.has_filename())
        folder = folder.parent_path();
    return PathText(folder);
}

// The file as it stands: empty when there is none yet, nothing when one exists but cannot be
// read (loading then takes the defaults; saving must not write over the keys it holds).
std::optional<IniFile> ReadIniFile(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return IniFile{};
    try {
        return IniFile::Parse(ReadWholeFile(file));
    } catch (const EFileError&) {
        return std::nullopt;
    }
}

void ReadMarkScale(const IniFile& ini, Settings& settings) {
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
    const size_t count = std::min(settings.MarkDesc.size(), settings.MarkProc.size());
    ini.WriteInteger(SettingsSection, "MarkCount", static_cast<int>(count));
    for (size_t i = 0; i < count; ++i) {
        const int row = static_cast<int>(i + 1);
        ini.WriteString(SettingsSection, MarkKey("MarkDesc", row), settings.MarkDesc[i]);
        ini.WriteString(SettingsSection, MarkKey("MarkProc", row), settings.MarkProc[i]);
    }
}

// Every key, in the order a new file lists them.
void WriteSettings(IniFile& ini, const Settings& s) {
    ini.WriteString(InterfaceToWrite, "BackColor", s.BackColor);
    ini.WriteString(InterfaceToWrite, "FontColor", s.FontColor);
    ini.WriteString(InterfaceToWrite, "FontName", s.FontName);
    ini.WriteInteger(InterfaceToWrite, "FontSize", s.FontSize);
    ini.WriteBool(InterfaceToWrite, "ToolBarOnTop", s.ToolBarOnTop);
    ini.WriteInteger(SettingsSection, "QwestCount", s.QwestCount);
    ini.WriteInteger(SettingsSection, "Seconds", s.Seconds);
    WriteMarkScale(ini, s);
    ini.WriteBool(AdminSection, "ALT_TAB", s.ALT_TAB);
    ini.WriteBool(AdminSection, "ALT_F4", s.ALT_F4);
    ini.WriteBool(AdminSection, "EXIT", s.EXIT);
    ini.WriteBool(AdminSection, "FullScreen", s.FullScreen);
    ini.WriteBool(AdminSection, "OnTop", s.OnTop);
    ini.WriteBool(AdminSection, "Menu", s.Menu);
    ini.WriteBool(AdminSection, "ShowRAbutton", s.ShowRAbutton);
    ini.WriteString(AdminSection, "Password", s.Password);
    ini.WriteString(AdminSection, "Password2", s.Password2);
    ini.WriteString(AdminSection, "ResultFilePath", s.ResultFilePath);
    ini.WriteString(AdminSection, "ResultFileName", s.ResultFileName);
}

} // namespace

std::filesystem::path SettingsFilePath(const std::filesystem::path& executable) {
    return std::filesystem::path(executable).replace_extension(".ini");
}

void LoadSettings(Settings& settings, const std::filesystem::path& executable, TBlowfish& cipher) {
    const IniFile ini = ReadIniFile(SettingsFilePath(executable)).value_or(IniFile{});
    const Settings defaults;
    Settings& s = settings;

    s.BackColor = ini.ReadString(InterfaceToRead, "BackColor", defaults.BackColor);
    s.BackColor.resize(std::min(s.BackColor.size(), ColourLength));
    s.FontColor = ini.ReadString(InterfaceToRead, "FontColor", defaults.FontColor);
    s.FontColor.resize(std::min(s.FontColor.size(), ColourLength));
    s.FontName = ini.ReadString(InterfaceToRead, "FontName", defaults.FontName);
    s.FontSize = ini.ReadInteger(InterfaceToRead, "FontSize", defaults.FontSize);
    s.ToolBarOnTop = ini.ReadBool(InterfaceToRead, "ToolBarOnTop", defaults.ToolBarOnTop);

    s.QwestCount = ini.ReadInteger(SettingsSection, "QwestCount", defaults.QwestCount);
    s.Seconds = ini.ReadInteger(SettingsSection, "Seconds", defaults.Seconds);
    ReadMarkScale(ini, s);

    s.ALT_TAB = ini.ReadBool(AdminSection, "ALT_TAB", defaults.ALT_TAB);
    s.ALT_F4 = ini.ReadBool(AdminSection, "ALT_F4", defaults.ALT_F4);
    s.EXIT = ini.ReadBool(AdminSection, "EXIT", defaults.EXIT);
    s.FullScreen = ini.ReadBool(AdminSection, "FullScreen", defaults.FullScreen);
    s.OnTop = ini.ReadBool(AdminSection, "OnTop", defaults.OnTop);
    s.ShowRAbutton = ini.ReadBool(AdminSection, "ShowRAbutton", defaults.ShowRAbutton);
    s.Password = ini.ReadString(AdminSection, "Password", defaults.Password);
    s.Password2 = ini.ReadString(AdminSection, "Password2", defaults.Password2);
    s.Menu = ini.ReadBool(AdminSection, "Menu", defaults.Menu);
    s.ResultFileName = ini.ReadString(AdminSection, "ResultFileName", defaults.ResultFileName);
    s.ResultFilePath =
        ini.ReadString(AdminSection, "ResultFilePath", DefaultResultFilePath(executable));

    s.LockOptions = LockOptionsFromSeal(cipher, s.Password, s.Password2);
}

bool SaveSettings(const Settings& settings, const std::filesystem::path& executable,
                  std::string& errorMessage) {
    const std::filesystem::path file = SettingsFilePath(executable);
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(file, error);
    const std::filesystem::path& shown = error ? file : absolute;
    std::optional<IniFile> ini = ReadIniFile(file);
    if (!ini) {
        errorMessage = Utf8ToCp1251("Не удается прочитать файл настроек ") + PathText(shown) + ".";
        return false;
    }
    WriteSettings(*ini, settings);
    const SaveResult saved = SaveWholeFile(file, ini->Serialize());
    if (saved)
        return true;
    errorMessage = SaveFailureText(shown, saved);
    return false;
}

} // namespace qv
