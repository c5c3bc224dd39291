// The protocol window on the results database of a real PostgreSQL server of the test's own: it
// opens on the database, reads further pages as the table scrolls, filters, exports every row it
// picks to CSV, prints every row, and says so when the server cannot be reached. Every read runs
// in the background: a server that does not answer leaves the window working and closable.

#include "common/FileIo.h"
#include "print/BackgroundJob.h"
#include "print/ui/GenProtocol.h"
#include "print/ui/PreviewForm.h"
#include "print/ui/ProtocolTableModel.h"
#include "print/ui/ResultsTableModel.h"
#include "settings/Settings.h"
#include "support/GuiSupport.h"
#include "support/PostgresServer.h"
#include "support/TempFolder.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qv {
namespace {

void SaveScreenshot(QWidget& window, const char* name) {
    const QString folder = QStringLiteral(QV_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/results_window_") +
                                   QLatin1String(name) + QStringLiteral(".png")));
}

// Waits, the events going round, until no background read runs; false after a minute.
bool BackgroundReadsEnded() {
    return QTest::qWaitFor([] { return DetachedJobsRunning() == 0; }, 60'000);
}

// A "server" that takes connections on a Unix socket and never answers them.
class SilentServer final {
public:
    explicit SilentServer(const std::filesystem::path& socketPath)
        : listener_(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socketPath.string().copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 4), 0);
    }
    ~SilentServer() { Close(); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // Whether a client has come (it is held, unanswered).
    bool Accepted() {
        if (client_ < 0)
            client_ = ::accept(listener_, nullptr, nullptr);
        return client_ >= 0;
    }
    void Close() {
        for (int* socket : {&client_, &listener_})
            if (*socket >= 0)
                ::close(std::exchange(*socket, -1));
    }

private:
    int listener_;
    int client_ = -1;
};

TEST(ResultsWindow, OpensOnTheDatabaseScrollsFiltersAndExportsEveryPickedRow) {
    test::PostgresServer server;
    if (!server.Problem().empty())
        GTEST_SKIP() << server.Problem();
    server.SetUpFully("results");
    ASSERT_TRUE(server.InsertAttempts(
        "results",
        "SELECT gen_random_uuid(), 'st-' || (n % 3), 'acc', 'Студент ' || n, 'G' || (n % 2), "
        "'Физика', 'h', to_timestamp(1765000000 + n * 60 - 600), to_timestamp(1765000000 + n * "
        "60), 600, n % 101, '4', '', true FROM generate_series(1, 450) n; "
        "UPDATE quorvalen.attempts SET exam = false WHERE examinee = 'Студент 449'; "
        "UPDATE quorvalen.attempts SET unfinished = true, score = NULL, mark = NULL "
        "WHERE examinee = 'Студент 448'"));
    test::TempFolder folder("qv_results_window");
    Settings settings;
    settings.ResultFilePath = folder.Path().string(); // no protocol file here

    test::MessageBoxRecorder boxes;
    TGenerateFrm window(nullptr, settings, {},
                        {server.Connection("results", "quorvalen_reader"), {}});
    ASSERT_TRUE(window.FromDatabase());
    EXPECT_EQ(window.Table->model(), window.DatabaseRows);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.DatabaseRows->Reading(); }));
    EXPECT_EQ(window.DatabaseRows->rowCount(), 200); // the first page only
    EXPECT_EQ(window.DatabaseRows->index(0, 0).data().toString(),
              QString::fromUtf8("Студент 450")); // the newest first
    EXPECT_EQ(window.DatabaseRows->index(1, 6).data().toString(),
              QString::fromUtf8("4 (тренировка)"));
    EXPECT_EQ(window.DatabaseRows->index(2, 6).data().toString(),
              QString::fromUtf8("(не завершена тестируемым)"));
    EXPECT_TRUE(window.rowsLabel->text().contains(QString::fromUtf8("и более")));

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    SaveScreenshot(window, "read");
    window.Table->scrollTo(window.DatabaseRows->index(0, 6)); // the marks' column
    SaveScreenshot(window, "read_marks");
    window.Table->scrollToBottom();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.DatabaseRows->rowCount() > 200; }));

    window.dbGroup->setText(QStringLiteral("G1"));
    window.dbShow->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.DatabaseRows->Reading(); }));
    ASSERT_EQ(window.DatabaseRows->rowCount(), 200);
    for (int row = 0; row < window.DatabaseRows->rowCount(); ++row)
        ASSERT_EQ(window.DatabaseRows->index(row, 1).data().toString(), QStringLiteral("G1"));

    const std::filesystem::path target = folder / "g1.csv";
    {
        test::ModalDriver driver([&](QWidget* modal) { test::TypeFileName(modal, target); });
        window.btnSaveCsv->click();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.calls.empty(); }));
    const std::string csv = ReadWholeFile(target);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 225); // every G1 row, not the page
    ASSERT_EQ(boxes.calls.size(), 1U);
    EXPECT_TRUE(boxes.calls[0].Text.endsWith(QString::fromUtf8("попыток: 225.")))
        << boxes.calls[0].Text.toStdString();

    // Printing with nothing selected prints every picked row, not only the pages read.
    int printed = 0;
    {
        test::ModalDriver onPreview(
            [&](QWidget* modal) {
                printed = window.DatabaseRows->rowCount();
                static_cast<TPreviewForm*>(modal)->reject();
            },
            &TPreviewForm::staticMetaObject);
        window.BitBtn2->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return printed > 0; }));
    }
    EXPECT_EQ(printed, 225);

    window.dbPeriod->setChecked(true); // the last month: these attempts are older
    window.dbShow->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.DatabaseRows->Reading(); }));
    EXPECT_EQ(window.DatabaseRows->rowCount(), 0);
    EXPECT_EQ(window.rowsLabel->text(), QString::fromUtf8("Строк: 0"));

    window.fromFile->click();
    EXPECT_EQ(window.Table->model(), window.Rows);
    EXPECT_TRUE(window.fileGroup->isVisible());
    EXPECT_FALSE(window.databaseGroup->isVisible());
}

TEST(ResultsWindow, AServerThatCannotBeReachedIsSaidAndTheFileStaysAtHand) {
    test::TempFolder folder("qv_results_window");
    Settings settings;
    settings.ResultFilePath = folder.Path().string();
    test::MessageBoxRecorder boxes;
    TGenerateFrm window(
        nullptr, settings, {},
        {"host=" + (folder / "nothing").string() + " dbname=results user=quorvalen_reader", {}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.calls.empty(); }));
    ASSERT_EQ(boxes.calls.size(), 1U);
    EXPECT_EQ(boxes.calls[0].Icon, MsgIcon::Error);
    EXPECT_TRUE(boxes.calls[0].Text.contains(QString::fromUtf8("Нет связи с сервером результатов")))
        << boxes.calls[0].Text.toStdString();
    EXPECT_EQ(window.DatabaseRows->rowCount(), 0);
    window.fromFile->click();
    EXPECT_EQ(window.Table->model(), window.Rows);
}

// "Печать протокола" of the menu on a teacher's machine prints the database's rows, all of them.
TEST(ResultsWindow, PrintingFromTheMenuReadsEveryRowFirst) {
    test::PostgresServer server;
    if (!server.Problem().empty())
        GTEST_SKIP() << server.Problem();
    server.SetUpFully("results");
    ASSERT_TRUE(server.InsertAttempts(
        "results", "SELECT gen_random_uuid(), 'st', 'acc', 'Студент ' || n, 'G', 'Физика', 'h', "
                   "to_timestamp(1765000000), to_timestamp(1765000000 + n), 60, 50, '3', '', true "
                   "FROM generate_series(1, 230) n"));
    test::TempFolder folder("qv_results_window");
    Settings settings;
    settings.ResultFilePath = folder.Path().string();
    test::MessageBoxRecorder boxes;
    TGenerateFrm window(nullptr, settings, {},
                        {server.Connection("results", "quorvalen_reader"), {}});
    int printed = 0;
    test::ModalDriver onPreview(
        [&](QWidget* modal) {
            printed = window.DatabaseRows->rowCount();
            static_cast<TPreviewForm*>(modal)->reject();
        },
        &TPreviewForm::staticMetaObject);
    window.PrintWhenRead();
    EXPECT_EQ(window.exec(), QDialog::Accepted); // closed after the preview
    EXPECT_EQ(printed, 230);
    EXPECT_TRUE(boxes.calls.empty());
}

TEST(ResultsWindow, AServerThatDoesNotAnswerLeavesTheWindowWorkingAndClosable) {
    test::TempFolder folder("qv_results_window");
    SilentServer silent(folder / ".s.PGSQL.5432");
    Settings settings;
    settings.ResultFilePath = folder.Path().string();
    test::MessageBoxRecorder boxes;
    auto window = std::make_unique<TGenerateFrm>(
        nullptr, settings, std::vector<std::string>{},
        ResultsSettings{"host=" + folder.Path().string() +
                            " port=5432 dbname=results user=quorvalen_reader",
                        {}});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The window's events go round while the read waits for an answer that never comes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.Accepted(); }));
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticked; }));
    EXPECT_TRUE(window->DatabaseRows->Reading());
    EXPECT_TRUE(window->progress->isVisible());
    EXPECT_EQ(window->rowsLabel->text(), QString::fromUtf8("Чтение базы результатов…"));
    EXPECT_EQ(window->DatabaseRows->rowCount(), 0);
    EXPECT_FALSE(window->BitBtn2->isEnabled());
    SaveScreenshot(*window, "waiting");
    window->fromFile->click(); // the file stays at hand
    EXPECT_EQ(window->Table->model(), window->Rows);
    window->fromDatabase->click();

    // Closing does not wait for the server: the read is still waiting when the window is gone.
    window.reset();
    EXPECT_EQ(DetachedJobsRunning(), 1);
    silent.Close();
    EXPECT_TRUE(BackgroundReadsEnded());
    EXPECT_TRUE(boxes.calls.empty()); // nobody is left to be told
}

} // namespace
} // namespace qv
