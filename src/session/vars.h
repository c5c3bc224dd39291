#pragma once
// The question base, the examinee and the attempt as the attempt engine keeps them, and the
// values the windows share. One Vars is owned by the application and handed to the windows by
// reference, so that each test starts from a fresh state.

#include "common/BaseLimits.h"
#include "settings/Settings.h"

#include <string>
#include <vector>

namespace qv {

struct Answer {
    std::string Text;
    bool Right = false;
    bool Chosen = false; // ticked by the examinee in the current attempt
};

struct Question {
    std::string Text;
    std::vector<Answer> Answers; // in file order; answer n is Answers[n - 1]
    int RightCount = 0;
    int WrongCount = 0;
    int Number = 0; // its place in the base file, so a journal can name it whatever the draw did

    [[nodiscard]] int AnswerCount() const { return static_cast<int>(Answers.size()); }
};

struct QuestionBase {
    std::string Discipline;
    std::vector<Question> Questions; // question n is Questions[n - 1]; at most MaxQuestions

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
