#include "htmlview/ui/THtmlView.h"

#include "common/FileIo.h"
#include "htmlview/HtmlTree.h"
#include "htmlview/ui/PageAccessible.h"
#include "htmlview/ui/PageLayout.h"
#include "platform/QtText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace qv {

namespace {

// A high-contrast desktop (light text on a dark ground, 7:1 or more, as WCAG's enhanced contrast
// asks) shows pages in its own colours; a light one is already what pages are by default.
bool ComputeHighContrast(const QPalette& palette) {
    const auto luminance = [](const QColor& color) {
        const auto channel = [](double c) {
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
               0.0722 * channel(color.blueF());
    };
    const double text = luminance(palette.color(QPalette::Text));
    const double ground = luminance(palette.color(QPalette::Base));
    return text > ground && (text + 0.05) / (ground + 0.05) >= 7;
}

// Asked at every page: the answer is kept for the palette it was worked out for.
bool IsHighContrast(const QPalette& palette) {
    static std::optional<std::pair<qint64, bool>> known;
    if (!known || known->first != palette.cacheKey())
        known = std::pair(palette.cacheKey(), ComputeHighContrast(palette));
    return known->second;
}

void DrawBackground(QPainter& painter, const QRectF& area, const PageLayout& layout,
                    QPointF scroll) {
    painter.fillRect(area, layout.Background());
    const QPixmap& tile = layout.BackgroundTile();
    if (tile.isNull())
        return;
    // The tile scrolls with the page.
    const QPointF offset(std::fmod(scroll.x() + area.left(), tile.width()),
                         std::fmod(scroll.y() + area.top(), tile.height()));
    painter.drawTiledPixmap(area, tile, offset);
}

} // namespace

THtmlView::THtmlView(QWidget* parent)
    : QAbstractScrollArea(parent), document_(std::make_unique<HtmlDocument>()),
      layout_(std::make_unique<PageLayout>()) {
    InstallPageAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::ArrowCursor);
    SetBorderStyle(ViewBorderStyle::Single);
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setSingleStep(20);
}

THtmlView::~THtmlView() = default;

void THtmlView::LoadFromFile(const std::filesystem::path& path) {
    LoadFromString(ReadWholeFile(path));
}

void THtmlView::LoadFromString(std::string_view page) {
    NoteShownPage();
    DropPage();
    document_ = std::make_unique<HtmlDocument>(ParseHtml(page));
    if (IsHighContrast(palette()))
        document_->DropColours();
    layout_->Build(*document_, ShownDefaults(), objects_, viewport()->width());
    ShowFromTop();
}

void THtmlView::Clear() {
    // Nothing to parse or build: the view shows its bare background until the next page.
    NoteShownPage();
    DropPage();
    document_ = std::make_unique<HtmlDocument>();
    layout_->ShowEmpty(ShownDefaults().background);
    ShowFromTop();
}

PageDefaults THtmlView::ShownDefaults() const {
    PageDefaults shown = defaults_;
    // A high-contrast desktop's colours stand in for the page's own.
    if (IsHighContrast(palette())) {
        shown.background = palette().color(QPalette::Base);
        shown.fontColor = palette().color(QPalette::Text);
    }
    return shown;
}

void THtmlView::DropPage() {
    pressed_.reset();
    focused_.reset();
    selectionAnchor_.reset();
    layout_->Clear();
    objects_ = PageObjects{};
    ++loadCount_;
}

THtmlView::ShownPage THtmlView::WhatIsShown() const {
    ShownPage shown;
    shown.viewport = viewport()->size();
    shown.scroll = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    shown.background = layout_->Background();
    shown.tiled = !layout_->BackgroundTile().isNull();
    shown.highContrast = IsHighContrast(palette());
    shown.horizontalRange = horizontalScrollBar()->maximum() > horizontalScrollBar()->minimum();
    shown.verticalRange = verticalScrollBar()->maximum() > verticalScrollBar()->minimum();
    if (!shown.scroll.isNull() || shown.tiled)
        return shown; // drawn again as a whole anyway
    shown.ink = layout_->Ink(QRectF(QPointF(0, 0), shown.viewport), !noSelect_);
    if (focused_)
        shown.ink += ClickedArea(*focused_);
    return shown;
}

bool THtmlView::ShownPage::SameGround(const ShownPage& other) const {
    return viewport == other.viewport && scroll.isNull() && other.scroll.isNull() &&
           background == other.background && !tiled && !other.tiled &&
           highContrast == other.highContrast && horizontalRange == other.horizontalRange &&
           verticalRange == other.verticalRange;
}

void THtmlView::NoteShownPage() {
    // A hidden view is painted whole when it shows.
    if (!changePosted_ && viewport()->isVisible())
        shownBeforeChange_ = WhatIsShown();
}

void THtmlView::ShowFromTop() {
    LayOut();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    // Decided once the caller is done: a page cleared and loaded at once is one change, from
    // the page on the screen to the new one, whatever ground the cleared view had between.
    if (!changePosted_) {
        changePosted_ = true;
        QMetaObject::invokeMethod(this, &THtmlView::PaintPageChange, Qt::QueuedConnection);
    }
    PageAccessibleLoaded(*this);
}

void THtmlView::PaintPageChange() {
    changePosted_ = false;
    const std::optional<ShownPage> before = std::exchange(shownBeforeChange_, std::nullopt);
    if (!before || !viewport()->isVisible()) {
        viewport()->update();
        return;
    }
    const ShownPage after = WhatIsShown();
    // On the same ground only where either page has ink changes; the screen keeps the rest.
    // Painted now: an update would wait for one more turn of the event loop.
    viewport()->repaint(before->SameGround(after) ? before->ink + after.ink
                                                  : QRegion(viewport()->rect()));
}

void THtmlView::SetDefBackground(const QColor& color) {
    defaults_.background = color;
}

void THtmlView::SetNoSelect(bool on) {
    noSelect_ = on;
    if (on) {
        selectionAnchor_.reset();
        layout_->ClearSelection();
        viewport()->update();
    }
}

void THtmlView::SetScrollBars(ScrollBarsKind kind) {
    const bool vertical = kind == ScrollBarsKind::Vertical || kind == ScrollBarsKind::Both;
    const bool horizontal = kind == ScrollBarsKind::Horizontal || kind == ScrollBarsKind::Both;
    setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void THtmlView::SetBorderStyle(ViewBorderStyle style) {
    setFrameShape(style == ViewBorderStyle::None ? QFrame::NoFrame : QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
}

void THtmlView::LayOut() {
    layout_->Layout(viewport()->width());
    UpdateScrollBars();
}

void THtmlView::UpdateScrollBars() {
    const QSizeF size = layout_->Size();
    const QSize view = viewport()->size();
    verticalScrollBar()->setPageStep(view.height());
    verticalScrollBar()->setRange(
        0, std::max(0, static_cast<int>(std::ceil(size.height())) - view.height()));
    horizontalScrollBar()->setPageStep(view.width());
    horizontalScrollBar()->setRange(
        0, std::max(0, static_cast<int>(std::ceil(size.width())) - view.width()));
}

QPointF THtmlView::ContentPoint(QPoint viewportPoint) const {
    return QPointF(viewportPoint) +
           QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void THtmlView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // Each rectangle of a few is drawn inside itself alone, where Qt fills and draws glyphs
    // fastest; many are drawn at once inside their bounding box (the region clips it).
    constexpr int MostDrawnApart = 16;
    // The page leaves out lines that only touch a rectangle's edge, but their ink may reach in.
    constexpr double InkReach = 16;
    const QRegion& region = event->region();
    const bool apart = region.rectCount() > 1 && region.rectCount() <= MostDrawnApart;
    for (const QRect& rect : apart ? region : QRegion(region.boundingRect())) {
        if (apart)
            painter.setClipRect(rect);
        DrawBackground(painter, rect, *layout_, scroll);
        painter.translate(-scroll);
        layout_->Draw(painter, QRectF(rect).adjusted(0, -InkReach, 0, InkReach).translated(scroll),
                      !noSelect_);
        painter.translate(scroll);
    }
    painter.setClipping(false);
    if (focused_ && hasFocus()) {
        painter.resetTransform();
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = FocusMarkRect(*focused_);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
        // The style's dotted mark is faint on a coloured page; a solid outline reads at a glance.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

QRect THtmlView::FocusMarkRect(const PageHit& hit) const {
    QRect face = HitRect(hit);
    if (hit.kind == PageObjectKind::Control)
        face = ControlFace(objects_.controls[hit.index], face).toAlignedRect();
    return face.adjusted(-3, -3, 3, 3);
}

// What a click on an object may have changed on the screen: the object itself and the focus
// mark around it (a pixel more for the mark's antialiased edge).
QRegion THtmlView::ClickedArea(const PageHit& hit) const {
    return QRegion(HitRect(hit)) + FocusMarkRect(hit).adjusted(-1, -1, 1, 1);
}

void THtmlView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    LayOut();
}

void THtmlView::scrollContentsBy(int, int) {
    viewport()->update();
}

std::optional<PageHit> THtmlView::ObjectAt(QPoint viewportPoint) const {
    const QPointF point = ContentPoint(viewportPoint);
    if (auto hit = layout_->HitTest(point))
        return hit;
    // The text of an answer row labels the row's one check box.
    std::optional<PageHit> label;
    for (const int index : layout_->RowControls(point)) {
        if (static_cast<size_t>(index) >= objects_.controls.size() ||
            objects_.controls[index].kind != HtmlControlKind::CheckBox)
            continue;
        if (label)
            return std::nullopt;
        label = PageHit{PageObjectKind::Control, index};
    }
    return label;
}

QRect THtmlView::HitRect(const PageHit& hit) const {
    return ObjectRect(static_cast<int>(hit.kind), hit.index);
}

QRect THtmlView::ObjectRect(int kind, int index) const {
    const auto rect = layout_->ObjectRect(static_cast<PageObjectKind>(kind), index);
    if (!rect)
        return {};
    return rect->translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value())
        .toAlignedRect();
}

QRect THtmlView::ControlRect(int index) const {
    return ObjectRect(static_cast<int>(PageObjectKind::Control), index);
}

QRect THtmlView::ImageRect(int index) const {
    return ObjectRect(static_cast<int>(PageObjectKind::Image), index);
}

void THtmlView::mousePressEvent(QMouseEvent* event) {
    pressed_ = ObjectAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && !pressed_) {
        selectionAnchor_.reset();
        layout_->ClearSelection();
        if (!noSelect_)
            selectionAnchor_ = ContentPoint(event->position().toPoint());
        viewport()->update();
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void THtmlView::mouseMoveEvent(QMouseEvent* event) {
    if (selectionAnchor_ && (event->buttons() & Qt::LeftButton)) {
        layout_->Select(*selectionAnchor_, ContentPoint(event->position().toPoint()));
        viewport()->update();
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void THtmlView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    const auto hit = ObjectAt(position);
    const auto pressed = pressed_;
    pressed_.reset();
    selectionAnchor_.reset();
    if (hit && pressed && hit->kind == pressed->kind && hit->index == pressed->index)
        Click(*hit, event->button(), event->modifiers(), position);
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void THtmlView::Click(const PageHit& hit, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                      QPoint position) {
    const auto index = static_cast<size_t>(hit.index);
    if (hit.kind == PageObjectKind::Image) {
        if (index >= objects_.images.size())
            return;
        // A copy: the handler may load another page, which ends this one's objects.
        const THtmlImage image = objects_.images[index].info;
        emit ImageClick(this, image, button, shift, position);
        return;
    }
    if (index >= objects_.controls.size() || button != Qt::LeftButton)
        return;
    // Only what the click changed is drawn again: a tick stays quick on a long page.
    QRegion changed = ClickedArea(hit);
    if (focused_ && !(*focused_ == hit))
        changed += ClickedArea(*focused_);
    if (std::find(objects_.focusOrder.begin(), objects_.focusOrder.end(), hit) !=
        objects_.focusOrder.end())
        focused_ = hit; // Space goes on where the click was
    THtmlFormControl& control = objects_.controls[index];
    if (control.kind == HtmlControlKind::CheckBox) {
        control.checked = !control.checked;
    } else if (control.kind == HtmlControlKind::Radio && !control.checked) {
        for (size_t i = 0; i < objects_.controls.size(); ++i) {
            THtmlFormControl& other = objects_.controls[i];
            if (other.kind == HtmlControlKind::Radio && !control.name.empty() &&
                other.name == control.name && other.checked) {
                other.checked = false;
                changed += ClickedArea({PageObjectKind::Control, static_cast<int>(i)});
            }
        }
        control.checked = true;
    }
    viewport()->repaint(changed);
    PageAccessibleToggled(*this, hit.index);
    const THtmlFormControl clicked = control;
    emit ObjectClick(this, clicked, clicked.onClick);
}

void THtmlView::keyPressEvent(QKeyEvent* event) {
    if (!noSelect_ && event->matches(QKeySequence::Copy)) {
        if (const std::string text = SelectedText(); !text.empty())
            QGuiApplication::clipboard()->setText(Utf8ToQString(text));
        return;
    }
    if (!noSelect_ && event->matches(QKeySequence::SelectAll)) {
        layout_->SelectAll();
        viewport()->update();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Space:
        if (focused_) {
            PressFocused();
            return;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (focused_ && StepFocus(event->key() == Qt::Key_Down))
            return;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (focused_ && focused_->kind == PageObjectKind::Image) {
            PressFocused();
            return;
        }
        break;
    default:
        break;
    }
    switch (event->key()) {
    case Qt::Key_Home:
        verticalScrollBar()->setValue(0);
        return;
    case Qt::Key_End:
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void THtmlView::PressFocused() {
    const PageHit hit = *focused_;
    Click(hit, Qt::LeftButton, Qt::NoModifier, HitRect(hit).center());
}

void THtmlView::ActivateObject(const PageHit& hit) {
    MoveFocusTo(hit);
    Click(hit, Qt::LeftButton, Qt::NoModifier, HitRect(hit).center());
}

bool THtmlView::ToggleCheckBox(int ordinal) {
    for (size_t i = 0; i < objects_.controls.size(); ++i) {
        if (objects_.controls[i].kind != HtmlControlKind::CheckBox || ordinal-- > 0)
            continue;
        ActivateObject({PageObjectKind::Control, static_cast<int>(i)});
        return true;
    }
    return false;
}

// Moves the focus mark to the next or previous object of the page; false at either end.
bool THtmlView::StepFocus(bool next) {
    const auto& order = objects_.focusOrder;
    const auto at = std::find(order.begin(), order.end(), *focused_);
    if (at == order.end() || (next ? at + 1 == order.end() : at == order.begin()))
        return false;
    MoveFocusTo(next ? *(at + 1) : *(at - 1));
    return true;
}

void THtmlView::MoveFocusTo(std::optional<PageHit> hit) {
    // The mark's old and new places; a scroll draws the whole view again anyway.
    QRegion marks = focused_ ? ClickedArea(*focused_) : QRegion();
    focused_ = hit;
    if (hit) {
        // Scrolls the marked object into sight.
        const QRect rect = HitRect(*hit);
        if (rect.top() < 0)
            verticalScrollBar()->setValue(verticalScrollBar()->value() + rect.top() - 8);
        else if (rect.bottom() > viewport()->height())
            verticalScrollBar()->setValue(verticalScrollBar()->value() + rect.bottom() -
                                          viewport()->height() + 8);
        marks += ClickedArea(*hit);
    }
    viewport()->update(marks);
    PageAccessibleFocusMoved(*this);
}

// Tab moves through the page's objects; past the last (or before the first) it leaves the view.
bool THtmlView::focusNextPrevChild(bool next) {
    const auto& order = objects_.focusOrder;
    if (!order.empty()) {
        auto at = focused_ ? std::find(order.begin(), order.end(), *focused_) : order.end();
        if (at == order.end()) {
            MoveFocusTo(next ? order.front() : order.back());
            return true;
        }
        if (next && at + 1 != order.end()) {
            MoveFocusTo(*(at + 1));
            return true;
        }
        if (!next && at != order.begin()) {
            MoveFocusTo(*(at - 1));
            return true;
        }
        MoveFocusTo(std::nullopt);
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void THtmlView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    const auto& order = objects_.focusOrder;
    if (!order.empty() && event->reason() == Qt::TabFocusReason)
        MoveFocusTo(order.front());
    else if (!order.empty() && event->reason() == Qt::BacktabFocusReason)
        MoveFocusTo(order.back());
    else
        PageAccessibleFocusMoved(*this);
    viewport()->update();
}

void THtmlView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

std::string THtmlView::SelectedText() const {
    return noSelect_ ? std::string() : layout_->SelectedText();
}

QImage THtmlView::RenderPage(int width) {
    layout_->Layout(width);
    const QSizeF size = layout_->Size();
    // A picture taller than image formats and viewers take is cut there: a pasted page can be
    // hundreds of thousands of pixels long, and its picture would take gigabytes.
    constexpr int MaxImageSide = 32'767;
    QImage image(QSize(std::min(MaxImageSide, static_cast<int>(std::ceil(size.width()))),
                       std::clamp(static_cast<int>(std::ceil(size.height())), 1, MaxImageSide)),
                 QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        const QRectF area(QPointF(0, 0), image.size());
        DrawBackground(painter, area, *layout_, {});
        layout_->Draw(painter, area);
    }
    LayOut();
    return image;
}

} // namespace qv
