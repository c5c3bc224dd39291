#pragma once
// The folders of a station the service fuzz targets run over: made once below the system's
// temporary folder and removed at the end (a tmpfs there, TMPDIR=/dev/shm, spares the disk the
// journal's syncs when exploring), set back to the same start before every run.

#include "session/StationService.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace qv::fuzz {

inline void Require(bool condition) {
    if (!condition)
        std::abort();
}

inline void WriteFile(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

struct StationFolders {
    explicit StationFolders(const std::string& name) {
        std::string pattern = std::filesystem::temp_directory_path() / (name + "-XXXXXX");
        Require(::mkdtemp(pattern.data()) != nullptr);
        root = pattern;
        folders = {root / "state", root / "config", root / "protocol"};
        // The service says what it does on the standard error; thousands of runs need not.
        std::cerr.rdbuf(nullptr);
    }
    ~StationFolders() { std::filesystem::remove_all(root); }
    StationFolders(const StationFolders&) = delete;
    StationFolders& operator=(const StationFolders&) = delete;

    // Settings of two questions in 30 seconds (settingsTail: more [Admin] lines), one base of
    // three questions, an empty protocol folder, no attempt.
    void Reset(const std::string& settingsTail = {}) const {
        for (const std::filesystem::path& folder : {folders.State, folders.ProtocolRoot})
            std::filesystem::remove_all(folder);
        for (const std::filesystem::path& folder :
             {folders.Config, folders.ProtocolRoot, folders.Bases(), folders.Attempts()})
            std::filesystem::create_directories(folder);
        WriteFile(folders.SettingsFile(), "[Settings]\r\nQwestCount=2\r\nSeconds=30\r\n"
                                          "[Admin]\r\nResultFilePath=" +
                                              folders.ProtocolRoot.string() + "\r\n" +
                                              settingsTail);
        WriteFile(folders.ProtocolRoot / ".quorvalen-protocol", "");
        WriteFile(Base(), "<DISCIPLINE>Physics\r\n"
                          "/\\Q one\r\n+a1\r\n+a2\r\n-a3\r\n\\/\r\n"
                          "/\\Q two\r\n+b1\r\n-b2\r\n\\/\r\n"
                          "/\\Q three\r\n+c1\r\n-c2\r\n-c3\r\n\\/\r\n");
    }
    [[nodiscard]] std::filesystem::path Base() const { return folders.Bases() / "base.ask"; }

    std::filesystem::path root;
    qv::StationFolders folders;
};

} // namespace qv::fuzz
