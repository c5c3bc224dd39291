#pragma once
// The page view's HTML tokenizer. Input and output are windows-1251 bytes; entities are decoded
// into that code page ('?' for a character it lacks). Tag and attribute names come out in lower
// case; attribute values and text keep their case.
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

// Decodes character references (&nbsp;, &amp;, &#1055;, &#x41F; ...) into windows-1251 bytes.
[[nodiscard]] std::string DecodeHtmlEntities(std::string_view text);

// The same for text that leaves the program as UTF-8: windows-1251 text in, UTF-8 out, so that a
// reference to a character outside the code page keeps its character.
[[nodiscard]] std::string DecodeHtmlEntitiesToUtf8(std::string_view cp1251);

} // namespace qv
