/*
 * Splits windows-1251 HTML into tokens whose names and texts come out as UTF-8, decoding character
 * references along the way. HtmlTokenizer::Next looks at the bytes at pos_ and hands off to one
 * reader per kind of token, and each reader moves pos_ past what it consumed. A start tag of
 * script, style, title, textarea or xmp sets rawTextEnd_, so the next call reads everything up to
 * the matching end tag as one text token and then clears it. TokenizeHtml collects every token;
 * HtmlPlainText keeps only the text outside those raw-text elements.
 */
#include "htmlview/HtmlTokenizer.h"

#include "common/AsciiText.h"
#include "common/Cp1251.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace qv {

namespace {

// Only the first 128 distinct attributes of a tag are kept, but ReadAttribute still reads the
// rest, so the tag ends where it should.
constexpr size_t MaxAttributesPerTag = 128;

struct NamedEntity {
    std::string_view name;
    char32_t codePoint;
};

// Sorted by name for binary search.
constexpr auto NamedEntities = std::to_array<NamedEntity>({
    {"AElig", 0xC6},   {"Dagger", 0x2021}, {"Prime", 0x2033}, {"acute", 0xB4},
    {"alpha", 0x3B1},  {"amp", 0x26},      {"apos", 0x27},    {"bdquo", 0x201E},
    {"beta", 0x3B2},   {"brvbar", 0xA6},   {"bull", 0x2022},  {"cedil", 0xB8},
    {"cent", 0xA2},    {"copy", 0xA9},     {"curren", 0xA4},  {"dagger", 0x2020},
    {"darr", 0x2193},  {"deg", 0xB0},      {"divide", 0xF7},  {"euro", 0x20AC},
    {"frac12", 0xBD},  {"frac14", 0xBC},   {"frac34", 0xBE},  {"ge", 0x2265},
    {"gt", 0x3E},      {"hellip", 0x2026}, {"iexcl", 0xA1},   {"infin", 0x221E},
    {"iquest", 0xBF},  {"laquo", 0xAB},    {"larr", 0x2190},  {"ldquo", 0x201C},
    {"le", 0x2264},    {"lsaquo", 0x2039}, {"lsquo", 0x2018}, {"lt", 0x3C},
    {"macr", 0xAF},    {"mdash", 0x2014},  {"micro", 0xB5},   {"middot", 0xB7},
    {"minus", 0x2212}, {"nbsp", 0xA0},     {"ndash", 0x2013}, {"ne", 0x2260},
    {"not", 0xAC},     {"numero", 0x2116}, {"ordf", 0xAA},    {"ordm", 0xBA},
    {"para", 0xB6},    {"permil", 0x2030}, {"pi", 0x3C0},     {"plusmn", 0xB1},
    {"pound", 0xA3},   {"prime", 0x2032},  {"quot", 0x22},    {"raquo", 0xBB},
    {"rarr", 0x2192},  {"rdquo", 0x201D},  {"reg", 0xAE},     {"rsaquo", 0x203A},
    {"rsquo", 0x2019}, {"sbquo", 0x201A},  {"sect", 0xA7},    {"shy", 0xAD},
    {"sup1", 0xB9},    {"sup2", 0xB2},     {"sup3", 0xB3},    {"times", 0xD7},
    {"trade", 0x2122}, {"uarr", 0x2191},   {"uml", 0xA8},     {"yen", 0xA5},
});
// Checked at compile time because LookUpNamedEntity's binary search misses names if an entry is
// ever added out of order.
static_assert(std::is_sorted(NamedEntities.begin(), NamedEntities.end(),
                             [](const NamedEntity& a, const NamedEntity& b) {
                                 return a.name < b.name;
                             }));

// Numeric references 0x80-0x9F mean the windows-1252 characters of those bytes, as in browsers.
constexpr std::array<char16_t, 32> Windows1252Controls = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178,
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsAlphanumeric(char c) {
    return IsAsciiLetter(c) || IsDigit(c);
}

// Letters, digits and a few marks; anything else inside a tag ends the tag's attributes.
bool CanBeginAttributeName(char c) {
    return IsAlphanumeric(c) || c == '_' || c == ':' || c == '-' || c == '.' || c == '@' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Any of these stops a tag or attribute name, so "a=b", "br/" and "p>" each split at the mark.
bool EndsName(char c) {
    return IsBlank(c) || c == '/' || c == '>' || c == '=' || c == '<' || c == '"' || c == '\'';
}

// Names must already be lower case, as LoweredName makes them.
bool IsRawTextElement(std::string_view name) {
    return name == "script" || name == "style" || name == "title" || name == "textarea" ||
           name == "xmp";
}

// Returns 0 for a name not in the table. The match is case-sensitive: "amp" matches but "AMP" does
// not.
char32_t LookUpNamedEntity(std::string_view name) {
    const auto it = std::lower_bound(
        NamedEntities.begin(), NamedEntities.end(), name,
        [](const NamedEntity& entity, std::string_view key) { return entity.name < key; });
    return it != NamedEntities.end() && it->name == name ? it->codePoint : 0;
}

// Zero, values past 0x10FFFF and surrogate halves become U+FFFD. Values from 0x80 to 0x9F are
// looked up in the table above, and all others are taken as they are.
char32_t NumericCodePoint(uint32_t value) {
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0xFFFD;
    if (value >= 0x80 && value <= 0x9F)
        return Windows1252Controls[value - 0x80];
    return value;
}

// Reads a numeric reference after "&#"; returns the code point and advances pos, or 0 when
// there are no digits.
char32_t ReadNumericReference(std::string_view text, size_t& pos) {
    size_t p = pos;
    const bool hex = p < text.size() && (text[p] == 'x' || text[p] == 'X');
    if (hex)
        ++p;
    const size_t digitsStart = p;
    uint32_t value = 0;
    for (; p < text.size(); ++p) {
        const int digit = HexDigitValue(text[p]);
        if (digit < 0 || digit >= (hex ? 16 : 10))
            break;
        // The value stops growing at 0x110000, one past the largest code point, so a long run of
        // digits cannot overflow and still ends as U+FFFD. With "&#x41;" the loop reads 4, then 1,
        // giving 0x41.
        value =
            std::min<uint32_t>(value * (hex ? 16 : 10) + static_cast<uint32_t>(digit), 0x110000);
    }
    // With no digits, as in "&#;" or "&#x", pos is left unchanged and the caller keeps the '&' as
    // text.
    if (p == digitsStart)
        return 0;
    if (p < text.size() && text[p] == ';')
        ++p;
    pos = p;
    return NumericCodePoint(value);
}

// Reads a reference starting at the '&' at pos. Returns the code point and moves pos past it, or
// returns 0 and leaves pos when the '&' begins no reference (it is then an ordinary character).
char32_t ReadReference(std::string_view text, size_t& pos) {
    size_t p = pos + 1;
    if (p < text.size() && text[p] == '#') {
        ++p;
        const char32_t cp = ReadNumericReference(text, p);
        if (cp != 0)
            pos = p;
        return cp;
    }
    const size_t nameStart = p;
    while (p < text.size() && IsAlphanumeric(text[p]))
        ++p;
    const char32_t cp = LookUpNamedEntity(text.substr(nameStart, p - nameStart));
    if (cp == 0)
        return 0;
    if (p < text.size() && text[p] == ';')
        ++p;
    pos = p;
    return cp;
}

} // namespace

// A linear scan returning the first match. Names are stored lower case, so the caller must pass a
// lower-case name. The pointer stays valid only while the attribute list is not changed.
const std::string* HtmlToken::Attribute(std::string_view lowerName) const {
    for (const HtmlAttribute& attribute : attributes)
        if (attribute.name == lowerName)
            return &attribute.value;
    return nullptr;
}

namespace {

// Copies the text, handing each character reference to appendCodePoint; other bytes are copied.
template <typename AppendText, typename AppendCodePoint>
void DecodeReferences(std::string_view text, AppendText appendText,
                      AppendCodePoint appendCodePoint) {
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos) {
            appendText(text.substr(pos));
            break;
        }
        appendText(text.substr(pos, amp - pos));
        pos = amp;
        const char32_t cp = ReadReference(text, pos);
        // When there is no reference, ReadReference leaves pos on the '&'. The loop then appends
        // the '&' itself and steps one byte, so it always moves on.
        if (cp == 0) {
            appendText("&");
            ++pos;
        } else {
            appendCodePoint(cp);
        }
    }
}

} // namespace

namespace {

// The UTF-8 bytes of each windows-1251 byte, made once.
struct Utf8OfByte {
    std::array<char, 3> bytes;
    uint8_t size;
};
const std::array<Utf8OfByte, 256>& Utf8OfBytes() {
    // Built once, on first use; a function-local static is initialised only once even when several
    // threads call it.
    static const std::array<Utf8OfByte, 256> table = [] {
        std::array<Utf8OfByte, 256> made{};
        for (size_t byte = 0; byte < made.size(); ++byte) {
            std::string utf8;
            AppendUtf8(utf8, Cp1251ToUnicode(static_cast<unsigned char>(byte)));
            std::copy(utf8.begin(), utf8.end(), made[byte].bytes.begin());
            made[byte].size = static_cast<uint8_t>(utf8.size());
        }
        return made;
    }();
    return table;
}

// Written in place, without a branch per byte: appending a Cyrillic letter at a time cost more
// than the rest of the tokenizer.
void AppendCp1251AsUtf8(std::string& out, std::string_view cp1251) {
    const auto& utf8Of = Utf8OfBytes();
    const size_t start = out.size();
    out.resize(start + cp1251.size() * 3); // as long as UTF-8 can be
    char* to = out.data() + start;
    for (const char c : cp1251) {
        const Utf8OfByte utf8 = utf8Of[static_cast<unsigned char>(c)];
        // Each copy writes all three slot bytes but advances only by the true size, so the next
        // copy overwrites the spare bytes. The threefold resize leaves room for the last copy's
        // full three bytes, and the final resize cuts the string to what was written.
        std::memcpy(to, utf8.bytes.data(), utf8.bytes.size());
        to += utf8.size;
    }
    out.resize(static_cast<size_t>(to - out.data()));
}

// A tag or attribute name in lower case, as UTF-8.
std::string LoweredName(std::string_view cp1251) {
    std::string name(cp1251);
    for (char& c : name) {
        // At the first byte from 0x80 up, the partly lowered copy is dropped. The original bytes
        // are then lowered with AsciiLowered and converted from windows-1251 as a whole.
        if (static_cast<unsigned char>(c) >= 0x80)
            return Cp1251ToUtf8(AsciiLowered(cp1251));
        c = AsciiLower(c);
    }
    return name;
}

} // namespace

std::string DecodeHtmlEntitiesToUtf8(std::string_view cp1251) {
    // Most attribute values and the line breaks between tags: ASCII without references.
    if (std::all_of(cp1251.begin(), cp1251.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '&'; }))
        return std::string(cp1251);
    // Each part is sized exactly as it is appended: a short value stays inside the string.
    std::string out;
    DecodeReferences(
        cp1251, [&out](std::string_view part) { AppendCp1251AsUtf8(out, part); },
        [&out](char32_t cp) { AppendUtf8(out, cp); });
    // Only a long text keeps much room it does not use.
    if (out.capacity() > 2 * out.size() + 64)
        out.shrink_to_fit();
    return out;
}

bool HtmlTokenizer::Next(HtmlToken& token) {
    // Every field is reset first, so one token object can be reused across calls, as TokenizeHtml
    // and HtmlPlainText do.
    token.name.clear();
    token.attributes.clear();
    token.text.clear();
    token.selfClosing = false;
    if (pos_ >= input_.size())
        return false;
    // Pending raw text comes before any '<' check, so inside a script "<b>" is content, not a tag.
    if (!rawTextEnd_.empty()) {
        ReadRawText(token);
        return true;
    }
    // A '<' begins a token only before a letter, '/', '!' or '?'. A final '<', or one before
    // anything else, falls through to ReadText. "<?" has no kind of its own and is read as a
    // comment.
    if (input_[pos_] == '<' && pos_ + 1 < input_.size()) {
        const char next = input_[pos_ + 1];
        if (IsAsciiLetter(next)) {
            ReadStartTag(token);
            return true;
        }
        if (next == '/') {
            ReadEndTag(token);
            return true;
        }
        if (next == '!') {
            if (input_.substr(pos_, 4) == "<!--")
                ReadComment(token);
            else
                ReadDeclaration(token, HtmlTokenKind::Doctype);
            return true;
        }
        if (next == '?') {
            ReadDeclaration(token, HtmlTokenKind::Comment);
            return true;
        }
    }
    ReadText(token);
    return true;
}

void HtmlTokenizer::ReadText(HtmlToken& token) {
    token.kind = HtmlTokenKind::Text;
    // A '<' that begins no tag is text; the first character is taken as such in any case.
    size_t end = pos_ + 1;
    // Each '<' that begins no tag is stepped over and the search goes on. "a < b<p>" gives the
    // text "a < b" and stops at "<p>".
    while (end < input_.size()) {
        end = input_.find('<', end);
        if (end == std::string_view::npos) {
            end = input_.size();
            break;
        }
        if (end + 1 < input_.size()) {
            const char next = input_[end + 1];
            if (IsAsciiLetter(next) || next == '/' || next == '!' || next == '?')
                break;
        }
        ++end;
    }
    token.text = DecodeHtmlEntitiesToUtf8(input_.substr(pos_, end - pos_));
    pos_ = end;
}

void HtmlTokenizer::ReadRawText(HtmlToken& token) {
    // Content of script, style, title and the like runs to the matching end tag, in any case.
    size_t end = pos_;
    while (true) {
        end = input_.find("</", end);
        if (end == std::string_view::npos) {
            end = input_.size();
            break;
        }
        const std::string_view name = input_.substr(end + 2, rawTextEnd_.size());
        const size_t after = end + 2 + rawTextEnd_.size();
        // An end tag counts only when its name matches in any case and is followed by a
        // name-ending mark or the end of input. For a script, "</SCRIPT>" ends it but "</scripts>"
        // does not; after a near miss the search moves on two bytes.
        if (AsciiLowered(name) == rawTextEnd_ &&
            (after >= input_.size() || EndsName(input_[after])))
            break;
        end += 2;
    }
    const std::string_view content = input_.substr(pos_, end - pos_);
    token.kind = HtmlTokenKind::Text;
    // Only title and textarea content has references decoded. Script, style and xmp content is
    // only converted, so "&amp;" in a script stays as written.
    token.text = rawTextEnd_ == "title" || rawTextEnd_ == "textarea"
                     ? DecodeHtmlEntitiesToUtf8(content)
                     : Cp1251ToUtf8(content);
    pos_ = end;
    // Clearing the state lets the next call read the end tag itself. Without an end tag, the
    // content runs to the end of input.
    rawTextEnd_.clear();
}

void HtmlTokenizer::ReadStartTag(HtmlToken& token) {
    token.kind = HtmlTokenKind::StartTag;
    ++pos_; // '<'
    token.name = LoweredName(ReadName());
    while (true) {
        SkipBlanks();
        if (pos_ >= input_.size())
            break;
        const char c = input_[pos_];
        if (c == '>') {
            ++pos_;
            break;
        }
        // A '/' not followed by '>' is skipped, so "<br / >" is not self-closing but "<br/>" is.
        if (c == '/') {
            ++pos_;
            if (pos_ < input_.size() && input_[pos_] == '>') {
                token.selfClosing = true;
                ++pos_;
                break;
            }
            continue;
        }
        // When no attribute name can start here, the rest of the tag up to '>' is dropped.
        // Otherwise ReadAttribute's first check ensures a non-empty name, so the loop always
        // advances.
        if (!ReadAttribute(token)) {
            SkipPast('>');
            break;
        }
    }
    // A self-closing "<script/>" leaves no raw text to read.
    if (IsRawTextElement(token.name) && !token.selfClosing)
        rawTextEnd_ = token.name;
}

bool HtmlTokenizer::ReadAttribute(HtmlToken& token) {
    if (!CanBeginAttributeName(input_[pos_]))
        return false;
    std::string name = LoweredName(ReadName());
    SkipBlanks();
    std::string value;
    // An attribute without '=' gets an empty value. Blanks are allowed on both sides of '=', as in
    // "width = 5".
    if (pos_ < input_.size() && input_[pos_] == '=') {
        ++pos_;
        SkipBlanks();
        value = ReadAttributeValue();
    }
    // The first of two attributes with one name counts, as in browsers. No real tag has more
    // than a handful; a pasted tag with thousands would make every lookup slow, so the rest are
    // read and dropped.
    if (token.attributes.size() < MaxAttributesPerTag && token.Attribute(name) == nullptr) {
        if (token.attributes.empty())
            token.attributes.reserve(4); // the tags of generated pages have up to five
        token.attributes.push_back({std::move(name), std::move(value)});
    }
    return true;
}

std::string HtmlTokenizer::ReadAttributeValue() {
    if (pos_ >= input_.size())
        return {};
    const char quote = input_[pos_];
    size_t end;
    // A quoted value runs to the same quote, or to the end of input if left open, and its closing
    // quote is consumed. An unquoted value stops at a blank or '>', so "<a href=x/>" gives "x/"
    // and the tag is not self-closing.
    if (quote == '"' || quote == '\'') {
        ++pos_;
        end = input_.find(quote, pos_);
        if (end == std::string_view::npos)
            end = input_.size();
        std::string value = DecodeHtmlEntitiesToUtf8(input_.substr(pos_, end - pos_));
        pos_ = std::min(end + 1, input_.size());
        return value;
    }
    end = pos_;
    while (end < input_.size() && !IsBlank(input_[end]) && input_[end] != '>')
        ++end;
    std::string value = DecodeHtmlEntitiesToUtf8(input_.substr(pos_, end - pos_));
    pos_ = end;
    return value;
}

void HtmlTokenizer::ReadEndTag(HtmlToken& token) {
    if (pos_ + 2 >= input_.size() || !IsAsciiLetter(input_[pos_ + 2])) {
        // "</>" and "</3..." are no tags; browsers drop them like comments.
        ReadDeclaration(token, HtmlTokenKind::Comment);
        return;
    }
    pos_ += 2; // "</"
    token.kind = HtmlTokenKind::EndTag;
    token.name = LoweredName(ReadName());
    // Anything after the name, such as attributes on an end tag, is skipped up to '>'.
    SkipPast('>');
}

void HtmlTokenizer::ReadComment(HtmlToken& token) {
    token.kind = HtmlTokenKind::Comment;
    pos_ += 4; // "<!--"
    size_t end = input_.find("-->", pos_);
    if (end == std::string_view::npos)
        end = input_.size();
    // Comment text is converted but not decoded, and an unclosed comment takes the rest of the
    // input.
    token.text = Cp1251ToUtf8(input_.substr(pos_, end - pos_));
    pos_ = std::min(end + 3, input_.size());
}

void HtmlTokenizer::ReadDeclaration(HtmlToken& token, HtmlTokenKind kind) {
    token.kind = kind;
    // Skips the two bytes of "<!", "<?" or "</", so "<!DOCTYPE html>" yields "DOCTYPE html".
    const size_t start = std::min(pos_ + 2, input_.size());
    size_t end = input_.find('>', start);
    if (end == std::string_view::npos)
        end = input_.size();
    token.text = Cp1251ToUtf8(input_.substr(start, end - start));
    pos_ = std::min(end + 1, input_.size());
}

std::string_view HtmlTokenizer::ReadName() {
    const size_t start = pos_;
    while (pos_ < input_.size() && !EndsName(input_[pos_]))
        ++pos_;
    return input_.substr(start, pos_ - start);
}

void HtmlTokenizer::SkipBlanks() {
    while (pos_ < input_.size() && IsBlank(input_[pos_]))
        ++pos_;
}

void HtmlTokenizer::SkipPast(char c) {
    const size_t end = input_.find(c, pos_);
    // Without c, the position goes to the end of input, which ends the token stream.
    pos_ = end == std::string_view::npos ? input_.size() : end + 1;
}

std::vector<HtmlToken> TokenizeHtml(std::string_view input) {
    std::vector<HtmlToken> tokens;
    HtmlTokenizer tokenizer(input);
    HtmlToken token;
    // Each token is copied into the vector because Next refills the same object on every call.
    while (tokenizer.Next(token))
        tokens.push_back(token);
    return tokens;
}

std::string HtmlPlainText(std::string_view cp1251) {
    std::string text;
    HtmlTokenizer tokenizer(cp1251);
    HtmlToken token;
    bool hidden = false;
    while (tokenizer.Next(token)) {
        // Text is dropped from a raw-text start tag until the next end tag of any name. The
        // tokenizer's raw-text mode delivers the content as one token, so that next end tag is the
        // matching one.
        if (token.kind == HtmlTokenKind::StartTag)
            hidden = IsRawTextElement(token.name) && !token.selfClosing;
        else if (token.kind == HtmlTokenKind::EndTag)
            hidden = false;
        else if (token.kind == HtmlTokenKind::Text && !hidden)
            text += token.text;
    }
    return text;
}

} // namespace qv
