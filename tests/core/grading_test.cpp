/*
 * Checks the grading rules: per-question scores from ticked answers, rounding to hundredths, the
 * attempt percentage summed question by question, its formatting with given separators,
 * whole-number parsing and mark lookup on a threshold scale. MakeQuestion and AllRight build the
 * inputs, and each test walks a table of cases under SCOPED_TRACE so a failure names its row.
 */
#include "common/Errors.h"
#include "session/Grading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// A question with `right` right answers followed by `wrong` wrong ones; the first rightTicked
// right and the first wrongTicked wrong answers are ticked.
Question MakeQuestion(int right, int wrong, int rightTicked, int wrongTicked) {
    Question question;
    for (int i = 0; i < right; ++i)
        question.Answers.push_back({"r", true, i < rightTicked});
    for (int i = 0; i < wrong; ++i)
        question.Answers.push_back({"w", false, i < wrongTicked});
    question.RightCount = right;
    question.WrongCount = wrong;
    return question;
}

// Each row gives the answer counts, how many of each are ticked and the expected score on a 0 to
// 100 scale. For example, one right answer of one with one of three wrong answers ticked expects
// 50, with two wrong expects 25, and with all three wrong expects 0; ticking only wrong answers
// stays at 0 in these rows.
TEST(QuestionScore, ScoresTicksByTheShareScale) {
    struct Case {
        int right, wrong, rightTicked, wrongTicked;
        double score;
    };
    const Case cases[] = {
        {1, 3, 1, 0, 100},
        {1, 3, 1, 1, 50},
        {1, 3, 1, 2, 25},
        {1, 3, 1, 3, 0},
        {1, 3, 0, 1, 0},
        {3, 2, 1, 0, 50},
        {3, 2, 2, 0, 75},
        {3, 2, 2, 1, 25},
        {3, 2, 3, 2, 0},
        {4, 1, 3, 0, 250.0 / 3},
        {4, 1, 2, 0, 200.0 / 3},
        {1, 3, 0, 0, 0},
        // No wrong answers: no penalty, so the question can be answered fully right.
        {3, 0, 3, 0, 100},
        {3, 0, 1, 0, 50},
        {1, 0, 1, 0, 100},
        // No right answers: nothing earns credit, whatever is ticked.
        {0, 3, 0, 1, 0},
        {0, 3, 0, 3, 0},
        {0, 1, 0, 1, 0},
        {0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.right << " right, " << c.wrong << " wrong, ticked "
                                        << c.rightTicked << "/" << c.wrongTicked);
        // The 4-right rows expect unrounded thirds, so QuestionScore itself does not round; the
        // 1e-9 tolerance absorbs floating error in them.
        EXPECT_NEAR(QuestionScore(MakeQuestion(c.right, c.wrong, c.rightTicked, c.wrongTicked)),
                    c.score, 1e-9);
    }
}

// The decimal value is rounded, not the stored double: 2.675 is stored slightly below the half yet
// still gives 268, and negatives mirror positives, so -3.125 gives -313.
TEST(ToHundredths, RoundsDecimalHalvesAwayFromZero) {
    struct Case {
        double value;
        long long hundredths;
    };
    // 2.675, 3.135 and 1.005 are stored just below the half; printf's "%.2f" rounds them (and
    // the exact 3.125, 0.125) down.
    const Case cases[] = {
        {3.125, 313},   {0.125, 13},  {2.675, 268},      {3.135, 314},
        {1.005, 101},   {3.124, 312}, {99.994, 9999},    {99.995, 10000},
        {-3.125, -313}, {0, 0},       {100.0 / 3, 3333},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ToHundredths(c.value), c.hundredths);
    }
}

// A base of `count` questions, each with one right answer ticked.
QuestionBase AllRight(int count) {
    QuestionBase base;
    for (int i = 0; i < count; ++i)
        base.Questions.push_back(MakeQuestion(1, 2, 1, 0));
    return base;
}

TEST(GradeAttempt, RoundsAfterEveryQuestion) {
    struct Case {
        int questions;
        double percent;
    };
    // Each all-right question adds 100 divided by the question count, rounded to hundredths before
    // summing, so the total drifts: three add 33.33 each for 99.99, six add 16.67 for 100.02,
    // seven add 14.29 for 100.03. Totals above 100 are therefore expected.
    const Case cases[] = {{1, 100}, {3, 99.99}, {6, 100.02}, {7, 100.03}, {20, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.questions);
        EXPECT_DOUBLE_EQ(GradeAttempt(AllRight(c.questions), c.questions), c.percent);
    }
}

TEST(GradeAttempt, FourQuestionSequence) {
    // Scores 100, 50, 75, 0; the percentage after each of the first k questions of four.
    const std::vector<Question> questions{MakeQuestion(1, 3, 1, 0), MakeQuestion(3, 2, 1, 0),
                                          MakeQuestion(3, 2, 2, 0), MakeQuestion(1, 3, 0, 1)};
    // With four questions each is worth 25 points: 100 adds 25, 50 adds 12.5, 75 adds 18.75 and 0
    // adds nothing. The count passed to GradeAttempt is four throughout, not
    // base.Questions.size(), so partial bases are graded against all four.
    const double afterEach[] = {25.00, 37.50, 56.25, 56.25};
    QuestionBase base;
    for (size_t k = 0; k < questions.size(); ++k) {
        base.Questions.push_back(questions[k]);
        EXPECT_DOUBLE_EQ(GradeAttempt(base, 4), afterEach[k]) << "after question " << k + 1;
    }
    // 56.25 lies between the default thresholds 33 and 66, hence mark "3".
    EXPECT_EQ(LookUpMark(Settings{}, GradeAttempt(base, 4)), "3");
}

TEST(GradeAttempt, ExactHalfOfAStepRoundsUp) {
    // One of eight questions scoring 25 adds 12.5 * 25 / 100 = 3.125.
    QuestionBase base;
    base.Questions.push_back(MakeQuestion(1, 3, 1, 2));
    // 3.125 is exact in binary, so this pins the away-from-zero rule on a true half.
    EXPECT_DOUBLE_EQ(GradeAttempt(base, 8), 3.13);
}

// Two decimals are always written, rounded as ToHundredths rounds (99.995 gives "100,00"), and
// whole digits are grouped in threes with the given separator, which may be a single byte; values
// under 1000 get no separator.
TEST(FormatPercent, FixedTwoDecimalsWithSystemSeparators) {
    struct Case {
        double percent;
        const char* decimal;
        const char* thousands;
        std::string text;
    };
    const Case cases[] = {
        {100.03, ",", "\xA0", "100,03"},
        {56.25, ".", ",", "56.25"},
        {0, ",", " ", "0,00"},
        {3.125, ",", " ", "3,13"},
        {99.995, ",", " ", "100,00"},
        {7.5, ",", " ", "7,50"},
        {1234.5, ",", "\xA0",
         "1\xA0"
         "234,50"},
        {1234567.891, ".", ",", "1,234,567.89"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(FormatPercent(c.percent, c.decimal, c.thousands), c.text);
    }
}

// Leading blanks and one sign are accepted. Trailing or inner blanks, fractions, a doubled sign,
// empty text and overflowing values throw EConvertError quoting the input as given.
TEST(ParseWholeNumber, AcceptsOnlyWholeNumbers) {
    EXPECT_EQ(ParseWholeNumber("42"), 42);
    EXPECT_EQ(ParseWholeNumber("  -5"), -5);
    EXPECT_EQ(ParseWholeNumber("+7"), 7);
    for (const char* bad : {"", " ", "4 2", "42 ", "x", "1.5", "+-1", "99999999999"}) {
        SCOPED_TRACE(bad);
        try {
            (void)ParseWholeNumber(bad);
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& error) {
            EXPECT_EQ(error.what(), "'" + std::string(bad) + "' is not a valid integer value");
        }
    }
}

// A row's threshold is the lowest percentage earning its mark, so 32.99 still gives "2".
// Percentages past the top threshold keep the top mark, and with the top at 100, 99.99 stays at
// "4".
TEST(LookUpMark, ThresholdIsTheLowestPercentOfItsMark) {
    const Settings defaults; // "2" from 0, "3" from 33, "4" from 66, "5" from 99
    const std::vector<std::string> topAt100{"0", "33", "66", "100"};
    struct Case {
        const std::vector<std::string>& procs;
        double percent;
        const char* mark;
    };
    const Case cases[] = {
        {defaults.MarkProc, 0, "2"},      {defaults.MarkProc, 32.99, "2"},
        {defaults.MarkProc, 33, "3"},     {defaults.MarkProc, 56.25, "3"},
        {defaults.MarkProc, 98.99, "4"},  {defaults.MarkProc, 99.00, "5"},
        {defaults.MarkProc, 100.03, "5"}, {topAt100, 99.99, "4"},
        {topAt100, 100.00, "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(LookUpMark(defaults.MarkDesc, c.procs, c.percent), c.mark);
    }
}

TEST(LookUpMark, ShortScales) {
    // A one-row scale gives its only mark for any percentage, even one below its own threshold; an
    // empty scale gives an empty string.
    for (const double percent : {0.0, 50.0, 100.03})
        EXPECT_EQ(LookUpMark({"pass"}, {"60"}, percent), "pass") << percent;
    EXPECT_EQ(LookUpMark({}, {}, 50), "");
    // Row 1's own threshold is never read.
    EXPECT_EQ(LookUpMark({"2", "3"}, {"junk", "50"}, 10), "2");
    // Later thresholds are parsed as whole numbers, so "5O", ending in a letter, throws instead of
    // being skipped.
    EXPECT_THROW((void)LookUpMark({"2", "3"}, {"0", "5O"}, 10), EConvertError);
}

} // namespace
} // namespace qv
