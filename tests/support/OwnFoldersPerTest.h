#pragma once
// Gives each test folders of its own for every place the program would otherwise take from the
// machine: the station-wide settings ($XDG_CONFIG_DIRS, /etc/xdg when unset), the account's
// settings ($XDG_CONFIG_HOME) and its data ($XDG_DATA_HOME). A station installed on the machine
// that runs the tests never reaches a test, and rows or journals one test leaves never reach the
// next. Programs a test starts inherit the same folders, or those the test gives them: a test
// program started by a test (as another account, say) keeps the folders it was given.

#include "settings/FilePlaces.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace qv::test {

class OwnFoldersPerTest final : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        if (startedByATest_)
            return;
        folder_ = std::make_unique<TempFolder>("qv_places");
        ::setenv(Marker, folder_->Path().c_str(), 1);
        Point("XDG_CONFIG_DIRS", "station");
        Point("XDG_CONFIG_HOME", "config");
        Point("XDG_DATA_HOME", "data");
    }
    void OnTestEnd(const ::testing::TestInfo&) override { folder_.reset(); }

private:
    void Point(const char* variable, const char* name) const {
        const std::filesystem::path folder = *folder_ / name;
        std::filesystem::create_directory(folder);
        ::setenv(variable, folder.c_str(), 1);
    }

    static constexpr const char* Marker = "QV_TEST_OWN_FOLDERS";
    const bool startedByATest_ = std::getenv(Marker) != nullptr;
    std::unique_ptr<TempFolder> folder_;
};

// The places a program started from `executable` finds: with the folders above, the test's own.
[[nodiscard]] inline FilePlaces OwnPlaces(const std::filesystem::path& executable) {
    return FindFilePlaces(executable, ProcessEnvironment());
}

} // namespace qv::test
