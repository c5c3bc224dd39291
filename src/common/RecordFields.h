#pragma once
// The station's own record files (journal, pending rows) keep one record a line, its fields
// separated by tabs; each file escapes its fields its own way so that a field holds no tab.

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

} // namespace qv
