/*
 * Tests how a test attempt is put together and timed. The question count and time limit are
 * checked first. Distinct question numbers are drawn from a RandomSource, the drawn questions are
 * swapped to the front of the base, and StartAttempt resets the TestAttempt. TimerTick then counts
 * the attempt down and yields the texts to show, and ClaimFinishing lets only the first of a
 * time-out or a confirmed end finish it. ScriptedRandom makes draws reproducible, so the order of
 * questions can be traced exactly.
 */
#include "common/Cp1251.h"
#include "session/AttemptClock.h"
#include "session/TestAssembly.h"

#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace qv {
namespace {

// Hands out a fixed sequence of numbers, so that a draw can be followed step by step.
class ScriptedRandom final : public RandomSource {
public:
    explicit ScriptedRandom(std::deque<int> numbers) : numbers_(std::move(numbers)) {}
    // Fails the test when asked for more numbers than were scripted or when a number lies outside
    // 1..n. It returns 1 on an empty script so the run goes on to report, instead of reading an
    // empty deque.
    int Draw(int n) override {
        EXPECT_FALSE(numbers_.empty()) << "the script ran out";
        if (numbers_.empty())
            return 1;
        const int number = numbers_.front();
        numbers_.pop_front();
        EXPECT_TRUE(number >= 1 && number <= n) << number << " outside 1.." << n;
        return number;
    }

private:
    std::deque<int> numbers_;
};

// Questions whose texts are their numbers "1", "2", ..., every answer ticked.
QuestionBase NumberedBase(int count) {
    QuestionBase base;
    for (int i = 1; i <= count; ++i) {
        Question question;
        question.Text = std::to_string(i);
        question.Answers = {{"a", true, true}, {"b", false, true}};
        base.Questions.push_back(question);
    }
    return base;
}

std::vector<std::string> Texts(const QuestionBase& base) {
    std::vector<std::string> texts;
    for (const Question& question : base.Questions)
        texts.push_back(question.Text.Str());
    return texts;
}

TEST(TestAssembly, QuestionCountMustFitTheBase) {
    struct Case {
        int qwestCount, questionCount;
        bool fits;
    };
    // A count fits only when it is at least 1 and no more than the base holds, so an empty base
    // fits nothing.
    const Case cases[] = {{1, 1, true},  {20, 20, true}, {20, 19, false},
                          {0, 5, false}, {-1, 5, false}, {1, 0, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(QuestionCountFits(c.qwestCount, c.questionCount), c.fits)
            << c.qwestCount << " of " << c.questionCount;
    }
}

TEST(TestAssembly, TimeLimitStaysInRange) {
    EXPECT_EQ(TimeLimitSeconds(20, 60), 1200);
    // 512 × INT_MAX overflows int, so the result is clamped to the limit of the same sign; zero
    // and negative seconds are simply multiplied.
    EXPECT_EQ(TimeLimitSeconds(512, INT_MAX), INT_MAX);
    EXPECT_EQ(TimeLimitSeconds(512, INT_MIN), INT_MIN);
    EXPECT_EQ(TimeLimitSeconds(3, 0), 0);
    EXPECT_EQ(TimeLimitSeconds(3, -5), -15);
}

TEST(TestAssembly, DrawRepeatsUntilTheNumberIsNew) {
    ScriptedRandom random({2, 2, 3, 3, 2, 1});
    // Trace: 2 is new, the second 2 is drawn again, 3 is new, 3 and 2 repeat, and 1 completes
    // three distinct numbers, which takes six draws for three results.
    EXPECT_EQ(DrawDistinctNumbers(random, 3, 3), (std::vector<int>{2, 3, 1}));
}

TEST(TestAssembly, ExchangesFollowEachOtherOnTheTable) {
    QuestionBase base = NumberedBase(5);
    // Position 1 takes question 3; position 2 then takes what stands at position 1 by then,
    // which is question 3 again.
    ReorderDrawnQuestions(base, {3, 1, 5});
    // The swaps run in order: 1 with 3 gives 3,2,1,4,5; 2 with 1 gives 2,3,1,4,5; 3 with 5 gives
    // 2,3,5,4,1.
    EXPECT_EQ(Texts(base), (std::vector<std::string>{"2", "3", "5", "4", "1"}));
}

TEST(TestAssembly, DrawnQuestionsAreDistinctAndCoverTheBaseWhenAllAreAsked) {
    for (unsigned seed = 1; seed <= 50; ++seed) {
        ClockRandom random(seed);
        QuestionBase base = NumberedBase(12);
        TestAttempt attempt;
        // Asking all 12 questions must leave a permutation of the base for every seed, so the
        // swaps neither lose nor double a question.
        StartAttempt(base, attempt, 12, 60, random);
        const std::vector<std::string> texts = Texts(base);
        EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()).size(), 12U) << seed;
        // A second test draws from the reordered base.
        StartAttempt(base, attempt, 5, 60, random);
        const std::vector<std::string> asked = Texts(base);
        EXPECT_EQ(std::set<std::string>(asked.begin(), asked.begin() + 5).size(), 5U);
    }
}

TEST(TestAssembly, StartResetsTheAttempt) {
    QuestionBase base = NumberedBase(4);
    TestAttempt attempt;
    attempt.ReviewMode = true;
    attempt.CurrentQuestion = 3;
    attempt.Percent = 77;
    // Draws 4, draws again for the repeated 4, then draws 1. Swapping position 1 with 4 and then
    // position 2 with 1 gives 2,4,3,1. The ticks NumberedBase set must all be cleared.
    ScriptedRandom random({4, 4, 1});
    StartAttempt(base, attempt, 2, 30, random);
    EXPECT_TRUE(attempt.TestRunning);
    EXPECT_FALSE(attempt.ReviewMode);
    EXPECT_FALSE(attempt.Finished);
    EXPECT_EQ(attempt.CurrentQuestion, 1);
    EXPECT_EQ(attempt.AskedCount, 2);
    EXPECT_EQ(attempt.TimeLeft, 60);
    EXPECT_TRUE(attempt.TimeLimited);
    EXPECT_EQ(attempt.Percent, 77); // stays until the next attempt is graded
    EXPECT_EQ(Texts(base), (std::vector<std::string>{"2", "4", "3", "1"}));
    for (const Question& question : base.Questions) // every question, asked or not
        for (const Answer& answer : question.Answers)
            EXPECT_FALSE(answer.Chosen);

    // Five questions do not fit a base of four, so StartAttempt throws instead of starting.
    EXPECT_THROW(StartAttempt(base, attempt, 5, 30, random), std::invalid_argument);
}

TEST(TestAssembly, AnswerFillTicksExactlyTheRightAnswers) {
    Question question;
    question.Answers = {{"a", true, false}, {"b", false, true}, {"c", true, true}};
    FillRightAnswers(question);
    EXPECT_TRUE(question.Answers[0].Chosen);
    EXPECT_FALSE(question.Answers[1].Chosen);
    EXPECT_TRUE(question.Answers[2].Chosen);
}

// Starts an attempt of `questions` questions of `seconds` each.
TestAttempt Started(int questions, int seconds) {
    // Asks every question of a fresh base, so the count always fits.
    QuestionBase base = NumberedBase(questions);
    TestAttempt attempt;
    ClockRandom random(7);
    StartAttempt(base, attempt, questions, seconds, random);
    return attempt;
}

TEST(AttemptClock, CountdownTexts) {
    EXPECT_EQ(CountdownText(1199), Utf8ToCp1251("Осталось до конца 00:19:59"));
    // Hours are not wrapped: 360061 seconds show as 100:01:01. InitialClockText has two spaces
    // after the colon, unlike ClockText, and the bytes are compared exactly.
    EXPECT_EQ(CountdownText(360000 + 61), Utf8ToCp1251("Осталось до конца 100:01:01"));
    EXPECT_EQ(CountdownText(0), Utf8ToCp1251("Осталось до конца 00:00:00"));
    EXPECT_EQ(ClockText("13:05:09"), Utf8ToCp1251("Текущее время: 13:05:09"));
    EXPECT_EQ(QuestionCounterText(3, 10), Utf8ToCp1251("Вопрос 3 из 10"));
    EXPECT_EQ(InitialCountdownText(), Utf8ToCp1251("Осталось времени: 00:00:00"));
    EXPECT_EQ(InitialQuestionText(), Utf8ToCp1251("Вопрос: 00 из 00"));
    EXPECT_EQ(InitialClockText(), Utf8ToCp1251("Текущее время:  00:00:00"));
}

TEST(AttemptClock, EndsOnTheTickThatShowsOneSecond) {
    // 20 questions of 60 seconds give 1200 seconds, and the first tick already shows 1199.
    TestAttempt attempt = Started(20, 60);
    TickOutcome first = TimerTick(attempt, "10:00:00");
    EXPECT_EQ(first.ClockText, Utf8ToCp1251("Текущее время: 10:00:00"));
    EXPECT_EQ(first.CountdownText, Utf8ToCp1251("Осталось до конца 00:19:59"));
    EXPECT_FALSE(first.TimedOut);
    int ticks = 1;
    TickOutcome last;
    do {
        last = TimerTick(attempt, "10:00:01");
        ++ticks;
    } while (!last.TimedOut && ticks < 2000);
    // Ticks 1 to 1199 bring the count from 1199 down to 1. The time-out comes on that last tick,
    // no tick ever shows zero, and TimeLeft stays at 1.
    EXPECT_EQ(ticks, 1199);
    EXPECT_EQ(last.CountdownText, Utf8ToCp1251("Осталось до конца 00:00:01"));
    EXPECT_FALSE(attempt.TestRunning);
    // Ticks while the time-out box is open only refresh the clock.
    const TickOutcome after = TimerTick(attempt, "10:20:00");
    EXPECT_FALSE(after.TimedOut);
    EXPECT_FALSE(after.CountdownText.has_value());
    EXPECT_EQ(attempt.TimeLeft, 1);
}

TEST(AttemptClock, ShortAndMissingLimits) {
    struct Case {
        int seconds;
        int ticksToTimeOut; // 0: never
    };
    // A one- or two-second limit ends on the first tick, and three seconds end on the second. Zero
    // or negative limits never time out and leave the test running.
    const Case cases[] = {{1, 1}, {2, 1}, {3, 2}, {0, 0}, {-10, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        TestAttempt attempt = Started(1, c.seconds);
        int tick = 0;
        bool timedOut = false;
        // The cap of 100 ticks stands for never in the cases without a limit.
        while (!timedOut && tick < 100) {
            const TickOutcome outcome = TimerTick(attempt, "");
            timedOut = outcome.TimedOut;
            ++tick;
            if (c.ticksToTimeOut == 0) {
                EXPECT_EQ(outcome.CountdownText, NoTimeLimitText());
            }
        }
        EXPECT_EQ(timedOut ? tick : 0, c.ticksToTimeOut);
        EXPECT_EQ(attempt.TestRunning, c.ticksToTimeOut == 0);
    }
    EXPECT_EQ(NoTimeLimitText(), Utf8ToCp1251("Осталось времени: без ограничения"));
}

TEST(AttemptClock, AttemptIsFinishedOnce) {
    TestAttempt none;
    EXPECT_FALSE(ClaimFinishing(none)); // no attempt was ever started

    // End pressed, the time runs out while its confirmation is open: the time-out finishes the
    // attempt, the late Yes finds nothing to do.
    TestAttempt attempt = Started(1, 2);
    EXPECT_TRUE(QuestionPagesAllowed(attempt));
    ASSERT_TRUE(TimerTick(attempt, "").TimedOut);
    EXPECT_FALSE(QuestionPagesAllowed(attempt)); // a late choice in the question list
    // The time-out stops the test but leaves the finish unclaimed. The first claim afterwards
    // wins, and every later claim returns false, so finishing runs once.
    EXPECT_TRUE(ClaimFinishing(attempt));
    EXPECT_FALSE(ClaimFinishing(attempt));

    // End confirmed in time.
    TestAttempt confirmed = Started(1, 60);
    EXPECT_TRUE(ClaimFinishing(confirmed));
    EXPECT_FALSE(confirmed.TestRunning);
    EXPECT_FALSE(TimerTick(confirmed, "").CountdownText.has_value());
    EXPECT_FALSE(ClaimFinishing(confirmed));
    // Review mode opens the question pages again after the attempt has ended.
    confirmed.ReviewMode = true;
    EXPECT_TRUE(QuestionPagesAllowed(confirmed));
}

} // namespace
} // namespace qv
