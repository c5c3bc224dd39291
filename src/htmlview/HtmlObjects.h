#pragma once
// What the page view reports about the objects on a page: the form controls (live check boxes
// and the like) and the images. Texts are UTF-8, as the page view reads the page.

#include <string>

namespace qv {

enum class HtmlControlKind { CheckBox, Radio, Button, Text, Other };

// A form control of the page. The view keeps its state; a click on a check box toggles
// `checked` before the object-click event is raised.
struct THtmlFormControl {
    HtmlControlKind kind = HtmlControlKind::Other;
    bool checked = false;
    std::string name;
    std::string value;
    std::string onClick; // the element's OnClick attribute, empty when it has none
};

// An image element of the page.
struct THtmlImage {
    std::string src;
    std::string alt;
    bool loaded = false; // false when the file was missing or unreadable, or images are off
};

} // namespace qv
