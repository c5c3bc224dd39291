#pragma once
// Program-wide state: the loaded question base and the other values every window reads.
// One instance is owned by the application and handed to the windows by reference, so that
// each test starts from a fresh state.

#include <string>
#include <vector>

namespace qv {

inline constexpr int MaxQuestions = 512;
inline constexpr int MaxAnswers = 20;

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

    [[nodiscard]] int AnswerCount() const { return static_cast<int>(Answers.size()); }
};

struct QuestionBase {
    std::string Discipline;
    std::vector<Question> Questions; // question n is Questions[n - 1]; at most MaxQuestions

    [[nodiscard]] int QuestionCount() const { return static_cast<int>(Questions.size()); }
};

} // namespace qv
