// The protocol window on an exam station reads the results database through the station service,
// which reads it with the reading role: the window holds only the typed administrator password.
// A real service on its socket, in the test's process so the window can be driven between its
// answers, and a real PostgreSQL server of the test's own.

#include "common/FileIo.h"
#include "print/ui/GenProtocol.h"
#include "print/ui/ResultsTableModel.h"
#include "support/GuiSupport.h"
#include "support/InProcessStation.h"
#include "support/PostgresServer.h"

#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace qv {
namespace {

using Station = test::InProcessStation;

TEST(StationResultsWindow, PagesOfTheDatabaseComeFromTheServiceAfterItReadThem) {
    test::PostgresServer server;
    if (!server.Problem().empty())
        GTEST_SKIP() << server.Problem();
    server.SetUpFully("results");
    ASSERT_TRUE(server.InsertAttempts(
        "results",
        "SELECT gen_random_uuid(), 'lab', 'acc', 'Студент ' || n, 'G' || (n % 2), 'Физика', 'h', "
        "to_timestamp(1765000000 + n * 60 - 600), to_timestamp(1765000000 + n * 60), 600, "
        "n % 101, '4', '', true FROM generate_series(1, 250) n; "
        "UPDATE quorvalen.attempts SET exam = false WHERE examinee = 'Студент 249'; "
        "UPDATE quorvalen.attempts SET unfinished = true, score = NULL, mark = NULL "
        "WHERE examinee = 'Студент 248'"));
    Station station(server.Connection("results", "quorvalen_reader"));
    test::MessageBoxRecorder boxes;
    const std::unique_ptr<TGenerateFrm> window = station.OpenWindow();

    ASSERT_NE(window->fromDatabase, nullptr) << "the service said it reads a database";
    EXPECT_TRUE(window->FromDatabase());
    EXPECT_EQ(window->Table->model(), window->DatabaseRows);
    // The service's first answer is "still reading": the window shows the reading meanwhile.
    EXPECT_TRUE(window->DatabaseRows->Reading());
    EXPECT_EQ(window->rowsLabel->text(), QString::fromUtf8("Чтение базы результатов…"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->DatabaseRows->Reading(); }, 30'000));
    ASSERT_TRUE(boxes.calls.empty()) << boxes.calls[0].Text.toStdString();
    ASSERT_EQ(window->DatabaseRows->rowCount(), 200); // one page of the service's
    const auto cell = [&](int row, int column) {
        return window->DatabaseRows->index(row, column).data().toString();
    };
    EXPECT_EQ(cell(0, 0), QString::fromUtf8("Студент 250"));
    EXPECT_EQ(cell(1, 6), QString::fromUtf8("4 (тренировка)"));
    EXPECT_EQ(cell(2, 6), QString::fromUtf8("(не завершена тестируемым)"));
    EXPECT_TRUE(window->rowsLabel->text().contains(QString::fromUtf8("и более")));

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QString shots = QStringLiteral(QV_BINARY_DIR "/screenshots");
    QDir().mkpath(shots);
    EXPECT_TRUE(window->grab().save(shots + QStringLiteral("/station_results_window.png")));

    window->dbGroup->setText(QStringLiteral("G1"));
    window->dbShow->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->DatabaseRows->Reading(); }, 30'000));
    ASSERT_EQ(window->DatabaseRows->rowCount(), 125);
    for (int row = 0; row < 125; ++row)
        ASSERT_EQ(cell(row, 1), QStringLiteral("G1"));
    EXPECT_EQ(window->rowsLabel->text(), QString::fromUtf8("Строк: 125"));

    // The CSV table is read from the service too, a page at a time.
    const std::filesystem::path target = station.folder / "g1.csv";
    {
        test::ModalDriver driver([&](QWidget* modal) { test::TypeFileName(modal, target); });
        window->btnSaveCsv->click();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.calls.empty(); }, 30'000));
    EXPECT_TRUE(boxes.calls[0].Text.endsWith(QString::fromUtf8("попыток: 125.")))
        << boxes.calls[0].Text.toStdString();
    const std::string csv = ReadWholeFile(target);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 125);

    window->fromFile->click(); // the station's protocol, through the service as before
    EXPECT_EQ(window->Table->model(), window->StationRows);
    EXPECT_TRUE(window->fileGroup->isVisible());
}

} // namespace
} // namespace qv
