/*
 * Turns an attempt's ticks into a percentage, the text of that percentage and a mark.
 * QuestionScore weighs one question's ticks through ShareScore. GradeAttempt adds up the
 * questions' shares and rounds the running sum to hundredths after each one, using the same
 * ToHundredths rounding that FormatPercent uses. LookUpMark reads the thresholds of the mark
 * scale, which are texts, through ParseWholeNumber.
 */
#include "session/Grading.h"

#include "common/Errors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace qv {

double ShareScore(int k, int n) {
    if (n < 1 || k < 1)
        return 0;
    if (k >= n)
        return 100;
    // Example: 2 of 3 gives 50 / 2 * 1 + 50 = 75.
    return 50.0 / (n - 1) * (k - 1) + 50;
}

double QuestionScore(const Question& question) {
    int rightCount = 0;
    int wrongCount = 0;
    int rightTicked = 0;
    int wrongTicked = 0;
    for (const Answer& answer : question.Answers) {
        (answer.Right ? rightCount : wrongCount) += 1;
        if (answer.Chosen)
            (answer.Right ? rightTicked : wrongTicked) += 1;
    }
    if (rightTicked == 0 && wrongTicked == 0)
        return 0;
    const double credit = ShareScore(rightTicked, rightCount);
    const double penalty = ShareScore(wrongTicked, wrongCount);
    // Example: with 2 right and 3 wrong answers, ticking both right ones and one wrong one gives
    // 100 - ShareScore(1, 3) = 100 - 50 = 50.
    return penalty > credit ? 0 : credit - penalty;
}

std::int64_t ToHundredths(double value) {
    // The bound keeps the hundredths, at most 1e17, inside std::int64_t.
    if (!std::isfinite(value) || std::fabs(value) > 1e15)
        throw EConvertError("ToHundredths: value out of range");
    // Nine decimals keep the decimal value and drop the binary noise below it (33.125 computed
    // as 33.12499999999999 still reads 33.125000000), so halves round as written.
    char text[64];
    std::snprintf(text, sizeof text, "%.9f", std::fabs(value));
    std::int64_t hundredths = 0;
    int decimals = -1;
    bool roundUp = false;
    // Digits before the point build the whole part, the next two digits join it, and the third
    // digit alone decides the rounding: 3.125000000 gives 312, then 313.
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '.') {
            decimals = 0;
        } else if (decimals < 2) {
            hundredths = hundredths * 10 + (*c - '0');
            if (decimals >= 0)
                ++decimals;
        } else {
            roundUp = *c >= '5';
            break;
        }
    }
    hundredths += roundUp ? 1 : 0;
    return value < 0 ? -hundredths : hundredths;
}

double RoundToHundredths(double value) {
    return static_cast<double>(ToHundredths(value)) / 100;
}

double GradeAttempt(const QuestionBase& base, int askedCount) {
    // Each share divides by askedCount, so a base with fewer questions than that cannot reach 100.
    // An askedCount of 0 or below grades nothing and gives 0.
    const int asked = std::min(askedCount, base.QuestionCount());
    double percent = 0;
    for (int k = 0; k < asked; ++k) {
        const double score = QuestionScore(base.Questions[static_cast<size_t>(k)]);
        // Three full scores out of three asked questions give 33.33, then 66.66, then 99.99, not
        // 100.
        percent = RoundToHundredths(percent + (100.0 / askedCount) * score / 100);
    }
    return percent;
}

std::string FormatPercent(double percent, std::string_view decimalSeparator,
                          std::string_view thousandsSeparator) {
    const std::int64_t hundredths = ToHundredths(percent);
    const std::string whole = std::to_string((hundredths < 0 ? -hundredths : hundredths) / 100);
    std::string text = hundredths < 0 ? "-" : "";
    for (size_t i = 0; i < whole.size(); ++i) {
        // A separator goes before each digit that has a multiple of three digits after it: 1234.5
        // with "," and "." gives 1,234.50.
        if (i > 0 && (whole.size() - i) % 3 == 0)
            text += thousandsSeparator;
        text += whole[i];
    }
    const int fraction = static_cast<int>((hundredths < 0 ? -hundredths : hundredths) % 100);
    text += decimalSeparator;
    text += static_cast<char>('0' + fraction / 10);
    text += static_cast<char>('0' + fraction % 10);
    return text;
}

int ParseWholeNumber(std::string_view text) {
    std::string_view digits = text;
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t'))
        digits.remove_prefix(1);
    // A '+' followed by '-' is kept, so "+-5" fails in std::from_chars instead of being read as
    // -5.
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-')
        digits.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size())
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return value;
}

std::string LookUpMark(const std::vector<std::string>& markDesc,
                       const std::vector<std::string>& markProc, double percent) {
    const size_t rows = std::min(markDesc.size(), markProc.size());
    if (rows == 0)
        return {};
    // Row i (from 0) holds from its own threshold up to the next row's; row 0 holds everything
    // below row 1's threshold, so its own threshold is never read.
    for (size_t i = 0; i + 1 < rows; ++i)
        if (ParseWholeNumber(markProc[i + 1]) > percent)
            return markDesc[i];
    // Example: thresholds 0, 50 and 75 with marks A, B and C give B for 60 and C for 75.
    // Thresholds after the matching row are never parsed, so a bad one there does not throw.
    return markDesc[rows - 1];
}

std::string LookUpMark(const Settings& settings, double percent) {
    return LookUpMark(settings.MarkDesc, settings.MarkProc, percent);
}

} // namespace qv
