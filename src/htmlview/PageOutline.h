#pragma once
// What a screen reader is told about a page: its headings and paragraphs as text, its check
// boxes named by the text of their answer rows, its tables as rows of cells, its image buttons
// and links by their text. Built from the document tree alone; the page view adds the live
// state (ticks, focus, places on the screen).

#include "htmlview/HtmlTree.h"

#include <string>
#include <vector>

namespace qv {

enum class OutlineRole { Heading, Text, CheckBox, Radio, Button, Edit, Link, Table, Row, Cell };

struct OutlineNode {
    OutlineRole role = OutlineRole::Text;
    std::string name; // UTF-8, blanks collapsed
    int control = -1; // index among the page's form controls, in page order
    int image = -1;   // index among the page's images, for an image button
    int parent = -1;  // index in the outline, -1 at the top
    std::vector<int> children;
};

struct PageOutline {
    std::vector<OutlineNode> nodes;
    std::vector<int> top; // the nodes at the top, in page order
    // Where reading starts when the page is shown: the first heading, else the first text.
    int readingStart = -1;
};

[[nodiscard]] PageOutline OutlineOf(const HtmlDocument& document);

} // namespace qv
