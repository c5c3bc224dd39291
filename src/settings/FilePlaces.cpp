/*
 * Works out where the program keeps its settings, journal, pending rows and protocols, from the
 * executable's path and a snapshot of four environment variables. ProcessEnvironment takes that
 * snapshot once. FindFilePlaces then chooses between the portable layout beside the executable and
 * the installed XDG layout, using the path helpers below, and fills a FilePlaces that holds what
 * later code needs. The protocol-folder marker functions and IsWithinFolder check folders on disk
 * rather than deriving names.
 */
#include "settings/FilePlaces.h"

#include "common/SystemFile.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr const char* ProgramFolder = "quorvalen";
constexpr const char* SettingsFileName = "quorvalen.ini";

// An absent variable reads as an empty string, the same as one set to nothing.
std::string Variable(const PlaceEnvironment& environment, const char* name) {
    const auto found = environment.find(name);
    return found != environment.end() ? found->second : "";
}

// An XDG base folder: the variable when it holds an absolute path, otherwise HOME joined with the
// fallback, as the freedesktop base directory rules say.
fs::path UserFolder(const PlaceEnvironment& environment, const char* variable,
                    const char* fallback) {
    // An empty or relative value is not absolute, so XDG_DATA_HOME=data gives HOME/.local/share
    // rather than a folder relative to the working directory.
    const fs::path value = Variable(environment, variable);
    if (value.is_absolute())
        return value;
    return fs::path(Variable(environment, "HOME")) / fallback;
}

// The first folder of XDG_CONFIG_DIRS, /etc/xdg by default.
fs::path SystemConfigFolder(const PlaceEnvironment& environment) {
    const std::string dirs = Variable(environment, "XDG_CONFIG_DIRS");
    // find gives npos when there is no colon, and substr then keeps the whole string:
    // "/opt/xdg:/etc/xdg" gives /opt/xdg, and an unset or relative first entry gives /etc/xdg.
    const fs::path first = dirs.substr(0, dirs.find(':'));
    return first.is_absolute() ? first : fs::path("/etc/xdg");
}

} // namespace

PlaceEnvironment ProcessEnvironment() {
    PlaceEnvironment environment;
    // Only these four names are copied; a variable that is not set is left out of the map, so
    // Variable reads it as empty.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "HOME"})
        if (const char* value = std::getenv(name))
            environment.emplace(name, value);
    return environment;
}

fs::path JournalPath(const fs::path& dataFolder) {
    // A host named lab3 gives attempt-lab3.journal in the data folder, and PendingRowsPath
    // pending-lab3.txt.
    return dataFolder / ("attempt-" + sys::HostName() + ".journal");
}

fs::path PendingRowsPath(const fs::path& dataFolder) {
    return dataFolder / ("pending-" + sys::HostName() + ".txt");
}

bool IsConfirmedProtocolFolder(const fs::path& folder) {
    std::error_code error;
    return fs::is_regular_file(folder / ProtocolFolderMarker, error);
}

bool ConfirmProtocolFolder(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return false;
    // The marker is written only when missing; the stream is a temporary, closed at the end of
    // this statement.
    if (!IsConfirmedProtocolFolder(folder))
        std::ofstream(folder / ProtocolFolderMarker, std::ios::binary)
            << "Quorvalen: protocol folder confirmed by the administrator.\n";
    // Checked again after the write, so a folder the marker could not be written into gives false.
    return IsConfirmedProtocolFolder(folder);
}

bool IsWithinFolder(const fs::path& path, const fs::path& folder) {
    if (folder.empty())
        return false;
    std::error_code error;
    const fs::path relative =
        fs::weakly_canonical(path, error).lexically_relative(fs::weakly_canonical(folder, error));
    // With folder /srv/p, the path /srv/p/a/b gives a/b and counts, /srv/q gives ../q and does
    // not, and /srv/p itself gives "." and counts; an empty result means the two paths could not
    // be related.
    return !error && !relative.empty() && *relative.begin() != "..";
}

bool IsInstalledExecutable(const fs::path& executable) {
    std::error_code error;
    const fs::path bin = fs::absolute(executable, error).parent_path();
    // For /usr/bin/quorvalen, bin is /usr/bin, and the copy counts as installed only when
    // /usr/share/quorvalen is a folder.
    return !error && bin.filename() == "bin" &&
           fs::is_directory(bin.parent_path() / "share" / ProgramFolder, error);
}

FilePlaces FindFilePlaces(const fs::path& executable, const PlaceEnvironment& environment,
                          const fs::path& serviceSettings) {
    FilePlaces places;
    places.Installed = IsInstalledExecutable(executable);
    // The data, journal, pending-rows and exam protocol places are the same in both layouts, so
    // they are set before the layout is chosen.
    places.DataFolder = UserFolder(environment, "XDG_DATA_HOME", ".local/share") / ProgramFolder;
    places.JournalFile = JournalPath(places.DataFolder);
    places.PendingRowsFile = PendingRowsPath(places.DataFolder);
    places.ExamProtocolFolder = StationServiceProtocolFolder;
    std::error_code error;
    if (!places.Installed) {
        // Portable: /media/stick/quorvalen reads /media/stick/quorvalen.ini, and works and writes
        // its protocol in /media/stick.
        places.SettingsFile = fs::path(executable).replace_extension(".ini");
        places.WorkFolder = fs::absolute(executable, error).parent_path();
        places.ProtocolFolder = places.WorkFolder;
        return places;
    }
    const fs::path station = SystemConfigFolder(environment) / ProgramFolder / SettingsFileName;
    // exists gives false on an error, so an unreadable system folder falls back to the user's
    // settings file.
    places.StationSettings = fs::exists(station, error);
    places.SettingsFile = places.StationSettings
                              ? station
                              : UserFolder(environment, "XDG_CONFIG_HOME", ".config") /
                                    ProgramFolder / SettingsFileName;
    places.WorkFolder = places.DataFolder;
    places.ProtocolFolder = places.DataFolder;
    // Only the service settings file makes an exam station; when it is absent StationSocket stays
    // empty and attempts run in the window.
    if (fs::exists(serviceSettings, error))
        places.StationSocket = StationServiceSocket;
    return places;
}

} // namespace qv
