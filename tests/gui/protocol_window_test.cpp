// The protocol window on a protocol of a million rows: the newest rows at once, the index read in
// the background, then arranged by group, filtered by a name and printed; a file cut under the
// window is reported, not a crash.

#include "common/Cp1251.h"
#include "platform/QtText.h"
#include "print/Protocol.h"
#include "print/ProtocolIndex.h"
#include "print/ui/GenProtocol.h"
#include "print/ui/PreviewForm.h"
#include "print/ui/ProtocolTableModel.h"
#include "session/Pages.h"
#include "settings/FilePlaces.h"
#include "settings/Settings.h"
#include "support/GuiSupport.h"
#include "support/TempFolder.h"

#include "../data/html/protocol_fixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include <gtest/gtest.h>

#include <filesystem>

namespace qv {
namespace {

namespace fs = std::filesystem;

void WaitUntilReady(const TGenerateFrm& window) {
    while (!window.Ready())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

QString Cell(const TGenerateFrm& window, int row, int column) {
    return window.Rows->index(row, column).data().toString();
}

// Rows sampled across the table, so a million are checked in a moment.
std::vector<int> SampleRows(int count) {
    std::vector<int> rows;
    for (int row = 0; row < count; row += 997)
        rows.push_back(row);
    rows.push_back(count - 1);
    return rows;
}

// Chooses printing to a PDF file in the system print dialog, then prints.
void ChoosePdfFile(QPrintDialog& dialog, const QString& file) {
    auto* printers = dialog.findChild<QComboBox*>(QStringLiteral("printers"));
    ASSERT_NE(printers, nullptr);
    const int pdf = printers->findText(QStringLiteral("PDF"), Qt::MatchContains);
    ASSERT_GE(pdf, 0);
    printers->setCurrentIndex(pdf);
    auto* fileName = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
    ASSERT_NE(fileName, nullptr);
    fileName->setText(file);
    dialog.accept();
}

// The text of a PDF as pdftotext reads it.
QString PdfText(const QString& path, QStringList options = {}) {
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), options << path << QStringLiteral("-"));
    if (!pdftotext.waitForFinished(120'000) || pdftotext.exitCode() != 0)
        return {};
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
}

int PdfPageCount(const QString& path) {
    QProcess pdfinfo;
    pdfinfo.start(QStringLiteral("pdfinfo"), {path});
    if (!pdfinfo.waitForFinished(30'000) || pdfinfo.exitCode() != 0)
        return -1;
    const QString info = QString::fromLatin1(pdfinfo.readAllStandardOutput());
    return info.section(QStringLiteral("Pages:"), 1).section(QLatin1Char('\n'), 0, 0).toInt();
}

TEST(ProtocolWindow, MillionRowsOpenSortFilterAndPrint) {
    test::TempFolder folder("qv_protocol_window");
    Settings settings;
    settings.ResultFilePath = folder.Path().string();
    fixture::WriteBigProtocol(ProtocolPath(settings), 1'000'000);
    test::MessageBoxRecorder boxes;

    TGenerateFrm window(nullptr, settings);
    // The newest rows are there before the rest of the file is read; the reading shows progress.
    ASSERT_GT(window.Rows->rowCount(), 100);
    EXPECT_LT(window.Rows->rowCount(), 1'000'000);
    EXPECT_EQ(Cell(window, 0, 0), QString::fromUtf8("Новикова-Соколова Дмитрий"));
    EXPECT_FALSE(window.progress->isHidden());
    EXPECT_FALSE(window.generate->isEnabled()) << "arranging waits for the whole index";
    WaitUntilReady(window);
    EXPECT_TRUE(window.progress->isHidden());
    ASSERT_EQ(window.Rows->rowCount(), 1'000'000);
    EXPECT_EQ(window.rowsLabel->text(), QString::fromUtf8("Строк: 1000000"));
    EXPECT_EQ(Cell(window, 999'999, 0), QString::fromUtf8("Иванов Иван")) << "the oldest row";

    window.byGroups->setChecked(true);
    window.generate->click();
    WaitUntilReady(window);
    ASSERT_EQ(window.Rows->rowCount(), 1'000'000);
    std::string previous;
    for (const int row : SampleRows(1'000'000)) {
        const std::string group = FoldedText(Cell(window, row, 1).toStdString());
        EXPECT_LE(previous, group) << "row " << row;
        previous = group;
    }

    window.byNewest->setChecked(true);
    window.nameFilter->setText(QString::fromUtf8("новикова-соколова анна"));
    window.generate->click();
    WaitUntilReady(window);
    ASSERT_EQ(window.Rows->rowCount(), 21'000); // 21 in every thousand
    for (const int row : SampleRows(21'000))
        EXPECT_EQ(Cell(window, row, 0), QString::fromUtf8("Новикова-Соколова Анна")) << row;

    // More rows than the preview lays out go to the printer in parts, every row once, after the
    // teacher is asked.
    const QString pdf = QString::fromStdString((folder.Path() / "all.pdf").string());
    {
        test::ModalDriver onPrintDialog(
            [&](QWidget* modal) { ChoosePdfFile(*static_cast<QPrintDialog*>(modal), pdf); },
            &QPrintDialog::staticMetaObject);
        window.BitBtn2->click();
    }
    ASSERT_EQ(boxes.calls.size(), 2U);
    EXPECT_TRUE(boxes.calls[0].Text.startsWith(QString::fromUtf8("Строк для печати: 21000")))
        << boxes.calls[0].Text.toStdString();
    EXPECT_EQ(boxes.calls[0].Buttons, MsgButtons::YesNo);
    EXPECT_EQ(boxes.calls[1].Text, QString::fromUtf8("Протокол записан в файл ") + pdf);
    // The column wraps the name after its hyphen; each row is on one page only.
    const qsizetype names = PdfText(pdf).count(QString::fromUtf8("Новикова-Соколова"));
    EXPECT_GT(PdfPageCount(pdf), 21'000 / 50);
    EXPECT_EQ(names, 21'000);
    boxes.calls.clear();
    window.Table->selectionModel()->select(
        QItemSelection(window.Rows->index(0, 0), window.Rows->index(39, 6)),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QString page;
    {
        test::ModalDriver onPreview(
            [&](QWidget* modal) {
                auto* preview = static_cast<TPreviewForm*>(modal);
                page = preview->lblPage->text();
                preview->reject();
            },
            &TPreviewForm::staticMetaObject);
        window.BitBtn2->click();
    }
    EXPECT_TRUE(page.startsWith(QString::fromUtf8("Страница 1 из "))) << page.toStdString();
    EXPECT_TRUE(boxes.calls.empty());
}

TEST(ProtocolWindow, FileEmptiedUnderTheWindowIsReported) {
    test::TempFolder folder("qv_protocol_window");
    Settings settings;
    settings.ResultFilePath = folder.Path().string();
    const fs::path file = ProtocolPath(settings);
    folder.Write(file.filename(), fixture::ProtocolPage(200));
    test::MessageBoxRecorder boxes;
    TGenerateFrm window(nullptr, settings);
    ASSERT_EQ(window.Rows->rowCount(), 200);
    fs::resize_file(file, 0); // the teacher empties it
    EXPECT_TRUE(Cell(window, 150, 0).startsWith(QString::fromUtf8("(строка")));
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.calls.size(), 1U);
    EXPECT_EQ(boxes.calls[0].Text, ToQString(ProtocolChangedText()));
    EXPECT_EQ(boxes.calls[0].Icon, MsgIcon::Error);
    EXPECT_FALSE(window.BitBtn2->isEnabled());
    static_cast<void>(Cell(window, 160, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.calls.size(), 1U) << "said once";
}

} // namespace
} // namespace qv
