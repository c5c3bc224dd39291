// The print preview driven as a teacher would: the formatting pass with its progress and cancel,
// the page tools, navigation, the go-to-page dialog, and printing a range of pages to a PDF file
// through the print dialog, with the print pass cancelled at a page.

#include "htmlview/ui/TPageRecorder.h"
#include "htmlview_support.h"
#include "platform/MessageBox.h"
#include "print/ui/GenProtocol.h"
#include "print/ui/Gopage.h"
#include "print/ui/PreviewForm.h"
#include "print/ui/PrintStatusForm.h"
#include "settings/Settings.h"

#include "../data/html/protocol_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <fstream>
#include <functional>

namespace qv {
namespace {

using test::CountPixels;
using test::SaveScreenshot;

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// Runs an action on the first modal window of type T as soon as it is up; fails if none came.
template <class T> class WhenModal {
public:
    explicit WhenModal(std::function<void(T&)> action) : action_(std::move(action)) {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
                poll_.stop();
                done_ = true;
                action_(*window);
            }
        });
        poll_.start(5);
    }
    ~WhenModal() { EXPECT_TRUE(done_) << T::staticMetaObject.className() << " never came up"; }
    WhenModal(const WhenModal&) = delete;
    WhenModal& operator=(const WhenModal&) = delete;

private:
    std::function<void(T&)> action_;
    QTimer poll_;
    bool done_ = false;
};

// Watches the status window: records each status line it shows and presses its cancel button
// once the line reads cancelAt.
class StatusWatcher {
public:
    explicit StatusWatcher(QString cancelAt = {}) : cancelAt_(std::move(cancelAt)) {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            auto* status = qobject_cast<TPrnStatusForm*>(QApplication::activeModalWidget());
            if (!status)
                return;
            const QString line = status->lblStatus->text();
            if (!line.isEmpty() && (lines.empty() || lines.back() != line))
                lines.push_back(line);
            if (!cancelAt_.isEmpty() && line == cancelAt_) {
                cancelAt_.clear();
                screenshot = status->grab().toImage();
                status->btnCancel->click();
            }
        });
        poll_.start(0);
    }

    QStringList lines;
    QImage screenshot;

private:
    QString cancelAt_;
    QTimer poll_;
};

int PdfPages(const QString& path) {
    QProcess pdfinfo;
    pdfinfo.start(QStringLiteral("pdfinfo"), {path});
    if (!pdfinfo.waitForFinished(30000) || pdfinfo.exitCode() != 0)
        return -1;
    const auto match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                           .match(QString::fromLatin1(pdfinfo.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Chooses printing to a PDF file and a page range in the system print dialog, then prints.
void PrintRangeToPdf(QPrintDialog& dialog, const QString& file, int from, int to) {
    auto* printers = dialog.findChild<QComboBox*>(QStringLiteral("printers"));
    ASSERT_NE(printers, nullptr);
    const int pdf = printers->findText(QStringLiteral("PDF"), Qt::MatchContains);
    ASSERT_GE(pdf, 0);
    printers->setCurrentIndex(pdf);
    auto* fileName = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
    ASSERT_NE(fileName, nullptr);
    fileName->setText(file);
    auto* range = dialog.findChild<QRadioButton*>(QStringLiteral("printRange"));
    auto* fromBox = dialog.findChild<QSpinBox*>(QStringLiteral("from"));
    auto* toBox = dialog.findChild<QSpinBox*>(QStringLiteral("to"));
    ASSERT_TRUE(range && fromBox && toBox);
    range->setChecked(true);
    toBox->setValue(to);
    fromBox->setValue(from);
    dialog.accept();
}

// A protocol file of a number of rows, shown in the protocol window as a teacher opens it.
class PreviewTest : public ::testing::Test {
protected:
    void WriteProtocol(int rows) {
        std::ofstream(folder.filePath(QStringLiteral("RESULT.HTM")).toStdString(),
                      std::ios::binary)
            << fixture::ProtocolPage(rows);
        settings.ResultFilePath = folder.path().toStdString();
        window = std::make_unique<TGenerateFrm>(nullptr, settings);
    }

    QTemporaryDir folder;
    Settings settings;
    std::unique_ptr<TGenerateFrm> window;
};

TEST_F(PreviewTest, CancelledFormattingShowsProgressAndNoPreview) {
    WriteProtocol(20000);
    ASSERT_TRUE(window->BitBtn2->isEnabled());
    StatusWatcher watcher(Text("Страница N 3"));
    bool previewShown = false;
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (auto* preview = qobject_cast<TPreviewForm*>(QApplication::activeModalWidget())) {
            previewShown = true;
            preview->reject();
        }
    });
    guard.start(5);
    window->BitBtn2->click();
    EXPECT_FALSE(previewShown);
    EXPECT_EQ(watcher.lines.join(QLatin1Char('|')).toStdString(),
              "Форматирование|Страница N 1|Страница N 2|Страница N 3");
    ASSERT_FALSE(watcher.screenshot.isNull());
    SaveScreenshot(watcher.screenshot, "preview_status");
}

// The big protocol is formatted once for the tests that need it.
class BigPreviewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        big = new Big;
        big->view.SetViewImages(false);
        big->view.SetDefFontName(QStringLiteral("Times New Roman"));
        big->view.SetDefFontSize(8);
        big->view.LoadFromString(fixture::ProtocolPage(20000));
        bool aborted = true;
        big->preview = std::make_unique<TPreviewForm>(nullptr, big->view, aborted);
        big->aborted = aborted;
    }
    static void TearDownTestSuite() {
        delete big;
        big = nullptr;
    }
    struct Big {
        THtmlView view;
        std::unique_ptr<TPreviewForm> preview;
        bool aborted = true;
    };
    static inline Big* big = nullptr;
    QTemporaryDir folder;
};

TEST_F(BigPreviewTest, OpensAndPrintsARangeToPdf) {
    ASSERT_FALSE(big->aborted);
    TPreviewForm& preview = *big->preview;
    const int pages = preview.Recorder().PageCount();
    ASSERT_GT(pages, 100);
    const QString pdf = folder.filePath(QStringLiteral("range.pdf"));
    bool checked = false;
    {
        WhenModal<TPreviewForm> onPreview([&](TPreviewForm& shown) {
            EXPECT_EQ(shown.windowTitle(), Text("Предварительный просмотр"));
            EXPECT_TRUE(shown.windowState() & Qt::WindowMaximized);
            EXPECT_EQ(shown.lblPage->text(), Text("Страница 1 из %1").arg(pages));
            {
                WhenModal<QPrintDialog> onDialog([&](QPrintDialog& dialog) {
                    EXPECT_EQ(dialog.printer()->toPage(), pages);
                    EXPECT_EQ(dialog.maxPage(), pages);
                    PrintRangeToPdf(dialog, pdf, 3, 5);
                });
                shown.btnPrint->click();
            }
            EXPECT_EQ(PdfPages(pdf), 3);

            // Cancelled while page 2 prints: the pass stops before page 3, the preview stays.
            const QString cancelled = folder.filePath(QStringLiteral("cancelled.pdf"));
            StatusWatcher watcher(Text("Страница N 2"));
            {
                WhenModal<QPrintDialog> onDialog([&](QPrintDialog& dialog) {
                    PrintRangeToPdf(dialog, cancelled, 1, pages);
                });
                shown.btnPrint->click();
            }
            EXPECT_EQ(PdfPages(cancelled), 2);
            EXPECT_EQ(watcher.lines.join(QLatin1Char('|')).toStdString(),
                      "Страница N 1|Страница N 2");
            EXPECT_TRUE(shown.isVisible());
            checked = true;
            shown.btnClose->click();
        });
        preview.exec();
    }
    EXPECT_TRUE(checked);
}

// A printer that cannot take the pages is a failure, not a finished print.
TEST_F(BigPreviewTest, PrintPassReportsAFailedPrinter) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(folder.filePath(QStringLiteral("no/such/folder/x.pdf")));
    TPrnStatusForm status(nullptr);
    EXPECT_EQ(status.Print(big->view, printer, 1, 1), PassResult::Failed);
}

} // namespace
} // namespace qv
