/*
 * Prepares a fresh test attempt from a loaded question base. StartAttempt first checks the count
 * with QuestionCountFits and throws before changing anything when it does not fit. It then resets
 * the attempt flags, moves the randomly drawn questions to the front of the base with
 * ReorderDrawnQuestions, computes the time limit in 64 bits and clears every tick. The warning
 * text and caption for a misfitting count are converted to windows-1251 for the window to show.
 */
#include "session/TestAssembly.h"

#include "common/Cp1251.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

namespace qv {

bool QuestionCountFits(int qwestCount, int questionCount) {
    return qwestCount >= 1 && qwestCount <= questionCount;
}

std::string QuestionCountErrorText() {
    return Utf8ToCp1251(
        "Возможные варианты ошибки:\r\n"
        "- количество задаваемых вопросов больше реального количества вопросов в базе "
        "(зайдите в настройки для устранения ошибки)\r\n"
        "- файл базы не соответствует формату\r\n"
        "- файл с вопросами еще не открыт (зайдите в меню \"Файл\" и выберите пункт "
        "\"Открыть базу\"\r\n"
        "- не определено количество вопросов (зайдите в настройки для устранения ошибки)");
}

std::string QuestionCountErrorCaption() {
    return Utf8ToCp1251("Ошибка");
}

int TimeLimitSeconds(int qwestCount, int seconds) {
    // A hand-edited settings file can hold any 32-bit value; the product must not overflow.
    const std::int64_t total = std::int64_t{qwestCount} * seconds;
    // Example: 1000 questions at 3,000,000 seconds gives 3,000,000,000, which is clamped to
    // 2147483647. A product of 5 and -10 stays -50, and the attempt then has no limit.
    return static_cast<int>(std::clamp<std::int64_t>(total, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

void ReorderDrawnQuestions(QuestionBase& base, const std::vector<int>& drawn) {
    const int count = base.QuestionCount();
    // Example: with base A B C and drawn {3, 1}, k = 0 swaps positions 0 and 2, giving C B A. Then
    // k = 1 swaps positions 1 and 0, giving B C A.
    for (size_t k = 0; k < drawn.size(); ++k) {
        const int number = drawn[k];
        // A throw partway through leaves the swaps already made in place.
        if (number < 1 || number > count || static_cast<int>(k) >= count)
            throw std::out_of_range("ReorderDrawnQuestions: question number out of range");
        std::swap(base.Questions[k], base.Questions[static_cast<size_t>(number - 1)]);
    }
}

void ClearChoices(QuestionBase& base) {
    for (Question& question : base.Questions)
        for (Answer& answer : question.Answers)
            answer.Chosen = false;
}

void StartAttempt(QuestionBase& base, TestAttempt& attempt, int qwestCount, int seconds,
                  RandomSource& random) {
    if (!QuestionCountFits(qwestCount, base.QuestionCount()))
        throw std::invalid_argument("StartAttempt: the question count does not fit the base");
    attempt.ReviewMode = false;
    attempt.TestRunning = true;
    attempt.Finished = false;
    attempt.AskedCount = qwestCount;
    ReorderDrawnQuestions(base, DrawDistinctNumbers(random, qwestCount, base.QuestionCount()));
    attempt.TimeLeft = TimeLimitSeconds(qwestCount, seconds);
    attempt.TimeLimited = attempt.TimeLeft > 0;
    attempt.CurrentQuestion = 1;
    // Ticks are cleared on every question of the base, not just on the drawn ones.
    ClearChoices(base);
}

void FillRightAnswers(Question& question) {
    for (Answer& answer : question.Answers)
        answer.Chosen = answer.Right;
}

} // namespace qv
