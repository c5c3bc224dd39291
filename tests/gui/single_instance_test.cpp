// One copy of the program per executable: a second start asks the first to come to the front.

#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <unistd.h>

namespace qv {
namespace {

TEST(SingleInstance, SecondStartOfTheSameExecutableWakesTheFirst) {
    const QString path = QDir::temp().filePath(QStringLiteral("quorvalen-instance-test"));
    const QTemporaryDir folder;
    SingleInstance first(path, folder.path());
    ASSERT_TRUE(first.StartAsFirstInstance());
    QSignalSpy activations(&first, &SingleInstance::ActivateRequested);

    SingleInstance second(path, folder.path());
    EXPECT_FALSE(second.StartAsFirstInstance());
    EXPECT_TRUE(activations.wait(2000));

    SingleInstance elsewhere(path + QStringLiteral("-copy"), folder.path());
    EXPECT_TRUE(elsewhere.StartAsFirstInstance()) << "another folder's copy runs side by side";
}

TEST(SingleInstance, BringToFrontRestoresAMinimisedWindow) {
    QWidget window;
    window.showMaximized();
    window.showMinimized();
    BringToFront(&window);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_FALSE(window.isMaximized());
}

// The real program: a second start ends at once without a window; a copy in another folder runs.
TEST(SingleInstance, SecondProgramStartEndsAtOnce) {
    const QString program = QStringLiteral(QV_BINARY_DIR "/quorvalen");
    const QString base = QStringLiteral(QV_SOURCE_DIR "/examples/demo.ask");
    // The first copy is ready once it holds its lock and listens (slow under sanitizers); a lock
    // left by an earlier killed run would say so too early.
    const SingleInstance names(program, InstanceFolder());
    QFile::remove(names.LockPath());
    QProcess first;
    first.start(program, {base});
    ASSERT_TRUE(first.waitForStarted());
    const auto listening = [&] {
        QLocalSocket probe;
        probe.connectToServer(names.InstanceName());
        return probe.waitForConnected(100);
    };
    ASSERT_TRUE(QTest::qWaitFor(listening, 20000));
    ASSERT_EQ(first.state(), QProcess::Running);

    QProcess second;
    second.start(program, {base});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("quorvalen"));
    ASSERT_TRUE(QFile::copy(program, copy));
    QProcess other;
    other.start(copy, {base});
    EXPECT_FALSE(other.waitForFinished(1500)) << "a copy in another folder must keep running";
    other.kill();
    other.waitForFinished();
    first.kill();
    first.waitForFinished();
}

// Runs the program (after the account-changing prefix, if any) until `timeout` stops it: exit
// status 124 says it was still running then, 0 that it ended at once as a second copy.
int RunForAWhile(QStringList command, const QString& program, const QString& folder) {
    command << QStringLiteral("env") << QStringLiteral("QT_QPA_PLATFORM=offscreen")
            << QStringLiteral("timeout") << QStringLiteral("4") << program
            << QStringLiteral(QV_SOURCE_DIR "/examples/demo.ask");
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(command.takeFirst(), command);
    process.waitForFinished(30000);
    return process.exitCode();
}

// A copy killed as a log-off kills it leaves its lock behind: neither the same account's next
// start nor another account's start may be refused for it.
TEST(SingleInstance, KilledCopyBlocksNoLaterStart) {
    const QString runuser = QStandardPaths::findExecutable(QStringLiteral("runuser"));
    if (runuser.isEmpty() || geteuid() != 0)
        GTEST_SKIP() << "needs root and runuser to start a copy under a second account";
    QTemporaryDir folder; // a working folder the second account may use
    QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                             QFileDevice::WriteOther | QFileDevice::ExeOther);
    // A copy of its own, so that the other tests' copies of the program (the name follows the
    // executable's path) cannot answer in its place when the tests run side by side.
    const QString program = folder.filePath(QStringLiteral("quorvalen"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_BINARY_DIR "/quorvalen"), program));
    const QString lock = SingleInstance(program, InstanceFolder()).LockPath();
    QFile::remove(lock);
    QProcess first;
    first.start(program, {QStringLiteral(QV_SOURCE_DIR "/examples/demo.ask")});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(lock); }, 20000));
    first.kill();
    first.waitForFinished();
    ASSERT_TRUE(QFile::exists(lock)) << "a killed copy leaves its lock";

    EXPECT_EQ(RunForAWhile({}, program, folder.path()), 124) << "the same account starts again";
    EXPECT_EQ(RunForAWhile(
                  {runuser, QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--")},
                  program, folder.path()),
              124)
        << "another account starts its own copy";
}

} // namespace
} // namespace qv
