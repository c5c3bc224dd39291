#pragma once
// The page view's document tree, built from the tokenizer's output with the forgiving rules of
// old pages: implied end tags for p, li, dt, dd, tr, td and th; implied rows and cells for content
// that stands directly in a table; end tags that match nothing are dropped.

#include "htmlview/HtmlTokenizer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

enum class HtmlTag : uint8_t {
    Unknown,
    A,
    B,
    Big,
    Blockquote,
    Body,
    Br,
    Caption,
    Center,
    Code,
    Dd,
    Div,
    Dl,
    Dt,
    Em,
    Font,
    Form,
    H1,
    H2,
    H3,
    H4,
    H5,
    H6,
    Head,
    Hr,
    Html,
    I,
    Img,
    Input,
    Li,
    Meta,
    Ol,
    P,
    Pre,
    S,
    Script,
    Small,
    Span,
    Strike,
    Strong,
    Style,
    Sub,
    Sup,
    Table,
    Tbody,
    Td,
    Tfoot,
    Th,
    Thead,
    Title,
    Tr,
    Tt,
    U,
    Ul,
};

[[nodiscard]] HtmlTag HtmlTagOf(std::string_view lowerName);

enum class HtmlNodeKind : uint8_t { Document, Element, Text };

constexpr int32_t NoNode = -1;

struct HtmlNode {
    HtmlNodeKind kind = HtmlNodeKind::Element;
    HtmlTag tag = HtmlTag::Unknown;
    std::string name; // elements: lower-case tag name
    std::string text; // text nodes: UTF-8, entities decoded, blanks as written
    std::vector<HtmlAttribute> attributes;
    int32_t parent = NoNode;
    int32_t firstChild = NoNode;
    int32_t lastChild = NoNode;
    int32_t nextSibling = NoNode;

    [[nodiscard]] const std::string* Attribute(std::string_view lowerName) const;
    [[nodiscard]] bool HasAttribute(std::string_view lowerName) const {
        return Attribute(lowerName) != nullptr;
    }
    // The attribute's value, or the fallback when the element has no such attribute.
    [[nodiscard]] std::string_view AttributeOr(std::string_view lowerName,
                                               std::string_view fallback) const;
};

class HtmlDocument final {
public:
    HtmlDocument();

    [[nodiscard]] const HtmlNode& Node(int32_t index) const { return nodes_[index]; }
    [[nodiscard]] int32_t Root() const { return 0; }
    [[nodiscard]] size_t NodeCount() const { return nodes_.size(); }
    // The first body element, or NoNode for a document that has none.
    [[nodiscard]] int32_t Body() const { return body_; }

    // All elements with this tag, in document order.
    [[nodiscard]] std::vector<int32_t> FindAll(HtmlTag tag) const;
    // The concatenated text below a node.
    [[nodiscard]] std::string TextOf(int32_t index) const;

    // Drops the page's own colours and background pictures, so that the page is shown in the
    // colours of a high-contrast desktop.
    void DropColours();

private:
    friend class HtmlTreeBuilder;
    int32_t Append(int32_t parent, HtmlNode&& node);

    std::vector<HtmlNode> nodes_;
    int32_t body_ = NoNode;
};

// Parses a windows-1251 page into a tree of UTF-8 text (see HtmlTokenizer).
[[nodiscard]] HtmlDocument ParseHtml(std::string_view input);

} // namespace qv
