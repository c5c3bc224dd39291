// Printing the protocol of an exam station with no row selected prints every row the name filter
// picks, not only the pages the table has read: the rest are read off the window's thread while
// its events go round, and a reading that fails or brings too many rows prints nothing.

#include "common/Cp1251.h"
#include "htmlview/HtmlTree.h"
#include "htmlview/PageText.h"
#include "htmlview/ui/THtmlView.h"
#include "platform/MessageBox.h"
#include "print/Protocol.h"
#include "print/ui/GenProtocol.h"
#include "print/ui/PreviewForm.h"
#include "print/ui/ResultsTableModel.h"
#include "support/GuiSupport.h"
#include "support/InProcessStation.h"
#include "support/PageGate.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qv {
namespace {

// Every third examinee is an Иванов, the rest are Петровы; the number tells the row.
std::string Examinee(int row) {
    return (row % 3 == 0 ? "Иванов " : "Петров ") + std::to_string(row);
}

std::string ProtocolOf(int rows) {
    std::string protocol = PageBytes(ProtocolHeaderLines());
    for (int row = 0; row < rows; ++row)
        protocol +=
            Utf8ToCp1251("<tr><td>" + Examinee(row) +
                         "<td>11-А<td>Physics<td>12.12.2026<td>10:00:00\r\n<td>50,00<td>3\r\n");
    return protocol + std::string(ProtocolClosingLine) + "\r\n";
}

// The examinees of the page the print view holds, as printed (the column titles left out).
std::vector<std::string> PrintedExaminees(const TGenerateFrm& window) {
    const auto* view = window.findChild<THtmlView*>();
    const HtmlDocument& page = view->Document();
    std::vector<std::string> names;
    for (const int32_t row : page.FindAll(HtmlTag::Tr)) {
        int32_t cell = page.Node(row).firstChild;
        while (cell != NoNode && page.Node(cell).tag != HtmlTag::Td)
            cell = page.Node(cell).nextSibling;
        if (cell != NoNode)
            names.push_back(page.TextOf(cell));
    }
    if (!names.empty() && names.front().starts_with("Тестируемый"))
        names.erase(names.begin());
    return names;
}

// Closes any print preview that comes up, and remembers that one did.
class PreviewWatch {
public:
    PreviewWatch() {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            if (auto* preview = qobject_cast<TPreviewForm*>(QApplication::activeModalWidget())) {
                shown = true;
                preview->reject();
            }
        });
        timer_.start(10);
    }
    bool shown = false;

private:
    QTimer timer_;
};

void SaveScreenshot(QWidget& preview) {
    const QString folder = QStringLiteral(QV_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(preview.grab().save(folder + QStringLiteral("/station_protocol_print.png")));
}

// A station with a protocol of the given rows and its window, whose reading of the rest is held
// before its second page.
struct HeldReading {
    // readerConnection: the results database the service reads, none when empty.
    explicit HeldReading(int rows, const std::string& readerConnection = {})
        : station(readerConnection) {
        station.folder.Write("protocol/RESULT.HTM", ProtocolOf(rows));
        window = station.OpenWindow(
            gate.Around([path = station.socket] { return StationProtocolPages(path, "admin"); }));
        window->show();
    }
    // Shows the rows the filter picks and asks for printing; waits, the window's loop turning,
    // until the reading is held, and looks at the window meanwhile.
    void PrintUntilHeld(const std::string& filter) {
        window->nameFilter->setText(QString::fromStdString(filter));
        window->generate->click();
        firstRows = window->StationRows->rowCount();
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] { ++ticks; });
        ticker.start(0);
        window->BitBtn2->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Waiting(); }));
        const int ticksAtGate = ticks;
        ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= ticksAtGate + 3; }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->progress->value() > 0; }));
        EXPECT_TRUE(window->progress->isVisible());
        for (QWidget* control :
             {static_cast<QWidget*>(window->BitBtn2), static_cast<QWidget*>(window->btnSaveCsv),
              static_cast<QWidget*>(window->generate), static_cast<QWidget*>(window->nameFilter)})
            EXPECT_FALSE(control->isEnabled()) << control->metaObject()->className();
        EXPECT_EQ(window->StationRows->rowCount(), firstRows) << "nothing added half-way";
    }
    // Lets the reading go on and waits until it has ended.
    void FinishReading() {
        gate.Open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->StationRows->Reading(); }, 60'000));
        EXPECT_TRUE(gate.OpenedByTest());
    }

    test::InProcessStation station;
    test::PageGate gate{2};
    test::MessageBoxRecorder boxes;
    std::unique_ptr<TGenerateFrm> window;
    int firstRows = 0;
};

TEST(StationProtocolPrint, EveryPickedRowIsPrintedNotOnlyThoseRead) {
    constexpr int Rows = 700;
    for (const std::string filter : {"", "иванов"}) {
        SCOPED_TRACE("filter: " + filter);
        std::vector<std::string> expected; // the newest first, as the table shows them
        for (int row = Rows - 1; row >= 0; --row)
            if (filter.empty() || row % 3 == 0)
                expected.push_back(Examinee(row));
        HeldReading reading(Rows);
        std::vector<std::string> printed;
        test::ModalDriver onPreview(
            [&](QWidget* modal) {
                printed = PrintedExaminees(*reading.window);
                if (filter.empty()) // to look at
                    SaveScreenshot(*modal);
                static_cast<TPreviewForm*>(modal)->reject();
            },
            &TPreviewForm::staticMetaObject);
        reading.PrintUntilHeld(filter);
        EXPECT_LT(reading.firstRows, static_cast<int>(expected.size())) << "a page only at first";
        reading.FinishReading();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !printed.empty(); }));
        EXPECT_TRUE(printed == expected)
            << printed.size() << " rows printed, of " << expected.size() << "; the first "
            << printed.front() << ", the last " << printed.back();
        EXPECT_TRUE(reading.boxes.calls.empty());
        EXPECT_EQ(reading.window->StationRows->rowCount(), static_cast<int>(expected.size()));
        EXPECT_TRUE(reading.window->BitBtn2->isEnabled());
        EXPECT_FALSE(reading.window->progress->isVisible());
    }
}

// On a station that also reads the results database, the database's reading ending while the
// protocol's rows are read for printing leaves the printing to them.
TEST(StationProtocolPrint, TheDatabaseReadEndingMeanwhileLeavesThePrintingToTheRows) {
    HeldReading reading(700, "host=/nonexistent dbname=results user=quorvalen_reader");
    TGenerateFrm& window = *reading.window;
    ASSERT_NE(window.fromFile, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.DatabaseRows->Reading(); }));
    window.fromFile->click();
    std::size_t printed = 0;
    test::ModalDriver onPreview(
        [&](QWidget* modal) {
            printed = PrintedExaminees(window).size();
            static_cast<TPreviewForm*>(modal)->reject();
        },
        &TPreviewForm::staticMetaObject);
    reading.PrintUntilHeld("");
    window.DatabaseRows->Show({}); // fails at once: no server there
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.DatabaseRows->Reading(); }));
    reading.FinishReading();
    ASSERT_TRUE(QTest::qWaitFor([&] { return printed > 0; }));
    EXPECT_EQ(printed, 700U);
}

// "Распечатка протокола" of the menu: the same, and the window goes once printed.
TEST(StationProtocolPrint, PrintingFromTheMenuReadsEveryRowAndCloses) {
    test::InProcessStation station;
    station.folder.Write("protocol/RESULT.HTM", ProtocolOf(250));
    test::MessageBoxRecorder boxes;
    const std::unique_ptr<TGenerateFrm> window = station.OpenWindow();
    std::vector<std::string> printed;
    test::ModalDriver onPreview(
        [&](QWidget* modal) {
            printed = PrintedExaminees(*window);
            static_cast<TPreviewForm*>(modal)->reject();
        },
        &TPreviewForm::staticMetaObject);
    window->PrintWhenRead();
    ASSERT_TRUE(window->PrintPending());
    EXPECT_EQ(window->exec(), QDialog::Accepted); // closed after the preview
    ASSERT_EQ(printed.size(), 250U);
    EXPECT_EQ(printed.front(), Examinee(249));
    EXPECT_EQ(printed.back(), Examinee(0));
    EXPECT_TRUE(boxes.calls.empty());
}

// More rows than the preview takes: the teacher is asked to pick some, and nothing is printed.
TEST(StationProtocolPrint, MoreRowsThanThePreviewTakesAreRefused) {
    test::InProcessStation station;
    station.folder.Write("protocol/RESULT.HTM", ProtocolOf(20'050));
    test::MessageBoxRecorder boxes;
    const std::unique_ptr<TGenerateFrm> window = station.OpenWindow();
    window->show();
    PreviewWatch preview;
    window->BitBtn2->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.calls.empty(); }, 120'000));
    ASSERT_EQ(boxes.calls.size(), 1U);
    EXPECT_EQ(boxes.calls[0].Icon, MsgIcon::Warning);
    EXPECT_TRUE(boxes.calls[0].Text.contains(QString::fromUtf8("не более 20000")))
        << boxes.calls[0].Text.toStdString();
    EXPECT_FALSE(preview.shown);
    EXPECT_FALSE(window->StationRows->Reading());
    EXPECT_TRUE(window->BitBtn2->isEnabled());
}

// Whatever stops the reading half-way, the teacher is told why and nothing is printed.
TEST(StationProtocolPrint, AReadingThatFailsPrintsNothing) {
    for (const test::HalfWayStop& c : test::HalfWayStops()) {
        SCOPED_TRACE(c.what);
        HeldReading reading(700);
        PreviewWatch preview;
        reading.PrintUntilHeld("");
        c.happen(reading.station);
        reading.FinishReading();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !reading.boxes.calls.empty(); }));
        ASSERT_EQ(reading.boxes.calls.size(), 1U);
        EXPECT_EQ(reading.boxes.calls[0].Icon, MsgIcon::Error);
        EXPECT_TRUE(reading.boxes.calls[0].Text.startsWith(QString::fromUtf8(c.told)))
            << reading.boxes.calls[0].Text.toStdString();
        EXPECT_FALSE(preview.shown); // it would have come before the message
        EXPECT_EQ(reading.window->StationRows->rowCount(), reading.firstRows);
        EXPECT_FALSE(reading.window->progress->isVisible());
    }
}

} // namespace
} // namespace qv
