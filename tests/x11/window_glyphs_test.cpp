// Letters the page view blends by its own code reach the screen with exactly the pixels of Qt's
// drawing, through the window's real backing store: painted whole, repainted in part and
// scrolled (which repaints only the strip that comes into view).

#include "common/FileIo.h"
#include "htmlview/ui/GlyphBlit.h"
#include "htmlview/ui/THtmlView.h"

#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace qv {
namespace {

class WindowGlyphs : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X server";
        // Away from the window's corner, as the main window holds it.
        layout.setContentsMargins(7, 13, 5, 3);
        layout.addWidget(&view);
        view.SetDefBackground(Qt::white);
        view.SetDefFontName(QStringLiteral("Arial"));
        view.SetDefFontSize(12);
        view.SetNoSelect(true);
        view.SetScrollBars(ScrollBarsKind::Vertical);
        view.LoadFromString(
            ReadWholeFile(std::string(QV_SOURCE_DIR "/tests/data/html/question_review.htm")));
        window.resize(520, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override { SetGlyphBlending(GlyphBlending::Own); }

    // The window as the X server shows it, once it has stopped changing.
    QImage Shown() {
        QImage shot;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                const QImage next =
                    QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage();
                const bool same = !shot.isNull() && next == shot;
                shot = next;
                return same;
            },
            2000));
        return shot;
    }

    QWidget window;
    QVBoxLayout layout{&window};
    THtmlView view;
};

TEST_F(WindowGlyphs, OwnBlendingShowsQtsPixels) {
    // A region whose edges cross letters of the heading, the question and the answers.
    const QRegion cut =
        QRegion(11, 9, 233, 41) + QRegion(60, 70, 97, 150) + QRegion(0, 131, 500, 7);
    for (const int scroll : {0, 41}) {
        SCOPED_TRACE(scroll);
        SetGlyphBlending(GlyphBlending::Qt);
        view.verticalScrollBar()->setValue(scroll);
        view.viewport()->repaint();
        const QImage byQt = Shown();
        const uint64_t blendedBefore = BlendedGlyphRuns();

        SetGlyphBlending(GlyphBlending::Own);
        view.viewport()->repaint();
        EXPECT_EQ(Shown(), byQt) << "painted whole";
        EXPECT_GT(BlendedGlyphRuns(), blendedBefore);

        SetGlyphBlending(GlyphBlending::Qt);
        view.viewport()->repaint();
        SetGlyphBlending(GlyphBlending::Own);
        view.viewport()->repaint(cut);
        EXPECT_EQ(Shown(), byQt) << "repainted in part";
    }
    // Scrolled in both ways from the same place: only the strip coming into view is painted.
    SetGlyphBlending(GlyphBlending::Qt);
    view.verticalScrollBar()->setValue(0);
    view.verticalScrollBar()->setValue(23);
    const QImage byQt = Shown();
    view.verticalScrollBar()->setValue(0);
    static_cast<void>(Shown());
    SetGlyphBlending(GlyphBlending::Own);
    view.verticalScrollBar()->setValue(23);
    EXPECT_EQ(Shown(), byQt) << "scrolled";
}

} // namespace
} // namespace qv
