// The protocol window on the results database of a real PostgreSQL server of the test's own: it
// opens on the database, reads further pages as the table scrolls, filters, exports every row it
// picks to CSV, and says so when the server cannot be reached.

#include "common/FileIo.h"
#include "print/ui/GenProtocol.h"
#include "print/ui/ProtocolTableModel.h"
#include "print/ui/ResultsTableModel.h"
#include "settings/Settings.h"
#include "support/GuiSupport.h"
#include "support/PostgresServer.h"
#include "support/TempFolder.h"

#include <QCheckBox>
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

TEST(ResultsWindow, OpensOnTheDatabaseScrollsFiltersAndExportsEveryPickedRow) {
    test::PostgresServer server;
    if (!server.Problem().empty())
        GTEST_SKIP() << server.Problem();
    server.SetUpFully("results");
    ASSERT_TRUE(server.Sql(
        "results",
        "INSERT INTO quorvalen.attempts (attempt_id, station, account, examinee, group_name, "
        "base_title, base_hash, began_at, ended_at, duration_s, score, mark, result, exam) "
        "SELECT gen_random_uuid(), 'st-' || (n % 3), 'acc', 'Студент ' || n, 'G' || (n % 2), "
        "'Физика', 'h', to_timestamp(1765000000 + n * 60 - 600), to_timestamp(1765000000 + n * "
        "60), 600, n % 101, '4', '', true FROM generate_series(1, 450) n"));
    test::TempFolder folder("qv_results_window");
    Settings settings;
    settings.ResultFilePath = folder.Path().string(); // no protocol file here

    test::MessageBoxRecorder boxes;
    TGenerateFrm window(nullptr, settings, {},
                        {server.Connection("results", "quorvalen_reader"), {}});
    ASSERT_TRUE(window.FromDatabase());
    EXPECT_EQ(window.Table->model(), window.DatabaseRows);
    EXPECT_EQ(window.DatabaseRows->rowCount(), 200); // the first page only
    EXPECT_EQ(window.DatabaseRows->index(0, 0).data().toString(),
              QString::fromUtf8("Студент 450")); // the newest first
    EXPECT_TRUE(window.rowsLabel->text().contains(QString::fromUtf8("и более")));

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.Table->scrollToBottom();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.DatabaseRows->rowCount() > 200; }));

    window.dbGroup->setText(QStringLiteral("G1"));
    window.dbShow->click();
    ASSERT_EQ(window.DatabaseRows->rowCount(), 200);
    for (int row = 0; row < window.DatabaseRows->rowCount(); ++row)
        ASSERT_EQ(window.DatabaseRows->index(row, 1).data().toString(), QStringLiteral("G1"));

    const std::filesystem::path target = folder / "g1.csv";
    {
        test::ModalDriver driver([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(QString::fromStdString(target.string()));
            QTest::keyClick(name, Qt::Key_Return);
        });
        window.btnSaveCsv->click();
    }
    const std::string csv = ReadWholeFile(target);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 225); // every G1 row, not the page
    ASSERT_EQ(boxes.calls.size(), 1U);
    EXPECT_TRUE(boxes.calls[0].Text.endsWith(QString::fromUtf8("попыток: 225.")))
        << boxes.calls[0].Text.toStdString();

    window.dbPeriod->setChecked(true); // the last month: these attempts are older
    window.dbShow->click();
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

} // namespace
} // namespace qv
