// Glyphs the view blends by its own code are exactly the pixels Qt's raster engine gives them:
// whole pages, window repaints through a region cutting glyphs, both image formats.

#include "common/Cp1251.h"
#include "htmlview/ui/GlyphBlit.h"
#include "htmlview_support.h"

#include <QScrollBar>

#include <functional>

namespace qv {
namespace {

using test::ReadPage;
using test::SaveScreenshot;

// Styles, sizes, colours, backgrounds, Cyrillic and Latin, and characters the main font lacks.
const char* const MixedPage = R"(<html><body bgcolor="#f0f4ff">
<h2>Заголовок вопроса: Heading of a question</h2>
<p>Обычный текст and plain Latin text, <b>жирный bold</b>, <i>курсив italic</i>,
<u>подчёркнутый underlined</u>, <s>зачёркнутый struck</s>, <b><i><u>всё сразу all at once</u></i></b>,
<font color="#c02020">красный red</font>, <font color="blue" size="5">синий крупный</font>,
<font size="1">мелкий small</font>, <font size="7">Большой Big</font>,
<font face="Times New Roman">Другой шрифт серифный</font>, ≈ &#x1D465; &#28450; ½ €.</p>
<table border="1" cellpadding="3" width="90%">
<tr><td><b><i>Ответ один</i></b></td><td><font color="green">Answer two, long enough to be wrapped
over several lines of its cell in a narrow window: ёжик, щука, Ъъ, Ўў, Јј.</font></td></tr>
<tr bgcolor="#ffffc0"><td>Фон жёлтый; AVAWAy Ta Te</td><td><font color="#808080">серый текст
gray text</font> <font color="#ffffff">белый</font></td></tr>
</table></body></html>)";

class GlyphBlitTest : public ::testing::Test {
protected:
    void SetUp() override { test::SetUpAsQuestionView(view); }
    void TearDown() override { SetGlyphBlending(GlyphBlending::Own); }

    // Draws with Qt's glyph drawing and with each of our own blendings, which must have been
    // used and must give the same pixels.
    // (Pages without table text or plain paragraphs have nothing blended: blended false.)
    static void ExpectSamePixels(const std::function<QImage()>& render, const std::string& what,
                                 bool blended = true) {
        SCOPED_TRACE(what);
        SetGlyphBlending(GlyphBlending::Qt);
        const QImage byQt = render();
        for (const GlyphBlending own : {GlyphBlending::Own, GlyphBlending::OwnBaseline}) {
            SCOPED_TRACE(own == GlyphBlending::Own ? "widest vectors" : "baseline vectors");
            const uint64_t blendedBefore = BlendedGlyphRuns();
            SetGlyphBlending(own);
            const QImage ours = render();
            EXPECT_EQ(BlendedGlyphRuns() > blendedBefore, blended) << "our own blending used";
            ExpectSameImage(byQt, ours, what);
        }
    }

    static void ExpectSameImage(const QImage& byQt, const QImage& ours, const std::string& what) {
        ASSERT_EQ(byQt.size(), ours.size());
        ASSERT_EQ(byQt.format(), ours.format());
        if (byQt == ours)
            return;
        int differing = 0;
        QPoint first;
        for (int y = 0; y < byQt.height(); ++y)
            for (int x = 0; x < byQt.width(); ++x)
                if (byQt.pixel(x, y) != ours.pixel(x, y) && differing++ == 0)
                    first = QPoint(x, y);
        ADD_FAILURE() << differing << " pixels differ, the first at " << first.x() << ","
                      << first.y() << ": Qt " << std::hex << byQt.pixel(first) << ", ours "
                      << ours.pixel(first);
        SaveScreenshot(byQt, ("glyphs_" + what + "_qt").c_str());
        SaveScreenshot(ours, ("glyphs_" + what + "_ours").c_str());
    }

    test::ImageFolder images;
    THtmlView view;
};

TEST_F(GlyphBlitTest, PagesAreDrawnWithQtsPixels) {
    const std::string mixed = Utf8ToCp1251WithReferences(MixedPage);
    const struct {
        const char* name;
        std::string page;
        bool blended; // holds text the view lays out itself
    } pages[] = {
        {"question", ReadPage("question.htm"), true},
        {"review", ReadPage("question_review.htm"), true},
        {"result", ReadPage("result.htm"), false},
        {"welcome", ReadPage("welcome.htm"), false},
        {"sample", ReadPage("sample.htm"), true},
        {"protocol", ReadPage("protocol.htm"), true},
        {"mixed", mixed, true},
    };
    for (const auto& page : pages) {
        view.LoadFromString(page.page);
        for (const int width : {800, 513, 300})
            ExpectSamePixels([&] { return view.RenderPage(width); },
                             page.name + std::to_string(width), page.blended);
    }
}

TEST_F(GlyphBlitTest, WindowRepaintsCuttingThroughGlyphsAreQtsPixels) {
    // The window's image, shifted in it as a child's is, scrolled, and repainted through a
    // region whose edges cross letters.
    const QRegion region = QRegion(17, 31, 203, 59) + QRegion(251, 87, 97, 143) +
                           QRegion(0, 300, 800, 11) + QRegion(400, 0, 3, 600);
    const struct {
        const char* name;
        QImage::Format format;
        QPoint offset;
        int scroll;
        QRegion region;
    } repaints[] = {
        {"whole", QImage::Format_RGB32, {0, 0}, 0, QRegion()},
        {"moved", QImage::Format_ARGB32_Premultiplied, {5, 9}, 0, QRegion()},
        {"cut", QImage::Format_RGB32, {3, 2}, 0, region},
        {"scrolled_cut", QImage::Format_RGB32, {0, 0}, 37, region},
    };
    view.resize(420, 260);
    for (const char* name : {"question.htm", "protocol.htm"}) {
        view.LoadFromString(name == std::string("protocol.htm")
                                ? ReadPage(name)
                                : ReadPage(name) + Utf8ToCp1251WithReferences(MixedPage));
        for (const auto& repaint : repaints) {
            view.verticalScrollBar()->setValue(repaint.scroll);
            ExpectSamePixels(
                [&] {
                    QImage image(view.viewport()->size() + QSize(8, 12), repaint.format);
                    image.fill(0xff304050);
                    view.viewport()->render(&image, repaint.offset, repaint.region);
                    return image;
                },
                std::string(name) + "_" + repaint.name);
        }
    }
}

TEST_F(GlyphBlitTest, QuestionRepaintedThroughARegionIsBlendedWhole) {
    // A page change repaints a few rectangles, each clipped on its own, while the answer table
    // lies a fraction of a pixel down the page: no run may be left to Qt there.
    view.LoadFromString(ReadPage("question.htm"));
    const QRegion region =
        QRegion(0, 0, 800, 90) + QRegion(0, 140, 500, 200) + QRegion(40, 360, 300, 150);
    const auto render = [&] {
        QImage image(view.viewport()->size(), QImage::Format_RGB32);
        image.fill(0xff304050);
        view.viewport()->render(&image, QPoint(), region);
        return image;
    };
    ExpectSamePixels(render, "question_region");
    const uint64_t leftBefore = GlyphRunsLeftToQt();
    static_cast<void>(render());
    EXPECT_EQ(GlyphRunsLeftToQt(), leftBefore) << "runs left to Qt";
}

} // namespace
} // namespace qv
