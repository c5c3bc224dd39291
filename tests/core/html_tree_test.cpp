/*
 * Checks that ParseHtml builds a browser-like tree from pages with missing, stray and mixed-case
 * tags, using Dump to write the tree back with explicit end tags and no attributes. Two fixture
 * pages cover the question and result pages. Further tests cover a second body merging into the
 * first, tag-name lookup and a depth limit on deep nesting. Nodes are int32 indices into the
 * document, linked by firstChild, nextSibling and parent, with NoNode ending each chain.
 */
#include "common/Cp1251.h"
#include "common/FileIo.h"
#include "htmlview/HtmlTree.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qv {
namespace {

// The tree written back with every end tag explicit and without attributes.
std::string Dump(const HtmlDocument& doc, int32_t index) {
    std::string out;
    // Children are walked along nextSibling until NoNode, and Dump recurses once per element, so
    // its stack depth follows the tree depth.
    for (int32_t c = doc.Node(index).firstChild; c != NoNode; c = doc.Node(c).nextSibling) {
        const HtmlNode& node = doc.Node(c);
        if (node.kind == HtmlNodeKind::Text) {
            out += node.text;
            continue;
        }
        out += '<' + node.name + '>' + Dump(doc, c);
        // These void elements never hold children, so they are written as a start tag alone; every
        // other element gets an end tag even where the source left it out.
        const bool isVoid = node.tag == HtmlTag::Br || node.tag == HtmlTag::Img ||
                            node.tag == HtmlTag::Input || node.tag == HtmlTag::Hr;
        if (!isVoid)
            out += "</" + node.name + '>';
    }
    return out;
}

std::string Reparse(std::string_view html) {
    const HtmlDocument doc = ParseHtml(html);
    return Dump(doc, doc.Root());
}

struct TreeCase {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(HtmlTree, ImpliesTheEndTagsOldPagesLeaveOut) {
    // A new p, li, dt, dd or heading closes an open one of its kind. Rows and cells close at the
    // next row or cell or at the table's end, and a cell or text placed directly in a table gets
    // an implied row and cell. Formatting ends with its cell. Unmatched end tags and cells outside
    // any table are dropped, and an end tag cannot close anything outside the current cell.
    // "</br>" becomes a break, content after </html> moves into body, and comments vanish.
    const TreeCase cases[] = {
        {"paragraphs", "<p>a<p>b", "<p>a</p><p>b</p>"},
        {"list items", "<ul><li>a<li>b</ul>c", "<ul><li>a</li><li>b</li></ul>c"},
        {"nested lists", "<ul><li>a<ul><li>b</ul><li>c</ul>",
         "<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>"},
        {"definition lists", "<dl><dt>a<dd>b<dt>c</dl>", "<dl><dt>a</dt><dd>b</dd><dt>c</dt></dl>"},
        {"protocol rows without end tags",
         "<TABLE BORDER><TR><TD><b>H1</b></TD><TD>H2</TD>\r\n<tr><td>a<td>b\r\n<td>c</table>x",
         "<table><tr><td><b>H1</b></td><td>H2</td></tr><tr><td>a</td><td>b\r\n</td><td>c</td>"
         "</tr></table>x"},
        {"mixed-case tags are one document", "<TABLE><Tr><tD>a</TD></tr></Table><P>b</p>",
         "<table><tr><td>a</td></tr></table><p>b</p>"},
        {"cell without a row", "<table><td>x</table>", "<table><tr><td>x</td></tr></table>"},
        {"text standing in a table", "<table>x<tr>\r\n<td>y</table>",
         "<table><tr><td>x</td></tr><tr><td>y</td></tr></table>"},
        {"formatting ends with its cell", "<table><tr><td><b>x</td><td>y</table>",
         "<table><tr><td><b>x</b></td><td>y</td></tr></table>"},
        {"nested table", "<table><tr><td><table><tr><td>a</table>b</table>",
         "<table><tr><td><table><tr><td>a</td></tr></table>b</td></tr></table>"},
        {"a table ends a paragraph", "<p>a<table><tr><td>b</table>",
         "<p>a</p><table><tr><td>b</td></tr></table>"},
        {"headings do not nest", "<h1>a<h2>b</h2>c", "<h1>a</h1><h2>b</h2>c"},
        {"stray end tags are dropped", "a</b></td></p></tr>b", "ab"},
        {"cells outside a table are dropped", "<td>a<tr>b", "ab"},
        {"an end tag does not leave its cell", "<center><table><tr><td>a</center>b</table>c",
         "<center><table><tr><td>ab</td></tr></table>c</center>"},
        {"end br is a line break", "a</br>b", "a<br>b"},
        {"void elements take no children", "<img src=x>a<input>b<hr>c", "<img>a<input>b<hr>c"},
        {"head content and body", "<html><head><title>t</title><body>x</body></html>y",
         "<html><head><title>t</title></head><body>xy</body></html>"},
        {"comments join the text around them", "a<!-- c -->b", "ab"},
    };
    for (const TreeCase& c : cases)
        EXPECT_EQ(Reparse(c.input), c.expected) << c.name;
}

TEST(HtmlTree, QuestionPageHasOneLiveCheckBoxPerAnswerAndNoSpacerImage) {
    // The fixture path is joined at compile time from QV_SOURCE_DIR and a literal.
    const std::string page = ReadWholeFile(QV_SOURCE_DIR "/tests/data/html/question.htm");
    const HtmlDocument doc = ParseHtml(page);
    // On this page the spacer images follow check-box tags left without '>', so the tokenizer
    // swallows them and no img reaches the tree.
    EXPECT_TRUE(doc.FindAll(HtmlTag::Img).empty());
    const auto boxes = doc.FindAll(HtmlTag::Input);
    ASSERT_EQ(boxes.size(), 4U);
    std::string values;
    for (const int32_t box : boxes) {
        const HtmlNode& input = doc.Node(box);
        EXPECT_EQ(input.AttributeOr("type", ""), "checkbox");
        EXPECT_EQ(input.AttributeOr("name", ""), "ans");
        EXPECT_EQ(input.AttributeOr("onclick", ""), "display");
        EXPECT_EQ(doc.Node(input.parent).tag, HtmlTag::Td);
        values += input.AttributeOr("value", "?");
        values += input.HasAttribute("checked") ? "+" : "-";
    }
    // Each box adds its value, then "+" if checked or "-" if not; only the box with value 1 is
    // ticked.
    EXPECT_EQ(values, "3-1+4-2-");
    const auto heading = doc.FindAll(HtmlTag::H2);
    ASSERT_EQ(heading.size(), 1U);
    EXPECT_EQ(doc.TextOf(heading[0]),
              "Какие из перечисленных устройств являются устройствами ввода?");
    ASSERT_NE(doc.Body(), NoNode);
    EXPECT_EQ(doc.Node(doc.Body()).AttributeOr("bgcolor", ""), "b1dcbb");
    EXPECT_EQ(doc.FindAll(HtmlTag::Table).size(), 2U);
    EXPECT_EQ(doc.FindAll(HtmlTag::Tr).size(), 5U);
}

// This page's image tag is closed, so the image survives along with its bare active attribute.
TEST(HtmlTree, ResultPageKeepsTheReviewImage) {
    const HtmlDocument doc = ParseHtml(ReadWholeFile(QV_SOURCE_DIR "/tests/data/html/result.htm"));
    const auto images = doc.FindAll(HtmlTag::Img);
    ASSERT_EQ(images.size(), 1U);
    const HtmlNode& image = doc.Node(images[0]);
    EXPECT_EQ(image.AttributeOr("alt", ""), "wencwewvdbmy");
    EXPECT_EQ(image.AttributeOr("src", ""), "file://333.gif");
    EXPECT_TRUE(image.HasAttribute("active"));
    EXPECT_EQ(doc.Node(doc.Body()).AttributeOr("background", ""), "file://gray2.jpg");
}

// A second body start tag creates no element: it only adds attributes the first body lacks, so
// text stays red, bgcolor comes from the second, and both text runs share one body.
TEST(HtmlTree, SecondBodyAddsMissingAttributes) {
    const HtmlDocument doc = ParseHtml("<body text=red>a<body text=blue bgcolor=white>b");
    ASSERT_NE(doc.Body(), NoNode);
    EXPECT_EQ(doc.Node(doc.Body()).AttributeOr("text", ""), "red");
    EXPECT_EQ(doc.Node(doc.Body()).AttributeOr("bgcolor", ""), "white");
    EXPECT_EQ(doc.TextOf(doc.Root()), "ab");
}

// Lookup matches whole names exactly and case-sensitively, so prefixes, longer names, uppercase
// "TABLE" and non-ASCII bytes all give Unknown, and names must be lowercased before lookup.
TEST(HtmlTree, KnowsEachTagByItsWholeName) {
    const std::pair<std::string_view, HtmlTag> known[] = {
        {"a", HtmlTag::A},           {"b", HtmlTag::B},
        {"big", HtmlTag::Big},       {"blockquote", HtmlTag::Blockquote},
        {"body", HtmlTag::Body},     {"br", HtmlTag::Br},
        {"center", HtmlTag::Center}, {"h1", HtmlTag::H1},
        {"h6", HtmlTag::H6},         {"head", HtmlTag::Head},
        {"hr", HtmlTag::Hr},         {"html", HtmlTag::Html},
        {"i", HtmlTag::I},           {"img", HtmlTag::Img},
        {"input", HtmlTag::Input},   {"s", HtmlTag::S},
        {"strike", HtmlTag::Strike}, {"sup", HtmlTag::Sup},
        {"table", HtmlTag::Table},   {"td", HtmlTag::Td},
        {"tt", HtmlTag::Tt},         {"u", HtmlTag::U},
        {"ul", HtmlTag::Ul},
    };
    for (const auto& [name, tag] : known)
        EXPECT_EQ(HtmlTagOf(name), tag) << name;
    for (const std::string_view other :
         {"", "abbr", "bb", "h7", "h", "tables", "t", "uls", "z", "TABLE", "1", "\xC1"})
        EXPECT_EQ(HtmlTagOf(other), HtmlTag::Unknown) << other;
}

// Twenty thousand nested b, table, tr and td groups would make a tree 80000 deep. The parser keeps
// depth bounded, which this checks by walking every node's parent chain, and the text still
// reaches the tree.
TEST(HtmlTree, DeepNestingIsFlattened) {
    std::string page;
    for (int i = 0; i < 20000; ++i)
        page += "<b><table><tr><td>";
    const HtmlDocument doc = ParseHtml(page + "x");
    int deepest = 0;
    for (size_t i = 0; i < doc.NodeCount(); ++i) {
        int depth = 0;
        for (int32_t n = static_cast<int32_t>(i); n != NoNode; n = doc.Node(n).parent)
            ++depth;
        deepest = std::max(deepest, depth);
    }
    EXPECT_LE(deepest, 260);
    EXPECT_EQ(doc.TextOf(doc.Root()), "x");
}

} // namespace
} // namespace qv
