// Clicks on the page view: live check boxes, the review image, scrolling on load and images read
// while a page loads.

#include "common/Cp1251.h"
#include "htmlview/ui/GridTable.h"
#include "htmlview/ui/PageLayout.h"
#include "htmlview_support.h"

#include "../data/html/protocol_fixture.h"

#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <vector>

namespace qv {
namespace {

using test::Click;
using test::CountPixels;
using test::ReadPage;

// Keeps what one ObjectClick signal carried, so a test can check the clicks in order after they
// happen: the control's kind, the checked state as reported, the control's value and the onClick
// text.
struct ObjectClickRecord {
    HtmlControlKind kind;
    bool checked;
    std::string value;
    std::string onClick;
};

// Keeps what one ImageClick signal carried: the image's alt text, the mouse button, the modifier
// state and the position, which the tests compare with the point they passed to Click.
struct ImageClickRecord {
    std::string alt;
    Qt::MouseButton button;
    Qt::KeyboardModifiers shift;
    QPoint position;
};

// Each test gets a fresh image folder and a view shown at 800x600, and every ObjectClick or
// ImageClick the view emits is appended to the matching vector.
class ClickTest : public ::testing::Test {
protected:
    // Both handlers use the view as their context object and check that the sender is this
    // fixture's view, so a signal from any other view fails the test.
    void SetUp() override {
        // The size is set before show so the page is laid out 800 wide; fixed points such as the
        // click at (400, 590) below the table depend on it.
        view.resize(800, 600);
        view.show();
        QObject::connect(
            &view, &THtmlView::ObjectClick, &view,
            [this](THtmlView* sender, const THtmlFormControl& control, const std::string& onClick) {
                EXPECT_EQ(sender, &view);
                objectClicks.push_back({control.kind, control.checked, control.value, onClick});
            });
        QObject::connect(&view, &THtmlView::ImageClick, &view,
                         [this](THtmlView* sender, const THtmlImage& image, Qt::MouseButton button,
                                Qt::KeyboardModifiers shift, QPoint position) {
                             EXPECT_EQ(sender, &view);
                             imageClicks.push_back({image.alt, button, shift, position});
                         });
    }

    // Gives one character per control, in the order of Controls(): '+' for checked and '-' for
    // unchecked, so "-+--" means that of four boxes only the second is ticked.
    [[nodiscard]] std::string States() const {
        std::string states;
        for (const THtmlFormControl& control : view.Controls())
            states += control.checked ? '+' : '-';
        return states;
    }

    // Declared before the view, so the folder is built before any page is loaded and destroyed
    // after the view.
    test::ImageFolder images;
    THtmlView view;
    std::vector<ObjectClickRecord> objectClicks;
    std::vector<ImageClickRecord> imageClicks;
};

TEST_F(ClickTest, SecondCheckBoxReportsItsValueAndNewStateAndTogglesAlone) {
    view.LoadFromString(ReadPage("question.htm"));
    EXPECT_EQ(States(), "-+--");
    // Loading a page whose second box is already checked must not be reported as a click.
    EXPECT_TRUE(objectClicks.empty()) << "the checked attribute raises no event";
    const QRect box = view.ControlRect(1);
    // The pixels of the checked box are kept so the test can later prove that ticking it again
    // restores exactly the same drawing.
    const QImage before = view.grab(box).toImage();

    // The event reports the state after the click: the box was checked, so checked is false.
    Click(view, box.center());
    ASSERT_EQ(objectClicks.size(), 1U);
    EXPECT_EQ(objectClicks[0].kind, HtmlControlKind::CheckBox);
    EXPECT_FALSE(objectClicks[0].checked);
    EXPECT_EQ(objectClicks[0].value, "1");
    EXPECT_EQ(objectClicks[0].onClick, "display");
    EXPECT_EQ(States(), "----");
    EXPECT_NE(view.grab(box).toImage(), before) << "the box is drawn unticked";

    // A second click ticks the box again, and its pixels must match the first grab exactly.
    Click(view, box.center());
    ASSERT_EQ(objectClicks.size(), 2U);
    EXPECT_TRUE(objectClicks[1].checked);
    EXPECT_EQ(States(), "-+--");
    EXPECT_EQ(view.grab(box).toImage(), before);

    // Clicking the third box ticks it and leaves the second as it was, giving "-++-".
    Click(view, view.ControlRect(2).center());
    ASSERT_EQ(objectClicks.size(), 3U);
    EXPECT_EQ(objectClicks[2].value, "4");
    EXPECT_EQ(States(), "-++-");
}

TEST_F(ClickTest, ClicksBesideTheBoxesAndOtherButtonsChangeNothing) {
    view.LoadFromString(ReadPage("question.htm"));
    const QRect box = view.ControlRect(0);
    Click(view, QPoint(400, 590)); // below the table
    // A right-button click on a box must not toggle it.
    Click(view, box.center(), Qt::RightButton);
    // Pressed on one box and released on another: no click.
    const QPointF a(box.center());
    const QPointF b(view.ControlRect(1).center());
    // Events are sent straight to the viewport instead of through Click, so the press and the
    // release can land at different points; positions are in viewport coordinates and mapToGlobal
    // supplies the global ones.
    QMouseEvent press(QEvent::MouseButtonPress, a, view.viewport()->mapToGlobal(a), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, b, view.viewport()->mapToGlobal(b),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &release);
    // None of the four gestures raised an event or changed a box.
    EXPECT_TRUE(objectClicks.empty());
    EXPECT_EQ(States(), "-+--");
}

TEST_F(ClickTest, AnAnswersTextLabelsItsRowsCheckBox) {
    view.LoadFromString(ReadPage("question.htm"));
    const QRect box = view.ControlRect(0);
    Click(view, box.center() + QPoint(60, 0)); // on the answer's word
    Click(view, box.center() + QPoint(70, 6)); // elsewhere in the answer's cell
    // The first click ticks row 0's box (value "3") and the second unticks it, so both points
    // count as the box's label.
    ASSERT_EQ(objectClicks.size(), 2U);
    EXPECT_EQ(objectClicks[0].value, "3");
    EXPECT_TRUE(objectClicks[0].checked);
    EXPECT_FALSE(objectClicks[1].checked);
    // Text in a row with two boxes labels neither; text outside a table labels nothing.
    objectClicks.clear();
    // One row holds two boxes and a text cell, and a paragraph follows the table.
    view.LoadFromString("<table><tr><td><input type=checkbox><input type=checkbox>"
                        "<td>two boxes</table><p>no table</p>");
    Click(view, view.ControlRect(1).center() + QPoint(60, 0));
    // This point, 30 pixels below the boxes, falls in the paragraph outside the table.
    Click(view, QPoint(20, view.ControlRect(1).bottom() + 30));
    EXPECT_TRUE(objectClicks.empty());
    EXPECT_EQ(States(), "--");
}

TEST_F(ClickTest, TabMovesAFocusMarkThroughTheBoxesAndSpaceTogglesLikeAClick) {
    view.LoadFromString(ReadPage("question.htm"));
    // The test waits for the window to become active and gives the view focus before sending keys,
    // so Tab and Space go through the view's own focus handling.
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setFocus(Qt::OtherFocusReason);
    const QImage unmarked = view.grab().toImage();
    // The first Tab puts the focus mark on object 0.
    QTest::keyClick(&view, Qt::Key_Tab);
    ASSERT_TRUE(view.FocusedObject());
    EXPECT_EQ(view.FocusedObject()->index, 0);
    EXPECT_NE(view.grab().toImage(), unmarked) << "the mark is drawn";
    test::SaveScreenshot(view.grab().toImage(), "focus_mark");
    // Two Tabs and one Backtab move the focus 0 to 1 to 2 and back to 1.
    QTest::keyClick(&view, Qt::Key_Tab);
    QTest::keyClick(&view, Qt::Key_Tab);
    QTest::keyClick(&view, Qt::Key_Backtab);
    EXPECT_EQ(view.FocusedObject()->index, 1);
    // Space on focused box 1 toggles it as a click would: it is unticked and reported with value
    // "1".
    QTest::keyClick(&view, Qt::Key_Space);
    ASSERT_EQ(objectClicks.size(), 1U);
    EXPECT_EQ(objectClicks[0].value, "1");
    EXPECT_FALSE(objectClicks[0].checked);
    EXPECT_EQ(States(), "----");

    // The digit keys' path: the n-th check box in page order.
    EXPECT_TRUE(view.ToggleCheckBox(3));
    EXPECT_EQ(States(), "---+");
    // Indices are zero-based, so 3 ticked the fourth box; with four boxes, 4 is out of range,
    // returns false and raises no event, which leaves the count at 2.
    EXPECT_FALSE(view.ToggleCheckBox(4));
    EXPECT_EQ(objectClicks.size(), 2U);
}

// A click draws again only what it changed; the screen must still show what a whole paint
// shows: the ticked button, the one it unticked and the focus mark that moved.
TEST_F(ClickTest, AfterAClickTheScreenShowsWhatAWholePaintShows) {
    // Three radio buttons share the group r, and the first starts checked.
    view.LoadFromString("<body><table><tr><td><input type=radio name=r checked><td>A"
                        "<tr><td><input type=radio name=r><td>B<tr><td><input type=radio name=r>"
                        "<td>C</table></body>");
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setFocus(Qt::OtherFocusReason);
    QTest::keyClick(&view, Qt::Key_Tab);
    QTest::keyClick(&view, Qt::Key_Tab); // the focus mark on the second button
    ASSERT_EQ(view.FocusedObject()->index, 1);
    // Pending events are processed first so partial repaints reach the screen, and then the
    // viewport is read from the screen rather than grabbed.
    const auto screen = [&] {
        QCoreApplication::processEvents();
        return test::ViewportOnScreen(view);
    };
    const QImage marked = screen();
    // Ticking the third button unticks the first, giving "--+".
    Click(view, view.ControlRect(2).center());
    EXPECT_EQ(States(), "--+");
    const QImage shown = screen();
    EXPECT_NE(shown, marked);
    // The grab is converted to RGB32 so it compares pixel for pixel with the screen image.
    EXPECT_EQ(shown, view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32));

    QTest::keyClick(&view, Qt::Key_Up); // the mark back on the second button
    ASSERT_EQ(view.FocusedObject()->index, 1);
    // Moving the mark must change the screen, and the screen must still match a whole grab.
    EXPECT_NE(screen(), shown);
    EXPECT_EQ(screen(), view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32));
}

// With result.htm, the first Tab focuses an image, and Return and Space each raise an ImageClick
// reported as a left-button click.
TEST_F(ClickTest, ImageButtonsTakeTheFocusAndEnterOrSpacePressesThem) {
    view.LoadFromString(ReadPage("result.htm"));
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setFocus(Qt::OtherFocusReason);
    QTest::keyClick(&view, Qt::Key_Tab);
    ASSERT_TRUE(view.FocusedObject());
    EXPECT_EQ(view.FocusedObject()->kind, PageObjectKind::Image);
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClick(&view, Qt::Key_Space);
    ASSERT_EQ(imageClicks.size(), 2U);
    EXPECT_EQ(imageClicks[0].alt, "wencwewvdbmy");
    EXPECT_EQ(imageClicks[0].button, Qt::LeftButton);
}

// Answers of styled text are laid out by the view's own table; an answer with a picture or a
// formula keeps the text engine's table. Either way each box stands beside its answer's first
// line and ticks when clicked.
TEST_F(ClickTest, AnswerBoxesStandBesideTheirFirstLineWhateverTheAnswerHolds) {
    // Builds a table row with the check box and the spacer image in the first cell and the given
    // answer in the second.
    const auto answerRow = [](const std::string& answer) {
        return "<tr align=left><td><input type=checkbox value=1\n<img src=space.gif>\n<td>" +
               answer + "\n";
    };
    // A bold italic word followed by 40 repeats of the phrase, so the answer wraps over many
    // lines.
    std::string wrapping = "<b><i>верно</i></b>";
    for (int i = 0; i < 40; ++i)
        wrapping += " сила тяжести";
    for (const std::string& answer :
         {std::string("коротко"), wrapping, std::string("рисунок <img src=x.png width=40>"),
          std::string("x<sup>2</sup>")}) {
        SCOPED_TRACE(answer);
        // The page is handed to the view in CP1251.
        view.LoadFromString(Utf8ToCp1251("<h2>Вопрос?</h2><table cellpadding=5 valign=center>" +
                                         answerRow(answer) + answerRow("второй ответ") +
                                         "</table>"));
        // The answer counts as plain when it has no tag, or when it is the styled wrapping answer:
        // "коротко" is plain, "x<sup>2</sup>" is not. Only plain answers are expected in a
        // GridTable.
        const bool plain = answer.find('<') == std::string::npos || answer == wrapping;
        bool inGrid = false;
        // inGrid becomes true if any block of the layout is a GridTable.
        for (const auto& block : view.Layout().Blocks())
            inGrid = inGrid || dynamic_cast<const GridTable*>(block.get()) != nullptr;
        EXPECT_EQ(inGrid, plain);
        const QRect first = view.ControlRect(0);
        const QRect second = view.ControlRect(1);
        ASSERT_FALSE(first.isEmpty());
        // The boxes of both rows line up on the same left edge, to within a pixel.
        EXPECT_NEAR(first.left(), second.left(), 1);
        if (answer == wrapping) {
            EXPECT_GT(second.top() - first.top(), 100) << "the long answer wraps onto lines";
        }
        // The answer's first line of text is drawn within the box's band (a picture in the line
        // makes the line taller than the box).
        const QImage shot = view.grab().toImage();
        if (plain) {
            // A band starts 8 pixels right of the box and 4 above it, is 60 wide and is 8 taller
            // than the box; CountPixels with black and 80 must find more than 10 pixels in it.
            const QRect band(first.right() + 8, first.top() - 4, 60, first.height() + 8);
            EXPECT_GT(CountPixels(shot.copy(band), qRgb(0, 0, 0), 80), 10);
        }
        // Clicking the first box ticks it alone, whatever its answer holds.
        Click(view, first.center());
        EXPECT_EQ(States(), "+-");
    }
}

TEST_F(ClickTest, CheckBoxesGrowWithThePageFont) {
    // At 12 and 24 points, the first box must be at least 16 and 30 pixels high.
    for (const auto& [points, least] : {std::pair{12.0, 16}, std::pair{24.0, 30}}) {
        view.SetDefFontName(QStringLiteral("Arial"));
        view.SetDefFontSize(points);
        view.LoadFromString(ReadPage("question.htm"));
        EXPECT_GE(view.ControlRect(0).height(), least) << points;
    }
}

// A box in a cell beside a tall one stands where the cell's alignment puts it, with or without
// text and font changes after it in the cell.
TEST_F(ClickTest, CheckBoxesFollowTheirCellsVerticalAlignment) {
    // Eight lines split by br make this cell much taller than the box's cell.
    const std::string tall = "<td>1<br>2<br>3<br>4<br>5<br>6<br>7<br>8</td>";
    for (const char* content : {"<input type=checkbox>", "<input type=checkbox> x",
                                "<font size=1><input type=checkbox> x</font>"}) {
        // Holds the box's top for top, middle and bottom alignment, in that order.
        int tops[3] = {};
        int i = 0;
        for (const char* align : {"top", "middle", "bottom"}) {
            SCOPED_TRACE(std::string(content) + " " + align);
            view.LoadFromString(std::string("<table><tr><td valign=") + align + ">" + content +
                                "</td>" + tall + "</tr></table>");
            tops[i++] = view.ControlRect(0).top();
        }
        // Each alignment must put the box more than 40 pixels lower than the one before.
        EXPECT_LT(tops[0] + 40, tops[1]) << content;
        EXPECT_LT(tops[1] + 40, tops[2]) << content;
    }
}

TEST_F(ClickTest, ReviewImageReportsItsAltTheButtonAndTheShiftState) {
    view.LoadFromString(ReadPage("result.htm"));
    const QRect image = view.ImageRect(0);
    ASSERT_FALSE(image.isEmpty());
    Click(view, image.center());
    // A right click with Shift held near the top-left corner is reported with that button and that
    // modifier.
    Click(view, image.topLeft() + QPoint(5, 5), Qt::RightButton, Qt::ShiftModifier);
    ASSERT_EQ(imageClicks.size(), 2U);
    EXPECT_EQ(imageClicks[0].alt, "wencwewvdbmy");
    EXPECT_EQ(imageClicks[0].button, Qt::LeftButton);
    EXPECT_EQ(imageClicks[0].shift, Qt::NoModifier);
    // The reported position is the point that was clicked.
    EXPECT_EQ(imageClicks[0].position, image.center());
    EXPECT_EQ(imageClicks[1].button, Qt::RightButton);
    EXPECT_EQ(imageClicks[1].shift, Qt::ShiftModifier);
    // A point 60 pixels below the centre is outside the image, so it raises neither an image event
    // nor an object event.
    Click(view, image.center() + QPoint(0, 60));
    EXPECT_EQ(imageClicks.size(), 2U) << "a click below the image";
    EXPECT_TRUE(objectClicks.empty());
}

TEST_F(ClickTest, HandlerMayLoadTheNextPage) {
    // Review mode starts from the image click by loading a question page.
    QObject::connect(&view, &THtmlView::ImageClick, &view,
                     [this] { view.LoadFromString(ReadPage("question_review.htm")); });
    // The fixture's recording handler is connected too; the click must still leave the view
    // showing the new page, with four controls and no images.
    view.LoadFromString(ReadPage("result.htm"));
    Click(view, view.ImageRect(0).center());
    EXPECT_EQ(view.Controls().size(), 4U);
    EXPECT_TRUE(view.Images().empty());
}

TEST_F(ClickTest, NewDocumentShowsFromItsTop) {
    // A 400x300 view makes the protocol pages scroll by more than 1000 pixels.
    view.resize(400, 300);
    view.LoadFromString(fixture::ProtocolPage(200));
    QScrollBar* bar = view.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 1000);
    // The view is scrolled to the end, and then a shorter page that still scrolls is loaded; its
    // scroll value must start at 0.
    bar->setValue(bar->maximum());
    view.LoadFromString(fixture::ProtocolPage(150));
    EXPECT_EQ(bar->value(), 0);
    EXPECT_GT(bar->maximum(), 1000);
    bar->setValue(500);
    view.LoadFromString(ReadPage("question.htm"));
    EXPECT_EQ(bar->value(), 0);
    // Loading question.htm after scrolling also starts from the top, so its first box is fully in
    // the viewport.
    EXPECT_TRUE(view.viewport()->rect().contains(view.ControlRect(0)));
}

TEST_F(ClickTest, ImagesAreReadWhileThePageLoads) {
    view.LoadFromString(ReadPage("result.htm"));
    // The program deletes both files right after loading.
    ASSERT_TRUE(QFile::remove(images.Path("333.gif")));
    ASSERT_TRUE(QFile::remove(images.Path("gray2.jpg")));
    // After the files are removed, the page is rendered again; the background and the image must
    // come from what was read at load time.
    const QImage page = view.RenderPage(800);
    EXPECT_FALSE(view.Layout().BackgroundImage().isNull());
    // The image's rectangle must hold more than 5000 pixels near this colour.
    EXPECT_GT(CountPixels(view.grab(view.ImageRect(0)).toImage(), qRgb(0x3a, 0x6a, 0xb0), 48),
              5000);
    EXPECT_LT(CountPixels(page, qRgb(255, 255, 255), 2), page.width() * page.height() / 2)
        << "the grey tile, not the white default";
}

TEST_F(ClickTest, MissingImageLeavesAnEmptyBoxThatStillReportsClicks) {
    // Both files are removed before loading, so neither image can be read.
    QFile::remove(images.Path("333.gif"));
    QFile::remove(images.Path("gray2.jpg"));
    view.LoadFromString(ReadPage("result.htm"));
    ASSERT_EQ(view.Images().size(), 1U);
    EXPECT_FALSE(view.Images()[0].info.loaded);
    EXPECT_TRUE(view.Layout().BackgroundImage().isNull());
    EXPECT_EQ(view.Layout().Background(), QColor(Qt::white));
    const QRect box = view.ImageRect(0);
    // The unread image gets a box 16 wide and about 16 high that still takes clicks.
    EXPECT_EQ(box.width(), 16);
    EXPECT_NEAR(box.height(), 16, 1);
    Click(view, box.center());
    ASSERT_EQ(imageClicks.size(), 1U);
    EXPECT_EQ(imageClicks[0].alt, "wencwewvdbmy");

    // Images named with a size keep that size; other schemes and odd names read nothing.
    view.LoadFromString("<img src=\"file://nothing.png\" width=40 height=30 alt=a>"
                        "<img src=\"http://example.org/x.png\"><img src=\"file://\"><img>");
    // Each of the four img tags yields an entry and none is loaded; the first keeps its 40x30.
    ASSERT_EQ(view.Images().size(), 4U);
    EXPECT_EQ(view.Images()[0].size, QSizeF(40, 30));
    for (const PageImage& image : view.Images())
        EXPECT_FALSE(image.info.loaded);
}

TEST_F(ClickTest, ImagesOffShowsEmptyBoxes) {
    // With images turned off before loading, the image entry still exists but is unloaded, and
    // there is no background image.
    view.SetViewImages(false);
    view.LoadFromString(ReadPage("result.htm"));
    ASSERT_EQ(view.Images().size(), 1U);
    EXPECT_FALSE(view.Images()[0].info.loaded);
    EXPECT_TRUE(view.Layout().BackgroundImage().isNull());
}

// Sends a press, moves to the midpoint and then to the end with the left button held, and a
// release, all straight to the viewport in viewport coordinates.
void Drag(THtmlView& view, QPoint from, QPoint to) {
    const auto send = [&view](QEvent::Type type, QPoint at, Qt::MouseButton button,
                              Qt::MouseButtons buttons) {
        const QPointF local(at);
        QMouseEvent event(type, local, view.viewport()->mapToGlobal(local), button, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

TEST_F(ClickTest, ProtocolTextCanBeSelectedAndPagesCannot) {
    // Selection is allowed before the protocol page is loaded.
    view.SetNoSelect(false);
    view.LoadFromString(ReadPage("protocol.htm"));
    // The lambda runs at once and returns the first GridTable that holds no paragraphs, or null if
    // there is none.
    const auto* grid = [this]() -> const GridTable* {
        for (const auto& block : view.Layout().Blocks())
            if (const auto* table = dynamic_cast<const GridTable*>(block.get());
                table != nullptr && !table->HoldsParagraphs())
                return table;
        return nullptr;
    }();
    ASSERT_NE(grid, nullptr);
    // RowRect is relative to the grid, so it is moved by the grid's origin into page coordinates;
    // the page is unscrolled, so these also serve as viewport points.
    const QPointF secondRow = grid->RowRect(1).translated(grid->origin).center();
    Drag(view, QPoint(20, 20), secondRow.toPoint());
    // Cells are joined by tabs and each row ends in CRLF; the drag covers the heading, the header
    // row and the first data row.
    EXPECT_EQ(view.SelectedText(),
              "Результаты тестирования:\r\n"
              "Тестируемый(ая)\tГруппа\tДисциплина\tДата сдачи\tВремя сдачи\tНабрано "
              "процентов\tОценка\r\n"
              "Иванов Иван\t11А\tИнформатика\t12.09.2024\t9:05:12\t56,25\t3\r\n");

    // Ctrl+A selects the whole protocol, so the text ends with its last row.
    QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QCoreApplication::sendEvent(&view, &selectAll);
    EXPECT_TRUE(view.SelectedText().ends_with("33,33\t3\r\n"));
    Click(view, QPoint(700, 300)); // a click elsewhere ends the selection
    EXPECT_EQ(view.SelectedText(), "");

    // With selection off, neither a drag nor Ctrl+A (the same event object, sent again) selects
    // anything on a question page.
    view.SetNoSelect(true);
    view.LoadFromString(ReadPage("question.htm"));
    Drag(view, QPoint(5, 5), QPoint(500, 200));
    QCoreApplication::sendEvent(&view, &selectAll);
    EXPECT_EQ(view.SelectedText(), "");
}

} // namespace
} // namespace qv
