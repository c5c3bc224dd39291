// Pages for an examinee with low vision: the larger page text of the settings and the colours of
// a high-contrast desktop.

#include "common/Cp1251.h"
#include "htmlview/ui/PageLayout.h"
#include "htmlview_support.h"
#include "platform/QtText.h"
#include "session/Pages.h"
#include "settings/Settings.h"

#include <QScrollBar>

#include <string>

namespace qv {
namespace {

using test::CountPixels;
using test::SaveScreenshot;

// A question page as the station composes it: a long question, long answers and the most answers
// a question may have.
std::string QuestionPageBytes(const Settings& settings) {
    QuestionPageModel model;
    model.Discipline = Utf8ToCp1251("Информатика");
    model.Examinee = {Utf8ToCp1251("Иванов Иван"), "9A"};
    model.QuestionText = Utf8ToCp1251("Какие из перечисленных единиц служат для измерения объёма "
                                      "информации, хранимой на внешних носителях?");
    for (int n = 1; n <= 20; ++n)
        model.Answers.push_back({n,
                                 Utf8ToCp1251("ответ номер " + std::to_string(n) +
                                              ", довольно длинный, чтобы занять не одну строку "
                                              "страницы при крупном тексте"),
                                 n == 3, false});
    return PageBytes(ComposeQuestionPage(model, settings));
}

// At every scale of the settings the page wraps within the view's width, and scrolled to its
// end the last answer is wholly in sight: no answer is cut off.
TEST(PageReading, LargerTextGrowsThePageWithoutCuttingAnswers) {
    test::ImageFolder images;
    double previousBox = 0;
    for (const int scale : {100, 200, 300}) {
        SCOPED_TRACE(scale);
        Settings settings;
        settings.PageScale = scale;
        THtmlView view;
        view.SetScrollBars(ScrollBarsKind::Vertical);
        view.resize(640, 480);
        view.show();
        view.SetDefFontName(ToQString(settings.FontName));
        view.SetDefFontSize(PageFontPoints(settings));
        view.LoadFromString(QuestionPageBytes(settings));
        const int width = view.viewport()->width();
        EXPECT_LE(view.Layout().Size().width(), width);
        ASSERT_EQ(view.Controls().size(), 20U);
        const QRect first = view.ControlRect(0);
        EXPECT_GT(first.height(), previousBox); // check boxes grow with the text
        previousBox = first.height();
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        const QRect last = view.ControlRect(19);
        EXPECT_GE(last.top(), 0);
        EXPECT_LE(last.bottom(), view.viewport()->height());
        EXPECT_LE(last.right(), width);
        if (scale == 300)
            SaveScreenshot(view.grab().toImage(), "large_text_300");
    }
}

QPalette HighContrastPalette() {
    QPalette palette;
    for (const auto role : {QPalette::Base, QPalette::Window})
        palette.setColor(role, Qt::black);
    for (const auto role : {QPalette::Text, QPalette::WindowText})
        palette.setColor(role, Qt::white);
    palette.setColor(QPalette::Highlight, Qt::yellow);
    return palette;
}

// On a dark high-contrast desktop the page drops its own colours and background picture and
// takes the desktop's; on an ordinary desktop the page keeps what it says.
TEST(PageReading, HighContrastDesktopColoursThePage) {
    test::ImageFolder images;
    Settings settings; // the green ground b1dcbb and black text of a fresh station
    const struct {
        const char* name;
        bool highContrast;
        QRgb ground;
        QRgb text;
    } cases[] = {{"ordinary", false, qRgb(0xb1, 0xdc, 0xbb), qRgb(0, 0, 0)},
                 {"high_contrast", true, qRgb(0, 0, 0), qRgb(255, 255, 255)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        THtmlView view;
        if (c.highContrast)
            view.setPalette(HighContrastPalette());
        view.resize(640, 480);
        view.LoadFromString(QuestionPageBytes(settings));
        const QImage page = view.RenderPage(640);
        const int all = page.width() * page.height();
        EXPECT_GT(CountPixels(page, c.ground, 8), all / 2);
        EXPECT_GT(CountPixels(page, c.text, 8), all / 200);
        view.LoadFromString(PageBytes(ComposeWelcomePage())); // a background picture and colours
        const QImage welcome = view.RenderPage(640);
        if (c.highContrast) {
            EXPECT_GT(CountPixels(welcome, qRgb(0, 0, 0), 8),
                      welcome.width() * welcome.height() / 2);
            SaveScreenshot(page, "high_contrast_question");
            SaveScreenshot(welcome, "high_contrast_welcome");
        }
    }
}

} // namespace
} // namespace qv
