#include "settings/FilePlaces.h"

#include "common/SystemFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace qv {
namespace {

namespace fs = std::filesystem;

// The places from a given environment. Paths in the table start with "T/", the case's scratch
// folder, which holds an installed copy (usr/bin/quorvalen with usr/share/quorvalen/) and a
// portable one (stick/Quorvalen.exe).
TEST(FilePlaces, FollowTheExecutableAndTheEnvironment) {
    struct Case {
        const char* name;
        const char* executable;
        std::vector<std::pair<const char*, const char*>> environment;
        bool stationFile; // T/etc/quorvalen/quorvalen.ini exists
        const char* settings;
        bool stationSettings;
        const char* data;
        const char* work;
        bool serviceFile = false; // the station service's settings file exists: an exam station
    };
    const char* installed = "T/usr/bin/quorvalen";
    const std::vector<std::pair<const char*, const char*>> all = {
        {"XDG_CONFIG_DIRS", "T/etc:T/more"},
        {"XDG_CONFIG_HOME", "T/config"},
        {"XDG_DATA_HOME", "T/data"},
        {"HOME", "T/home"}};
    const Case cases[] = {
        {"installed: the account's settings", installed, all, false,
         "T/config/quorvalen/quorvalen.ini", false, "T/data/quorvalen", "T/data/quorvalen"},
        {"installed: the station's file holds for every account", installed, all, true,
         "T/etc/quorvalen/quorvalen.ini", true, "T/data/quorvalen", "T/data/quorvalen"},
        {"installed, XDG folders unset: the home folder's",
         installed,
         {{"XDG_CONFIG_DIRS", "T/etc"}, {"HOME", "T/home"}},
         false,
         "T/home/.config/quorvalen/quorvalen.ini",
         false,
         "T/home/.local/share/quorvalen",
         "T/home/.local/share/quorvalen"},
        {"installed, relative XDG folders are ignored",
         installed,
         {{"XDG_CONFIG_DIRS", "T/etc"},
          {"XDG_CONFIG_HOME", "config"},
          {"XDG_DATA_HOME", "data"},
          {"HOME", "T/home"}},
         true,
         "T/etc/quorvalen/quorvalen.ini",
         true,
         "T/home/.local/share/quorvalen",
         "T/home/.local/share/quorvalen"},
        {"portable: beside itself, whatever the station has", "T/stick/Quorvalen.exe", all, true,
         "T/stick/Quorvalen.ini", false, "T/data/quorvalen", "T/stick", true},
        {"installed exam station: attempts run in the service", installed, all, false,
         "T/config/quorvalen/quorvalen.ini", false, "T/data/quorvalen", "T/data/quorvalen", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder temp;
        const auto at = [&](std::string path) {
            const std::string folder = temp.Path().string();
            for (size_t t = path.find("T/"); t != std::string::npos;
                 t = path.find("T/", t + folder.size()))
                path.replace(t, 1, folder);
            return fs::path(path);
        };
        fs::create_directories(temp / "usr/bin");
        fs::create_directories(temp / "usr/share/quorvalen");
        fs::create_directories(temp / "stick");
        fs::create_directories(temp / "etc/quorvalen");
        if (c.stationFile)
            temp.Write("etc/quorvalen/quorvalen.ini", "[Admin]\nPassword=x\n");
        fs::create_directories(temp / "service");
        if (c.serviceFile)
            temp.Write("service/quorvalen.ini", "[Admin]\n");
        PlaceEnvironment environment;
        for (const auto& [name, value] : c.environment)
            environment.emplace(name, at(value).string());

        const FilePlaces places =
            FindFilePlaces(at(c.executable), environment, temp / "service/quorvalen.ini");
        EXPECT_EQ(places.Installed, c.executable == installed);
        EXPECT_EQ(places.SettingsFile, at(c.settings));
        EXPECT_EQ(places.StationSettings, c.stationSettings);
        EXPECT_EQ(places.DataFolder, at(c.data));
        EXPECT_EQ(places.WorkFolder, at(c.work));
        // The protocol goes by default where the program works; the journal and the waiting
        // rows stay in the account's data folder in every mode, named with the host.
        EXPECT_EQ(places.ProtocolFolder, at(c.work));
        EXPECT_EQ(places.JournalFile, at(c.data) / ("attempt-" + sys::HostName() + ".journal"));
        EXPECT_EQ(places.PendingRowsFile, at(c.data) / ("pending-" + sys::HostName() + ".txt"));
        const bool examStation = places.Installed && c.serviceFile;
        EXPECT_EQ(places.StationSocket, examStation ? StationServiceSocket : "");
    }
}

// Every test runs in folders of its own, though the test command hands the tests the places of a
// hostile station: an installed copy started by a test never meets that station nor the
// machine's own (/etc/xdg, the account's home folders).
TEST(TestPlaces, AreTheTestsOwnNotTheMachinesNorTheHostileStations) {
    for (const char* variable : {"XDG_CONFIG_DIRS", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        const char* value = std::getenv(variable);
        ASSERT_NE(value, nullptr) << variable;
        const std::string folder = value;
        EXPECT_EQ(folder.rfind(fs::temp_directory_path().string(), 0), 0u) << variable;
        EXPECT_EQ(folder.find(QV_HOSTILE_STATION), std::string::npos) << variable;
    }
    test::TempFolder install;
    fs::create_directories(install / "bin");
    fs::create_directories(install / "share/quorvalen");
    const FilePlaces places = FindFilePlaces(install / "bin/quorvalen", ProcessEnvironment());
    ASSERT_TRUE(places.Installed);
    EXPECT_FALSE(places.StationSettings);
    EXPECT_FALSE(fs::exists(places.SettingsFile));
    EXPECT_FALSE(fs::exists(places.DataFolder));
}

} // namespace
} // namespace qv
