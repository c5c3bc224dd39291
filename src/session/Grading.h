#pragma once
// Scoring an attempt: the score of one question from its ticks, the attempt's percentage with
// its per-question rounding, the percentage text and the mark of the mark scale.

#include "session/vars.h"
#include "settings/Settings.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The share scale for k ticked out of n answers of one kind: 0 for none, 100 for all, and equal
// steps from 50 (one) towards 100 in between. A kind with no answers (n = 0) counts 0.
[[nodiscard]] double ShareScore(int k, int n);

// The score of a question, 0 to 100: the credit of its ticked right answers less the penalty of
// its ticked wrong ones, never below 0. A question with no right answers scores 0; one with no
// wrong answers has no penalty.
[[nodiscard]] double QuestionScore(const Question& question);

// The value in hundredths, rounded half away from zero on its decimal digits (3.125 gives 313),
// so a binary value just below an intended half does not round down.
[[nodiscard]] std::int64_t ToHundredths(double value);
[[nodiscard]] double RoundToHundredths(double value);

// The percentage of questions 1 to askedCount of the base: each question adds its share and the
// sum is rounded to two decimals after every question, as the result has always been computed.
[[nodiscard]] double GradeAttempt(const QuestionBase& base, int askedCount);

// The percentage text in the pattern "#,##0.00", with the system's separators.
[[nodiscard]] std::string FormatPercent(double percent, std::string_view decimalSeparator,
                                        std::string_view thousandsSeparator);

// A text holding a 32-bit whole number, blanks allowed before it. Throws EConvertError
// "'TEXT' is not a valid integer value" for anything else.
[[nodiscard]] int ParseWholeNumber(std::string_view text);

// The mark of the scale for the percentage: the description of the last row whose threshold the
// percentage reaches, row 1 below row 2's threshold. One row gives its mark to every percentage;
// no rows give an empty mark. A threshold read that is no whole number throws EConvertError.
[[nodiscard]] std::string LookUpMark(const std::vector<std::string>& markDesc,
                                     const std::vector<std::string>& markProc, double percent);
[[nodiscard]] std::string LookUpMark(const Settings& settings, double percent);

} // namespace qv
