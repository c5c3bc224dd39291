// Images aligned left or right float at the edges of their block with the text flowing beside
// them: where they are drawn, where clicks find them, and how pages break around them.

#include "htmlview/ui/FlowBlock.h"
#include "htmlview/ui/GridTable.h"
#include "htmlview/ui/PageLayout.h"
#include "htmlview_support.h"

#include <QTextBlock>
#include <QTextLayout>

#include <vector>

namespace qv {
namespace {

using test::Click;
using test::ReadPage;

// The laid-out line holding the start of a text, in page coordinates: from the line's left edge
// to the end of its text.
QRectF LineOf(const THtmlView& view, const char* utf8) {
    for (const auto& block : view.Layout().Blocks()) {
        const auto* flow = dynamic_cast<const FlowBlock*>(block.get());
        if (flow == nullptr)
            continue;
        const QTextCursor found = flow->Document().find(QString::fromUtf8(utf8));
        if (found.isNull())
            continue;
        const QTextBlock text = found.block();
        const QTextLine line =
            text.layout()->lineForTextPosition(found.selectionStart() - text.position());
        const QRectF blockRect = flow->Document().documentLayout()->blockBoundingRect(text);
        // The flow block sets its document below the first paragraph's top margin.
        const double leading = flow->Document().firstBlock().blockFormat().topMargin();
        return QRectF(line.x(), line.y() + leading, line.naturalTextWidth(), line.height())
            .translated(blockRect.topLeft() + flow->origin);
    }
    return {};
}

class FloatTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.SetDefFontName(QStringLiteral("Arial"));
        view.SetDefFontSize(12);
        view.resize(800, 600);
        view.show();
        QObject::connect(&view, &THtmlView::ImageClick, &view,
                         [this](THtmlView*, const THtmlImage& image, Qt::MouseButton button,
                                Qt::KeyboardModifiers, QPoint) {
                             clicks.push_back(image.alt + (button == Qt::LeftButton ? "" : "!"));
                         });
    }

    test::ImageFolder images;
    THtmlView view;
    std::vector<std::string> clicks;
};

TEST_F(FloatTest, FloatedImagesSitAtTheEdgesWithTheTextBesideAndBelowThem) {
    view.LoadFromString(ReadPage("floats.htm"));
    ASSERT_EQ(view.Images().size(), 3U);
    const double right = view.Layout().LaidOutWidth() - PageLayout::BodyMargin;
    const QRect leftImage = view.ImageRect(0);
    const QRect rightImage = view.ImageRect(1);
    EXPECT_EQ(leftImage.size(), QSize(100, 100));
    EXPECT_EQ(rightImage.size(), QSize(80, 80));
    EXPECT_EQ(leftImage.left(), PageLayout::BodyMargin);
    EXPECT_NEAR(rightImage.right() + 1, right, 1);
    EXPECT_NEAR(rightImage.top(), leftImage.top(), 1) << "both at the top of their paragraph";

    // The question's first line runs between the two images; its last line, below the left
    // image, starts at the body's edge again.
    const QRectF first = LineOf(view, "Какое устройство");
    EXPECT_NEAR(first.top(), leftImage.top(), 1);
    EXPECT_GE(first.left(), leftImage.right() + 1);
    EXPECT_LT(first.left(), leftImage.right() + 8);
    EXPECT_LE(first.right(), rightImage.left());
    const QRectF last = LineOf(view, "не мешают отметкам");
    EXPECT_GT(last.top(), leftImage.bottom());
    EXPECT_NEAR(last.left(), PageLayout::BodyMargin, 1);

    // An image aligned in the middle stays in its line, after the words before it.
    const QRect inlineImage = view.ImageRect(2);
    const QRectF inlineLine = LineOf(view, "Картинка в строке");
    EXPECT_GT(inlineImage.left(), inlineLine.left() + 50);
    EXPECT_GT(inlineImage.bottom(), inlineLine.top());
    EXPECT_LT(inlineImage.top(), inlineLine.bottom());

    test::SaveScreenshot(view.RenderPage(800), "floats");
}

TEST_F(FloatTest, ClicksFindTheFloatedImagesAndNotTheTextBeside) {
    view.LoadFromString(ReadPage("floats.htm"));
    const QRect leftImage = view.ImageRect(0);
    const QRect rightImage = view.ImageRect(1);
    Click(view, leftImage.center());
    Click(view, leftImage.bottomLeft() + QPoint(2, -2)); // beside a lower line
    Click(view, rightImage.topLeft() + QPoint(2, 2), Qt::RightButton);
    Click(view, rightImage.bottomRight() - QPoint(2, 2));
    Click(view, view.ImageRect(2).center());
    EXPECT_EQ(clicks, (std::vector<std::string>{"left picture", "left picture", "right picture!",
                                                "right picture", "inline"}));
    clicks.clear();
    Click(view, QPoint(leftImage.right() + 2, leftImage.center().y()));  // the gap
    Click(view, QPoint(leftImage.right() + 30, leftImage.top() + 5));    // the text
    Click(view, QPoint(leftImage.center().x(), leftImage.bottom() + 3)); // below
    Click(view, QPoint(rightImage.left() - 2, rightImage.center().y()));
    EXPECT_TRUE(clicks.empty());
}

TEST_F(FloatTest, FloatInATableCellIsFoundThere) {
    view.LoadFromString("<table border=1 width=50%><tr><td>"
                        "<img src=\"file://gray2.jpg\" align=right width=40 height=40 alt=cell>"
                        "Text in a cell beside its picture, long enough to take some lines."
                        "<td>other</table>");
    const QRect image = view.ImageRect(0);
    EXPECT_EQ(image.size(), QSize(40, 40));
    EXPECT_LT(image.right(), view.Layout().LaidOutWidth() / 2);
    Click(view, image.center());
    EXPECT_EQ(clicks, std::vector<std::string>{"cell"});
}

TEST_F(FloatTest, PageBreaksAndTheNextBlockKeepClearOfAFloat) {
    // A float taller than its paragraph, a plain table below it and lines enough for two pages.
    std::string page = "<p><img src=\"file://gray2.jpg\" align=left width=60 height=300>"
                       "Beside.</p><table><tr><td>plain</td></tr></table>";
    for (int i = 0; i < 40; ++i)
        page += "Line " + std::to_string(i) + "<br>";
    page += "<img src=\"file://gray2.jpg\" align=right width=60 height=300>Beside again.";
    view.LoadFromString(page);
    const PageLayout& layout = view.Layout();
    ASSERT_EQ(layout.Blocks().size(), 3U);
    const QRect first = view.ImageRect(0);
    EXPECT_GE(layout.Blocks()[1]->origin.y(), first.bottom()) << "the table starts below";
    EXPECT_GE(layout.Size().height(), view.ImageRect(1).bottom()) << "the page holds the last";

    const QRectF second = view.ImageRect(1);
    const double pageHeight = second.top() + second.height() / 2; // would cut the second
    const std::vector<double> tops = layout.PageTops(pageHeight);
    ASSERT_GE(tops.size(), 2U);
    for (const double top : tops)
        for (const QRectF image : {QRectF(first), second})
            EXPECT_FALSE(image.top() + 1 < top && top < image.bottom() - 1) << top;
}

} // namespace
} // namespace qv
