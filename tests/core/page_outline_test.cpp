/*
 * Checks the outline that OutlineOf builds from a parsed page, the tree a screen reader walks.
 * Each page is written in UTF-8, converted to windows-1251, parsed with ParseHtml, outlined, and
 * dumped as one text line per node, so each case compares a single string. The first test runs
 * small hand-written pages. The second outlines the question page the station composes. The third
 * walks the hostile fixture pages and checks that the control numbers on nodes run 0, 1, 2 and
 * cover every input element the parser found.
 */
#include "common/Cp1251.h"
#include "htmlview/PageOutline.h"
#include "session/Pages.h"
#include "settings/Settings.h"

#include "../data/html/hostile_pages.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

// Maps each role to the short word the expected dumps use. The "?" after the switch is reached
// only by a value outside the listed enumerators, so such a role shows up as a mismatch rather
// than an empty word.
std::string RoleText(OutlineRole role) {
    switch (role) {
    case OutlineRole::Heading:
        return "heading";
    case OutlineRole::Text:
        return "text";
    case OutlineRole::CheckBox:
        return "check";
    case OutlineRole::Radio:
        return "radio";
    case OutlineRole::Button:
        return "button";
    case OutlineRole::Edit:
        return "edit";
    case OutlineRole::Link:
        return "link";
    case OutlineRole::Table:
        return "table";
    case OutlineRole::Row:
        return "row";
    case OutlineRole::Cell:
        return "cell";
    }
    return "?";
}

// One node a line: role, name, the control or image it stands for, children indented.
void Dump(const PageOutline& outline, const std::vector<int>& nodes, int depth, std::string& out) {
    for (const int index : nodes) {
        // top and children hold indices into the flat outline.nodes vector, not nodes, so each
        // index is looked up here.
        const OutlineNode& node = outline.nodes[static_cast<size_t>(index)];
        // Two spaces per level: a cell under a row under a table gets four spaces, as in the table
        // case's expected text.
        out += std::string(static_cast<size_t>(depth) * 2, ' ') + RoleText(node.role);
        if (!node.name.empty())
            out += " '" + node.name + "'";
        // A negative control or image number means the node stands for none, so only numbers from
        // 0 up are printed.
        if (node.control >= 0)
            out += " control " + std::to_string(node.control);
        if (node.image >= 0)
            out += " image " + std::to_string(node.image);
        // readingStart is a node index, so the mark follows that node at whatever depth it sits.
        if (index == outline.readingStart)
            out += " (start)";
        out += '\n';
        // Depth first: each node's children come directly below it, before its next sibling.
        Dump(outline, node.children, depth + 1, out);
    }
}

std::string Outline(const std::string& utf8Page) {
    // Pages are written as readable UTF-8 and converted to windows-1251 bytes before parsing.
    const PageOutline outline = OutlineOf(ParseHtml(Utf8ToCp1251(utf8Page)));
    std::string out;
    Dump(outline, outline.top, 0, out);
    return out;
}

struct OutlineCase {
    const char* name;
    std::string page;
    std::string expected;
};

TEST(PageOutline, PagesReadAsScreenReadersExpect) {
    // The images in a page are numbered in page order, plain ones included: in the active-image
    // case x.gif is image 0, so the button names image 1. &nbsp; and <br> read as single spaces,
    // and inline markup such as <b> merges into the surrounding text.
    const OutlineCase cases[] = {
        {"answer rows are check boxes named by their text, in page order",
         "<h2>Сколько бит в байте?</h2><table><tr><td><input type=checkbox checked>"
         "<img src=space.gif><td>8<tr><td><input type=checkbox><td>4 <b>бита</b></table>",
         "heading 'Сколько бит в байте?' (start)\ncheck '8' control 0\ncheck '4 бита' control 1\n"},
        {"radio buttons keep their role",
         "<h3>Q</h3><table><tr><td><input type=radio name=a><td>да<tr><td><input type=radio "
         "name=a><td>нет</table>",
         "heading 'Q' (start)\nradio 'да' control 0\nradio 'нет' control 1\n"},
        {"a table of text is rows of cells",
         "<p>Итоги</p><table><tr><th>Имя<th>Оценка<tr><td>Иванов&nbsp; И.<td>5</table>",
         "text 'Итоги' (start)\ntable\n  row\n    cell 'Имя'\n    cell 'Оценка'\n  row\n"
         "    cell 'Иванов И.'\n    cell '5'\n"},
        {"an image reads as its alt text; a picture without alt says nothing",
         "<h2>Что на <img src=a.gif alt=\"рисунке\">?<img src=b.gif></h2>",
         "heading 'Что на рисунке ?' (start)\n"},
        {"an active image is a button; hidden inputs and plain images count for nothing else",
         "<p>Итог<br>5 баллов<input type=hidden><img src=x.gif><img src=r.gif active "
         "alt=\"Просмотреть\">",
         "text 'Итог 5 баллов' (start)\nbutton 'Просмотреть' image 1\n"},
        {"a character beyond windows-1251 stays itself", "<h2>x &#8804; 3</h2>",
         "heading 'x ≤ 3' (start)\n"},
        {"list items are paragraphs; a link is named by its text",
         "<ul><li>один<li>два</ul><a href=x.htm>дальше</a>",
         "text 'один' (start)\ntext 'два'\nlink 'дальше'\n"},
        {"a box outside an answer row is not named by its unseen value; a button by its shown one",
         "<p>Отметьте: <input type=checkbox value=\"верный\"> <input type=submit value=\"Готово\">",
         "text 'Отметьте:' (start)\ncheck control 0\nbutton 'Готово' control 1\n"},
        {"an empty page has nothing", "", ""},
    };
    // The case name is streamed after the comparison, so a failing case says which rule it broke.
    for (const auto& c : cases)
        EXPECT_EQ(Outline(c.page), c.expected) << c.name;
}

// The station's own question page: the header is a table, the question its heading (where a
// screen reader starts), each answer a check box with its tick and nothing said about rightness.
TEST(PageOutline, QuestionPageOfTheStation) {
    QuestionPageModel model;
    model.Discipline = Utf8ToCp1251("Информатика");
    model.Examinee = {Utf8ToCp1251("Иванов"), "9A"};
    model.QuestionText = Utf8ToCp1251("Чему равно 2<sup>10</sup>?");
    // Two answers in this order; the expected dump shows them as controls 0 and 1 in that order,
    // named by their text only.
    model.Answers = {{2, "1000", true, false}, {1, "1024", false, false}};
    // ComposeQuestionPage gives lines and PageBytes joins them with CRLF, so this outlines the
    // markup the station really writes, not a hand copy of it.
    const PageOutline outline = OutlineOf(ParseHtml(PageBytes(ComposeQuestionPage(model, {}))));
    std::string out;
    Dump(outline, outline.top, 0, out);
    // The question's <sup>10</sup> is expected to read as "^10".
    EXPECT_EQ(out, "table\n  row\n    cell 'Дисциплина: Информатика'\n"
                   "    cell 'Пользователь: Иванов (9A)'\n"
                   "heading 'Чему равно 2^10?' (start)\ncheck '1000' control 0\n"
                   "check '1024' control 1\n");
}

// The elements stand for the view's controls by their place in page order: on every page each
// control is named once, in order, however the page nests them.
TEST(PageOutline, HostilePagesKeepEveryControlInOrder) {
    for (const auto& page : fixture::HostilePages()) {
        const HtmlDocument document = ParseHtml(fixture::HostileDocument(page));
        const PageOutline outline = OutlineOf(document);
        // next counts the controls seen so far. Each control must equal it, so a number may not
        // skip, repeat or go backward.
        int next = 0;
        for (const OutlineNode& node : outline.nodes)
            if (node.control >= 0) {
                EXPECT_EQ(node.control, next++) << page.name;
            }
        // After the walk, next is the number of controls. It must match the count of input
        // elements, so none was dropped or named twice.
        EXPECT_EQ(next, static_cast<int>(document.FindAll(HtmlTag::Input).size())) << page.name;
    }
}

} // namespace
} // namespace qv
