/*
 * Keeps an INI file as a list of lines, each with its own ending, and answers every read and write
 * by parsing lines on demand instead of keeping an index. Parse splits the bytes, and ParseLine
 * classifies one line. Locate walks the lines to find a key or the place a new one goes, and the
 * read and write methods build on those. Serialize joins text and endings back, so untouched lines
 * come out byte for byte.
 */
#include "settings/IniFile.h"

#include "common/AsciiText.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace qv {

namespace {

// Carriage returns count as blanks, so a stray CR at either end of a name or value is dropped.
constexpr std::string_view Blanks = " \t\r";

std::string_view TrimLeft(std::string_view text) {
    const size_t start = text.find_first_not_of(Blanks);
    return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

std::string_view Trim(std::string_view text) {
    text = TrimLeft(text);
    // When TrimLeft left nothing, find_last_not_of gives npos and npos + 1 wraps to 0, so the
    // result stays empty.
    return text.substr(0, text.find_last_not_of(Blanks) + 1);
}

enum class LineKind { Other, Section, Key };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    std::string_view name;  // section or key name
    size_t valueStart = 0;  // key lines: where the value begins in the line
    std::string_view value; // key lines: the value without its blanks
};

ParsedLine ParseLine(std::string_view text) {
    const std::string_view rest = TrimLeft(text);
    if (rest.empty() || rest.front() == ';')
        return {};
    if (rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return {};
        // Text after the closing bracket is ignored: "[Main] ; note" opens Main.
        return {LineKind::Section, Trim(rest.substr(1, close - 1)), 0, {}};
    }
    // The equals sign is searched in the untrimmed line so that valueStart is a position in the
    // stored line itself.
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return {};
    const std::string_view name = Trim(text.substr(0, equals));
    if (name.empty())
        return {};
    const std::string_view afterEquals = text.substr(equals + 1);
    const std::string_view value = Trim(afterEquals);
    // For "  Name =  Ivan " (15 characters), the text after "=" trimmed on the left is "Ivan ", 5
    // characters, so the value starts at 10, the I; WriteString replaces from there.
    const size_t valueStart = text.size() - TrimLeft(afterEquals).size();
    return {LineKind::Key, name, valueStart, value};
}

std::string_view FirstLine(std::string_view value) {
    return value.substr(0, value.find_first_of("\r\n"));
}

} // namespace

std::optional<int> ParseIniInteger(std::string_view text) {
    bool negative = false;
    // Only one sign is taken, and only before a base prefix, so "-$10" is -16 while "$-10" is no
    // number.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.starts_with('$')) {
        base = 16;
        text.remove_prefix(1);
    } else if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    }
    // A sign or prefix with no digits after it, such as "-" or "0x", is no number.
    if (text.empty())
        return std::nullopt;
    // The magnitude is checked after every digit, so no number of digits can overflow it.
    const std::int64_t limit = std::int64_t{std::numeric_limits<int>::max()} + (negative ? 1 : 0);
    std::int64_t magnitude = 0;
    for (const char c : text) {
        const int digit = HexDigitValue(c);
        // Any character whose value is not below the base ends the parse, blanks and a second sign
        // included.
        if (digit < 0 || digit >= base)
            return std::nullopt;
        magnitude = magnitude * base + digit;
        if (magnitude > limit)
            return std::nullopt;
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}

IniFile IniFile::Parse(std::string_view bytes) {
    IniFile file;
    // newline_ takes the first ending found; in a file with none it keeps its CR LF default.
    bool endingSeen = false;
    while (!bytes.empty()) {
        const size_t lineFeed = bytes.find('\n');
        // A last line without a line feed keeps an empty ending, so Serialize adds none; a file
        // that ends in a line feed gets no empty line after it, and empty bytes give no lines.
        if (lineFeed == std::string_view::npos) {
            file.lines_.push_back({std::string(bytes), ""});
            break;
        }
        const bool crlf = lineFeed > 0 && bytes[lineFeed - 1] == '\r';
        const std::string_view ending = crlf ? "\r\n" : "\n";
        // Only the CR right before the LF belongs to the ending; any other CR stays in the text.
        file.lines_.push_back({std::string(bytes.substr(0, lineFeed - (crlf ? 1 : 0))), ending});
        if (!endingSeen)
            file.newline_ = ending;
        endingSeen = true;
        bytes.remove_prefix(lineFeed + 1);
    }
    return file;
}

bool IniFile::HasSection(std::string_view section) const {
    return std::any_of(lines_.begin(), lines_.end(), [section](const Line& line) {
        const ParsedLine parsed = ParseLine(line.text);
        return parsed.kind == LineKind::Section && EqualsIgnoreAsciiCase(parsed.name, section);
    });
}

size_t IniFile::FirstStrayLine() const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        const std::string_view rest = TrimLeft(lines_[i].text);
        const bool blankOrComment = rest.empty() || rest.front() == ';';
        // A line with "=" but an empty name is not stray, nor is a key before the first section;
        // "[Main" without its bracket is.
        if (!blankOrComment && ParseLine(lines_[i].text).kind == LineKind::Other &&
            rest.find('=') == std::string_view::npos)
            return i + 1;
    }
    return 0;
}

std::string IniFile::Serialize() const {
    std::string bytes;
    for (const Line& line : lines_) {
        bytes += line.text;
        bytes += line.ending;
    }
    return bytes;
}

IniFile::Location IniFile::Locate(std::string_view section, std::string_view key) const {
    Location location;
    bool inSection = false;
    bool inFirstPart = false;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const ParsedLine line = ParseLine(lines_[i].text);
        if (line.kind == LineKind::Section) {
            inSection = EqualsIgnoreAsciiCase(line.name, section);
            // inFirstPart holds only under the first header of the section, since
            // lastLineOfSection is set there and stays set: in "[A] x=1 [B] [A] y=2" a new key for
            // A goes after x=1, yet y is still found.
            inFirstPart = inSection && !location.lastLineOfSection;
            if (inFirstPart)
                location.lastLineOfSection = i;
        } else if (line.kind == LineKind::Key && inSection) {
            if (EqualsIgnoreAsciiCase(line.name, key)) {
                location.keyLine = i;
                // The first match wins, so a repeated key further down is never read or replaced.
                return location;
            }
            if (inFirstPart)
                location.lastLineOfSection = i;
        }
    }
    return location;
}

std::optional<std::string_view> IniFile::FindValue(std::string_view section,
                                                   std::string_view key) const {
    const Location location = Locate(section, key);
    if (!location.keyLine)
        return std::nullopt;
    // The view points into the stored line and stays usable only until the lines change;
    // ReadString copies it at once.
    return ParseLine(lines_[*location.keyLine].text).value.substr(0, MaxIniValueLength);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    return std::string(FindValue(section, key).value_or(defaultValue));
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
    const std::optional<std::string_view> value = FindValue(section, key);
    if (!value)
        return defaultValue;
    return ParseIniInteger(*value).value_or(defaultValue);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    // The default goes in as 1 or 0, so a missing or unparsable value gives it back; "-1" and
    // "$FF" read as true.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::InsertLine(size_t position, std::string text) {
    // A last line with no ending gets the file's newline first, so the inserted line does not join
    // onto it.
    if (position > 0 && lines_[position - 1].ending.empty())
        lines_[position - 1].ending = newline_;
    const auto at = lines_.begin() + static_cast<std::ptrdiff_t>(position);
    lines_.insert(at, Line{std::move(text), newline_});
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    // Cut at the first CR or LF: "a", CR, LF, "b" is written as "a", so one value stays one line.
    value = FirstLine(value);
    const Location location = Locate(section, key);
    if (location.keyLine) {
        std::string& text = lines_[*location.keyLine].text;
        // Everything from valueStart to the line's end is replaced, so the name and the blanks
        // before the value stay and trailing blanks go.
        text.replace(ParseLine(text).valueStart, std::string::npos, value);
        return;
    }
    std::string keyLine = std::string(key) + "=" + std::string(value);
    if (location.lastLineOfSection) {
        InsertLine(*location.lastLineOfSection + 1, std::move(keyLine));
        return;
    }
    // A blank separator is added only when the file is not empty and its last line is not already
    // blank, so an empty file starts with the header.
    if (!lines_.empty() && !Trim(lines_.back().text).empty())
        InsertLine(lines_.size(), "");
    InsertLine(lines_.size(), "[" + std::string(section) + "]");
    InsertLine(lines_.size(), std::move(keyLine));
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    // std::to_string writes decimal, -5 as "-5", which ReadInteger reads back unchanged.
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

} // namespace qv
