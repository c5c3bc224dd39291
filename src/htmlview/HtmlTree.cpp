/*
 * Builds a tree of nodes from the tokens of HtmlTokenizer and repairs unclosed and misplaced tags
 * along the way. HtmlDocument keeps every node in one vector, with the document root at index 0,
 * and links the nodes by index through parent, firstChild, lastChild and nextSibling.
 * HtmlTreeBuilder keeps a stack of open element indices. Each start tag is appended under the top
 * of that stack, after the builder closes what the new tag implies (paragraphs, list items,
 * headings, the head) and places table parts among the open table, row and cell. ParseHtml feeds
 * every token of the input to one builder.
 */
#include "htmlview/HtmlTree.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

namespace qv {

namespace {

struct TagName {
    std::string_view name;
    HtmlTag tag;
};

// HtmlTagOf splits this table into runs by first letter, so the entries must stay sorted by name;
// the static_assert below checks this at compile time.
constexpr auto TagNames = std::to_array<TagName>({
    {"a", HtmlTag::A},
    {"b", HtmlTag::B},
    {"big", HtmlTag::Big},
    {"blockquote", HtmlTag::Blockquote},
    {"body", HtmlTag::Body},
    {"br", HtmlTag::Br},
    {"caption", HtmlTag::Caption},
    {"center", HtmlTag::Center},
    {"code", HtmlTag::Code},
    {"dd", HtmlTag::Dd},
    {"div", HtmlTag::Div},
    {"dl", HtmlTag::Dl},
    {"dt", HtmlTag::Dt},
    {"em", HtmlTag::Em},
    {"font", HtmlTag::Font},
    {"form", HtmlTag::Form},
    {"h1", HtmlTag::H1},
    {"h2", HtmlTag::H2},
    {"h3", HtmlTag::H3},
    {"h4", HtmlTag::H4},
    {"h5", HtmlTag::H5},
    {"h6", HtmlTag::H6},
    {"head", HtmlTag::Head},
    {"hr", HtmlTag::Hr},
    {"html", HtmlTag::Html},
    {"i", HtmlTag::I},
    {"img", HtmlTag::Img},
    {"input", HtmlTag::Input},
    {"li", HtmlTag::Li},
    {"meta", HtmlTag::Meta},
    {"ol", HtmlTag::Ol},
    {"p", HtmlTag::P},
    {"pre", HtmlTag::Pre},
    {"s", HtmlTag::S},
    {"script", HtmlTag::Script},
    {"small", HtmlTag::Small},
    {"span", HtmlTag::Span},
    {"strike", HtmlTag::Strike},
    {"strong", HtmlTag::Strong},
    {"style", HtmlTag::Style},
    {"sub", HtmlTag::Sub},
    {"sup", HtmlTag::Sup},
    {"table", HtmlTag::Table},
    {"tbody", HtmlTag::Tbody},
    {"td", HtmlTag::Td},
    {"tfoot", HtmlTag::Tfoot},
    {"th", HtmlTag::Th},
    {"thead", HtmlTag::Thead},
    {"title", HtmlTag::Title},
    {"tr", HtmlTag::Tr},
    {"tt", HtmlTag::Tt},
    {"u", HtmlTag::U},
    {"ul", HtmlTag::Ul},
});
static_assert(std::is_sorted(TagNames.begin(), TagNames.end(),
                             [](const TagName& a, const TagName& b) { return a.name < b.name; }));

// Deeper nesting than this is flattened, so that no walk over the tree can exhaust the stack.
constexpr size_t MaxDepth = 256;

// A plain linear search, which is enough for the short lists passed here.
bool IsOneOf(HtmlTag tag, std::initializer_list<HtmlTag> tags) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// Void elements never take children. Insert does not push them on the open stack, so the content
// after them goes to their parent. Names that have no HtmlTag are compared by their text.
bool IsVoid(const HtmlNode& node) {
    static constexpr std::array<std::string_view, 12> OtherVoid = {
        "area",   "base", "basefont", "col",    "embed", "frame",
        "keygen", "link", "param",    "source", "track", "wbr"};
    if (IsOneOf(node.tag, {HtmlTag::Br, HtmlTag::Hr, HtmlTag::Img, HtmlTag::Input, HtmlTag::Meta}))
        return true;
    return node.tag == HtmlTag::Unknown &&
           std::find(OtherVoid.begin(), OtherVoid.end(), node.name) != OtherVoid.end();
}

bool IsHeading(HtmlTag tag) {
    return IsOneOf(tag,
                   {HtmlTag::H1, HtmlTag::H2, HtmlTag::H3, HtmlTag::H4, HtmlTag::H5, HtmlTag::H6});
}

// Block elements whose start ends an open paragraph.
bool ClosesParagraph(HtmlTag tag) {
    return IsHeading(tag) ||
           IsOneOf(tag, {HtmlTag::Blockquote, HtmlTag::Center, HtmlTag::Dd, HtmlTag::Div,
                         HtmlTag::Dl, HtmlTag::Dt, HtmlTag::Form, HtmlTag::Hr, HtmlTag::Li,
                         HtmlTag::Ol, HtmlTag::P, HtmlTag::Pre, HtmlTag::Table, HtmlTag::Ul});
}

// These elements do not close an open head. link and base have no HtmlTag, so they are compared by
// name.
bool BelongsInHead(const HtmlNode& node) {
    return IsOneOf(node.tag, {HtmlTag::Title, HtmlTag::Meta, HtmlTag::Style, HtmlTag::Script}) ||
           (node.tag == HtmlTag::Unknown && (node.name == "link" || node.name == "base"));
}

// The table itself counts as a section here, so EnsureCell, PopToSection and the table checks
// treat table, tbody, thead and tfoot alike.
bool IsTableSection(HtmlTag tag) {
    return IsOneOf(tag, {HtmlTag::Table, HtmlTag::Tbody, HtmlTag::Thead, HtmlTag::Tfoot});
}

// Empty text counts as blank too.
bool IsBlankText(std::string_view text) {
    return text.find_first_not_of(" \t\r\n\f") == std::string_view::npos;
}

// Where a search for an open element stops: the element's scope.
enum class Scope { Default, ListItem, Table };

// Table scope stops only at table or html. The other scopes also stop at td, th and caption, so a
// </p> inside a cell cannot close a p outside the table. ListItem scope also stops at ul and ol,
// so an li in a nested list leaves the outer item open.
bool EndsScope(HtmlTag tag, Scope scope) {
    switch (scope) {
    case Scope::Table:
        return tag == HtmlTag::Table || tag == HtmlTag::Html;
    case Scope::ListItem:
        if (tag == HtmlTag::Ul || tag == HtmlTag::Ol)
            return true;
        break;
    case Scope::Default:
        break;
    }
    return IsOneOf(tag,
                   {HtmlTag::Html, HtmlTag::Table, HtmlTag::Td, HtmlTag::Th, HtmlTag::Caption});
}

} // namespace

// Names must already be lower case: a name starting with any other character gives Unknown.
HtmlTag HtmlTagOf(std::string_view lowerName) {
    // Every page asks for each of its tags: only the few names with the same first letter are
    // compared.
    static constexpr auto FirstWithLetter = [] {
        // first[k] is the index of the first entry whose first letter is at least 'a'+k, and
        // first[26] is the table size. Example: "a" is entry 0 and "b" to "br" are entries 1 to 5,
        // so first[1] = 1 and first[2] = 6, and a lookup of "br" scans entries 1 to 5.
        std::array<uint8_t, 27> first{};
        for (int letter = 0, entry = 0; letter <= 26; ++letter) {
            while (entry < static_cast<int>(TagNames.size()) &&
                   TagNames[static_cast<size_t>(entry)].name[0] < 'a' + letter)
                ++entry;
            first[static_cast<size_t>(letter)] = static_cast<uint8_t>(entry);
        }
        return first;
    }();
    if (lowerName.empty() || lowerName[0] < 'a' || lowerName[0] > 'z')
        return HtmlTag::Unknown;
    const auto letter = static_cast<size_t>(lowerName[0] - 'a');
    // letter is at most 25, so letter + 1 stays inside the 27 entries.
    for (size_t i = FirstWithLetter[letter]; i < FirstWithLetter[letter + 1]; ++i)
        if (TagNames[i].name == lowerName)
            return TagNames[i].tag;
    return HtmlTag::Unknown;
}

// Linear scan; when a name repeats, the first attribute with that name wins.
const std::string* HtmlNode::Attribute(std::string_view lowerName) const {
    for (const HtmlAttribute& attribute : attributes)
        if (attribute.name == lowerName)
            return &attribute.value;
    return nullptr;
}

std::string_view HtmlNode::AttributeOr(std::string_view lowerName,
                                       std::string_view fallback) const {
    const std::string* value = Attribute(lowerName);
    return value != nullptr ? std::string_view(*value) : fallback;
}

// The root Document node goes in first so that it sits at index 0, where the builder's open stack
// starts.
HtmlDocument::HtmlDocument() {
    HtmlNode root;
    root.kind = HtmlNodeKind::Document;
    nodes_.push_back(std::move(root));
}

// The new index is the size before push_back. The parent is looked up only after push_back,
// because push_back may reallocate and invalidate a reference taken earlier. lastChild lets the
// node be linked in without walking the siblings.
int32_t HtmlDocument::Append(int32_t parent, HtmlNode&& node) {
    const auto index = static_cast<int32_t>(nodes_.size());
    node.parent = parent;
    nodes_.push_back(std::move(node));
    HtmlNode& p = nodes_[parent];
    if (p.lastChild == NoNode)
        p.firstChild = index;
    else
        nodes_[p.lastChild].nextSibling = index;
    p.lastChild = index;
    return index;
}

// Results come in index order, which is the order in which the nodes were created.
std::vector<int32_t> HtmlDocument::FindAll(HtmlTag tag) const {
    std::vector<int32_t> found;
    for (size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].kind == HtmlNodeKind::Element && nodes_[i].tag == tag)
            found.push_back(static_cast<int32_t>(i));
    return found;
}

// Drops these attributes from every node whatever its tag, so, for example, an attribute named
// text or link disappears from any element.
void HtmlDocument::DropColours() {
    constexpr std::string_view Colours[] = {"bgcolor", "color", "text", "background",
                                            "link",    "vlink", "alink"};
    for (HtmlNode& node : nodes_)
        std::erase_if(node.attributes, [&](const HtmlAttribute& attribute) {
            return std::find(std::begin(Colours), std::end(Colours), attribute.name) !=
                   std::end(Colours);
        });
}

// Walks the subtree with its own stack instead of recursion. Each node's children are pushed in
// reverse, so they come off in document order: children c1, c2, c3 are pushed as c3, c2, c1, and
// c1 is popped next. Only text nodes add to the result, and that includes the text inside script
// and style.
std::string HtmlDocument::TextOf(int32_t index) const {
    std::string text;
    std::vector<int32_t> pending{index};
    while (!pending.empty()) {
        const HtmlNode& node = nodes_[pending.back()];
        pending.pop_back();
        if (node.kind == HtmlNodeKind::Text)
            text += node.text;
        std::vector<int32_t> children;
        for (int32_t c = node.firstChild; c != NoNode; c = nodes_[c].nextSibling)
            children.push_back(c);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return text;
}

class HtmlTreeBuilder final {
public:
    // The open stack starts with the root, index 0. The reserve is only a capacity hint.
    HtmlTreeBuilder(HtmlDocument& document, size_t inputSize) : doc_(document) {
        open_.push_back(0);
        doc_.nodes_.reserve(inputSize / 16 + 1); // about one node per tag on generated pages
    }

    // The token is taken by non-const reference because its text, name and attributes are moved
    // out of it. Comments and doctypes leave no node.
    void Add(HtmlToken& token) {
        switch (token.kind) {
        case HtmlTokenKind::Text:
            AddText(std::move(token.text));
            break;
        case HtmlTokenKind::StartTag:
            StartTag(token);
            break;
        case HtmlTokenKind::EndTag:
            EndTag(token.name);
            break;
        case HtmlTokenKind::Comment:
        case HtmlTokenKind::Doctype:
            break;
        }
    }

private:
    // open_ is never empty. Every pop leaves at least the root: PopTo is called with positions
    // above 0, and the loops stop at size 1.
    [[nodiscard]] const HtmlNode& Current() const { return doc_.nodes_[open_.back()]; }

    // Known tags are compared by enum and Unknown ones by name. Text and document nodes never
    // match.
    [[nodiscard]] bool Matches(const HtmlNode& node, HtmlTag tag, std::string_view name) const {
        return node.kind == HtmlNodeKind::Element &&
               (tag != HtmlTag::Unknown ? node.tag == tag : node.name == name);
    }

    // The position in the open-element stack of the nearest open element, or 0 when there is none
    // within the scope (position 0 is the document itself).
    [[nodiscard]] size_t FindOpen(HtmlTag tag, std::string_view name, Scope scope) const {
        // Position 0, the root, is never examined, so a result of 0 also means not found.
        for (size_t i = open_.size() - 1; i > 0; --i) {
            const HtmlNode& node = doc_.nodes_[open_[i]];
            if (Matches(node, tag, name))
                return i;
            if (EndsScope(node.tag, scope))
                return 0;
        }
        return 0;
    }

    // Any heading level matches, so </h2> also closes an open h3.
    [[nodiscard]] size_t FindOpenHeading() const {
        for (size_t i = open_.size() - 1; i > 0; --i) {
            const HtmlTag tag = doc_.nodes_[open_[i]].tag;
            if (IsHeading(tag))
                return i;
            if (EndsScope(tag, Scope::Default))
                return 0;
        }
        return 0;
    }

    // Keeps the positions below position, which closes the element at position and everything
    // above it.
    void PopTo(size_t position) { open_.resize(position); }

    void Close(HtmlTag tag, Scope scope) {
        if (const size_t at = FindOpen(tag, {}, scope); at > 0)
            PopTo(at);
    }

    // At MaxDepth, new elements still get attached to the deepest open element but are not opened.
    // Their content then lands beside them instead of inside.
    int32_t Insert(HtmlNode&& node) {
        const bool isVoid = IsVoid(node);
        const int32_t index = doc_.Append(open_.back(), std::move(node));
        if (!isVoid && open_.size() < MaxDepth)
            open_.push_back(index);
        return index;
    }

    // An implied element has no attributes.
    void InsertImplied(HtmlTag tag, std::string_view name) {
        HtmlNode node;
        node.tag = tag;
        node.name = std::string(name);
        Insert(std::move(node));
    }

    // Any element that does not belong in the head ends an open head, along with everything opened
    // inside it.
    void CloseHeadFor(const HtmlNode& node) {
        if (BelongsInHead(node) || node.tag == HtmlTag::Head)
            return;
        if (const size_t head = FindOpen(HtmlTag::Head, {}, Scope::Default); head > 0)
            PopTo(head);
    }

    // Content standing directly in a table or a row gets a row and a cell of its own.
    void EnsureCell() {
        // A table or section first gets a tr and then a td; a row gets only the td.
        if (IsTableSection(Current().tag))
            InsertImplied(HtmlTag::Tr, "tr");
        if (Current().tag == HtmlTag::Tr)
            InsertImplied(HtmlTag::Td, "td");
    }

    // Blank text directly in a table or row is dropped. Any other text there first gets an implied
    // row and cell. Text that follows a text node in the same parent is appended to it, so the
    // tokens "a" and "b" give one node "ab".
    void AddText(std::string text) {
        const HtmlTag current = Current().tag;
        if (IsTableSection(current) || current == HtmlTag::Tr) {
            if (IsBlankText(text))
                return;
            EnsureCell();
        }
        // current was read before EnsureCell. Only non-blank text ends a head that is the current
        // element, and popping one level removes just that head.
        if (current == HtmlTag::Head && !IsBlankText(text))
            PopTo(open_.size() - 1);
        // The parent is read from the stack again because EnsureCell may have pushed a new cell.
        HtmlNode& parent = doc_.nodes_[open_.back()];
        if (parent.lastChild != NoNode &&
            doc_.nodes_[parent.lastChild].kind == HtmlNodeKind::Text) {
            doc_.nodes_[parent.lastChild].text += text;
            return;
        }
        HtmlNode node;
        node.kind = HtmlNodeKind::Text;
        node.text = std::move(text);
        doc_.Append(open_.back(), std::move(node));
    }

    // Table parts find their place among the open table, row and cell; false when the tag was
    // handled here (or dropped), true when it is to be inserted where the builder stands now.
    bool PlaceTablePart(HtmlTag tag) {
        // Outside a table these tags are dropped. Their start tag inserts nothing, and their
        // content goes to the current element.
        const bool inTable = FindOpen(HtmlTag::Table, {}, Scope::Table) > 0;
        switch (tag) {
        case HtmlTag::Td:
        case HtmlTag::Th:
            if (!inTable)
                return false;
            // A new cell closes the open cell, then pops to the nearest row or section and opens a
            // row if none is there. Example: in <table><td>a<td>b, the first td gets an implied
            // tr. The second td closes the first, finds the tr current and is inserted beside the
            // first.
            Close(HtmlTag::Td, Scope::Table);
            Close(HtmlTag::Th, Scope::Table);
            PopToRowOrSection();
            if (IsTableSection(Current().tag))
                InsertImplied(HtmlTag::Tr, "tr");
            return true;
        case HtmlTag::Tr:
            if (!inTable)
                return false;
            PopToSection();
            return true;
        case HtmlTag::Tbody:
        case HtmlTag::Thead:
        case HtmlTag::Tfoot:
        case HtmlTag::Caption:
            if (!inTable)
                return false;
            // One past the table's position keeps the table open and closes everything inside it.
            PopTo(FindOpen(HtmlTag::Table, {}, Scope::Table) + 1);
            return true;
        default:
            EnsureCell();
            return true;
        }
    }

    // Inside a table this stops at least at the table; otherwise it would pop down to the root.
    void PopToSection() {
        while (open_.size() > 1 && !IsTableSection(Current().tag))
            PopTo(open_.size() - 1);
    }

    void PopToRowOrSection() {
        while (open_.size() > 1 && !IsTableSection(Current().tag) && Current().tag != HtmlTag::Tr)
            PopTo(open_.size() - 1);
    }

    // html is inserted only while nothing but the root is open; otherwise it is dropped along with
    // its attributes. head is inserted only before any body and while no head is open.
    void StartTag(HtmlToken& token) {
        HtmlNode node;
        node.tag = HtmlTagOf(token.name);
        node.name = std::move(token.name);
        node.attributes = std::move(token.attributes);
        switch (node.tag) {
        case HtmlTag::Html:
            if (open_.size() == 1)
                Insert(std::move(node));
            return;
        case HtmlTag::Body:
            StartBody(std::move(node));
            return;
        case HtmlTag::Head:
            if (doc_.body_ == NoNode && FindOpen(HtmlTag::Head, {}, Scope::Default) == 0)
                Insert(std::move(node));
            return;
        default:
            break;
        }
        // The order matters: close the head, give stray content a cell or place the table part,
        // close what the tag implies, then insert.
        CloseHeadFor(node);
        const bool tablePart =
            IsOneOf(node.tag, {HtmlTag::Td, HtmlTag::Th, HtmlTag::Tr, HtmlTag::Tbody,
                               HtmlTag::Thead, HtmlTag::Tfoot, HtmlTag::Caption});
        // A non-table element standing directly in a table or row, such as a div, goes into an
        // implied row and cell.
        if (!tablePart && (IsTableSection(Current().tag) || Current().tag == HtmlTag::Tr))
            EnsureCell();
        if (tablePart && !PlaceTablePart(node.tag))
            return;
        CloseImpliedBy(node.tag);
        Insert(std::move(node));
    }

    // A heading closes another heading only when that heading is the current element. An a closes
    // any open a within the default scope, so links never nest.
    void CloseImpliedBy(HtmlTag tag) {
        if (ClosesParagraph(tag))
            Close(HtmlTag::P, Scope::Default);
        if (IsHeading(tag) && IsHeading(Current().tag))
            PopTo(open_.size() - 1);
        if (tag == HtmlTag::Li)
            Close(HtmlTag::Li, Scope::ListItem);
        if (tag == HtmlTag::Dt || tag == HtmlTag::Dd) {
            Close(HtmlTag::Dt, Scope::Default);
            Close(HtmlTag::Dd, Scope::Default);
        }
        if (tag == HtmlTag::A)
            Close(HtmlTag::A, Scope::Default);
    }

    // A second body only merges in its attributes; the first body keeps its own values. The first
    // body closes an open head.
    void StartBody(HtmlNode&& node) {
        if (doc_.body_ != NoNode) {
            // A second body adds the attributes the first lacks.
            HtmlNode& body = doc_.nodes_[doc_.body_];
            for (HtmlAttribute& attribute : node.attributes)
                if (!body.HasAttribute(attribute.name))
                    body.attributes.push_back(std::move(attribute));
            return;
        }
        if (const size_t head = FindOpen(HtmlTag::Head, {}, Scope::Default); head > 0)
            PopTo(head);
        doc_.body_ = Insert(std::move(node));
    }

    // Unmatched end tags are ignored. End tags of void elements never find anything, because void
    // elements are never pushed on the stack.
    void EndTag(const std::string& name) {
        const HtmlTag tag = HtmlTagOf(name);
        switch (tag) {
        case HtmlTag::Html:
        case HtmlTag::Body:
            return; // content after them still belongs to the body
        // </br> is treated as a line break.
        case HtmlTag::Br: {
            HtmlNode br;
            br.tag = HtmlTag::Br;
            br.name = "br";
            Insert(std::move(br));
            return;
        }
        case HtmlTag::H1:
        case HtmlTag::H2:
        case HtmlTag::H3:
        case HtmlTag::H4:
        case HtmlTag::H5:
        case HtmlTag::H6:
            if (const size_t at = FindOpenHeading(); at > 0)
                PopTo(at);
            return;
        default:
            break;
        }
        Scope scope = Scope::Default;
        if (IsOneOf(tag, {HtmlTag::Td, HtmlTag::Th, HtmlTag::Tr, HtmlTag::Tbody, HtmlTag::Thead,
                          HtmlTag::Tfoot, HtmlTag::Caption, HtmlTag::Table}))
            scope = Scope::Table;
        else if (tag == HtmlTag::Li)
            scope = Scope::ListItem;
        // This search ignores scope, so </table> also closes a table from inside an open cell or
        // row.
        if (tag == HtmlTag::Table) {
            // A table closes wherever it stands, also from inside one of its cells.
            for (size_t i = open_.size() - 1; i > 0; --i)
                if (doc_.nodes_[open_[i]].tag == HtmlTag::Table) {
                    PopTo(i);
                    return;
                }
            return;
        }
        if (const size_t at = FindOpen(tag, name, scope); at > 0)
            PopTo(at);
    }

    HtmlDocument& doc_;
    std::vector<int32_t> open_; // positions of the open elements, the document at the bottom
};

// Each token is handed to the builder, which moves its contents out before the next call to Next.
HtmlDocument ParseHtml(std::string_view input) {
    HtmlDocument document;
    HtmlTreeBuilder builder(document, input.size());
    HtmlTokenizer tokenizer(input);
    HtmlToken token;
    while (tokenizer.Next(token))
        builder.Add(token);
    return document;
}

} // namespace qv
