/*
 * Builds the bytes of generated pages and escapes the texts put into them. PageBytes joins the
 * lines, each ended by CR LF. EscapeHtml and EscapeTypedText share one escaper that differs only
 * in keeping well-formed numeric references. StandardHeadLines returns the opening lines from the
 * shared document type and code page constants.
 */
#include "htmlview/PageText.h"

namespace qv {
namespace {

// Held as strings so StandardHeadLines can put them straight into the vector it returns.
const std::string DocType(DocTypeLine);
const std::string MetaCharset(MetaCharsetLine);

} // namespace

std::string PageBytes(const PageLines& lines) {
    // The size is counted first, each line plus two bytes for CR LF, so the result is allocated
    // once: lines "a" and "bc" give 7 bytes.
    size_t size = 0;
    for (const std::string& line : lines)
        size += line.size() + 2;
    std::string bytes;
    bytes.reserve(size);
    for (const std::string& line : lines) {
        bytes += line;
        bytes += "\r\n";
    }
    return bytes;
}

namespace {

// "&#8804;": how a character that windows-1251 lacks is kept in typed text.
bool StartsWithNumericReference(std::string_view text) {
    if (!text.starts_with("&#"))
        return false;
    size_t digits = 2;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    // Needs at least one decimal digit and a closing semicolon: "&#8804;" passes, while "&#;",
    // "&#12" and "&#x2264;" do not.
    return digits > 2 && digits < text.size() && text[digits] == ';';
}

std::string Escaped(std::string_view text, bool keepNumericReferences) {
    std::string escaped;
    escaped.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
        case '&':
            // Only the "&" is decided here; the digits and semicolon after it are copied unchanged
            // by the default case.
            if (keepNumericReferences && StartsWithNumericReference(text.substr(i)))
                escaped += '&';
            else
                escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += text[i];
        }
    }
    return escaped;
}

} // namespace

std::string EscapeHtml(std::string_view text) {
    return Escaped(text, false);
}

std::string EscapeTypedText(std::string_view text) {
    return Escaped(text, true);
}

PageLines StandardHeadLines() {
    return {DocType, "<html><head><title>Untitled</title>", MetaCharset, "</head>"};
}

} // namespace qv
