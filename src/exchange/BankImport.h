#pragma once
// Question banks that teachers keep for other testing systems, in the two plain-text formats
// those systems exchange (GIFT and Aiken), turned into a plain base (*.ask) of this program.
//
// Only questions with answers to tick fit a base: multiple choice and true/false, with at least two
// answers that have text. Every other item is skipped and reported with its line, and so is
// everything the base cannot keep.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

enum class BankFormat : std::uint8_t { Gift, Aiken };

enum class ImportNoteKind : std::uint8_t {
    Description,      // GIFT text without an answer block: skipped
    Essay,            // GIFT "{}": skipped
    Numerical,        // GIFT "{#...}": skipped
    Matching,         // GIFT pairs "=a -> b": skipped
    ShortAnswer,      // GIFT answers to type in: skipped
    Unreadable,       // an item that follows neither format's rules: skipped; Detail says why
    Category,         // GIFT "$CATEGORY:": the base has no categories; Detail is its name
    PartialCredit,    // a partly right answer, imported as wrong; Detail is the answer
    Markdown,         // markdown text, whose marks show as typed
    NoRightAnswer,    // a question imported without any right answer
    EmptyAnswers,     // answers without text left out; Detail is their count
    TooFewAnswers,    // a question with fewer than two answers that have text: skipped
    TooManyAnswers,   // answers past the base's limit left out; Detail is the count
    TooManyQuestions, // questions past the base's limit left out; Detail is the count
};

// One remark of the import for the teacher. Texts are windows-1251.
struct ImportNote {
    ImportNoteKind Kind = ImportNoteKind::Unreadable;
    int Line = 0; // the bank's line (from 1) where the item starts
    std::string Detail;

    [[nodiscard]] std::string Message() const;
    [[nodiscard]] bool operator==(const ImportNote&) const = default;
};

struct BankImport {
    std::string BaseText; // the plain base: windows-1251, CR LF
    int QuestionCount = 0;
    std::vector<ImportNote> Notes; // in line order
};

// "gift" or "aiken" in any letter case; nullopt for anything else.
[[nodiscard]] std::optional<BankFormat> ParseBankFormat(std::string_view name);

// The format of a bank judged by its content: Aiken when an "ANSWER:" line follows an option
// line, GIFT otherwise.
[[nodiscard]] BankFormat GuessBankFormat(std::string_view bankBytes);

// Imports a bank given as the bytes of its file: UTF-8 (with or without a byte-order mark) or
// windows-1251. Without a format, the content decides. A bank with nothing to import gives a
// base with no question (QuestionCount 0) and the notes saying why. Throws qv::Exception for a
// file in UTF-16 and for one marked as UTF-8 that is not.
[[nodiscard]] BankImport ImportBank(std::string_view bankBytes,
                                    std::optional<BankFormat> format = std::nullopt);

// The report for the teacher: every note on a line of its own, then the number of questions in
// the base ("Вопросов в базе: N."); lines end in a line feed (windows-1251).
[[nodiscard]] std::string ImportReportText(const BankImport& imported);

// The message when an import found no question (windows-1251).
[[nodiscard]] std::string NoQuestionsImportedText();

} // namespace qv
