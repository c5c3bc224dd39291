#pragma once
// The page view's HTML tokenizer. The input is windows-1251 bytes; everything it gives out is
// UTF-8, with character references decoded, so that a reference to a character the code page
// lacks (&#8804;) keeps its character. Tag and attribute names come out in lower case; attribute
// values and text keep their case.
//
// A start tag is read attribute by attribute. A character that cannot begin an attribute name
// (such as '<') ends the reading: everything up to the next '>' is skipped and the tag keeps the
// attributes read so far. The generated question pages depend on this: their check-box element has
// no '>' of its own and swallows the spacer image on the next line.

#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct HtmlAttribute {
    std::string name; // lower case
    std::string value;
};

enum class HtmlTokenKind { Text, StartTag, EndTag, Comment, Doctype };

struct HtmlToken {
    HtmlTokenKind kind = HtmlTokenKind::Text;
    std::string name; // tags: lower-case tag name
    std::vector<HtmlAttribute> attributes;
    std::string text; // text with entities decoded; comment and doctype contents as written
    bool selfClosing = false;

    // The value of an attribute, nullptr when the tag has none of that name (name in lower case).
    [[nodiscard]] const std::string* Attribute(std::string_view lowerName) const;
};

class HtmlTokenizer final {
public:
    explicit HtmlTokenizer(std::string_view input) : input_(input) {}

    // Reads the next token into token; false at the end of the input.
    [[nodiscard]] bool Next(HtmlToken& token);

private:
    void ReadText(HtmlToken& token);
    void ReadRawText(HtmlToken& token);
    void ReadStartTag(HtmlToken& token);
    void ReadEndTag(HtmlToken& token);
    void ReadComment(HtmlToken& token);
    void ReadDeclaration(HtmlToken& token, HtmlTokenKind kind);
    [[nodiscard]] bool ReadAttribute(HtmlToken& token);
    std::string_view ReadName();
    std::string ReadAttributeValue();
    void SkipBlanks();
    void SkipPast(char c);

    std::string_view input_;
    size_t pos_ = 0;
    std::string rawTextEnd_; // the element whose content is read as raw text, when not empty
};

// All tokens of a document; tests and small inputs.
[[nodiscard]] std::vector<HtmlToken> TokenizeHtml(std::string_view input);

// Windows-1251 text to UTF-8 with its character references (&nbsp;, &amp;, &#8804;, &#x41F; ...)
// decoded.
[[nodiscard]] std::string DecodeHtmlEntitiesToUtf8(std::string_view cp1251);

// The text a windows-1251 HTML fragment shows, as UTF-8: tags, comments and the content of
// script, style and title left out, references decoded, blanks as written.
[[nodiscard]] std::string HtmlPlainText(std::string_view cp1251);

} // namespace qv
