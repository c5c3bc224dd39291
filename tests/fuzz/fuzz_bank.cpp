// The bank import on arbitrary bytes: it must end, write only what a base holds, and every text it
// writes must read back through the base loader exactly as written.

#include "common/BaseEncoding.h"
#include "common/Errors.h"
#include "exchange/BankImport.h"
#include "session/BaseLoader.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// The model in the importer's layout; equal to the written base when nothing was misread.
std::string Rewritten(const qv::QuestionBase& base) {
    std::string text;
    for (const qv::Question& question : base.Questions) {
        if (!text.empty())
            text += "\r\n";
        std::string questionText = question.Text.Str();
        Require(questionText.ends_with(' '));
        questionText.pop_back();
        text += "/\\" + questionText + "\r\n";
        for (const qv::Answer& answer : question.Answers)
            text += (answer.Right ? "+" : "-") + answer.Text.Str() + "\r\n";
        text += "\\/\r\n";
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses the format: told, or judged by the content.
    const std::optional<qv::BankFormat> format = data[0] % 3 == 0 ? std::nullopt
                                                 : data[0] % 3 == 1
                                                     ? std::optional(qv::BankFormat::Gift)
                                                     : std::optional(qv::BankFormat::Aiken);
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    qv::BankImport imported;
    try {
        imported = qv::ImportBank(bytes, format);
    } catch (const qv::Exception&) {
        return 0; // UTF-16, or marked as UTF-8 and not
    }
    for (const qv::ImportNote& note : imported.Notes)
        Require(!note.Message().empty());
    // Read as the station reads a base file: its encoding judged first.
    const qv::BaseText text = qv::DecodeBaseText(imported.BaseText);
    Require(text.Encoding == qv::BaseEncoding::Windows1251 && text.Text == imported.BaseText);
    const qv::ParsedBase parsed = qv::ParseBase(text.Text);
    Require(parsed.Base.QuestionCount() == imported.QuestionCount);
    Require(parsed.Base.Discipline.empty());
    for (const qv::BaseProblem& problem : parsed.Problems)
        Require(problem.Kind == qv::BaseProblemKind::NoRightAnswer ||
                problem.Kind == qv::BaseProblemKind::EmptyBase);
    Require(Rewritten(parsed.Base) == imported.BaseText);
    return 0;
}
