#pragma once
// Where the program keeps its files. A copy that is not installed (a share, a stick, the build
// folder) is portable: the settings file and the default protocol live beside the executable. An
// installed copy (its executable in a bin/ folder with ../share/quorvalen/ beside it) uses the
// freedesktop places: a station-wide settings file in the system configuration folder when the
// administrator made one, otherwise the user's configuration folder; the protocol by default in
// the user's data folder.

#include <filesystem>

namespace qv {

struct FilePlaces {
    bool Installed = false;
    std::filesystem::path SettingsFile;
    bool StationSettings = false; // the administrator's file, shared by every account
    // The user's data folder ($XDG_DATA_HOME/quorvalen): pending protocol rows in every mode, and
    // the protocol by default when installed.
    std::filesystem::path DataFolder;
    // The folder the program works in: the executable's folder, or the data folder when installed.
    std::filesystem::path WorkFolder;
};

// $XDG_DATA_HOME/quorvalen, or ~/.local/share/quorvalen when XDG_DATA_HOME is unset or relative.
[[nodiscard]] std::filesystem::path UserDataFolder();

[[nodiscard]] bool IsInstalledExecutable(const std::filesystem::path& executable);

// A folder a station may start a protocol in: the administrator confirmed it in the settings
// dialog, or it is the station's own data folder. An empty mount point (a share not mounted) has
// no such file, so a station never starts a protocol on its own disk by mistake.
inline constexpr const char* ProtocolFolderMarker = ".quorvalen-protocol";
[[nodiscard]] bool IsConfirmedProtocolFolder(const std::filesystem::path& folder);
// Puts the marker into an existing folder; true when it is there afterwards.
bool ConfirmProtocolFolder(const std::filesystem::path& folder);

// The protocol's folder by default: the data folder when installed, else the program's folder.
[[nodiscard]] std::filesystem::path DefaultProtocolFolder(const FilePlaces& places);

// Reads XDG_CONFIG_HOME, XDG_CONFIG_DIRS, XDG_DATA_HOME and HOME.
[[nodiscard]] FilePlaces FindFilePlaces(const std::filesystem::path& executable);

} // namespace qv
