#include "settings/FilePlaces.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qv {
namespace {

namespace fs = std::filesystem;

// An installed copy: the executable in bin/ with share/quorvalen/ beside it, and the freedesktop
// folders in the same scratch folder.
class InstalledPlaces : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(temp_ / "usr/bin");
        fs::create_directories(temp_ / "usr/share/quorvalen");
        fs::create_directories(temp_ / "etc/quorvalen");
        setenv("XDG_CONFIG_DIRS", (temp_ / "etc").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (temp_ / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (temp_ / "data").c_str(), 1);
    }
    [[nodiscard]] fs::path Executable() const { return temp_ / "usr/bin/quorvalen"; }

    test::TempFolder temp_;
};

TEST_F(InstalledPlaces, TheStationFileHoldsForEveryAccountOnceTheAdministratorMadeIt) {
    FilePlaces places = FindFilePlaces(Executable());
    EXPECT_TRUE(places.Installed);
    EXPECT_FALSE(places.StationSettings);
    EXPECT_EQ(places.SettingsFile, temp_ / "config/quorvalen/quorvalen.ini");
    EXPECT_EQ(places.DataFolder, temp_ / "data/quorvalen");
    EXPECT_EQ(places.WorkFolder, places.DataFolder);

    temp_.Write("etc/quorvalen/quorvalen.ini", "[Admin]\nPassword=x\n");
    places = FindFilePlaces(Executable());
    EXPECT_TRUE(places.StationSettings);
    EXPECT_EQ(places.SettingsFile, temp_ / "etc/quorvalen/quorvalen.ini");

    // A copy that is not installed keeps its settings beside itself, whatever the station has.
    places = FindFilePlaces(temp_ / "stick/quorvalen");
    EXPECT_FALSE(places.Installed);
    EXPECT_FALSE(places.StationSettings);
    EXPECT_EQ(places.SettingsFile, temp_ / "stick/quorvalen.ini");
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
    const FilePlaces places = FindFilePlaces(install / "bin/quorvalen");
    ASSERT_TRUE(places.Installed);
    EXPECT_FALSE(places.StationSettings);
    EXPECT_FALSE(fs::exists(places.SettingsFile));
    EXPECT_FALSE(fs::exists(places.DataFolder));
}

} // namespace
} // namespace qv
