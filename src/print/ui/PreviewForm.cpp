/*
 * Shows the pages held by a TPageRecorder in a scroll area and lets the user zoom, pan, step
 * through and print them. The constructor builds both bars and then runs the formatting pass
 * through a TPrnStatusForm, so recorder_ holds the pages before the window is shown; showEvent
 * then goes to page 0. Two TPageBox children pass painting and mouse input to the form, which
 * keeps all state: current page, zoom and pan. Sizes and positions come from qv::Relayout, which
 * TPreviewForm::Relayout feeds with widget sizes and applies through ApplyPlacement, writing the
 * zoom and combo index back.
 */
#include "print/ui/PreviewForm.h"

#include "htmlview/ui/THtmlView.h"
#include "htmlview/ui/TPageRecorder.h"
#include "platform/Locale.h"
#include "platform/MessageBox.h"
#include "platform/QtText.h"
#include "print/ui/Gopage.h"
#include "print/ui/PreviewArt.h"
#include "print/ui/PrintStatusForm.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace qv {

namespace {

// The grid's colour: silver.
const QColor GridColor(192, 192, 192);

// The same text serves as tooltip and status tip; the status tip reaches lblHint through event().
void SetHint(QWidget* widget, const char* hint) {
    widget->setToolTip(QString::fromUtf8(hint));
    widget->setStatusTip(QString::fromUtf8(hint));
}

// The style follows what was given: text and picture give text beside icon, text alone gives text
// only, otherwise icon only; the close button, with text and no picture, is text only.
QToolButton* MakeButton(QWidget* parent, const char* text, const char* hint,
                        std::optional<PreviewArt> art = std::nullopt) {
    auto* button = new QToolButton(parent);
    if (text)
        button->setText(QString::fromUtf8(text));
    if (art)
        button->setIcon(PreviewIcon(*art));
    button->setToolButtonStyle(text && art ? Qt::ToolButtonTextBesideIcon
                               : text      ? Qt::ToolButtonTextOnly
                                           : Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    SetHint(button, hint);
    return button;
}

QToolButton* MakeToggle(QWidget* parent, const char* text, const char* hint,
                        std::optional<PreviewArt> art = std::nullopt) {
    QToolButton* button = MakeButton(parent, text, hint, art);
    button->setCheckable(true);
    return button;
}

} // namespace

// offset is 0 or 1 and is added to the current page when painting.
TPageBox::TPageBox(TPreviewForm& form, int offset, QWidget* parent)
    : QWidget(parent), form_(form), offset_(offset) {}

void TPageBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    form_.PaintPage(painter, offset_, rect());
}

void TPageBox::mousePressEvent(QMouseEvent* event) {
    form_.PageMouseDown(event);
}
void TPageBox::mouseMoveEvent(QMouseEvent* event) {
    form_.PageMouseMove(event);
}
// Release passes no event, since ending a pan needs none.
void TPageBox::mouseReleaseEvent(QMouseEvent*) {
    form_.PageMouseUp();
}

// Order matters: the bars must exist before the initial settings below touch their widgets, and
// both page boxes before SelectTool sets their cursors. The event filter on PageArea makes every
// resize run Relayout.
TPreviewForm::TPreviewForm(QWidget* owner, THtmlView& view, bool& aborted)
    : QDialog(owner), view_(view) {
    setWindowTitle(QString::fromUtf8("Предварительный просмотр"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setWindowFlag(Qt::WindowMinimizeButtonHint);

    auto* toolBar = new QToolBar(this);
    CreateToolBar(toolBar);
    PageArea = new QScrollArea(this);
    PageArea->setBackgroundRole(QPalette::Dark);
    PageArea->installEventFilter(this);
    PageContainer = new QWidget;
    PageContainer->setBackgroundRole(QPalette::Dark);
    Page1 = new TPageBox(*this, 0, PageContainer);
    Page2 = new TPageBox(*this, 1, PageContainer);
    Page2->hide();
    PageArea->setWidget(PageContainer);
    auto* statusBar = new QStatusBar(this);
    CreateStatusBar(statusBar);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar);
    layout->addWidget(PageArea, 1);
    layout->addWidget(statusBar);

    // setCurrentIndex does not emit activated, so this does not call ZoomChange; the layout comes
    // later with a resize or a page change.
    cbZoom->setCurrentIndex(ZoomFitPage);
    cbUnits->setCurrentIndex(0);
    SelectTool(btnZoomTool);
    btnOnePage->setChecked(true);
    btnPrev->setEnabled(false);
    ProposePdfFile(printer_);
    recorder_ = std::make_unique<TPageRecorder>(printer_);
    // The status window hangs on the owner when there is one, since this dialog is not yet shown.
    // Only a cancel sets aborted; a failed pass still lets the preview open.
    TPrnStatusForm status(owner ? owner : this);
    aborted = status.Format(view_, *recorder_) == PassResult::Cancelled;
    setWindowState(Qt::WindowMaximized);
}

TPreviewForm::~TPreviewForm() = default;

// bar must be a QToolBar. The separators split the items into groups: grid; the two tools; one or
// two pages; fit buttons with both combo boxes; print; previous and next; close.
void TPreviewForm::CreateToolBar(QWidget* bar) {
    auto* tools = static_cast<QToolBar*>(bar);
    btnGrid = MakeToggle(bar, nullptr, "Показать/убрать сетку", PreviewArt::Grid);
    btnZoomTool = MakeToggle(bar, nullptr, "Увеличение/уменьшение масштаба", PreviewArt::Zoom);
    btnHandTool = MakeToggle(bar, nullptr, "Выберите этот инструмент для пролистывания страницы",
                             PreviewArt::Hand);
    btnOnePage = MakeToggle(bar, "&1", "Показать одну страницу");
    btnTwoPages = MakeToggle(bar, "&2", "Показать сразу две страницы");
    btnFitPage = MakeToggle(bar, nullptr, "Показать всю странцу", PreviewArt::FitPage);
    btnFitWidth = MakeToggle(bar, nullptr, "Показать по ширине страницы", PreviewArt::FitWidth);
    cbZoom = new QComboBox(bar);
    for (const char* text : {"Вся страница", "По ширине страницы", "Произвольно", "25%", "50%",
                             "75%", "100%", "125%", "150%", "200%", "300%", "400%"})
        cbZoom->addItem(QString::fromUtf8(text));
    cbUnits = new QComboBox(bar);
    cbUnits->addItems({QString::fromUtf8("Дюймы"), QString::fromUtf8("Сантиметры")});
    btnPrint = MakeButton(bar, "&Печать...", "Распечатать текущий отчет", PreviewArt::Print);
    btnPrev =
        MakeButton(bar, "П&ред", "Перейти к предыдущей странице отчета", PreviewArt::Previous);
    btnNext = MakeButton(bar, "&След", "Перейти к следующей странице отчета", PreviewArt::Next);
    btnClose = MakeButton(bar, "&Закрыть", "");

    for (QWidget* item : {static_cast<QWidget*>(btnGrid), static_cast<QWidget*>(btnZoomTool),
                          static_cast<QWidget*>(btnHandTool), static_cast<QWidget*>(btnOnePage),
                          static_cast<QWidget*>(btnTwoPages), static_cast<QWidget*>(btnFitPage),
                          static_cast<QWidget*>(btnFitWidth), static_cast<QWidget*>(cbZoom),
                          static_cast<QWidget*>(cbUnits), static_cast<QWidget*>(btnPrint),
                          static_cast<QWidget*>(btnPrev), static_cast<QWidget*>(btnNext),
                          static_cast<QWidget*>(btnClose)}) {
        tools->addWidget(item);
        if (item == btnGrid || item == btnHandTool || item == btnTwoPages || item == cbUnits ||
            item == btnPrint || item == btnNext)
            tools->addSeparator();
    }
    // Both groups are exclusive, so checking one button unchecks its partner; SelectTool and
    // ApplyPlacement rely on this.
    auto* toolGroup = new QButtonGroup(this);
    toolGroup->addButton(btnZoomTool);
    toolGroup->addButton(btnHandTool);
    auto* pagesGroup = new QButtonGroup(this);
    pagesGroup->addButton(btnOnePage);
    pagesGroup->addButton(btnTwoPages);

    connect(btnGrid, &QToolButton::toggled, this, [this] {
        Page1->update();
        Page2->update();
    });
    connect(btnZoomTool, &QToolButton::clicked, this, [this] { SelectTool(btnZoomTool); });
    connect(btnHandTool, &QToolButton::clicked, this, [this] { SelectTool(btnHandTool); });
    // The first Relayout lays out one page at the current zoom; the second runs after the index
    // has switched to fit page.
    connect(btnOnePage, &QToolButton::clicked, this, [this] {
        Relayout();
        cbZoom->setCurrentIndex(ZoomFitPage);
        Relayout();
    });
    connect(btnTwoPages, &QToolButton::clicked, this, [this] {
        cbZoom->setCurrentIndex(ZoomFitPage);
        Relayout();
    });
    connect(btnFitPage, &QToolButton::clicked, this, [this] {
        cbZoom->setCurrentIndex(ZoomFitPage);
        ZoomChange();
    });
    connect(btnFitWidth, &QToolButton::clicked, this, [this] {
        cbZoom->setCurrentIndex(ZoomFitWidth);
        ZoomChange();
    });
    // activated fires only on a user's choice, so the index that ApplyPlacement sets does not loop
    // back here.
    connect(cbZoom, &QComboBox::activated, this, &TPreviewForm::ZoomChange);
    // The units matter only while the grid is shown.
    connect(cbUnits, &QComboBox::activated, this, [this] {
        if (btnGrid->isChecked()) {
            Page1->update();
            Page2->update();
        }
    });
    connect(btnPrint, &QToolButton::clicked, this, &TPreviewForm::PrintClick);
    // GoToPage clamps, so stepping past either end stays on the first or last page.
    connect(btnPrev, &QToolButton::clicked, this, [this] { GoToPage(currentPage_ - 1); });
    connect(btnNext, &QToolButton::clicked, this, [this] { GoToPage(currentPage_ + 1); });
    connect(btnClose, &QToolButton::clicked, this, &QDialog::reject);
}

void TPreviewForm::CreateStatusBar(QWidget* bar) {
    auto* status = static_cast<QStatusBar*>(bar);
    sbFirst = MakeButton(bar, nullptr, "Перейти к первой странице отчета", PreviewArt::First);
    sbPrev = MakeButton(bar, nullptr, "Перейти к предыдущей странице отчета", PreviewArt::Previous);
    sbNext = MakeButton(bar, nullptr, "Перейти к следующей странице отчета", PreviewArt::Next);
    sbLast = MakeButton(bar, nullptr, "Перейти к последней странице отчета", PreviewArt::Last);
    sbGoTo = MakeButton(bar, nullptr, "Перейти к странице N...", PreviewArt::GoTo);
    lblPage = new QLabel(bar);
    SetHint(lblPage, "Показывает текущую страницу отчета");
    lblZoom = new QLabel(bar);
    SetHint(lblZoom, "Показывает текущий масштаб (100% = норма)");
    lblHint = new QLabel(bar);
    SetHint(lblHint, "Показывает помощь для объекта под курсором мышки");
    for (QLabel* label : {lblPage, lblZoom, lblHint}) {
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setContentsMargins(4, 0, 4, 0);
    }
    lblPage->setMinimumWidth(140);
    lblZoom->setMinimumWidth(70);
    lblZoom->setAlignment(Qt::AlignCenter);
    for (QWidget* item : {static_cast<QWidget*>(sbFirst), static_cast<QWidget*>(sbPrev),
                          static_cast<QWidget*>(sbNext), static_cast<QWidget*>(sbLast),
                          static_cast<QWidget*>(sbGoTo), static_cast<QWidget*>(lblPage),
                          static_cast<QWidget*>(lblZoom)})
        status->addWidget(item);
    status->addWidget(lblHint, 1);

    connect(sbFirst, &QToolButton::clicked, this, [this] { GoToPage(0); });
    connect(sbPrev, &QToolButton::clicked, this, [this] { GoToPage(currentPage_ - 1); });
    connect(sbNext, &QToolButton::clicked, this, [this] { GoToPage(currentPage_ + 1); });
    // For an empty report this asks for page -1, which GoToPage clamps to 0.
    connect(sbLast, &QToolButton::clicked, this, [this] { GoToPage(recorder_->PageCount() - 1); });
    connect(sbGoTo, &QToolButton::clicked, this, &TPreviewForm::GoToPageClick);
}

// The tip of whatever control the mouse is over ends up in lblHint; the event is taken here and
// goes no further.
bool TPreviewForm::event(QEvent* event) {
    // The hint of the control under the mouse goes to the status bar.
    if (event->type() == QEvent::StatusTip) {
        lblHint->setText(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QDialog::event(event);
}

// The fit zooms depend on the scroll area's size, so each resize lays the pages out again.
bool TPreviewForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == PageArea && event->type() == QEvent::Resize)
        Relayout();
    return QDialog::eventFilter(watched, event);
}

// Each showing starts at page 0; this is what first fills the page label and sets the navigation
// buttons.
void TPreviewForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    GoToPage(0);
}

// Any tool other than the hand gets the magnifier cursor; both page boxes get the same one.
void TPreviewForm::SelectTool(QToolButton* tool) {
    tool->setChecked(true);
    const QCursor cursor = PreviewCursor(tool == btnHandTool ? PreviewArt::Hand : PreviewArt::Zoom);
    Page1->setCursor(cursor);
    Page2->setCursor(cursor);
}

// The page is clamped to the recorded range: with 5 pages, 7 becomes 4; with none, every page
// becomes 0.
void TPreviewForm::GoToPage(int page) {
    const int count = recorder_->PageCount();
    currentPage_ = std::clamp(page, 0, std::max(0, count - 1));
    lblPage->setText(ToQString(PageLabelText(currentPage_, count)));
    Page1->update();
    Page2->update();
    UpdateNavigation();
}

// Next shares its state with Last, and Previous with First.
void TPreviewForm::UpdateNavigation() {
    const NavigationState state = NavigationFor(currentPage_, recorder_->PageCount());
    for (QToolButton* button : {btnNext, sbNext, sbLast})
        button->setEnabled(state.next);
    for (QToolButton* button : {btnPrev, sbPrev, sbFirst})
        button->setEnabled(state.previous);
    sbGoTo->setEnabled(state.goTo);
}

// The second Relayout starts from the zoom and combo index that the first wrote back through
// ApplyPlacement.
void TPreviewForm::ZoomChange() {
    Relayout();
    Relayout();
}

// ApplyPlacement resizes widgets and switches scroll bars, which can resize PageArea and re-enter
// here through the event filter; relayingOut_ turns such a nested call away.
void TPreviewForm::Relayout() {
    if (relayingOut_)
        return;
    relayingOut_ = true;
    // Showing or hiding the scroll bars changes the client size a fit zoom depends on.
    for (int pass = 0; pass < 2; ++pass) {
        const QSize client = PageArea->viewport()->size();
        PreviewInput in;
        in.zoomIndex = cbZoom->currentIndex();
        in.zoom = zoom_;
        in.twoPages = btnTwoPages->isChecked();
        in.areaWidth = PageArea->width();
        in.areaHeight = PageArea->height();
        in.clientWidth = client.width();
        in.clientHeight = client.height();
        in.screenPixelsPerInch = logicalDpiY();
        in.paper = {recorder_->PaperWidth(), recorder_->PaperHeight(), recorder_->PixelsPerInchX(),
                    recorder_->PixelsPerInchY()};
        ApplyPlacement(qv::Relayout(in));
        // A second pass is made only when applying changed the viewport size, as when turning the
        // scroll bars on shrinks it; there are at most two.
        if (PageArea->viewport()->size() == client)
            break;
    }
    relayingOut_ = false;
}

// The layout may pick a different combo index or refuse two pages; both are shown in the controls.
// If it refuses two pages, btnOnePage is checked and the group unchecks btnTwoPages. Both scroll
// bars are always on or off together.
void TPreviewForm::ApplyPlacement(const PreviewPlacement& placement) {
    cbZoom->setCurrentIndex(placement.zoomIndex);
    btnFitPage->setChecked(placement.fitPageDown);
    btnFitWidth->setChecked(placement.fitWidthDown);
    if (!placement.twoPages)
        btnOnePage->setChecked(true);
    const QSize page(placement.pageWidth, placement.pageHeight);
    PageContainer->resize(placement.containerWidth, placement.containerHeight);
    Page1->setGeometry(QRect(QPoint(placement.firstLeft, placement.top), page));
    Page2->setGeometry(QRect(QPoint(placement.secondLeft, placement.top), page));
    Page2->setVisible(placement.twoPages);
    const Qt::ScrollBarPolicy bars =
        placement.scrollBars ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    PageArea->setHorizontalScrollBarPolicy(bars);
    PageArea->setVerticalScrollBarPolicy(bars);
    zoom_ = placement.zoom;
    lblZoom->setText(ToQString(ZoomLabelText(zoom_, FromQString(QString(ThousandsSeparator())))));
}

// The box is always filled white and framed, even with no page to draw, as for the second box past
// the last page or in one-page mode.
void TPreviewForm::PaintPage(QPainter& painter, int offset, QRect box) const {
    painter.fillRect(box, Qt::white);
    const int index = currentPage_ + offset;
    if (index < recorder_->PageCount() && (offset == 0 || btnTwoPages->isChecked())) {
        recorder_->DrawPage(painter, index, box);
        if (btnGrid->isChecked()) {
            const TPageRecorder& paper = *recorder_;
            const GridUnits units =
                cbUnits->currentIndex() == 1 ? GridUnits::Centimetres : GridUnits::Inches;
            painter.save();
            // The painter is scaled so paper units map onto the box: a paper 4960 units wide in a
            // 620-pixel box scales by 0.125. A zero-width pen stays one pixel wide at any zoom.
            painter.scale(static_cast<double>(box.width()) / paper.PaperWidth(),
                          static_cast<double>(box.height()) / paper.PaperHeight());
            painter.setPen(QPen(GridColor, 0));
            const double stepX = GridStep(paper.PixelsPerInchX(), units);
            // Counting from 1 leaves out a line on the paper's left and top edges.
            for (int i = 1; i <= GridLineCount(paper.PaperWidth(), paper.PixelsPerInchX(), units);
                 ++i)
                painter.drawLine(QPointF(i * stepX, 0), QPointF(i * stepX, paper.PaperHeight()));
            const double stepY = GridStep(paper.PixelsPerInchY(), units);
            for (int i = 1; i <= GridLineCount(paper.PaperHeight(), paper.PixelsPerInchY(), units);
                 ++i)
                painter.drawLine(QPointF(0, i * stepY), QPointF(paper.PaperWidth(), i * stepY));
            // Restoring drops the scale before the frame is drawn in box pixels.
            painter.restore();
        }
    }
    painter.setPen(Qt::black);
    painter.drawRect(box.adjusted(0, 0, -1, -1));
}

// With the hand tool, any button starts a pan from the pressed point. With the zoom tool, only the
// left and right buttons count, and ZoomClick is told which one it was. The custom index makes
// Relayout keep that zoom_ rather than a fit. CentredScroll then places the scroll bars from the
// clicked point, the page size before and after, and the area size.
void TPreviewForm::PageMouseDown(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (btnHandTool->isChecked()) {
        panning_ = true;
        pressPoint_ = at;
        return;
    }
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    const QSize before = Page1->size();
    zoom_ = ZoomClick(zoom_, event->button() == Qt::LeftButton);
    cbZoom->setCurrentIndex(ZoomCustom);
    Relayout();
    PageArea->horizontalScrollBar()->setValue(
        CentredScroll(at.x(), before.width(), Page1->width(), PageArea->width()));
    PageArea->verticalScrollBar()->setValue(
        CentredScroll(at.y(), before.height(), Page1->height(), PageArea->height()));
}

// Dragging 10 pixels to the right lowers the horizontal value by 10. Because the box moves with
// the scroll, the cursor's position inside it returns toward pressPoint_, so keeping pressPoint_
// fixed holds the grabbed spot under the mouse.
void TPreviewForm::PageMouseMove(QMouseEvent* event) {
    if (!panning_)
        return;
    const QPoint at = event->position().toPoint();
    QScrollBar* horizontal = PageArea->horizontalScrollBar();
    QScrollBar* vertical = PageArea->verticalScrollBar();
    horizontal->setValue(horizontal->value() + pressPoint_.x() - at.x());
    vertical->setValue(vertical->value() + pressPoint_.y() - at.y());
}

void TPreviewForm::PageMouseUp() {
    panning_ = false;
}

// The dialog takes the 0-based page and returns a 1-based one, hence the minus one.
void TPreviewForm::GoToPageClick() {
    TGoPageForm dialog(this, recorder_->PageCount(), currentPage_);
    if (dialog.exec() == QDialog::Accepted)
        GoToPage(dialog.Page() - 1);
}

// An empty report opens no dialog. The dialog offers pages 1 to the count, and all of them are set
// as the default range.
void TPreviewForm::PrintClick() {
    const int count = recorder_->PageCount();
    if (count == 0)
        return;
    printer_.setFromTo(1, count);
    QPrintDialog dialog(&printer_, this);
    dialog.setMinMax(1, count);
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintToFile);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // A chosen range of 3 to 5 of 10 pages prints 3 to 5, with the first page raised to at least
    // 1; any other choice prints 1 to the count.
    const bool range = printer_.printRange() == QPrinter::PageRange;
    const int first = range ? std::max(1, printer_.fromPage()) : 1;
    const int last = range ? printer_.toPage() : count;
    TPrnStatusForm status(this);
    // A failure brings up a message, and so does a finished print to PDF, which names the file it
    // was written to.
    ReportPrintResult(this, status.Print(view_, printer_, first, last), printer_);
}

} // namespace qv
