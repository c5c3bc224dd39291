/*
 * Registers, measures and draws the page's inline objects, form controls and images. AddControl
 * appends an input element to objects.controls and returns its index; the text engine later hands
 * that index back through a format's ObjectIndexProperty, and the handler uses it to size
 * (intrinsicSize) and paint (drawObject) the object. Check boxes and radio buttons are drawn by
 * the application style, either directly or copied from a small static cache of pixmaps when the
 * painter allows it. ImageReader reads each source string once, trying a fallback folder for bare
 * file names.
 */
#include "htmlview/ui/PageObjects.h"

#include "common/AsciiText.h"
#include "platform/QtText.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPaintDevice>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace qv {

namespace {

constexpr double MinIndicatorSize = 13;
// Room on each side of an indicator, inside its box, so it does not touch the text around it.
constexpr double ControlMarginLeft = 4;
constexpr double ControlMarginRight = 3;
// Space kept between a floated image and the text beside it.
constexpr double FloatGapWidth = 3;

bool IsIndicator(HtmlControlKind kind) {
    return kind == HtmlControlKind::CheckBox || kind == HtmlControlKind::Radio;
}

// The style draws an indicator with gradients and smoothing; a page of answers shows the same
// few faces many times, so each is drawn once into a pixmap and copied after. Printers and
// scaled or rotated painters get the style's own drawing.
bool CopiesIndicators(const QPainter& painter) {
    // Only screen and image devices under at most a translation qualify; a scaled painter would
    // stretch the cached pixmap.
    const int type = painter.device()->devType();
    return (type == QInternal::Widget || type == QInternal::Image || type == QInternal::Pixmap) &&
           painter.worldTransform().type() <= QTransform::TxTranslate;
}

// Everything that changes how a face looks: style, element, checked state, size, pixel ratio and
// palette.
struct IndicatorKey {
    const QStyle* style = nullptr;
    QStyle::PrimitiveElement element{};
    int state = 0;
    int size = 0;
    qreal pixelRatio = 1;
    qint64 palette = 0;

    bool operator==(const IndicatorKey&) const = default;
};

const QPixmap& IndicatorFace(QStyle& style, QStyle::PrimitiveElement element,
                             const QStyleOptionButton& option, qreal pixelRatio) {
    // A few faces at most: ticked or not, check box or radio button, a size or two.
    static std::vector<std::pair<IndicatorKey, QPixmap>> faces;
    const IndicatorKey key{&style,
                           element,
                           static_cast<int>(option.state),
                           option.rect.width(),
                           pixelRatio,
                           option.palette.cacheKey()};
    for (const auto& [known, face] : faces)
        if (known == key)
            return face;
    // Past 32 entries the cache starts over rather than growing.
    if (faces.size() >= 32)
        faces.clear();
    // Made in device pixels: a 13x13 face at ratio 2 is 26x26, and the ratio set on it makes it
    // paint at 13x13.
    QPixmap face((QSizeF(option.rect.size()) * pixelRatio).toSize());
    face.setDevicePixelRatio(pixelRatio);
    face.fill(Qt::transparent);
    QStyleOptionButton atOrigin = option;
    // The face is drawn at the pixmap's own origin, not where the option's rectangle lay on the
    // page.
    atOrigin.rect.moveTo(0, 0);
    QPainter painter(&face);
    style.drawPrimitive(element, &atOrigin, &painter);
    painter.end();
    return faces.emplace_back(key, std::move(face)).second;
}

QString ControlText(const THtmlFormControl& control) {
    return Utf8ToQString(control.value);
}

QString ImagePath(std::string_view src) {
    QString path = Utf8ToQString(src).trimmed();
    if (path.startsWith(QStringLiteral("file://"), Qt::CaseInsensitive))
        path = path.mid(7);
    // Any other scheme gives an empty path, so no file is read; relative paths are taken from the
    // current folder.
    if (path.isEmpty() || path.contains(QStringLiteral("://")))
        return {};
    return QDir::current().absoluteFilePath(path);
}

QImage ReadImageFile(const QString& path) {
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The format is found from the bytes; unreadable data gives a null image.
    return QImage::fromData(file.readAll());
}

// The type in lower case without surrounding blanks. Every input of every page asks: an ASCII
// value, as every real one is, is read without a detour through QString.
std::string InputType(const HtmlNode& input) {
    const std::string_view type = input.AttributeOr("type", "");
    if (!std::all_of(type.begin(), type.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return Utf8ToQString(type).trimmed().toLower().toStdString();
    constexpr std::string_view Blanks = " \t\n\v\f\r";
    const size_t first = type.find_first_not_of(Blanks);
    if (first == std::string_view::npos)
        return {};
    // The length runs from the first to the last non-blank character: " Radio " keeps 5 characters
    // from index 1 and becomes "radio".
    return AsciiLowered(type.substr(first, type.find_last_not_of(Blanks) - first + 1));
}

HtmlControlKind ControlKind(std::string_view type) {
    if (type == "checkbox")
        return HtmlControlKind::CheckBox;
    if (type == "radio")
        return HtmlControlKind::Radio;
    if (type == "button" || type == "submit" || type == "reset")
        return HtmlControlKind::Button;
    // A missing type counts as a text field.
    if (type.empty() || type == "text" || type == "password")
        return HtmlControlKind::Text;
    return HtmlControlKind::Other;
}

} // namespace

bool IsIndicatorInput(const HtmlNode& input) {
    return input.tag == HtmlTag::Input && IsIndicator(ControlKind(InputType(input)));
}

std::optional<int> AddControl(PageObjects& objects, const HtmlNode& input) {
    const std::string type = InputType(input);
    // Hidden inputs take no index and no place on the page.
    if (type == "hidden")
        return std::nullopt;
    THtmlFormControl control;
    control.kind = ControlKind(type);
    control.checked = input.HasAttribute("checked");
    control.name = std::string(input.AttributeOr("name", ""));
    control.value = std::string(input.AttributeOr("value", ""));
    control.onClick = std::string(input.AttributeOr("onclick", ""));
    // The control's index is its position once appended.
    const int index = static_cast<int>(objects.controls.size());
    // Only check boxes, radio buttons and buttons join the focus order.
    if (control.kind != HtmlControlKind::Text && control.kind != HtmlControlKind::Other)
        objects.focusOrder.push_back({PageObjectKind::Control, index});
    objects.controls.push_back(std::move(control));
    return index;
}

QMarginsF FloatGap(const QTextFormat& format) {
    switch (static_cast<FloatSide>(format.intProperty(FloatSideProperty))) {
    // The gap goes on the side that faces the text: right of a left float, left of a right float.
    case FloatSide::Left:
        return {0, 0, FloatGapWidth, 0};
    case FloatSide::Right:
        return {FloatGapWidth, 0, 0, 0};
    }
    return {};
}

QSizeF ControlBoxSize(const THtmlFormControl& control, double textPixelSize) {
    if (IsIndicator(control.kind)) {
        // As tall as the text's em: 16 pixels at 12 points, never below the style's 13.
        const double size = std::max(MinIndicatorSize, std::round(textPixelSize));
        return {ControlMarginLeft + size + ControlMarginRight, size};
    }
    // Other controls are measured with the application font: a text field is 150 wide, a button
    // its text plus 16, so a 40-pixel label gives a box 60 wide.
    const QFontMetricsF metrics(QApplication::font());
    const double width = control.kind == HtmlControlKind::Text
                             ? 150
                             : metrics.horizontalAdvance(ControlText(control)) + 16;
    return {width + 4, metrics.height() + 8};
}

QRectF ControlFace(const THtmlFormControl& control, const QRectF& box) {
    if (!IsIndicator(control.kind))
        return box;
    // A square as tall as the box, after the left margin; the right margin stays empty.
    return {box.left() + ControlMarginLeft, box.top(), box.height(), box.height()};
}

void DrawControl(QPainter& painter, const QRectF& box, const THtmlFormControl& control) {
    QStyle* style = QApplication::style();
    QStyleOptionButton option;
    option.state = QStyle::State_Enabled | (control.checked ? QStyle::State_On : QStyle::State_Off);
    option.palette = QApplication::palette();
    if (IsIndicator(control.kind)) {
        option.rect = ControlFace(control, box).toRect();
        const auto element = control.kind == HtmlControlKind::CheckBox
                                 ? QStyle::PE_IndicatorCheckBox
                                 : QStyle::PE_IndicatorRadioButton;
        if (!CopiesIndicators(painter)) {
            style->drawPrimitive(element, &option, &painter);
            return;
        }
        // Placed on whole device pixels, the face's lines stay sharp instead of smeared over two.
        const QPoint at = painter.worldTransform().map(QPointF(option.rect.topLeft())).toPoint();
        const QPixmap& face =
            IndicatorFace(*style, element, option, painter.device()->devicePixelRatioF());
        // With the transform reset the face lands on the rounded device point at its own ratio;
        // save and restore give the caller back its transform.
        painter.save();
        painter.resetTransform();
        painter.drawPixmap(at, face);
        painter.restore();
        return;
    }
    // Fields and buttons are drawn 2 pixels inside their box.
    option.rect = box.adjusted(2, 2, -2, -2).toRect();
    if (control.kind == HtmlControlKind::Text) {
        painter.setPen(QColor(0x80, 0x80, 0x80));
        painter.setBrush(Qt::white);
        painter.drawRect(option.rect);
        painter.setPen(Qt::black);
        painter.drawText(option.rect.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft,
                         ControlText(control));
        return;
    }
    style->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter);
    painter.setPen(Qt::black);
    painter.drawText(option.rect, Qt::AlignCenter, ControlText(control));
}

void DrawPageImage(QPainter& painter, const QRectF& box, const PageImage& image) {
    if (!image.image.isNull()) {
        painter.drawImage(box, image.image);
        return;
    }
    painter.save();
    painter.setPen(QPen(QColor(0xA0, 0xA0, 0xA0), 0));
    painter.setBrush(Qt::NoBrush);
    // A missing image shows as a grey outline; the half-pixel inset puts the one-pixel cosmetic
    // line inside the box.
    painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}

QImage ImageReader::Read(std::string_view src) {
    // Keyed by the source string as written; failures are stored too, as null images, so a missing
    // file is looked for only once.
    if (const auto it = cache_.find(src); it != cache_.end())
        return it->second;
    const QString path = ImagePath(src);
    QImage image = ReadImageFile(path);
    const QString name = QFileInfo(path).fileName();
    // The fallback is tried only when the source named a file in the current folder itself:
    // "pic.png" qualifies, "img/pic.png" does not.
    if (image.isNull() && !fallbackFolder_.isEmpty() && !path.isEmpty() &&
        QDir::current().absoluteFilePath(name) == path)
        image = ReadImageFile(QDir(fallbackFolder_).filePath(name));
    cache_.emplace(std::string(src), image);
    return image;
}

InlineObjectHandler::InlineObjectHandler(const PageObjects& objects, QObject* parent)
    : QObject(parent), objects_(objects) {}

QSizeF InlineObjectHandler::intrinsicSize(QTextDocument*, int, const QTextFormat& format) {
    // The index comes from the format; one past the end of its list gives an empty size.
    const auto index = static_cast<size_t>(format.intProperty(ObjectIndexProperty));
    if (format.objectType() == ControlObjectType && index < objects_.controls.size())
        return ControlBoxSize(objects_.controls[index],
                              format.doubleProperty(TextPixelSizeProperty));
    if (format.objectType() == ImageObjectType && index < objects_.images.size())
        return QRectF(QPointF(), objects_.images[index].size).marginsAdded(FloatGap(format)).size();
    return {};
}

void InlineObjectHandler::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                                     const QTextFormat& format) {
    const auto index = static_cast<size_t>(format.intProperty(ObjectIndexProperty));
    if (format.objectType() == ControlObjectType && index < objects_.controls.size())
        DrawControl(*painter, rect, objects_.controls[index]);
    else if (format.objectType() == ImageObjectType && index < objects_.images.size())
        DrawPageImage(*painter, rect.marginsRemoved(FloatGap(format)), objects_.images[index]);
}

} // namespace qv
