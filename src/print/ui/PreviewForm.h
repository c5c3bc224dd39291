#pragma once
// The print preview: the pages of a page view's document as the printer will print them, one or
// two at a time at any zoom, with a grid, and printing a range of them.

#include "print/PreviewLayout.h"

#include <QDialog>
#include <QPrinter>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QMouseEvent;
class QScrollArea;
class QToolButton;

namespace qv {

class THtmlView;
class TPageRecorder;
class TPreviewForm;

// One page panel of the preview; page 0 shows the current page, page 1 the one after it.
class TPageBox final : public QWidget {
    Q_OBJECT
public:
    TPageBox(TPreviewForm& form, int offset, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TPreviewForm& form_;
    int offset_;
};

class TPreviewForm final : public QDialog {
    Q_OBJECT
public:
    // Runs the formatting pass through the status window; aborted tells whether the user
    // cancelled it, in which case the caller does not show the window.
    TPreviewForm(QWidget* owner, THtmlView& view, bool& aborted);
    ~TPreviewForm() override;

    [[nodiscard]] int CurrentPage() const { return currentPage_; }
    [[nodiscard]] double Zoom() const { return zoom_; }
    [[nodiscard]] const TPageRecorder& Recorder() const { return *recorder_; }

    void GoToPage(int page);
    void Relayout();
    void ZoomChange();
    void PrintClick();
    void GoToPageClick();

    // Tool bar.
    QToolButton* btnGrid = nullptr;
    QToolButton* btnZoomTool = nullptr;
    QToolButton* btnHandTool = nullptr;
    QToolButton* btnOnePage = nullptr;
    QToolButton* btnTwoPages = nullptr;
    QToolButton* btnFitPage = nullptr;
    QToolButton* btnFitWidth = nullptr;
    QComboBox* cbZoom = nullptr;
    QComboBox* cbUnits = nullptr;
    QToolButton* btnPrint = nullptr;
    QToolButton* btnPrev = nullptr;
    QToolButton* btnNext = nullptr;
    QToolButton* btnClose = nullptr;
    // Pages.
    QScrollArea* PageArea = nullptr;
    QWidget* PageContainer = nullptr;
    TPageBox* Page1 = nullptr;
    TPageBox* Page2 = nullptr;
    // Status bar.
    QToolButton* sbFirst = nullptr;
    QToolButton* sbPrev = nullptr;
    QToolButton* sbNext = nullptr;
    QToolButton* sbLast = nullptr;
    QToolButton* sbGoTo = nullptr;
    QLabel* lblPage = nullptr;
    QLabel* lblZoom = nullptr;
    QLabel* lblHint = nullptr;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class TPageBox;
    void CreateToolBar(QWidget* bar);
    void CreateStatusBar(QWidget* bar);
    void PaintPage(QPainter& painter, int offset, QRect box) const;
    void PageMouseDown(QMouseEvent* event);
    void PageMouseMove(QMouseEvent* event);
    void PageMouseUp();
    void SelectTool(QToolButton* tool);
    void UpdateNavigation();
    void ApplyPlacement(const PreviewPlacement& placement);

    THtmlView& view_;
    QPrinter printer_{QPrinter::HighResolution};
    std::unique_ptr<TPageRecorder> recorder_;
    int currentPage_ = 0;
    double zoom_ = 1.0;
    bool panning_ = false;
    QPoint pressPoint_;
    bool relayingOut_ = false;
};

} // namespace qv
