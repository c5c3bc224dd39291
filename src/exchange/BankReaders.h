#pragma once
// What the bank readers share: the bank's text as UTF-8 lines and the questions they find, with
// texts already in the HTML that a base holds (still UTF-8; the base writer converts them).

#include "exchange/BankImport.h"

#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct ImportedAnswer {
    std::string Text;
    bool Right = false;
};

struct ImportedQuestion {
    int Line = 0;
    std::string Text;
    std::vector<ImportedAnswer> Answers;
};

struct ImportedBank {
    std::vector<ImportedQuestion> Questions;
    std::vector<ImportNote> Notes;
};

struct BankLine {
    std::string_view Text;
    int Number = 0; // from 1
};

// The bank's bytes as UTF-8: a byte-order mark is dropped, valid UTF-8 is taken as it is and
// anything else is read as windows-1251. Throws qv::Exception for UTF-16 and for a marked file
// that is no valid UTF-8.
[[nodiscard]] std::string BankTextToUtf8(std::string_view bytes);

// The lines of the text; CR LF, LF and CR each end a line.
[[nodiscard]] std::vector<BankLine> SplitBankLines(std::string_view text);

// The text without characters up to 32 (blanks, tabs, line ends) at either end.
[[nodiscard]] std::string_view TrimmedText(std::string_view text);
[[nodiscard]] bool IsBlankText(std::string_view text);

// Moodle's own format is HTML in which a line end breaks the line; in plain HTML it is a blank.
enum class TextFormat : std::uint8_t { Moodle, Html, Plain, Markdown };

// A text as base HTML: plain and markdown texts are escaped for HTML; a line end is a blank in
// HTML and "<br>" in every other format.
[[nodiscard]] std::string TextToHtml(std::string_view text, TextFormat format);

[[nodiscard]] ImportedBank ReadGift(std::string_view utf8);
[[nodiscard]] ImportedBank ReadAiken(std::string_view utf8);

// True for an Aiken option line ("A. text", "A) text", also without the blank); letter and text
// are set.
[[nodiscard]] bool ReadAikenOption(std::string_view line, char& letter, std::string_view& text);
// True for an "ANSWER:" line, whatever follows the colon; rest is that part, trimmed.
[[nodiscard]] bool ReadAikenAnswerLine(std::string_view line, std::string_view& rest);

} // namespace qv
