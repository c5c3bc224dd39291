#pragma once
// THtmlView: the page view. It shows the program's HTML pages (windows-1251 bytes), keeps the
// state of their check boxes, reports clicks on controls and images, and lays the page out on
// printed pages.
//
// Events are Qt signals:
//   ObjectClick(view, control, onClick) - a form control was clicked; a check box has already
//       toggled. `onClick` is the element's OnClick attribute (empty when it has none).
//   ImageClick(view, image, button, shift, position) - an image was clicked with a mouse
//       button; position is in the view's viewport coordinates.
// Both are raised when the button is released over the object it was pressed on.
//
// The view takes the keyboard focus on a click and through setFocus(), which the main window
// calls after every object click so that its own keys keep working. Inside the view, Tab and
// Shift+Tab move a focus mark through the page's check boxes, buttons and image buttons; Space
// presses the marked object, Enter an image button; the up and down arrows move the mark once it
// is set (otherwise they scroll). A click on the text of a table row holding
// one check box toggles that box, as a label does. Every way goes through the object-click event.
//
// The document is laid out in pixels of 1/96 inch and printed by scaling, so a printed page
// looks as the screen does. Print margins are in centimetres.

#include "htmlview/HtmlObjects.h"
#include "htmlview/ui/PageBlock.h"
#include "htmlview/ui/PageObjects.h"
#include "htmlview/ui/PageStyle.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QRegion>
#include <QSize>
#include <QString>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QPainter;
class QPrinter;

namespace qv {

class HtmlDocument;
class PageLayout;
class TPageRecorder;

struct PrintMargins {
    double left = 2.0; // centimetres from the paper's edges
    double right = 2.0;
    double top = 2.0;
    double bottom = 2.0;
};

enum class ScrollBarsKind { None, Horizontal, Vertical, Both };
enum class ViewBorderStyle { None, Single, Focused };

// Called once per page while pages are formatted or printed, with the page number (0 while the
// formatting starts, then the 1-based number of the page just formatted or about to be
// printed). Returning false stops the pass.
using PageCallback = std::function<bool(int pageNumber)>;

class THtmlView final : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit THtmlView(QWidget* parent = nullptr);
    ~THtmlView() override;

    // Documents. Loading discards the previous document, shows the new one from its top and
    // reads its images now (from the current directory).
    void LoadFromString(std::string_view page);
    // Throws EFileError when the file cannot be read.
    void LoadFromFile(const std::filesystem::path& path);
    void Clear();

    // Properties; the defaults take effect for the next loaded document.
    void SetViewImages(bool on) { defaults_.viewImages = on; }
    void SetImageFallbackFolder(const QString& folder) { defaults_.imageFallbackFolder = folder; }
    [[nodiscard]] bool ViewImages() const { return defaults_.viewImages; }
    void SetDefBackground(const QColor& color);
    [[nodiscard]] QColor DefBackground() const { return defaults_.background; }
    void SetDefFontName(const QString& name) { defaults_.fontName = name; }
    [[nodiscard]] QString DefFontName() const { return defaults_.fontName; }
    void SetDefPreFontName(const QString& name) { defaults_.preFontName = name; }
    [[nodiscard]] QString DefPreFontName() const { return defaults_.preFontName; }
    void SetDefFontColor(const QColor& color) { defaults_.fontColor = color; }
    [[nodiscard]] QColor DefFontColor() const { return defaults_.fontColor; }
    void SetDefFontSize(double points) { defaults_.fontSize = points; }
    [[nodiscard]] double DefFontSize() const { return defaults_.fontSize; }
    void SetNoSelect(bool on);
    [[nodiscard]] bool NoSelect() const { return noSelect_; }
    void SetScrollBars(ScrollBarsKind kind);
    void SetBorderStyle(ViewBorderStyle style);
    void SetPrintMargins(const PrintMargins& margins) { printMargins_ = margins; }
    [[nodiscard]] const PrintMargins& GetPrintMargins() const { return printMargins_; }
    // Printed, the first row of a table heads each page the table goes on to (a protocol's
    // column titles).
    void SetRepeatTableHeaders(bool on) { repeatTableHeaders_ = on; }
    // What a screen reader calls an image button whose alt text is a mark for the program
    // rather than words for a person.
    void SetSpokenImageName(const std::string& alt, const QString& name) {
        spokenImageNames_[alt] = name;
    }
    [[nodiscard]] QString SpokenImageName(const std::string& alt) const {
        const auto found = spokenImageNames_.find(alt);
        return found == spokenImageNames_.end() ? QString() : found->second;
    }

    // The loaded page.
    [[nodiscard]] const std::vector<THtmlFormControl>& Controls() const {
        return objects_.controls;
    }
    [[nodiscard]] const std::vector<PageImage>& Images() const { return objects_.images; }
    [[nodiscard]] const PageLayout& Layout() const { return *layout_; }
    [[nodiscard]] const HtmlDocument& Document() const { return *document_; }
    // Counts the pages loaded: what was built from one page knows when it is out of date.
    [[nodiscard]] unsigned LoadCount() const { return loadCount_; }
    // The viewport rectangle of a control or an image (for tests and hit areas); empty when not
    // laid out.
    [[nodiscard]] QRect ControlRect(int index) const;
    [[nodiscard]] QRect ImageRect(int index) const;
    // Toggles the check box that is ordinal-th (0-based) in page order, as a click does; false
    // when the page has no such check box.
    bool ToggleCheckBox(int ordinal);
    // The object carrying the focus mark, if any.
    [[nodiscard]] std::optional<PageHit> FocusedObject() const { return focused_; }
    // Puts the focus mark on an object of the page (a screen reader's request).
    void FocusObject(const PageHit& hit) { MoveFocusTo(hit); }
    // Presses an object as a click does (a check box toggles), with the focus mark on it.
    void ActivateObject(const PageHit& hit);
    // The selected text (UTF-8), empty without a selection. The reader selects by
    // dragging (a table by whole rows), Ctrl+A selects all, Ctrl+C copies.
    [[nodiscard]] std::string SelectedText() const;

    // The whole page drawn at a width, background included (qvrender, screenshots); at most
    // 32767 pixels each way.
    [[nodiscard]] QImage RenderPage(int width);

    // Printing. FormatPages lays the document out on the recorder's paper and gives it the pages,
    // drawn from this view on demand (the recorder must not outlive the view's page);
    // PrintPages prints pages from..to (1-based, inclusive; to <= 0 means the last page).
    // Both return false when the callback stopped them or the printer failed.
    [[nodiscard]] bool FormatPages(TPageRecorder& recorder, const PageCallback& onPage = {});
    [[nodiscard]] bool PrintPages(QPrinter& printer, int fromPage, int toPage,
                                  const PageCallback& onPage = {});
    // PrintPages with a painter already begun on the printer, the first page after a new page
    // when asked: a document printed in parts goes on in one print job.
    [[nodiscard]] bool PrintPagesOn(QPainter& painter, QPrinter& printer, int fromPage, int toPage,
                                    bool newPageFirst, const PageCallback& onPage = {});
    // The number of pages the document takes on a printer's paper.
    [[nodiscard]] int PageCountFor(const QPrinter& printer);

signals:
    void ObjectClick(qv::THtmlView* view, const qv::THtmlFormControl& control,
                     const std::string& onClick);
    void ImageClick(qv::THtmlView* view, const qv::THtmlImage& image, Qt::MouseButton button,
                    Qt::KeyboardModifiers shift, QPoint position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct PrintGeometry;
    [[nodiscard]] PrintGeometry GeometryFor(QSizeF paper, QPointF offset, double dpiX,
                                            double dpiY) const;
    void DrawPrintedPage(QPainter& painter, const PrintGeometry& geometry,
                         const PrintedSlice& slice);
    [[nodiscard]] std::vector<PrintedSlice> PrintedPages(const PrintGeometry& geometry) const;
    [[nodiscard]] PageDefaults ShownDefaults() const;
    // Forgets the shown page and what the reader did on it.
    void DropPage();
    // What the viewport shows: what decides how much of it a new page paints.
    struct ShownPage {
        QSize viewport;
        QPoint scroll;
        QColor background;
        bool tiled = false;
        bool highContrast = false;
        // Whether each scroll bar has a range: one that comes or goes resizes the viewport.
        bool horizontalRange = false;
        bool verticalRange = false;
        QRegion ink; // in viewport coordinates; only of a page at its top on a plain ground

        [[nodiscard]] bool SameGround(const ShownPage& other) const;
    };
    [[nodiscard]] ShownPage WhatIsShown() const;
    // Keeps what the screen shows before the first of the page changes not yet painted.
    void NoteShownPage();
    // Lays out what is now loaded and shows it from its top.
    void ShowFromTop();
    // Paints what differs between the page the screen showed and the one loaded now.
    void PaintPageChange();
    void LayOut();
    void UpdateScrollBars();
    [[nodiscard]] QPointF ContentPoint(QPoint viewportPoint) const;
    [[nodiscard]] std::optional<PageHit> ObjectAt(QPoint viewportPoint) const;
    [[nodiscard]] QRect ObjectRect(int kind, int index) const;
    void Click(const PageHit& hit, Qt::MouseButton button, Qt::KeyboardModifiers shift,
               QPoint position);
    void PressFocused();
    void MoveFocusTo(std::optional<PageHit> hit);
    [[nodiscard]] bool StepFocus(bool next);
    [[nodiscard]] QRect HitRect(const PageHit& hit) const;
    [[nodiscard]] QRect FocusMarkRect(const PageHit& hit) const;
    [[nodiscard]] QRegion ClickedArea(const PageHit& hit) const;

    PageDefaults defaults_;
    std::unique_ptr<HtmlDocument> document_;
    PageObjects objects_;
    std::unique_ptr<PageLayout> layout_;
    bool noSelect_ = false;
    PrintMargins printMargins_;
    bool repeatTableHeaders_ = false;
    std::map<std::string, QString> spokenImageNames_;
    unsigned loadCount_ = 0;
    std::optional<PageHit> pressed_;
    std::optional<PageHit> focused_; // one of objects_.focusOrder
    // Where the reader began to drag a selection, in page coordinates.
    std::optional<QPointF> selectionAnchor_;
    std::optional<ShownPage> shownBeforeChange_;
    bool changePosted_ = false;
};

// Prints the whole document of a view to a PDF file on A4 paper with the view's print margins.
[[nodiscard]] bool PrintToPdf(THtmlView& view, const QString& fileName);

} // namespace qv
