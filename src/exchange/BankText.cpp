/*
 * Turns a question bank's raw bytes into UTF-8 and holds the small text helpers the bank readers
 * share. BankTextToUtf8 runs first on the file. SplitBankLines then cuts its result into numbered
 * lines that are views into that string, so the string must outlive them. The readers trim, test
 * and convert the pieces with the other helpers.
 */
#include "common/Cp1251.h"
#include "common/Errors.h"
#include "exchange/BankReaders.h"
#include "htmlview/PageText.h"

namespace qv {
namespace {

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";

bool IsUtf16(std::string_view bytes) {
    return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
}

bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

} // namespace

std::string BankTextToUtf8(std::string_view bytes) {
    // The mark is checked before anything else, so a marked file is never read as windows-1251,
    // even when its bytes would fit that code page.
    if (bytes.starts_with(Utf8Mark)) {
        // The mark promises UTF-8: bytes that break the promise mean a damaged file, not another
        // code page.
        if (!IsValidUtf8(bytes.substr(Utf8Mark.size())))
            throw Exception(Utf8ToCp1251("Файл помечен как UTF-8, но содержит байты, которых в "
                                         "UTF-8 быть не может. Импорт не выполнен."));
        return std::string(bytes.substr(Utf8Mark.size()));
    }
    if (IsUtf16(bytes))
        throw Exception(Utf8ToCp1251("Файл записан в кодировке UTF-16. Сохраните его в UTF-8 "
                                     "или windows-1251 и повторите импорт."));
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    return Cp1251ToUtf8(bytes);
}

// Lines are numbered from 1 and are views into text. For "a\r\n\nb" the lines are "a" (1), "" (2)
// and "b" (3). A line end at the very end adds no empty last line, and empty text gives no lines.
std::vector<BankLine> SplitBankLines(std::string_view text) {
    std::vector<BankLine> lines;
    size_t start = 0;
    int number = 1;
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back({text.substr(start), number});
            break;
        }
        lines.push_back({text.substr(start, end - start), number++});
        // A CR followed by LF is one line end; a CR alone or an LF alone is one each.
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

std::string_view TrimmedText(std::string_view text) {
    while (!text.empty() && IsBlankOrControl(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlankOrControl(text.back()))
        text.remove_suffix(1);
    return text;
}

bool IsBlankText(std::string_view text) {
    return TrimmedText(text).empty();
}

// Escaping comes before the line-end swap, so the "<br>" it inserts stays markup. Only LF counts
// as a line end here; a CR is copied as it is.
std::string TextToHtml(std::string_view text, TextFormat format) {
    const bool html = format == TextFormat::Html || format == TextFormat::Moodle;
    const std::string escaped = html ? std::string(text) : EscapeHtml(text);
    const std::string_view lineEnd = format == TextFormat::Html ? " " : "<br>";
    std::string out;
    out.reserve(escaped.size());
    for (const char c : escaped) {
        if (c == '\n')
            out += lineEnd;
        else
            out += c;
    }
    return out;
}

} // namespace qv
