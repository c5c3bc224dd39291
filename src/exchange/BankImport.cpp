#include "exchange/BankImport.h"

#include "common/AsciiText.h"
#include "common/BaseLimits.h"
#include "common/Cp1251.h"
#include "exchange/BankReaders.h"

#include <algorithm>
#include <cstdint>

namespace qv {
namespace {

constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view DisciplineMarker = "<DISCIPLINE>";

// Characters below 32 other than the tab would end a line or the data (26) in a base.
std::string WithoutControls(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 && c != '\t')
            c = ' ';
    return out;
}

// A text as the loader reads it back: one line, and "\/", which ends a question wherever it
// stands in an answer, written with a character reference for the backslash.
std::string BaseText(std::string_view html) {
    const std::string text(TrimmedText(WithoutControls(html)));
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '/')
            out += "&#92;";
        else
            out += text[i];
    }
    return out;
}

// A question text goes on its "/\" line, where a first "+" or "-" would open an answer and
// "<DISCIPLINE>" would set the discipline: the sign becomes a character reference, and the marker
// gets a blank before its ">", which leaves the tag as it was for HTML.
std::string QuestionLine(std::string_view html) {
    std::string text = BaseText(html);
    for (size_t at = 0; at + DisciplineMarker.size() <= text.size(); ++at)
        if (EqualsIgnoreAsciiCase(std::string_view(text).substr(at, DisciplineMarker.size()),
                                  DisciplineMarker))
            text.insert(at + DisciplineMarker.size() - 1, " ");
    if (text.starts_with('+'))
        text.replace(0, 1, "&#43;");
    else if (text.starts_with('-'))
        text.replace(0, 1, "&#45;");
    return text;
}

void WriteQuestion(const ImportedQuestion& question, std::string& base) {
    if (!base.empty())
        base += LineEnd;
    base += "/\\" + Utf8ToCp1251WithReferences(QuestionLine(question.Text));
    base += LineEnd;
    for (const ImportedAnswer& answer : question.Answers) {
        base += answer.Right ? '+' : '-';
        base += Utf8ToCp1251WithReferences(BaseText(answer.Text));
        base += LineEnd;
    }
    base += "\\/";
    base += LineEnd;
}

// The loader takes a file that is valid UTF-8 with a multi-byte sequence for UTF-8. Windows-1251
// text seldom is, but when the base written happens to be, its characters past ASCII are written
// as character references: plain ASCII reads back as written in any case.
void KeepFromLookingLikeUtf8(std::string& base) {
    const bool ascii = std::ranges::all_of(base, [](char c) { return (c & 0x80) == 0; });
    if (ascii || !IsValidUtf8(base))
        return;
    std::string out;
    for (const char c : base) {
        if ((c & 0x80) == 0)
            out += c;
        else
            out += "&#" +
                   std::to_string(
                       static_cast<std::uint32_t>(Cp1251ToUnicode(static_cast<unsigned char>(c)))) +
                   ";";
    }
    base = std::move(out);
}

// Answers without text are left out, as other testing systems leave them out when they save a
// question: a base never offers a blank to tick. A question left with fewer than two answers has
// nothing to choose from and is skipped.
bool KeepAnswersWithText(ImportedQuestion& question, std::vector<ImportNote>& notes) {
    const size_t dropped = std::erase_if(question.Answers, [](const ImportedAnswer& answer) {
        return BaseText(answer.Text).empty();
    });
    if (question.Answers.size() < 2) {
        notes.push_back({ImportNoteKind::TooFewAnswers, question.Line, {}});
        return false;
    }
    if (dropped > 0)
        notes.push_back({ImportNoteKind::EmptyAnswers, question.Line, std::to_string(dropped)});
    return true;
}

// Writes the questions that fit the base and notes what does not.
BankImport WriteBase(ImportedBank bank) {
    BankImport result;
    result.Notes = std::move(bank.Notes);
    for (size_t at = 0; at < bank.Questions.size(); ++at) {
        ImportedQuestion& question = bank.Questions[at];
        if (!KeepAnswersWithText(question, result.Notes))
            continue;
        if (result.QuestionCount == MaxQuestions) {
            const size_t left = bank.Questions.size() - at;
            result.Notes.push_back(
                {ImportNoteKind::TooManyQuestions, question.Line, std::to_string(left)});
            break;
        }
        if (question.Answers.size() > MaxAnswers) {
            result.Notes.push_back({ImportNoteKind::TooManyAnswers, question.Line,
                                    std::to_string(question.Answers.size())});
            question.Answers.resize(MaxAnswers);
        }
        if (std::ranges::none_of(question.Answers, &ImportedAnswer::Right))
            result.Notes.push_back({ImportNoteKind::NoRightAnswer, question.Line, {}});
        WriteQuestion(question, result.BaseText);
        ++result.QuestionCount;
    }
    KeepFromLookingLikeUtf8(result.BaseText);
    std::ranges::stable_sort(result.Notes, {}, &ImportNote::Line);
    return result;
}

std::string Quoted(std::string_view cp1251) {
    return Utf8ToCp1251("«") + std::string(cp1251) + Utf8ToCp1251("»");
}

} // namespace

std::string ImportNote::Message() const {
    const std::string at = Utf8ToCp1251("Строка ") + std::to_string(Line) + ": ";
    const auto say = [&at](std::string_view utf8) { return at + Utf8ToCp1251(utf8); };
    switch (Kind) {
    case ImportNoteKind::Description:
        return say("текст без блока ответов (описание) пропущен.");
    case ImportNoteKind::Essay:
        return say("вопрос-эссе пропущен: в базе только вопросы с выбором ответов.");
    case ImportNoteKind::Numerical:
        return say("числовой вопрос пропущен: в базе только вопросы с выбором ответов.");
    case ImportNoteKind::Matching:
        return say("вопрос на соответствие пропущен: в базе только вопросы с выбором ответов.");
    case ImportNoteKind::ShortAnswer:
        return say("вопрос с вводом ответа пропущен: в базе только вопросы с выбором ответов.");
    case ImportNoteKind::Unreadable:
        return say("вопрос не распознан и пропущен: ") + Detail + ".";
    case ImportNoteKind::Category:
        return say("категория ") + Quoted(Detail) +
               Utf8ToCp1251(" не переносится: все вопросы идут в одну базу.");
    case ImportNoteKind::PartialCredit:
        return say("ответ ") + Quoted(Detail) +
               Utf8ToCp1251(" с частичной оценкой записан как неверный.");
    case ImportNoteKind::Markdown:
        return say("текст в формате markdown перенесён как есть, его разметка будет видна.");
    case ImportNoteKind::NoRightAnswer:
        return say("у вопроса нет ни одного верного ответа.");
    case ImportNoteKind::EmptyAnswers:
        return say("пропущено ответов без текста: ") + Detail + ".";
    case ImportNoteKind::TooFewAnswers:
        return say("вопрос пропущен: у него меньше двух ответов с текстом.");
    case ImportNoteKind::TooManyAnswers:
        return say("у вопроса ответов: ") + Detail + Utf8ToCp1251(", в базу вошли первые ") +
               std::to_string(MaxAnswers) + ".";
    case ImportNoteKind::TooManyQuestions:
        break;
    }
    return say("в базе не больше ") + std::to_string(MaxQuestions) +
           Utf8ToCp1251(" вопросов: этот и следующие вопросы (") + Detail +
           Utf8ToCp1251(") не вошли.");
}

std::optional<BankFormat> ParseBankFormat(std::string_view name) {
    if (EqualsIgnoreAsciiCase(name, "gift"))
        return BankFormat::Gift;
    if (EqualsIgnoreAsciiCase(name, "aiken"))
        return BankFormat::Aiken;
    return std::nullopt;
}

BankFormat GuessBankFormat(std::string_view bankBytes) {
    std::string_view previous;
    for (const BankLine& line : SplitBankLines(bankBytes)) {
        if (IsBlankText(line.Text))
            continue;
        std::string_view rest;
        char letter = 0;
        std::string_view text;
        if (ReadAikenAnswerLine(line.Text, rest) && ReadAikenOption(previous, letter, text))
            return BankFormat::Aiken;
        previous = line.Text;
    }
    return BankFormat::Gift;
}

BankImport ImportBank(std::string_view bankBytes, std::optional<BankFormat> format) {
    const std::string text = BankTextToUtf8(bankBytes);
    const BankFormat chosen = format.value_or(GuessBankFormat(text));
    return WriteBase(chosen == BankFormat::Aiken ? ReadAiken(text) : ReadGift(text));
}

std::string ImportReportText(const BankImport& imported) {
    std::string report;
    for (const ImportNote& note : imported.Notes)
        report += note.Message() + '\n';
    return report + Utf8ToCp1251("Вопросов в базе: ") + std::to_string(imported.QuestionCount) +
           ".\n";
}

std::string NoQuestionsImportedText() {
    return Utf8ToCp1251("В файле не найдено ни одного вопроса с выбором ответов, база не создана.");
}

} // namespace qv
