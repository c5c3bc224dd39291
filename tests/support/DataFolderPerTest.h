#pragma once
// Gives each test a data folder of its own ($XDG_DATA_HOME): rows a test leaves waiting and the
// journal of an attempt it leaves running never reach the next test, nor the user's own folder.

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace qv::test {

class DataFolderPerTest final : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        folder_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", folder_->path().toUtf8());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { folder_.reset(); }

private:
    std::unique_ptr<QTemporaryDir> folder_;
};

} // namespace qv::test
