// The page view's parser on arbitrary bytes: it must end, build a well-formed tree (every child
// links back to its parent, siblings form a chain, no element nests deeper than the limit, all of
// its text is well-formed UTF-8), and read every attribute value the view interprets without
// failing.

#include "common/Cp1251.h"
#include "htmlview/HtmlTree.h"
#include "htmlview/HtmlValues.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

void CheckNode(const qv::HtmlDocument& doc, int32_t index, int depth) {
    Require(depth <= 300);
    const qv::HtmlNode& node = doc.Node(index);
    int32_t last = qv::NoNode;
    for (int32_t c = node.firstChild; c != qv::NoNode; c = doc.Node(c).nextSibling) {
        Require(c > index && static_cast<size_t>(c) < doc.NodeCount());
        Require(doc.Node(c).parent == index);
        CheckNode(doc, c, depth + 1);
        last = c;
    }
    Require(last == node.lastChild);
    Require(qv::IsValidUtf8(node.text) && qv::IsValidUtf8(node.name));
    for (const qv::HtmlAttribute& a : node.attributes) {
        Require(qv::IsValidUtf8(a.name) && qv::IsValidUtf8(a.value));
        (void)qv::ParseHtmlColor(a.value);
        (void)qv::ParseHtmlLength(a.value);
        if (const auto level = qv::ParseHtmlFontSize(a.value))
            Require(*level >= 1 && *level <= 7);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const qv::HtmlDocument doc = qv::ParseHtml(input);
    CheckNode(doc, doc.Root(), 0);
    return 0;
}
