#pragma once
// The station's own record files (journal, pending rows, results waiting for the database) keep
// one record a line, its fields separated by tabs and escaped so that a field holds no tab or
// line break.

#include <string>
#include <string_view>
#include <vector>

namespace qv {

inline constexpr char RecordFieldSeparator = '\t';

// The fields of a record line as they stand (still escaped); an empty line is one empty field.
[[nodiscard]] inline std::vector<std::string_view> SplitRecordFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find(RecordFieldSeparator, start);
        fields.push_back(line.substr(start, end - start));
        if (end == std::string_view::npos)
            return fields;
        start = end + 1;
    }
}

// A field with its backslashes, tabs and line breaks written as \\, \t, \n and \r.
[[nodiscard]] inline std::string EscapedRecordField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (const char c : field) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace qv
