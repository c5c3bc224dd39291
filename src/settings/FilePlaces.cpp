#include "settings/FilePlaces.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr const char* ProgramFolder = "quorvalen";
constexpr const char* SettingsFileName = "quorvalen.ini";

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// An XDG base folder: the variable when it holds an absolute path, otherwise HOME joined with the
// fallback, as the freedesktop base directory rules say.
fs::path UserFolder(const char* variable, const char* fallback) {
    const fs::path value = Environment(variable);
    if (value.is_absolute())
        return value;
    return fs::path(Environment("HOME")) / fallback;
}

// The first folder of XDG_CONFIG_DIRS, /etc/xdg by default.
fs::path SystemConfigFolder() {
    const std::string dirs = Environment("XDG_CONFIG_DIRS");
    const fs::path first = dirs.substr(0, dirs.find(':'));
    return first.is_absolute() ? first : fs::path("/etc/xdg");
}

} // namespace

fs::path UserDataFolder() {
    return UserFolder("XDG_DATA_HOME", ".local/share") / ProgramFolder;
}

bool IsConfirmedProtocolFolder(const fs::path& folder) {
    std::error_code error;
    return fs::is_regular_file(folder / ProtocolFolderMarker, error);
}

bool ConfirmProtocolFolder(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return false;
    if (!IsConfirmedProtocolFolder(folder))
        std::ofstream(folder / ProtocolFolderMarker, std::ios::binary)
            << "Quorvalen: protocol folder confirmed by the administrator.\n";
    return IsConfirmedProtocolFolder(folder);
}

bool IsInstalledExecutable(const fs::path& executable) {
    std::error_code error;
    const fs::path bin = fs::absolute(executable, error).parent_path();
    return !error && bin.filename() == "bin" &&
           fs::is_directory(bin.parent_path() / "share" / ProgramFolder, error);
}

fs::path DefaultProtocolFolder(const FilePlaces& places) {
    return places.Installed ? places.DataFolder : places.WorkFolder;
}

FilePlaces FindFilePlaces(const fs::path& executable) {
    FilePlaces places;
    places.Installed = IsInstalledExecutable(executable);
    places.DataFolder = UserDataFolder();
    if (!places.Installed) {
        places.SettingsFile = fs::path(executable).replace_extension(".ini");
        std::error_code error;
        places.WorkFolder = fs::absolute(executable, error).parent_path();
        return places;
    }
    const fs::path station = SystemConfigFolder() / ProgramFolder / SettingsFileName;
    std::error_code error;
    places.StationSettings = fs::exists(station, error);
    places.SettingsFile = places.StationSettings ? station
                                                 : UserFolder("XDG_CONFIG_HOME", ".config") /
                                                       ProgramFolder / SettingsFileName;
    places.WorkFolder = places.DataFolder;
    return places;
}

} // namespace qv
