#pragma once
// Assembling a test from the loaded base: the check of the question count, the draw of the
// questions, the time limit and the fresh attempt state. The window keeps the dialogs and the
// enable states of its buttons; everything else of starting a test is here.

#include "session/Random.h"
#include "session/vars.h"

#include <string>
#include <vector>

namespace qv {

// True when the base can supply qwestCount questions: 1 <= qwestCount <= questionCount.
[[nodiscard]] bool QuestionCountFits(int qwestCount, int questionCount);

// The warning shown when the count does not fit, and its caption (windows-1251).
[[nodiscard]] std::string QuestionCountErrorText();
[[nodiscard]] std::string QuestionCountErrorCaption();

// The seconds of the whole test, qwestCount times seconds, kept within the 32-bit range.
// Zero or less means that the test has no time limit.
[[nodiscard]] int TimeLimitSeconds(int qwestCount, int seconds);

// Exchanges the question at position k with the one at drawn[k - 1], for k = 1, 2, ... in turn,
// on the table as the earlier exchanges left it. Positions 1 to drawn.size() then hold the drawn
// questions; the base keeps this order until it is loaded again.
void ReorderDrawnQuestions(QuestionBase& base, const std::vector<int>& drawn);

// Clears every tick of every question of the base.
void ClearChoices(QuestionBase& base);

// Starts an attempt of qwestCount questions (the count must fit): clears ReviewMode, sets
// TestRunning, draws and reorders the questions, sets the time limit, puts question 1 on show
// and clears all ticks. The caller shows the first page.
void StartAttempt(QuestionBase& base, TestAttempt& attempt, int qwestCount, int seconds,
                  RandomSource& random);

// Overwrites the ticks of a question with its right/wrong marks (the answer-fill gesture).
void FillRightAnswers(Question& question);

} // namespace qv
