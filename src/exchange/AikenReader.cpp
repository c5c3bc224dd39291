// Aiken, the simplest bank format: a question text, options "A." or "A)" one per line (a blank
// after the mark is usual, not required), and a line "ANSWER: A" naming the right one. Texts are
// plain text.

#include "common/AsciiText.h"
#include "common/Cp1251.h"
#include "exchange/BankReaders.h"

#include <bitset>

namespace qv {
namespace {

// Matched ignoring ASCII letter case, so "answer: B" is an answer line too.
constexpr std::string_view AnswerMarker = "ANSWER:";

// Only A to Z, so a letter minus 'A' always indexes the 26-bit set in Close.
bool IsCapitalLatin(char c) {
    return c >= 'A' && c <= 'Z';
}

struct Option {
    char letter = 0;
    std::string_view text;
};

// Reads lines in one pass as a state machine. A question opens on a nonblank line and gathers text
// and options until its answer line, where Close either adds it to the bank or Drop notes it.
class AikenReader final {
public:
    explicit AikenReader(std::string_view text) {
        for (const BankLine& line : SplitBankLines(text))
            ReadLine(line);
        if (open_)
            Drop("нет строки «ANSWER:»");
    }

    [[nodiscard]] ImportedBank Result() { return std::move(bank_); }

private:
    // Order matters. The answer line is tested before an option line, and text lines join the
    // question only until the first option. A stray line after options starts a new question
    // instead.
    void ReadLine(const BankLine& line) {
        const std::string_view text = TrimmedText(line.Text);
        if (text.empty())
            return; // blank lines stand anywhere
        std::string_view rest;
        Option option;
        if (!open_) {
            Open(line.Number, text);
        } else if (ReadAikenAnswerLine(text, rest)) {
            Close(rest);
        } else if (ReadAikenOption(text, option.letter, option.text)) {
            options_.push_back(option);
        } else if (options_.empty()) {
            questionText_ += '\n';
            questionText_ += text;
        } else {
            // The answer line is missing: this line begins the next question.
            Drop("нет строки «ANSWER:»");
            Open(line.Number, text);
        }
    }

    void Open(int line, std::string_view text) {
        open_ = true;
        line_ = line;
        questionText_ = text;
        options_.clear();
    }

    // The note carries the line where the question opened, not where the fault was found.
    void Drop(std::string_view reasonUtf8) {
        bank_.Notes.push_back({ImportNoteKind::Unreadable, line_, Utf8ToCp1251(reasonUtf8)});
        open_ = false;
    }

    // Example: options A and B with "ANSWER: C" are dropped, as are "ANSWER: b" and two options
    // lettered A. Since letters are unique, at most one answer is marked right.
    void Close(std::string_view answer) {
        if (options_.empty())
            return Drop("нет вариантов ответа");
        if (answer.size() != 1 || !IsCapitalLatin(answer.front()))
            return Drop("после «ANSWER:» нужна буква варианта");
        std::bitset<26> letters;
        for (const Option& option : options_) {
            if (letters.test(static_cast<size_t>(option.letter - 'A')))
                return Drop("два варианта с одной буквой");
            letters.set(static_cast<size_t>(option.letter - 'A'));
        }
        if (!letters.test(static_cast<size_t>(answer.front() - 'A')))
            return Drop("в ответе буква, которой нет среди вариантов");
        ImportedQuestion& question = bank_.Questions.emplace_back();
        question.Line = line_;
        question.Text = TextToHtml(questionText_, TextFormat::Plain);
        for (const Option& option : options_)
            question.Answers.push_back(
                {TextToHtml(option.text, TextFormat::Plain), option.letter == answer.front()});
        open_ = false;
    }

    ImportedBank bank_;
    bool open_ = false;
    int line_ = 0;
    std::string questionText_;
    std::vector<Option> options_;
};

} // namespace

// "B) Paris" and "B.Paris" both give B and "Paris". "B." alone gives an empty text, which the
// import later leaves out.
bool ReadAikenOption(std::string_view line, char& letter, std::string_view& text) {
    const std::string_view trimmed = TrimmedText(line);
    if (trimmed.size() < 2 || !IsCapitalLatin(trimmed[0]) ||
        (trimmed[1] != '.' && trimmed[1] != ')'))
        return false;
    letter = trimmed[0];
    text = TrimmedText(trimmed.substr(2));
    return true;
}

// A line shorter than the marker is compared whole and fails. The rest may be empty or long, and
// Close judges it.
bool ReadAikenAnswerLine(std::string_view line, std::string_view& rest) {
    const std::string_view trimmed = TrimmedText(line);
    if (!EqualsIgnoreAsciiCase(trimmed.substr(0, AnswerMarker.size()), AnswerMarker))
        return false;
    rest = TrimmedText(trimmed.substr(AnswerMarker.size()));
    return true;
}

ImportedBank ReadAiken(std::string_view utf8) {
    return AikenReader(utf8).Result();
}

} // namespace qv
