#pragma once
// A station service with the administrator password "admin", serving its socket on a thread of
// the test's process, so that a window can be driven between its answers; its folders are the
// test's own.

#include "cipher/Blowfish.h"
#include "htmlview/PageText.h"
#include "print/Protocol.h"
#include "print/ui/GenProtocol.h"
#include "session/StationClient.h"
#include "session/StationService.h"
#include "session/StationSocket.h"
#include "settings/Settings.h"
#include "settings/SettingsSeal.h"
#include "support/ManualClock.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace qv::test {

struct InProcessStation {
    // readerConnection: the [ResultsReader] section's connection, none when empty.
    explicit InProcessStation(const std::string& readerConnection = {}) {
        std::filesystem::create_directories(folders.Config);
        std::filesystem::create_directories(folders.ProtocolRoot);
        folder.Write("protocol/.quorvalen-protocol", "");
        TBlowfish cipher;
        cipher.SetCipherMode(TCipherMode::CFB);
        const std::string password = EncipherSettingsText(cipher, "admin");
        std::string settings = "[Settings]\r\nQwestCount=1\r\n[Admin]\r\nResultFilePath=" +
                               folders.ProtocolRoot.string() + "\r\nPassword=" + password +
                               "\r\nPassword2=" + MakeLockSeal(cipher, true, password) + "\r\n";
        if (!readerConnection.empty())
            settings += "[ResultsReader]\r\nConnection=" + readerConnection + "\r\n";
        ::chmod(folder.Write("config/quorvalen.ini", settings).c_str(), 0600);
        service = std::make_unique<StationService>(folders, clock, 7);
        std::string error;
        EXPECT_TRUE(service->PrepareFolders(error)) << error;
        const int listenFd = ListenUnixSocket(socket);
        EXPECT_GE(listenFd, 0);
        thread = std::thread([this, listenFd] { service->Run(listenFd); });
    }
    ~InProcessStation() { Stop(); }
    InProcessStation(const InProcessStation&) = delete;
    InProcessStation& operator=(const InProcessStation&) = delete;

    // The service goes away: its loop ends and its connections close.
    void Stop() {
        if (!service)
            return;
        service->Stop();
        thread.join();
        service.reset();
    }

    // The window as the main window opens it on a station, after the password was taken; the
    // CSV table's pages come from csvPages (by default over a connection of their own).
    std::unique_ptr<TGenerateFrm> OpenWindow(ProtocolPageSourceMaker csvPages = {}) {
        if (!csvPages)
            csvPages = [path = socket] { return StationProtocolPages(path, "admin"); };
        const auto pages = [this](const std::string& nameFilter,
                                  std::optional<ProtocolPagePosition> before) {
            return StationProtocolPageOf(
                client.Send(ProtocolPageCommand{"admin", nameFilter, before})
                    .value_or(AttemptReply{}));
        };
        const auto database = [path = socket] {
            return std::make_unique<StationResultsReader>(path, "admin");
        };
        return std::make_unique<TGenerateFrm>(nullptr, Settings{}, std::vector<std::string>{},
                                              ResultsSettings{}, pages, database, csvPages);
    }

    TempFolder folder{"qv_station"};
    StationFolders folders{folder / "state", folder / "config", folder / "protocol"};
    std::string socket = (folder / "station.sock").string();
    ManualClock clock;
    std::unique_ptr<StationService> service;
    std::thread thread;
    StationClient client{socket};
};

// What can stop the station's pages half-way through a read, and how the teacher's message
// begins.
struct HalfWayStop {
    const char* what;
    std::function<void(InProcessStation&)> happen;
    const char* told;
};
inline std::vector<HalfWayStop> HalfWayStops() {
    return {
        {"the service goes away", [](InProcessStation& station) { station.Stop(); },
         "Служба станции"},
        {"the protocol is emptied",
         [](InProcessStation& station) {
             station.folder.Write("protocol/RESULT.HTM", PageBytes(ProtocolHeaderLines()) +
                                                             std::string(ProtocolClosingLine));
         },
         "Файл протокола изменился во время чтения"},
    };
}

} // namespace qv::test
