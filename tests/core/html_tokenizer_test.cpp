/*
 * Checks the HTML tokenizer on the irregular markup of generated quiz pages: tag and attribute
 * reading, decoding character references in windows-1251 input to UTF-8, plain-text extraction and
 * a cap on attributes per tag. Describe flattens a token stream into one string so each case
 * compares a single line: lowercased names, attributes as name=value, text in double quotes,
 * comments in braces and doctypes after '!'.
 */
#include "common/Cp1251.h"
#include "htmlview/HtmlTokenizer.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

// Tokens in a compact form: <name attr=value ...>, </name>, "text", {comment}, !doctype.
std::string Describe(std::string_view input) {
    std::string out;
    for (const HtmlToken& token : TokenizeHtml(input)) {
        switch (token.kind) {
        case HtmlTokenKind::StartTag:
            out += '<' + token.name;
            for (const HtmlAttribute& a : token.attributes)
                out += ' ' + a.name + '=' + a.value;
            out += token.selfClosing ? "/>" : ">";
            break;
        case HtmlTokenKind::EndTag:
            out += "</" + token.name + '>';
            break;
        case HtmlTokenKind::Text:
            out += '"' + token.text + '"';
            break;
        case HtmlTokenKind::Comment:
            out += '{' + token.text + '}';
            break;
        case HtmlTokenKind::Doctype:
            out += '!' + token.text;
            break;
        }
    }
    return out;
}

struct TokenCase {
    const char* name;
    std::string input;
    std::string expected;
};

// The first two cases pin a tag left without its '>': reading runs on into the next tag, whose
// content is dropped, and only that tag's '>' ends the input tag, so the spacer img is lost. A
// bare attribute such as checked comes out with an empty value.
TEST(HtmlTokenizer, ReadsTagsAsTheGeneratedPagesWriteThem) {
    // Tag and attribute names are lowercased while values keep their case. A repeated attribute
    // keeps its first value, and a stray quote drops the tag's remaining attributes. A '<' that
    // starts no name stays text, while '<?' and malformed end tags become comments. Script content
    // stays raw up to its end tag, while title content is text with references decoded.
    const TokenCase cases[] = {
        {"question-page check box swallows the spacer image",
         "<TD>\r\n<input type=\"checkbox\" name=\"ans\" value=\"3\" OnClick=\"display\" "
         "checked\r\n<img src=\"file://space.gif\">\r\n<TD>",
         "<td>\"\r\n\"<input type=checkbox name=ans value=3 onclick=display checked=>\"\r\n\"<td>"},
        {"unticked box: the tag ends after the OnClick value",
         "<input type=\"checkbox\" name=\"ans\" value=\"12\" OnClick=\"display\"\r\n"
         "<img src=\"space.gif\">x",
         "<input type=checkbox name=ans value=12 onclick=display>\"x\""},
        {"mixed-case names, value case kept", "<TaBlE CellPadding=5 VALIGN=\"CENTER\"></TABLE>",
         "<table cellpadding=5 valign=CENTER></table>"},
        {"unquoted values", "<td align=RIGHT width=100%>", "<td align=RIGHT width=100%>"},
        {"bare attributes", "<Img src=\"file://333.gif\" align=\"center\" Active alt=\"w\">",
         "<img src=file://333.gif align=center active= alt=w>"},
        {"blanks around equals", "<font size =\"+1\"><p align = \"center\">",
         "<font size=+1><p align=center>"},
        {"single quotes and an embedded '>'", "<a title='a>b' href=x>", "<a title=a>b href=x>"},
        {"self-closing and a stray slash", "<br/><img / src=x>", "<br/><img src=x>"},
        {"first of two attributes counts", "<td align=left ALIGN=right>", "<td align=left>"},
        {"stray quote ends the attributes", "<td \"x\" align=right>y", "<td>\"y\""},
        {"tag cut off by the end of the page", "<input type=checkbox checked",
         "<input type=checkbox checked=>"},
        {"unterminated quote runs to the end", "<a href=\"x>y", "<a href=x>y>"},
        {"end tag with attributes", "</TD foo=1>", "</td>"},
        {"less-than that begins no tag", "5 < 6 <= 7 <3", "\"5 < 6 <= 7 <3\""},
        {"doctype and comments", "<!DOCTYPE html><!-- <b>x</b> -->y<?xml?>",
         "!DOCTYPE html{ <b>x</b> }\"y\"{xml?}"},
        {"unterminated comment swallows the rest", "a<!-- b <p>c", "\"a\"{ b <p>c}"},
        {"bogus end tags are dropped", "a</ >b</3>c", "\"a\"{ }\"b\"{3}\"c\""},
        {"script is raw text", "<script>if (a<b) x='</p>';</SCRIPT >z",
         "<script>\"if (a<b) x='</p>';\"</script>\"z\""},
        {"title is text with references", "<title>A &amp; <b></title>",
         "<title>\"A & <b>\"</title>"},
    };
    for (const TokenCase& c : cases)
        EXPECT_EQ(Describe(c.input), c.expected) << c.name;
}

// Each input must decode the same through DecodeHtmlEntitiesToUtf8 and as the single text token
// TokenizeHtml yields. Named references may lack the semicolon only before a non-name character
// (&nbspx stays), numbers 128 to 159 take their windows-1252 meaning, and code points past the
// Basic Multilingual Plane are encoded. Zero, surrogates and out-of-range numbers become U+FFFD,
// and unknown or malformed references stay as written.
TEST(HtmlTokenizer, DecodesCharacterReferencesToTheirCharacters) {
    const TokenCase cases[] = {
        {"nbsp", "&nbsp;", "\u00A0"},
        {"nbsp without semicolon", "a&nbsp b", "a\u00A0 b"},
        {"markup characters", "&lt;b&gt; &amp;amp; &quot;", "<b> &amp; \""},
        {"decimal Cyrillic", "&#1055;&#1088;", "Пр"},
        {"hexadecimal", "&#x41F;&#X440;", "Пр"},
        {"named Cyrillic-page characters", "&laquo;&mdash;&raquo;&numero;&euro;", "«—»№€"},
        {"windows-1252 numbers mean their characters", "&#150;&#133;", "–…"},
        {"characters outside the code page", "x &le; 3, &#8805;&#960;&#x221A;&frac12;&infin;",
         "x ≤ 3, ≥π√½∞"},
        {"outside the Basic Multilingual Plane", "&#119909;&#x1F600;", "𝑥😀"},
        {"invalid numbers", "&#0;&#xD800;&#99999999;", "\uFFFD\uFFFD\uFFFD"},
        {"not references", "a & b &unknown; &#; &nbspx &", "a & b &unknown; &#; &nbspx &"},
        {"windows-1251 bytes beside a reference", Utf8ToCp1251("ё&#8804;Ж"), "ё≤Ж"},
        {"windows-1251 bytes of three UTF-8 bytes", Utf8ToCp1251("«№5 — €…»ЯяA"), "«№5 — €…»ЯяA"},
    };
    for (const TokenCase& c : cases) {
        EXPECT_EQ(DecodeHtmlEntitiesToUtf8(c.input), c.expected) << c.name;
        const auto tokens = TokenizeHtml(c.input);
        ASSERT_EQ(tokens.size(), 1U) << c.name;
        EXPECT_EQ(tokens[0].text, c.expected) << c.name;
    }

    // Attribute values are decoded too, whether quoted or not.
    const auto tokens = TokenizeHtml("<img alt=\"&quot;x&quot; &amp; y &#8804;\" title=a&lt;b>");
    ASSERT_EQ(tokens.size(), 1U);
    EXPECT_EQ(*tokens[0].Attribute("alt"), "\"x\" & y ≤");
    EXPECT_EQ(*tokens[0].Attribute("title"), "a<b");
}

// Raw windows-1251 bytes come out as UTF-8 everywhere: in text, attribute values, script content
// and comments alike.
TEST(HtmlTokenizer, GivesWindows1251TextAsUtf8) {
    const std::string text = Utf8ToCp1251(
        "<title>Тест &#960;</title>Вопрос: <b title=\"ё\">ответ ё</b><script>я</script><!--ю-->");
    EXPECT_EQ(Describe(text), "<title>\"Тест π\"</title>\"Вопрос: \"<b title=ё>\"ответ ё\"</b>"
                              "<script>\"я\"</script>{ю}");
}

// Tags, script, style and comments are dropped, and references and windows-1251 bytes are decoded,
// leaving only the visible text.
TEST(HtmlPlainText, KeepsWhatAPageShowsOfAFragment) {
    const TokenCase cases[] = {
        {"tags and references", Utf8ToCp1251("<b>Алгебра</b> &#8730;&#119909; &lt;i&gt;"),
         "Алгебра √𝑥 <i>"},
        {"hidden content", "a<script>x</script>b<!--c--><style>d</style>e", "abe"},
        {"less-than that begins no tag", "5 < 6", "5 < 6"},
    };
    for (const TokenCase& c : cases)
        EXPECT_EQ(HtmlPlainText(c.input), c.expected) << c.name;
}

// Of forty thousand attributes only a leading part is kept, fewer than 1000, so the first
// align=left survives and the later align=right cannot replace it. The tag still ends at its '>',
// so the following text token appears.
TEST(HtmlTokenizer, KeepsTheFirstAttributesOfAPastedTagWithThousands) {
    std::string tag = "<p align=left";
    for (int i = 0; i < 40'000; ++i)
        tag += " a" + std::to_string(i) + "=" + std::to_string(i);
    const auto tokens = TokenizeHtml(tag + " align=right>x");
    ASSERT_EQ(tokens.size(), 2U);
    const auto& attributes = tokens[0].attributes;
    ASSERT_FALSE(attributes.empty());
    EXPECT_LT(attributes.size(), 1000U);
    EXPECT_EQ(*tokens[0].Attribute("align"), "left");
    EXPECT_EQ(*tokens[0].Attribute("a0"), "0");
    EXPECT_EQ(tokens[1].text, "x");
}

} // namespace
} // namespace qv
