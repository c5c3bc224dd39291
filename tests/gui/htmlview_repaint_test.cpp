// A new page paints only where it or the page before has ink, when nothing else about the view
// changed; the screen must still show what a whole paint of the new page shows.

#include "common/Cp1251.h"
#include "htmlview_support.h"

#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <string>
#include <utility>

namespace qv {
namespace {

// The part of the viewport the paints since the last look covered.
class PaintedArea final : public QObject {
public:
    // Installing the filter on the viewport lets it see every paint event the viewport receives,
    // before the viewport handles it.
    explicit PaintedArea(QWidget& widget) { widget.installEventFilter(this); }
    // Handing back the region and leaving an empty one means each call reports only the paints
    // since the previous call.
    [[nodiscard]] QRegion Take() { return std::exchange(area_, QRegion()); }

protected:
    // Only Paint events add to the area, as the union of each event's region; overlapping paints
    // count once.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            area_ += static_cast<QPaintEvent*>(event)->region();
        // Returning false passes the event on, so the viewport still paints and the filter only
        // watches.
        return false;
    }

private:
    QRegion area_;
};

// A question page: a heading and answers beside check boxes, every other one bold italic (its
// ink reaches past its letters).
std::string Question(const std::string& heading, int answers, const std::string& body = "<body>") {
    // The heading, a line break and a table whose every row pairs a check box with its answer
    // text.
    std::string page = body + "<h2>" + heading + "</h2><br><table cellpadding=5 valign=center>";
    for (int a = 1; a <= answers; ++a) {
        // The trailing W count, a * 3 % 17, varies the row widths: answer 1 gets 3, answer 5 gets
        // 15, answer 6 gets 1.
        const std::string text = "ответ " + std::to_string(a) + std::string(a * 3 % 17, 'W');
        page += "<tr align=left><td><input type=checkbox value=" + std::to_string(a) + "><td>" +
                (a % 2 == 0 ? "<b><i>" + text + "</i></b>" : text);
    }
    // The Cyrillic literals are UTF-8 in the source and are turned into Cp1251 before loading, as
    // the bordered table is at its own step.
    return Utf8ToCp1251(page + "</table></body>");
}

TEST(RepaintTest, AfterEachPageChangeTheScreenShowsWhatAWholePaintShows) {
    const test::ImageFolder images;
    THtmlView view;
    view.resize(640, 480);
    // A vertical scroll bar setting lets the late steps make the bar appear and disappear with the
    // page length.
    view.SetScrollBars(ScrollBarsKind::Vertical);
    view.show();
    view.activateWindow();
    // The window must be active and the view focused so the Ctrl+A and Tab key clicks reach it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setFocus(Qt::OtherFocusReason);
    PaintedArea painted(*view.viewport());
    const auto load = [&](const std::string& page) { view.LoadFromString(page); };
    const std::string bordered = "<body><table border=1 cellpadding=3><tr><td>Имя<td>Балл"
                                 "<tr><td>Иванов<td>87<tr><td>Петров<td>64</table></body>";
    // The whole flag is compared with the painted area exactly: a step marked false must paint a
    // strict part of the viewport.
    struct Step {
        const char* name;
        std::function<void()> act;
        bool whole; // the step paints the whole viewport
    };
    // The order matters: many steps check that ink, a selection, a focus mark or a ground left by
    // the step before is cleared.
    const Step steps[] = {
        {"short", [&] { load(Question("Короткий?", 2)); }, true},
        {"longer", [&] { load(Question("Длинный вопрос с двумя строками ответов?", 8)); }, false},
        {"short after longer", [&] { load(Question("Короткий?", 3)); }, false},
        {"a picture", [&] { load("<body><p>Рисунок: <img src=gray2.jpg width=120></body>"); },
         false},
        {"after the picture", [&] { load(Question("Q", 1)); }, false},
        {"a table with borders", [&] { load(Utf8ToCp1251(bordered)); }, false},
        {"a short question", [&] { load(Question("Q?", 2)); }, false},
        {"selected all", [&] { QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier); }, true},
        {"after a selection", [&] { load(Question("Выделение снято?", 4)); }, false},
        {"a focused check box", [&] { QTest::keyClick(&view, Qt::Key_Tab); }, false},
        {"after the focus mark", [&] { load(Question("Рамка снята?", 2)); }, false},
        {"cleared and loaded at once",
         [&] {
             // Clearing and loading before any events are processed puts both changes into the
             // same paint.
             view.Clear();
             load(Question("После очистки", 5));
         },
         false},
        {"cleared", [&] { view.Clear(); }, false},
        {"a coloured ground", [&] { load(Question("Цвет", 3, "<body bgcolor=#ffe0c0>")); }, true},
        {"the same ground", [&] { load(Question("Цвет 2", 6, "<body bgcolor=#ffe0c0>")); }, false},
        {"cleared to white and loaded on the same colour at once",
         [&] {
             view.Clear();
             load(Question("Цвет 3", 2, "<body bgcolor=#ffe0c0>"));
         },
         false},
        {"a tiled ground", [&] { load(Question("Узор", 3, "<body background=gray2.jpg>")); }, true},
        {"a mark moved on the tiles", [&] { QTest::keyClick(&view, Qt::Key_Tab); }, false},
        {"from the tiles", [&] { load(Question("Без узора", 3)); }, true},
        {"resized", [&] { view.resize(600, 460); }, true},
        {"after the resize", [&] { load(Question("Снова", 7)); }, false},
        {"too long: a scroll bar comes", [&] { load(Question("Много", 40)); }, true},
        {"scrolled", [&] { view.verticalScrollBar()->setValue(200); }, true},
        {"after scrolling", [&] { load(Question("Сверху", 40)); }, true},
        {"short again: the scroll bar goes", [&] { load(Question("Мало", 2)); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Flushing pending paints first and discarding them keeps the previous step's paints out
        // of this step's area.
        QCoreApplication::processEvents();
        (void)painted.Take();
        step.act();
        // The paints the step caused are delivered here and then collected.
        QCoreApplication::processEvents();
        const QRegion area = painted.Take();
        EXPECT_FALSE(area.isEmpty());
        EXPECT_EQ(area == QRegion(view.viewport()->rect()), step.whole);
        const QImage shown = test::ViewportOnScreen(view);
        // A grab paints the whole viewport afresh, giving what a whole paint of the page shows;
        // the screen must match it.
        const QImage whole =
            view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(shown == whole);
        // On a mismatch both images are saved so the difference can be looked at.
        if (shown != whole) {
            test::SaveScreenshot(shown, (std::string("repaint_shown_") + step.name).c_str());
            test::SaveScreenshot(whole, (std::string("repaint_whole_") + step.name).c_str());
        }
    }
}

// A repaint of a thin strip (a click on a check box, a window uncovered) must redraw the ink of
// lines it only touches: stacked accents reach far above their line, marks below far under it.
TEST(RepaintTest, AStripRepaintRedrawsInkReachingInFromLinesOutsideIt) {
    THtmlView view;
    test::SetUpAsQuestionView(view);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    std::string page = "<body>";
    // Each paragraph holds letters carrying several combining marks, above and below, plus a bold
    // italic run.
    for (int line = 0; line < 6; ++line)
        page += "<p>A&#769;&#769;&#769;&#769;&#769; x&#790;&#790;&#790;&#790; W&#776;&#776;&#776;"
                "<b><i> f&#769;&#769;&#769;&#769; g&#801;&#801;&#801;</i></b></p>";
    view.LoadFromString(page + "</body>");
    QCoreApplication::processEvents();
    // The reference is taken from a whole paint before any strip repaints.
    const QImage whole = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int width = view.viewport()->width();
    // Each one-pixel row is repainted at once, so every row's paint must redraw the ink of lines
    // lying outside it.
    for (int y = 0; y < view.viewport()->height(); ++y)
        view.viewport()->repaint(0, y, width, 1);
    const QImage shown = test::ViewportOnScreen(view);
    // Any ink a strip repaint dropped or left behind would make the screen differ from the whole
    // paint.
    EXPECT_TRUE(shown == whole);
    if (shown != whole) {
        test::SaveScreenshot(shown, "strip_repaint_shown");
        test::SaveScreenshot(whole, "strip_repaint_whole");
    }
}

} // namespace
} // namespace qv
