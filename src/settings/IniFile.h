#pragma once
// An INI file held in memory: parsed from windows-1251 bytes, read and written by section and
// key, and turned back into bytes. Every line the program does not write (comments, unknown keys
// and sections, lines that are neither) comes back out exactly as it came in.
//
// Reading rules:
// - A line whose first non-blank character is "[" and that holds a "]" opens a section; its name
//   is the text between them, blanks removed at both ends. A "[" without "]" is no section.
// - A line whose first non-blank character is ";" is a comment. Only whole lines are comments:
//   a ";" after a value belongs to the value.
// - Any other line with "=" is a key: the name is the text before the first "=", the value the
//   text after it, each with blanks (spaces, tabs, stray carriage returns) removed at both ends.
//   Quotes are not special. A line with an empty name, or before the first section, is ignored.
// - Section and key names match without regard to the case of Latin letters.
// - A section that appears more than once is one section: the first occurrence of a key in any
//   of its parts is the one read and replaced, and new keys go into its first part.
// - A value read is at most MaxIniValueLength characters; longer values are cut.
// - Integers are decimal, or hexadecimal after "$", "0x" or "0X", optionally signed; a value
//   that is no such number, or lies outside the 32-bit signed range, gives the default.
// - Booleans are read as integers: 0 is false, any other number true, anything else the default.
//
// Writing rules:
// - A key that exists gets its new value in place: the line keeps its name and the blanks
//   before the value, and only the value changes.
// - A new key goes after the last key of its section (after the header when it has none), so
//   comments and blank lines before the next section stay where they are. A new section goes
//   at the end of the file, after a blank line.
// - A written value ends at its first line break, so that a value can never add lines.
// - Integers are written in decimal, booleans as "1" and "0", texts as they are.
// - Each line keeps its own line ending. New lines take the file's first line ending, and
//   CR LF in a file that has none yet.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

inline constexpr size_t MaxIniValueLength = 2047;

class IniFile final {
public:
    // An empty file.
    IniFile() = default;

    // Never fails: any bytes give a file, and lines that make no sense are kept unread.
    [[nodiscard]] static IniFile Parse(std::string_view bytes);

    [[nodiscard]] std::string Serialize() const;

    [[nodiscard]] std::string ReadString(std::string_view section, std::string_view key,
                                         std::string_view defaultValue) const;
    [[nodiscard]] int ReadInteger(std::string_view section, std::string_view key,
                                  int defaultValue) const;
    [[nodiscard]] bool ReadBool(std::string_view section, std::string_view key,
                                bool defaultValue) const;
    [[nodiscard]] bool HasKey(std::string_view section, std::string_view key) const {
        return FindValue(section, key).has_value();
    }

    // Whether a section of this name opens anywhere in the file.
    [[nodiscard]] bool HasSection(std::string_view section) const;
    // The number (from 1) of the first line that is neither blank, a comment, a section nor a
    // key, as a line cut in two is; 0 when there is none.
    [[nodiscard]] size_t FirstStrayLine() const;

    // Section and key names are the program's own: no "=", "]" or line break in them.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

private:
    struct Line {
        std::string text;        // without its line ending
        std::string_view ending; // "\r\n", "\n", or "" for a last line without one
    };

    // Where a key stands, or where it would go in its section.
    struct Location {
        std::optional<size_t> keyLine;
        std::optional<size_t> lastLineOfSection; // header or last key of the section's first part
    };

    [[nodiscard]] Location Locate(std::string_view section, std::string_view key) const;
    [[nodiscard]] std::optional<std::string_view> FindValue(std::string_view section,
                                                            std::string_view key) const;
    void InsertLine(size_t position, std::string text);

    std::vector<Line> lines_;
    std::string_view newline_ = "\r\n";
};

// The number in an INI value (see the reading rules above), or nothing.
[[nodiscard]] std::optional<int> ParseIniInteger(std::string_view text);

} // namespace qv
