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
#include "support/GuiSupport.h"

#include "../data/html/protocol_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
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

#include <array>
#include <fstream>
#include <functional>

namespace qv {
namespace {

using test::CountPixels;
using test::SaveScreenshot;

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Runs an action on the first modal window of type T as soon as it is up; fails if none came.
template <class T> class WhenModal {
public:
    // Polls the active modal widget every 5 ms. A modal `exec()` runs its own event loop, so the
    // timer still fires while the click that opened the window is blocked inside it.
    explicit WhenModal(std::function<void(T&)> action) : action_(std::move(action)) {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
                // Stopping before the action is needed because the action may open a nested modal
                // loop, such as a print dialog inside the preview. The timer would keep firing
                // there and run the action a second time. `done_` is set first, so an assertion
                // that returns early from the action still counts as the window having come up.
                poll_.stop();
                done_ = true;
                action_(*window);
            }
        });
        poll_.start(5);
    }
    // Fails unless a window of type T was seen during this object's life. The object must
    // therefore live across the click that opens the modal, which is why the tests scope it in
    // braces around that click.
    ~WhenModal() { EXPECT_TRUE(done_) << T::staticMetaObject.className() << " never came up"; }
    // Copying is deleted because the timer's lambda captures `this`; a copy would run the action
    // on the original.
    WhenModal(const WhenModal&) = delete;
    WhenModal& operator=(const WhenModal&) = delete;

private:
    std::function<void(T&)> action_;
    QTimer poll_;
    bool done_ = false;
};

// Watches the status window: records each status line it shows and presses its cancel button
// once the line reads cancelAt.
// Records each status line of the print pass and can press cancel when one is shown. The pass
// repaints after each change of line and lets posted events through before the next page: a look
// posted from the paint is sure to come before that page, where a timer may not have come due.
class StatusWatcher : public QObject {
public:
    // A zero-interval timer looks on every pass of the event loop. With an empty `cancelAt` the
    // watcher only records lines and never cancels.
    explicit StatusWatcher(QString cancelAt = {}) : cancelAt_(std::move(cancelAt)) {
        QObject::connect(&poll_, &QTimer::timeout, [this] { Look(); });
        poll_.start(0);
    }

    // Status lines in the order shown, with empty lines and consecutive repeats dropped. For
    // example, "Форматирование" seen twice in a row is kept once.
    QStringList lines;
    // The status window as grabbed just before cancel is pressed. It stays null if `cancelAt`
    // never appears.
    QImage screenshot;

protected:
    // On a paint of the watched label, `Look` is queued rather than called. The grab and the
    // cancel click then run after the paint handler, but before the next page. Returning false
    // lets the paint go ahead.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint && object == watched_)
            QMetaObject::invokeMethod(
                this, [this] { Look(); }, Qt::QueuedConnection);
        return false;
    }

private:
    // Does nothing unless the active modal widget is a `TPrnStatusForm`. The `QPointer` drops a
    // destroyed label, so a later status window gets the filter installed on its own label.
    void Look() {
        auto* status = qobject_cast<TPrnStatusForm*>(QApplication::activeModalWidget());
        if (!status)
            return;
        if (watched_ != status->lblStatus) {
            watched_ = status->lblStatus;
            watched_->installEventFilter(this);
        }
        const QString line = status->lblStatus->text();
        // The timer and the paint hook can both look at the same line. The comparison with the
        // last entry keeps it once.
        if (!line.isEmpty() && (lines.empty() || lines.back() != line))
            lines.push_back(line);
        // Clearing `cancelAt_` makes the cancel fire only once, even if the same line shows again.
        if (!cancelAt_.isEmpty() && line == cancelAt_) {
            cancelAt_.clear();
            screenshot = status->grab().toImage();
            status->btnCancel->click();
        }
    }

    QString cancelAt_;
    QTimer poll_;
    QPointer<QLabel> watched_;
};

// Runs the external `pdfinfo` tool and reads the number from its "Pages:" line. For example,
// "Pages:          3" gives 3. Returns -1 if the tool does not finish within 30 s, exits nonzero,
// or prints no such line.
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
    // Finds the widgets of Qt's own print dialog by object name. A failed `ASSERT` here returns
    // only from this helper, not from the calling test.
    auto* printers = dialog.findChild<QComboBox*>(QStringLiteral("printers"));
    ASSERT_NE(printers, nullptr);
    // Takes the first printer entry whose name contains "PDF", in any case.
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
    // Closes the dialog as if OK were pressed, so the caller's dialog `exec` returns accepted.
    dialog.accept();
}

// A protocol file of a number of rows, shown in the protocol window as a teacher opens it.
class PreviewTest : public ::testing::Test {
protected:
    // Writes the fixture as RESULT.HTM into the temporary folder and points `ResultFilePath` at
    // that folder. The window is built last, so the settings it is given already name the folder
    // with the file.
    void WriteProtocol(int rows) {
        std::ofstream(folder.filePath(QStringLiteral("RESULT.HTM")).toStdString(), std::ios::binary)
            << fixture::ProtocolPage(rows);
        settings.ResultFilePath = folder.path().toStdString();
        window = std::make_unique<TGenerateFrm>(nullptr, settings);
    }

    QTemporaryDir folder;
    Settings settings;
    std::unique_ptr<TGenerateFrm> window;
};

// A 20000-row protocol gives many pages. The watcher cancels when "Страница N 3" shows. The guard
// rejects any preview that comes up and notes it, so a wrongly shown preview fails the check
// instead of blocking the test.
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
    // Returns only after the modal status window has closed, so the checks below see the finished
    // pass.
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
    // Formats the 20000-row protocol once for every test of the suite, with images off and 8-point
    // Times New Roman. `aborted` starts true and is read back after the preview is built, so a
    // test sees false only if construction cleared it.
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
    // `preview` is declared after `view`, so deleting `Big` destroys the preview before the view
    // it was built from.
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
    // Each test gets its own folder and a fresh recorder of message boxes.
    QTemporaryDir folder;
    test::MessageBoxRecorder boxes;
};

// All checks run inside `onPreview`'s action, within `preview.exec()`. There, the first print of
// pages 3 to 5 must give a 3-page PDF and one message box. A second print of every page is
// cancelled at "Страница N 2", leaving 2 pages.
TEST_F(BigPreviewTest, OpensAndPrintsARangeToPdf) {
    ASSERT_FALSE(big->aborted);
    TPreviewForm& preview = *big->preview;
    const int pages = preview.Recorder().PageCount();
    // More than 100 pages, so the range 3 to 5 and the cancel at page 2 both lie well inside the
    // document.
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
                // Blocks in the print dialog and then in the print pass. The inner `WhenModal`'s
                // destructor, at the closing brace, checks that the dialog appeared.
                shown.btnPrint->click();
            }
            EXPECT_EQ(PdfPages(pdf), 3);
            // The teacher learns where the file went.
            ASSERT_EQ(boxes.calls.size(), 1U);
            EXPECT_EQ(boxes.calls[0].Text, Text("Протокол записан в файл ") + pdf);

            // Cancelled while page 2 prints: the pass stops before page 3, the preview stays.
            const QString cancelled = folder.filePath(QStringLiteral("cancelled.pdf"));
            // Made just before the second print, so `lines` holds only that pass's status lines.
            StatusWatcher watcher(Text("Страница N 2"));
            {
                WhenModal<QPrintDialog> onDialog(
                    [&](QPrintDialog& dialog) { PrintRangeToPdf(dialog, cancelled, 1, pages); });
                shown.btnPrint->click();
            }
            EXPECT_EQ(PdfPages(cancelled), 2);
            EXPECT_EQ(watcher.lines.join(QLatin1Char('|')).toStdString(),
                      "Страница N 1|Страница N 2");
            EXPECT_TRUE(shown.isVisible());
            checked = true;
            shown.btnClose->click();
        });
        // Runs the modal loop in which `onPreview` fires. `btnClose` in the action ends it.
        preview.exec();
    }
    // `checked` is set only at the end of the action, so an `ASSERT` failing inside it shows up
    // here as well.
    EXPECT_TRUE(checked);
}

// A printer that cannot take the pages is a failure, not a finished print.
TEST_F(BigPreviewTest, PrintPassReportsAFailedPrinter) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    // The "no/such/folder" path lies under the temporary folder and is not created, so the PDF
    // file cannot be written there.
    printer.setOutputFileName(folder.filePath(QStringLiteral("no/such/folder/x.pdf")));
    TPrnStatusForm status(nullptr);
    EXPECT_EQ(status.Print(big->view, printer, 1, 1), PassResult::Failed);
}

// A protocol of a few pages, previewed and shown without a modal loop so the test can drive it.
class SmallPreviewTest : public ::testing::Test {
protected:
    // Same fonts as the big suite. The preview is shown without `exec`, and events are processed
    // so layout and sizes settle before the test reads them.
    void Open(int rows) {
        view.SetViewImages(false);
        view.SetDefFontName(QStringLiteral("Times New Roman"));
        view.SetDefFontSize(8);
        view.LoadFromString(fixture::ProtocolPage(rows));
        bool aborted = true;
        preview = std::make_unique<TPreviewForm>(nullptr, view, aborted);
        ASSERT_FALSE(aborted);
        preview->show();
        QApplication::processEvents();
    }

    // Order: first, previous, next, last, go-to.
    [[nodiscard]] std::array<bool, 5> Navigation() const {
        return {preview->sbFirst->isEnabled(), preview->sbPrev->isEnabled(),
                preview->sbNext->isEnabled(), preview->sbLast->isEnabled(),
                preview->sbGoTo->isEnabled()};
    }

    // Press then release at `at`, in `Page1`'s coordinates, with no modifiers.
    void ClickPage(Qt::MouseButton button, QPoint at) {
        QTest::mousePress(preview->Page1, button, {}, at);
        QTest::mouseRelease(preview->Page1, button, {}, at);
    }

    // Counts pixels within 6 of silver (192, 192, 192). The grid tests compare this count with and
    // without the grid.
    [[nodiscard]] int SilverPixels(QWidget* page) const {
        return CountPixels(page->grab().toImage(), qRgb(192, 192, 192), 6);
    }

    THtmlView view;
    std::unique_ptr<TPreviewForm> preview;
};

// An account without a documents folder is offered its home folder for the PDF file.
TEST_F(SmallPreviewTest, PdfFileIsOfferedInAFolderThatExists) {
    QTemporaryDir home;
    const QByteArray previousHome = qgetenv("HOME");
    // HOME points at an empty folder only while the preview is built, then is restored.
    qputenv("HOME", home.path().toLocal8Bit());
    Open(1);
    qputenv("HOME", previousHome);
    {
        WhenModal<QPrintDialog> onDialog([&](QPrintDialog& dialog) {
            // The folder is checked only when the dialog opens with PDF output; the dialog is
            // rejected either way.
            if (dialog.printer()->outputFormat() == QPrinter::PdfFormat) {
                EXPECT_EQ(QFileInfo(dialog.printer()->outputFileName()).absolutePath(),
                          QFileInfo(home.path()).absoluteFilePath());
            }
            dialog.reject();
        });
        preview->btnPrint->click();
    }
}

TEST_F(SmallPreviewTest, OnePageDocumentDisablesAllNavigation) {
    Open(1);
    EXPECT_EQ(preview->Recorder().PageCount(), 1);
    EXPECT_EQ(preview->lblPage->text(), Text("Страница 1 из 1"));
    EXPECT_EQ(Navigation(), (std::array<bool, 5>{false, false, false, false, false}));
    EXPECT_FALSE(preview->btnNext->isEnabled());
    EXPECT_FALSE(preview->btnPrev->isEnabled());
}

// 200 rows give at least 4 pages. `CurrentPage` counts from 0 while the label counts from 1: after
// Next, `CurrentPage` is 1 and the go-to dialog offers 2. Typing 3 then gives `CurrentPage` 2.
TEST_F(SmallPreviewTest, NavigatesAndShowsTheLastPageBesideAnEmptyOne) {
    Open(200);
    const int pages = preview->Recorder().PageCount();
    ASSERT_GE(pages, 4);
    EXPECT_EQ(preview->lblPage->text(), Text("Страница 1 из %1").arg(pages));
    EXPECT_EQ(Navigation(), (std::array<bool, 5>{false, false, true, true, true}));
    preview->btnNext->click();
    EXPECT_EQ(preview->CurrentPage(), 1);
    EXPECT_EQ(Navigation(), (std::array<bool, 5>{true, true, true, true, true}));
    {
        WhenModal<TGoPageForm> onDialog([&](TGoPageForm& dialog) {
            EXPECT_EQ(dialog.windowTitle(), Text("Перейти к странцице..."));
            EXPECT_EQ(dialog.edtPage->minimum(), 1);
            EXPECT_EQ(dialog.edtPage->maximum(), pages);
            EXPECT_EQ(dialog.edtPage->value(), 2);
            dialog.edtPage->setFocus();
            // Ctrl+A selects the offered 2, so typing "3" replaces it instead of making "23".
            QTest::keyClick(dialog.edtPage, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(dialog.edtPage, QStringLiteral("3"));
            QTest::keyClick(dialog.edtPage, Qt::Key_Return); // Enter is the OK button
            EXPECT_FALSE(dialog.isVisible());
        });
        preview->sbGoTo->click();
    }
    EXPECT_EQ(preview->CurrentPage(), 2);
    EXPECT_EQ(preview->lblPage->text(), Text("Страница 3 из %1").arg(pages));

    preview->btnTwoPages->click();
    preview->btnGrid->click();
    preview->sbLast->click();
    QApplication::processEvents();
    // In two-page view the last page stands in `Page1`, and `Page2` beside it holds no page.
    EXPECT_EQ(preview->CurrentPage(), pages - 1);
    EXPECT_EQ(Navigation(), (std::array<bool, 5>{true, true, false, false, true}));
    ASSERT_TRUE(preview->Page2->isVisible());
    EXPECT_EQ(preview->Page2->size(), preview->Page1->size());
    const QImage last = preview->Page1->grab().toImage();
    const QImage empty = preview->Page2->grab().toImage();
    const int area = empty.width() * empty.height();
    // The same area bound serves both images, since `Page2` was checked to be the size of `Page1`.
    EXPECT_GT(CountPixels(empty, qRgb(255, 255, 255)), area * 95 / 100); // no page, no grid
    EXPECT_LT(CountPixels(last, qRgb(255, 255, 255)), area * 95 / 100);
    preview->sbFirst->click();
    QApplication::processEvents();
    SaveScreenshot(preview->grab().toImage(), "preview_two_pages_grid");
}

TEST_F(SmallPreviewTest, ZoomListFitButtonsAndGrid) {
    Open(200);
    const QWidget* client = preview->PageArea->viewport();
    // Fit page: the page's height is the page area's less 20.
    EXPECT_EQ(preview->cbZoom->currentIndex(), ZoomFitPage);
    EXPECT_TRUE(preview->btnFitPage->isChecked());
    // The 20 is a margin left around the page in the area's viewport; fit width below leaves the
    // same 20 across.
    EXPECT_EQ(preview->Page1->height(), client->height() - 20);
    EXPECT_EQ(preview->lblZoom->text(),
              QString::number(qRound(preview->Zoom() * 100)) + QLatin1Char('%'));

    preview->btnFitWidth->click();
    EXPECT_EQ(preview->cbZoom->currentIndex(), ZoomFitWidth);
    EXPECT_TRUE(preview->btnFitWidth->isChecked());
    EXPECT_FALSE(preview->btnFitPage->isChecked());
    EXPECT_EQ(preview->Page1->width(), client->width() - 20);
    EXPECT_EQ(preview->PageArea->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    preview->btnTwoPages->click();
    EXPECT_EQ(preview->cbZoom->currentIndex(), ZoomFitPage);
    EXPECT_TRUE(preview->Page2->isVisible());
    preview->cbZoom->setCurrentIndex(6); // 100%
    // `setCurrentIndex` alone does not emit `activated`, so the test emits it as a user's choice
    // would.
    emit preview->cbZoom->activated(6);
    EXPECT_TRUE(preview->btnOnePage->isChecked());
    EXPECT_FALSE(preview->Page2->isVisible());
    EXPECT_FALSE(preview->btnFitPage->isChecked() || preview->btnFitWidth->isChecked());
    const TPageRecorder& paper = preview->Recorder();
    EXPECT_EQ(preview->Page1->width(),
              qRound(preview->logicalDpiY() * 1.0 * paper.PaperWidth() / paper.PixelsPerInchX()));
    EXPECT_EQ(preview->lblZoom->text(), QStringLiteral("100%"));

    preview->btnOnePage->click(); // back to the whole page
    EXPECT_EQ(preview->cbZoom->currentIndex(), ZoomFitPage);
    const int noGrid = SilverPixels(preview->Page1);
    preview->btnGrid->click();
    const int inches = SilverPixels(preview->Page1);
    preview->cbUnits->setCurrentIndex(1);
    emit preview->cbUnits->activated(1);
    const int centimetres = SilverPixels(preview->Page1);
    // The inch grid must add more than 5 silver pixels for each pixel row of the page. The
    // centimetre grid, with its denser lines, must more than double that.
    EXPECT_GT(inches, noGrid + preview->Page1->height() * 5);
    EXPECT_GT(centimetres, inches * 2);
    SaveScreenshot(preview->grab().toImage(), "preview_one_page_grid");
}

TEST_F(SmallPreviewTest, ZoomToolStopsAtTheLimitsAndHandToolPans) {
    Open(200);
    const double fit = preview->Zoom();
    // A bitmap cursor shows that the zoom tool is active when the page first opens.
    EXPECT_EQ(preview->Page1->cursor().shape(), Qt::BitmapCursor);
    // Each left click multiplies the zoom by 1.5. The click at y 150 becomes 225 in the zoomed
    // page, and the area scrolls to put it in the middle, clamped to the scroll range.
    ClickPage(Qt::LeftButton, QPoint(100, 150));
    EXPECT_DOUBLE_EQ(preview->Zoom(), fit * 1.5);
    EXPECT_EQ(preview->cbZoom->currentIndex(), ZoomCustom);
    EXPECT_FALSE(preview->btnFitPage->isChecked());
    // The clicked point, scaled by 1.5, stands in the middle of the page area.
    EXPECT_EQ(preview->PageArea->verticalScrollBar()->value(),
              std::clamp(225 - preview->PageArea->height() / 2, 0,
                         preview->PageArea->verticalScrollBar()->maximum()));

    double before = 0;
    int clicks = 0;
    // Clicks until the zoom stops changing, at most 40 times. The top limit must then lie between
    // 20 and 30.
    while (preview->Zoom() != before && clicks < 40) {
        before = preview->Zoom();
        ClickPage(Qt::LeftButton, QPoint(10, 10));
        ++clicks;
    }
    EXPECT_GE(preview->Zoom(), 20);
    EXPECT_LT(preview->Zoom(), 30);
    ClickPage(Qt::RightButton, QPoint(10, 10));
    EXPECT_DOUBLE_EQ(preview->Zoom(), before / 1.5);
    // `clicks` carries over from the loop above, so the total is bounded at 80.
    while (preview->Zoom() > 0.1 && clicks < 80) {
        ClickPage(Qt::RightButton, QPoint(1, 1));
        ++clicks;
    }
    const double smallest = preview->Zoom();
    // The smallest zoom is one step, a factor of 1.5, below 0.1 at most, and a further zoom-out
    // leaves it unchanged.
    EXPECT_GT(smallest, 0.1 / 1.5);
    ClickPage(Qt::RightButton, QPoint(1, 1));
    EXPECT_DOUBLE_EQ(preview->Zoom(), smallest);

    preview->cbZoom->setCurrentIndex(10); // 300%
    preview->ZoomChange();
    preview->btnHandTool->click();
    QScrollBar* horizontal = preview->PageArea->horizontalScrollBar();
    QScrollBar* vertical = preview->PageArea->verticalScrollBar();
    horizontal->setValue(300);
    vertical->setValue(400);
    // The press at (500, 700) and the move to (460, 670) drag by (-40, -30). The scroll bars move
    // the opposite way: 300 to 340 and 400 to 430.
    QTest::mousePress(preview->Page1, Qt::LeftButton, {}, QPoint(500, 700));
    // Built by hand so the move carries the left button as held.
    QMouseEvent move(QEvent::MouseMove, QPointF(460, 670),
                     preview->Page1->mapToGlobal(QPointF(460, 670)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(preview->Page1, &move);
    EXPECT_EQ(horizontal->value(), 340);
    EXPECT_EQ(vertical->value(), 430);
    QTest::mouseRelease(preview->Page1, Qt::LeftButton, {}, QPoint(460, 670));
    QMouseEvent after(QEvent::MouseMove, QPointF(0, 0), preview->Page1->mapToGlobal(QPointF(0, 0)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(preview->Page1, &after);
    EXPECT_EQ(horizontal->value(), 340);    // released: no more panning
    EXPECT_DOUBLE_EQ(preview->Zoom(), 3.0); // the hand does not zoom
}

TEST_F(SmallPreviewTest, HintsGoToTheStatusBarAndEscapeCloses) {
    Open(1);
    // Enter events are sent directly, so no real pointer is needed for the hints to show.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(preview->btnHandTool, &enter);
    EXPECT_EQ(preview->lblHint->text(),
              Text("Выберите этот инструмент для пролистывания страницы"));
    QCoreApplication::sendEvent(preview->sbGoTo, &enter);
    EXPECT_EQ(preview->lblHint->text(), Text("Перейти к странице N..."));
    QTest::keyClick(preview.get(), Qt::Key_Escape);
    EXPECT_FALSE(preview->isVisible());
}

} // namespace
} // namespace qv
