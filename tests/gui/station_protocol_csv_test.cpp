// "Сохранить в CSV..." in the protocol window of an exam station: the service's pages are read
// off the window's thread over a connection of their own, and the table is the one the file's
// export writes; a saving the service cannot finish leaves no table behind.

#include "common/Cp1251.h"
#include "common/FileIo.h"
#include "htmlview/PageText.h"
#include "platform/MessageBox.h"
#include "print/Protocol.h"
#include "print/ProtocolIndex.h"
#include "print/ui/GenProtocol.h"
#include "support/GuiSupport.h"
#include "support/InProcessStation.h"
#include "support/PageGate.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace qv {
namespace {

// A protocol of some thousands of attempts, with cells a spreadsheet needs quoted and one damaged
// row.
std::string ManyRowsProtocol(int rows) {
    std::string protocol = PageBytes(ProtocolHeaderLines());
    for (int k = 0; k < rows; ++k) {
        protocol +=
            Utf8ToCp1251("<tr><td>Петров \"" + std::to_string(k) + "\"; Пётр<td>11-" +
                         std::to_string(k % 7) + "<td>Physics<td>12.12.2026<td>10:00:00\r\n<td>" +
                         std::to_string(k % 100) + ",00<td>3\r\n");
        if (k == rows / 2)
            protocol += "<tr><td>Broken\r\n";
    }
    return protocol + std::string(ProtocolClosingLine) + "\r\n";
}

// The CSV table the file's own export writes.
std::string FileExport(const std::filesystem::path& protocol) {
    const ProtocolReader reader(protocol);
    ProtocolIndexBuilder builder(reader);
    while (!builder.Done())
        builder.Step(1024 * 1024);
    const ProtocolIndex index = builder.TakeIndex();
    std::string csv;
    const ProtocolCsvStream stream = WriteProtocolCsv(reader, index, [&](std::string_view bytes) {
        csv += bytes;
        return true;
    });
    EXPECT_EQ(stream.DamagedLines.size(), 1U);
    return csv;
}

void SaveCsvAs(TGenerateFrm& window, const std::filesystem::path& target) {
    test::ModalDriver driver([&](QWidget* modal) { test::TypeFileName(modal, target); });
    window.btnSaveCsv->click();
}

// The table and any piece of it the saving wrote beside it.
std::vector<std::string> TablesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("protocol.csv"))
            names.push_back(entry.path().filename().string());
    return names;
}

// A station with a protocol of 3000 attempts and its window, whose saving is held before its
// third page.
struct HeldSaving {
    HeldSaving() {
        station.folder.Write("protocol/RESULT.HTM", ManyRowsProtocol(3000));
        window = station.OpenWindow(
            gate.Around([path = station.socket] { return StationProtocolPages(path, "admin"); }));
        window->show();
    }
    // Starts the saving and waits, with the window's loop turning, until it is held at the gate;
    // meanwhile a timer must fire, the table must not be there yet and the progress shows.
    void SaveUntilHeld() {
        ASSERT_TRUE(window->btnSaveCsv->isEnabled());
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] { ++ticks; });
        ticker.start(0);
        SaveCsvAs(*window, target);
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Waiting(); }));
        const int ticksAtGate = ticks;
        ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= ticksAtGate + 3; }));
        EXPECT_FALSE(std::filesystem::exists(target));
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->progress->value() > 0; }))
            << "how far back the pages have come";
        EXPECT_TRUE(window->progress->isVisible());
        EXPECT_FALSE(window->btnSaveCsv->isEnabled());
    }
    // Lets the saving go on and waits for what the teacher is told.
    void FinishSaving() {
        gate.Open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.calls.empty(); }, 60'000));
        EXPECT_TRUE(gate.OpenedByTest());
        EXPECT_TRUE(window->Ready());
        EXPECT_TRUE(window->btnSaveCsv->isEnabled());
        ASSERT_EQ(boxes.calls.size(), 1U);
    }

    test::InProcessStation station;
    test::PageGate gate{3};
    test::MessageBoxRecorder boxes;
    std::unique_ptr<TGenerateFrm> window;
    std::filesystem::path target = station.folder / "protocol.csv";
};

TEST(StationProtocolCsv, WrittenInTheBackgroundAsTheFilesExportWritesIt) {
    HeldSaving saving;
    saving.SaveUntilHeld();
    saving.FinishSaving();
    const MessageBoxCall& told = saving.boxes.calls.at(0);
    EXPECT_EQ(told.Icon, MsgIcon::Warning);
    EXPECT_TRUE(told.Text.contains(QString::fromUtf8("попыток: 3000."))) << told.Text.toStdString();
    EXPECT_TRUE(
        told.Text.endsWith(QString::fromUtf8("Не выгружено повреждённых строк протокола: 1.")));
    const std::string csv = ReadWholeFile(saving.target);
    EXPECT_TRUE(csv == FileExport(saving.station.folders.ProtocolRoot / "RESULT.HTM"))
        << "not the file's export: " << csv.size() << " bytes";
}

// Whatever stops the pages half-way, the teacher is told why and no table is left.
TEST(StationProtocolCsv, PagesThatStopHalfWayLeaveNoTable) {
    for (const test::HalfWayStop& c : test::HalfWayStops()) {
        SCOPED_TRACE(c.what);
        HeldSaving saving;
        saving.SaveUntilHeld();
        c.happen(saving.station);
        saving.FinishSaving();
        const MessageBoxCall& told = saving.boxes.calls.at(0);
        EXPECT_EQ(told.Icon, MsgIcon::Error);
        EXPECT_TRUE(told.Text.startsWith(QString::fromUtf8(c.told))) << told.Text.toStdString();
        EXPECT_EQ(TablesIn(saving.station.folder.Path()), std::vector<std::string>{});
    }
}

} // namespace
} // namespace qv
