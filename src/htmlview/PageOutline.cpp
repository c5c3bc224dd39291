/*
 * Builds a screen-reader outline from the document tree by walking the body, or the root when
 * there is no body, in document order. Text from inline content gathers in pending_ and becomes a
 * Text or Heading node whenever a block edge, heading, link, control or table calls Flush. Links,
 * non-hidden inputs, and active images outside a link become nodes of their own, and tables become
 * Table, Row and Cell nodes. A table holding check boxes or radio buttons is instead read as
 * flowing text, and each row with one box becomes that box, named by the row's text.
 */
#include "htmlview/PageOutline.h"

#include "common/AsciiText.h"

#include <algorithm>

namespace qv {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// Blanks and no-break spaces collapse to one space; none at either end.
std::string Collapsed(const std::string& text) {
    std::string out;
    bool blank = false;
    for (size_t i = 0; i < text.size(); ++i) {
        // The two-byte sequence is the no-break space of the comment above, and i steps over its
        // second byte. Blanks only set a flag, and the space is written before the next visible
        // character, so " a \n b " gives "a b".
        const bool nbsp = text.compare(i, 2, "\xC2\xA0") == 0;
        if (IsBlank(text[i]) || nbsp) {
            blank = true;
            i += nbsp ? 1 : 0;
            continue;
        }
        if (blank && !out.empty())
            out += ' ';
        blank = false;
        out += text[i];
    }
    return out;
}

bool IsBlockTag(HtmlTag tag) {
    switch (tag) {
    case HtmlTag::P:
    case HtmlTag::Div:
    case HtmlTag::Center:
    case HtmlTag::Blockquote:
    case HtmlTag::Li:
    case HtmlTag::Ul:
    case HtmlTag::Ol:
    case HtmlTag::Dl:
    case HtmlTag::Dt:
    case HtmlTag::Dd:
    case HtmlTag::Hr:
    case HtmlTag::Pre:
    case HtmlTag::Form:
    case HtmlTag::Caption:
        return true;
    default:
        return false;
    }
}

bool IsHidden(HtmlTag tag) {
    return tag == HtmlTag::Head || tag == HtmlTag::Script || tag == HtmlTag::Style ||
           tag == HtmlTag::Title;
}

// A missing type reads as "text", and any type not listed here is an edit field.
OutlineRole ControlRole(const HtmlNode& input) {
    const std::string type = AsciiLowered(input.AttributeOr("type", "text"));
    if (type == "checkbox")
        return OutlineRole::CheckBox;
    if (type == "radio")
        return OutlineRole::Radio;
    if (type == "button" || type == "submit" || type == "reset" || type == "image")
        return OutlineRole::Button;
    return OutlineRole::Edit;
}

bool IsHiddenInput(const HtmlNode& node) {
    return node.tag == HtmlTag::Input && AsciiLowered(node.AttributeOr("type", "")) == "hidden";
}

class OutlineBuilder final {
public:
    explicit OutlineBuilder(const HtmlDocument& html) : html_(html) {}

    PageOutline Build() {
        if (html_.Body() != NoNode)
            Children(html_.Body(), -1);
        else
            Children(html_.Root(), -1);
        // Without this, text after the last block edge would be lost.
        Flush(-1);
        // The reading start is the first heading, or failing that the first text paragraph; the
        // second loop stops at once if a heading was found.
        for (size_t i = 0; i < outline_.nodes.size() && outline_.readingStart < 0; ++i)
            if (outline_.nodes[i].role == OutlineRole::Heading)
                outline_.readingStart = static_cast<int>(i);
        for (size_t i = 0; i < outline_.nodes.size() && outline_.readingStart < 0; ++i)
            if (outline_.nodes[i].role == OutlineRole::Text)
                outline_.readingStart = static_cast<int>(i);
        return std::move(outline_);
    }

private:
    int Add(OutlineRole role, std::string name, int parent) {
        const int index = static_cast<int>(outline_.nodes.size());
        // The index is the node's position in nodes, and a negative parent puts the node in the
        // top list.
        outline_.nodes.push_back({role, std::move(name), -1, -1, parent, {}});
        (parent < 0 ? outline_.top : outline_.nodes[parent].children).push_back(index);
        return index;
    }

    // Ends the text gathered so far as a paragraph (or a heading) of its own.
    void Flush(int parent) {
        std::string text = Collapsed(pending_);
        pending_.clear();
        if (text.empty())
            return;
        // Inside an answer row, text becomes part of the box's name rather than a paragraph,
        // joined by single spaces.
        if (rowLabel_) {
            *rowLabel_ += (rowLabel_->empty() ? "" : " ") + text;
            return;
        }
        Add(inHeading_ ? OutlineRole::Heading : OutlineRole::Text, std::move(text), parent);
    }

    void Children(int32_t index, int parent) {
        for (int32_t c = html_.Node(index).firstChild; c != NoNode; c = html_.Node(c).nextSibling)
            Node(c, parent);
    }

    void Node(int32_t index, int parent) {
        const HtmlNode& node = html_.Node(index);
        if (node.kind == HtmlNodeKind::Text) {
            pending_ += node.text;
            return;
        }
        // A hidden element's whole subtree is skipped, its text included.
        if (IsHidden(node.tag))
            return;
        switch (node.tag) {
        case HtmlTag::Br:
            pending_ += ' ';
            return;
        case HtmlTag::Sup:
            // Heard without the raised place, 2<sup>10</sup> would be "210".
            pending_ += '^';
            // This breaks rather than returns, so the raised text follows the caret:
            // 2<sup>10</sup> reads as "2^10".
            break;
        case HtmlTag::H1:
        case HtmlTag::H2:
        case HtmlTag::H3:
        case HtmlTag::H4:
        case HtmlTag::H5:
        case HtmlTag::H6:
            Heading(index, parent);
            return;
        case HtmlTag::Img:
            Image(index, parent);
            return;
        case HtmlTag::Input:
            Input(index, parent);
            return;
        case HtmlTag::A:
            // An anchor without href reads as ordinary inline text.
            if (node.HasAttribute("href")) {
                Link(index, parent);
                return;
            }
            break;
        case HtmlTag::Table:
            Table(index, parent);
            return;
        default:
            break;
        }
        // Flushing on both sides keeps a block's text apart from its neighbours' text; other
        // elements, such as b or span, leave the text gathering.
        if (IsBlockTag(node.tag)) {
            Flush(parent);
            Children(index, parent);
            Flush(parent);
            return;
        }
        Children(index, parent);
    }

    void Heading(int32_t index, int parent) {
        Flush(parent);
        // Restoring the outer flag keeps a nested heading from clearing the heading state of the
        // one around it.
        const bool outer = inHeading_;
        inHeading_ = true;
        Children(index, parent);
        Flush(parent);
        inHeading_ = outer;
    }

    void Image(int32_t index, int parent) {
        const HtmlNode& node = html_.Node(index);
        // Every image the walk reaches takes the next number, even one read as alt text, so the
        // numbers follow image order.
        const int image = imageCount_++;
        const std::string alt(node.AttributeOr("alt", ""));
        if (!node.HasAttribute("active") || inLink_) {
            // An image in the text reads as its alt text.
            if (!alt.empty())
                pending_ += ' ' + alt + ' ';
            return;
        }
        Flush(parent);
        const int button = Add(OutlineRole::Button, Collapsed(alt), parent);
        outline_.nodes[button].image = image;
    }

    void Input(int32_t index, int parent) {
        const HtmlNode& node = html_.Node(index);
        if (IsHiddenInput(node))
            return;
        // Hidden inputs returned above take no number.
        const int control = controlCount_++;
        const OutlineRole role = ControlRole(node);
        // Only a row's first box is taken, and without a Flush, so the text both before and after
        // it goes into the row label.
        if (rowControl_ && *rowControl_ < 0 &&
            (role == OutlineRole::CheckBox || role == OutlineRole::Radio)) {
            // The answer row's box: its name is the row's text, known at the row's end.
            const int box = Add(role, {}, parent);
            outline_.nodes[box].control = control;
            *rowControl_ = box;
            return;
        }
        Flush(parent);
        // A button shows its value and an edit field its text; a box's value is never on the
        // screen, so it is no name for a screen reader either.
        const bool valueShown = role == OutlineRole::Button || role == OutlineRole::Edit;
        const int added = Add(
            role, valueShown ? Collapsed(std::string(node.AttributeOr("value", ""))) : "", parent);
        outline_.nodes[added].control = control;
    }

    void Link(int32_t index, int parent) {
        // Flushing first leaves pending_ holding only the link's own text once its children are
        // read; that text names the link, and the link records its first image, if it has one.
        Flush(parent);
        const int firstImage = imageCount_;
        const bool outer = inLink_;
        inLink_ = true;
        Children(index, parent);
        inLink_ = outer;
        const int link = Add(OutlineRole::Link, Collapsed(pending_), parent);
        pending_.clear();
        if (imageCount_ > firstImage)
            outline_.nodes[link].image = firstImage;
    }

    // The table's rows in document order (through tbody, thead and tfoot).
    std::vector<int32_t> Rows(int32_t table) const {
        // Only tr elements that are children of the table, or of its tbody, thead and tfoot, count
        // here, in the order they stand.
        std::vector<int32_t> rows;
        for (int32_t c = html_.Node(table).firstChild; c != NoNode; c = html_.Node(c).nextSibling) {
            const HtmlTag tag = html_.Node(c).tag;
            if (tag == HtmlTag::Tr)
                rows.push_back(c);
            else if (tag == HtmlTag::Tbody || tag == HtmlTag::Thead || tag == HtmlTag::Tfoot)
                for (int32_t r = html_.Node(c).firstChild; r != NoNode;
                     r = html_.Node(r).nextSibling)
                    if (html_.Node(r).tag == HtmlTag::Tr)
                        rows.push_back(r);
        }
        return rows;
    }

    // The check boxes and radio buttons below a node.
    int BoxCount(int32_t index) const {
        const HtmlNode& node = html_.Node(index);
        // The bool converts to 0 or 1. The count covers the whole subtree, nested tables and
        // hidden elements included.
        int count =
            node.tag == HtmlTag::Input && !IsHiddenInput(node) &&
            (ControlRole(node) == OutlineRole::CheckBox || ControlRole(node) == OutlineRole::Radio);
        for (int32_t c = node.firstChild; c != NoNode; c = html_.Node(c).nextSibling)
            count += BoxCount(c);
        return count;
    }

    void Table(int32_t index, int parent) {
        Flush(parent);
        // Any box in the table means no Table node is made, and its rows join the surrounding
        // flow.
        if (BoxCount(index) > 0) {
            // A table of answers: each row with one box is that box, named by the row's text.
            for (const int32_t row : Rows(index))
                BoxRowOrFlow(row, parent);
            return;
        }
        const int table = Add(OutlineRole::Table, {}, parent);
        for (const int32_t row : Rows(index)) {
            const int rowNode = Add(OutlineRole::Row, {}, table);
            for (int32_t c = html_.Node(row).firstChild; c != NoNode; c = html_.Node(c).nextSibling)
                if (html_.Node(c).tag == HtmlTag::Td || html_.Node(c).tag == HtmlTag::Th)
                    Cell(c, rowNode);
        }
    }

    void BoxRowOrFlow(int32_t row, int parent) {
        // Rows with no box, or with several, read as plain text and are flushed row by row. So
        // does a row met while another answer row is being read, as in a nested table, because the
        // single pair of row pointers serves only one row.
        if (BoxCount(row) != 1 || rowControl_) {
            Children(row, parent);
            Flush(parent);
            return;
        }
        int box = -1;
        std::string label;
        // The pointers aim at locals of this call and are cleared before it returns. The Flush
        // below sends the row's trailing text into the label.
        rowControl_ = &box;
        rowLabel_ = &label;
        Children(row, parent);
        Flush(parent);
        rowControl_ = nullptr;
        rowLabel_ = nullptr;
        // Box stays -1 when the counted box sits under an element the walk skips, such as script;
        // the label is then dropped.
        if (box >= 0)
            outline_.nodes[box].name = std::move(label);
    }

    // A cell holding only text is named by it; other content stays below it.
    void Cell(int32_t index, int row) {
        const int cell = Add(OutlineRole::Cell, {}, row);
        Children(index, cell);
        Flush(cell);
        auto& children = outline_.nodes[cell].children;
        // A cell is folded only when every child is a plain Text node, and an empty cell stays
        // unnamed.
        const bool onlyText = std::all_of(children.begin(), children.end(), [this](int child) {
            return outline_.nodes[child].role == OutlineRole::Text &&
                   outline_.nodes[child].children.empty();
        });
        if (!onlyText || children.empty())
            return;
        // For "<td>a<p>b</p></td>" the cell gets the Text children "a" and "b", so it is named "a
        // b" and both nodes are removed.
        std::string name;
        for (const int child : children)
            name += (name.empty() ? "" : " ") + outline_.nodes[child].name;
        outline_.nodes[cell].name = std::move(name);
        // The folded paragraphs were the last nodes added.
        outline_.nodes.resize(outline_.nodes.size() - children.size());
        children.clear();
    }

    const HtmlDocument& html_;
    PageOutline outline_;
    std::string pending_;
    // True inside h1 to h6, where Flush makes Heading nodes instead of Text.
    bool inHeading_ = false;
    bool inLink_ = false;
    int controlCount_ = 0;
    int imageCount_ = 0;
    int* rowControl_ = nullptr;       // the box of the answer row being read, -1 until seen
    std::string* rowLabel_ = nullptr; // the text of that row
};

} // namespace

PageOutline OutlineOf(const HtmlDocument& document) {
    return OutlineBuilder(document).Build();
}

} // namespace qv
