#pragma once
// Where the program keeps its files. A copy that is not installed (a share, a stick, the build
// folder) is portable: the settings file and the default protocol live beside the executable. An
// installed copy (its executable in a bin/ folder with ../share/quorvalen/ beside it) uses the
// freedesktop places: a station-wide settings file in the system configuration folder when the
// administrator made one, otherwise the user's configuration folder; the protocol by default in
// the user's data folder. The places are found once, when the program starts, and handed to
// whatever needs them; nothing else reads the environment.

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace qv {

// The environment variables the places depend on, by name; a name that is absent is unset.
using PlaceEnvironment = std::map<std::string, std::string, std::less<>>;

struct FilePlaces {
    bool Installed = false;
    std::filesystem::path SettingsFile;
    bool StationSettings = false; // the administrator's file, shared by every account
    // The user's data folder ($XDG_DATA_HOME/quorvalen): the journal and the pending protocol
    // rows in every mode, and the protocol by default when installed.
    std::filesystem::path DataFolder;
    // The folder the program works in: the executable's folder, or the data folder when installed.
    std::filesystem::path WorkFolder;
    std::filesystem::path ProtocolFolder; // the protocol's folder by default
    std::filesystem::path JournalFile;
    std::filesystem::path PendingRowsFile;
    // The station service's socket on an exam station, which then runs every attempt: the
    // window never runs one itself there. Empty: attempts run in the window (practice).
    std::string StationSocket;
    // The exam protocol's folder: a practice station never writes there, whatever its settings.
    std::filesystem::path ExamProtocolFolder;
};

// An installed exam station: the package makes its service's settings file, and the service
// listens on its socket.
inline constexpr const char* StationServiceSettings = "/etc/quorvalen/quorvalen.ini";
inline constexpr const char* StationServiceSocket = "/run/quorvalen/station.sock";
// The exam protocol's folder (a share is mounted there): the station service alone writes in it.
inline constexpr const char* StationServiceProtocolFolder = "/srv/quorvalen/protocol";

// XDG_CONFIG_HOME, XDG_CONFIG_DIRS, XDG_DATA_HOME and HOME as this process has them. Only a
// program's main reads them.
[[nodiscard]] PlaceEnvironment ProcessEnvironment();

// The places of the program whose executable is given, in the given environment. The data folder
// is $XDG_DATA_HOME/quorvalen, or ~/.local/share/quorvalen when XDG_DATA_HOME is unset or
// relative; the same rule holds for the configuration folders. An installed copy on a station
// whose service settings file exists is an exam station; no environment variable changes that.
[[nodiscard]] FilePlaces
FindFilePlaces(const std::filesystem::path& executable, const PlaceEnvironment& environment,
               const std::filesystem::path& serviceSettings = StationServiceSettings);

// Whether path is folder or lies below it, links followed as far as they exist.
[[nodiscard]] bool IsWithinFolder(const std::filesystem::path& path,
                                  const std::filesystem::path& folder);

[[nodiscard]] bool IsInstalledExecutable(const std::filesystem::path& executable);

// The journal of this account on this host, and the rows it keeps for the protocol, in a data
// folder: named with the host, so that stations sharing a home folder keep their own.
[[nodiscard]] std::filesystem::path JournalPath(const std::filesystem::path& dataFolder);
[[nodiscard]] std::filesystem::path PendingRowsPath(const std::filesystem::path& dataFolder);

// A folder a station may start a protocol in: the administrator confirmed it in the settings
// dialog, or it is the station's own data folder. An empty mount point (a share not mounted) has
// no such file, so a station never starts a protocol on its own disk by mistake.
inline constexpr const char* ProtocolFolderMarker = ".quorvalen-protocol";
[[nodiscard]] bool IsConfirmedProtocolFolder(const std::filesystem::path& folder);
// Puts the marker into an existing folder; true when it is there afterwards.
bool ConfirmProtocolFolder(const std::filesystem::path& folder);

} // namespace qv
