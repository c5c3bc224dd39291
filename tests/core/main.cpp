// The core tests' entry point: each test runs with settings and data folders of its own.

#include "support/OwnFoldersPerTest.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new qv::test::OwnFoldersPerTest);
    return RUN_ALL_TESTS();
}
