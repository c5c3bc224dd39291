#include "settings/SetupRules.h"

#include "common/Cp1251.h"
#include "session/Pages.h"

#include <cstdio>

namespace qv {

std::vector<std::string> ComposeSamplePage(const Settings& settings) {
    // The box lines have no ">" of their own: the view ends each at the next line's ">", as on
    // the question pages, so the page looks as a question page does.
    PageLines page = StandardHeadLines();
    page.insert(page.end(),
                {
                    R"(<body bgcolor=")" + settings.BackColor + R"(" text=")" + settings.FontColor +
                        R"(">)",
                    Utf8ToCp1251(R"(<h2 align="left">Вопрос</h2>)"),
                    R"(<TABLE CELLPADDING=5 VALIGN="CENTER">)",
                    R"(<TR ALIGN="LEFT">)",
                    "<TD>",
                    R"(<input type="checkbox" name="ans" value="1" OnClick="display" checked)",
                    R"(<img src="space.gif">)",
                    "<TD>",
                    Utf8ToCp1251("<b><i>правильный ответ 1</i></b>"),
                    R"(<TR ALIGN="LEFT">)",
                    "<TD>",
                    R"(<input type="checkbox" name="ans" value="1" OnClick="display")",
                    R"(<img src="space.gif">)",
                    "<TD>",
                    Utf8ToCp1251("неправильный ответ"),
                    "</TABLE>",
                    "</BODY>",
                    "</HTML>",
                });
    return page;
}

std::string ColourText(int red, int green, int blue) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2X%.2X%.2X", static_cast<unsigned>(red & 0xFF),
                  static_cast<unsigned>(green & 0xFF), static_cast<unsigned>(blue & 0xFF));
    return text;
}

bool DigitFilterPasses(char32_t typed) {
    return (typed >= U'0' && typed <= U'9') || typed <= 32;
}

} // namespace qv
