#pragma once
// The objects of a loaded page: its form controls with their live state and its images, read
// into memory while the page loads (the program deletes some image files right afterwards).
// Qt's text engine draws them as inline objects through InlineObjectHandler.

#include "htmlview/HtmlObjects.h"
#include "htmlview/HtmlTree.h"
#include "htmlview/ui/PageBlock.h"

#include <QImage>
#include <QMarginsF>
#include <QObject>
#include <QSizeF>
#include <QTextObjectInterface>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Object types and the property holding the object's index in the page's tables.
inline constexpr int ControlObjectType = QTextFormat::UserObject + 1;
inline constexpr int ImageObjectType = QTextFormat::UserObject + 2;
inline constexpr int ObjectIndexProperty = QTextFormat::UserProperty + 1;
// The side an image floats at (FloatSide), absent for an image in the line.
inline constexpr int FloatSideProperty = QTextFormat::UserProperty + 2;
// The pixel size of the text around a control: check boxes grow with the page's font.
inline constexpr int TextPixelSizeProperty = QTextFormat::UserProperty + 3;

enum class FloatSide { Left = 1, Right = 2 };

// The room a floated image takes beside the text is its box with a small gap on the text's side,
// as browsers leave it. Qt's layout places and draws that room; the image sits inside it.
[[nodiscard]] QMarginsF FloatGap(const QTextFormat& format);

struct PageImage {
    THtmlImage info;
    QImage image;        // null when not loaded
    QSizeF size;         // the box the image takes on the page
    bool button = false; // offered as a button ("active", or in a link): it takes the focus
};

struct PageObjects {
    std::vector<THtmlFormControl> controls;
    std::vector<PageImage> images;
    std::vector<PageHit> focusOrder; // the objects Tab moves through, in page order
};

// Whether an <input> element is a check box or a radio button.
[[nodiscard]] bool IsIndicatorInput(const HtmlNode& input);

// Adds the control of an <input> element to the page's objects (and to the focus order when Tab
// reaches it); its index, or none for a hidden input, which the page does not show.
[[nodiscard]] std::optional<int> AddControl(PageObjects& objects, const HtmlNode& input);

// The size of a control's box on the page, margins included, among text of a pixel size.
[[nodiscard]] QSizeF ControlBoxSize(const THtmlFormControl& control, double textPixelSize);

// The part of a control's box that is the control itself (a check box without its margins).
[[nodiscard]] QRectF ControlFace(const THtmlFormControl& control, const QRectF& box);

// Draws a control into its box.
void DrawControl(QPainter& painter, const QRectF& box, const THtmlFormControl& control);

// Draws an image into its box; a missing image is an empty frame.
void DrawPageImage(QPainter& painter, const QRectF& box, const PageImage& image);

// Reads the image a page names: "file://NAME" and bare names are files in the current directory.
// A bare name that gives no image there is looked up in the fallback folder, if there is one.
// Images are read once per page; a missing or unreadable file gives a null image.
class ImageReader final {
public:
    explicit ImageReader(QString fallbackFolder = {})
        : fallbackFolder_(std::move(fallbackFolder)) {}

    [[nodiscard]] QImage Read(std::string_view src);

private:
    QString fallbackFolder_;
    std::map<std::string, QImage, std::less<>> cache_;
};

class InlineObjectHandler final : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    InlineObjectHandler(const PageObjects& objects, QObject* parent);

    QSizeF intrinsicSize(QTextDocument* doc, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int position,
                    const QTextFormat& format) override;

private:
    const PageObjects& objects_;
};

} // namespace qv
