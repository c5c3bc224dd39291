// The base parser on arbitrary bytes: it must end in every state, never store more than the
// tables hold, and keep the counts of every question consistent. The decoder of the encodings
// must take any bytes too.

#include "common/Errors.h"
#include "session/BaseLoader.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

void CheckModel(const qv::QuestionBase& base) {
    Require(base.QuestionCount() <= qv::MaxQuestions);
    for (const qv::Question& q : base.Questions) {
        Require(q.AnswerCount() <= qv::MaxAnswers);
        Require(q.RightCount + q.WrongCount == q.AnswerCount());
        int right = 0;
        for (const qv::Answer& a : q.Answers)
            right += a.Right ? 1 : 0;
        Require(right == q.RightCount);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const qv::ParsedBase parsed = qv::ParseBase(bytes);
    CheckModel(parsed.Base);
    bool exceeds = false;
    for (const qv::BaseProblem& problem : parsed.Problems) {
        Require(!problem.Message().empty());
        exceeds = exceeds || problem.ExceedsLimits();
    }
    try {
        CheckModel(qv::ParseBaseForLoading(bytes));
        Require(!exceeds);
    } catch (const qv::Exception&) {
        Require(exceeds);
    }
    // The same bytes as a file in any encoding: decoded, they parse, and saving them back in
    // their own encoding and reading again gives the same text.
    const qv::BaseText text = qv::DecodeBaseText(bytes);
    CheckModel(qv::ParseBase(text.Text).Base);
    const qv::BaseText again = qv::DecodeBaseText(qv::EncodeBaseText(text.Text, text.Encoding));
    Require(again.Text == text.Text);
    return 0;
}
