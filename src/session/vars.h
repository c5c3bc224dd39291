#pragma once
// The question base, the examinee and the attempt as the attempt engine keeps them, and the
// values the windows share. One Vars is owned by the application and handed to the windows by
// reference, so that each test starts from a fresh state.

#include "common/BaseLimits.h"
#include "settings/Settings.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// A question's or an answer's text. A loaded base keeps all its texts in one buffer
// (QuestionBase::TextStore) and each text is a view into it, so a load allocates nothing per
// text; a text made in code (a string assigned to it) is held by the text itself.
class ItemText {
public:
    ItemText() = default;
    ItemText(std::string text) // NOLINT: texts are assigned freely
        : own_(std::make_shared<const std::string>(std::move(text))) {}
    ItemText(const char* text) : ItemText(std::string(text)) {} // NOLINT
    // A view into a buffer that outlives the text (a base's TextStore).
    [[nodiscard]] static ItemText ViewOf(std::string_view text) {
        ItemText result;
        result.view_ = text.data();
        result.size_ = text.size();
        return result;
    }

    [[nodiscard]] std::string_view View() const {
        if (view_ != nullptr)
            return {view_, size_};
        return own_ != nullptr ? std::string_view(*own_) : std::string_view();
    }
    operator std::string_view() const { return View(); } // NOLINT: read like a string
    [[nodiscard]] std::string Str() const { return std::string(View()); }
    [[nodiscard]] bool empty() const { return View().empty(); }
    [[nodiscard]] std::size_t size() const { return View().size(); }

    friend bool operator==(const ItemText& a, std::string_view b) { return a.View() == b; }

private:
    const char* view_ = nullptr; // null: the text is own_
    std::size_t size_ = 0;
    // Shared by copies, never changed: a copy costs no allocation, as a view's does not.
    std::shared_ptr<const std::string> own_;
};

struct Answer {
    ItemText Text;
    bool Right = false;
    bool Chosen = false; // ticked by the examinee in the current attempt
};

struct Question {
    ItemText Text;
    std::vector<Answer> Answers; // in file order; answer n is Answers[n - 1]
    int RightCount = 0;
    int WrongCount = 0;
    int Number = 0; // its place in the base file, so a journal can name it whatever the draw did

    [[nodiscard]] int AnswerCount() const { return static_cast<int>(Answers.size()); }
};

struct QuestionBase {
    std::string Discipline;
    std::vector<Question> Questions; // question n is Questions[n - 1]; at most MaxQuestions
    // The buffer the loaded texts view; shared by copies of the base, never changed after the
    // load. A Question taken out of its base must not outlive it.
    std::shared_ptr<const char[]> TextStore;

    [[nodiscard]] int QuestionCount() const { return static_cast<int>(Questions.size()); }
};

// The examinee of the current (or last) attempt, replaced at each registration and kept after the
// attempt for the result page and the protocol.
struct Examinee {
    std::string ExamineeName;  // exactly as typed
    std::string ExamineeGroup; // exactly as typed

    bool operator==(const Examinee&) const = default;
};

// The attempt-wide values. The attempt's questions are entries 1 to AskedCount of
// QuestionBase::Questions after the draw; the examinee's ticks are their answers' Chosen flags.
struct TestAttempt {
    int CurrentQuestion = 0; // 1 to AskedCount: the question on show
    int TimeLeft = 0;        // seconds left; counted down only when TimeLimited
    bool TestRunning = false;
    bool ReviewMode = false;
    double Percent = 0;      // the score, kept rounded to two decimals
    int AskedCount = 0;      // the question count the attempt was drawn with
    bool TimeLimited = true; // false when the limit at the start was zero or less
    bool Finished = true;    // graded and written; no attempt at all counts as finished
};

// What the windows share: the settings. The base and the attempt stay in the attempt engine.
struct Vars {
    qv::Settings Settings;
};

} // namespace qv
