/*
 * Tests AttemptEngine directly; some steps are sent through Execute as command structs.
 * EngineFixture builds an engine over a base of four-answer questions, with its base file and
 * journal in a temporary folder, a counting random source and a manual clock. Restarted builds a
 * fresh engine over the same files and clock to stand for the program after a kill, reloading the
 * base before the journal is read. The cases cover controls per state, navigation, the countdown,
 * grading, hidden answers, resuming, lost time, saving rows, practice folders and the
 * administrator password. Call order matters throughout: QuestionCountFits before Begin, Finish
 * before EndRow, and Resume before LostTime or GiveTimeBack.
 */
#include "session/AttemptEngine.h"

#include "session/AttemptCommands.h"
#include "settings/SettingsSeal.h"

#include "common/Cp1251.h"
#include "common/FileIo.h"
#include "settings/FilePlaces.h"
#include "support/AttemptEngineProbe.h"
#include "support/ManualClock.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qv {
namespace {

// Hands out 1, 2, 3, ... wrapping at n: every draw of distinct numbers ends quickly.
class CountingRandom final : public RandomSource {
public:
    // next_ counts across calls, so with n = 5 the first six draws give 1, 2, 3, 4, 5, 1.
    int Draw(int n) override { return next_++ % n + 1; }

private:
    int next_ = 0;
};

// Question k (text "Qk") has answers 1 and 2 right, 3 and 4 wrong.
QuestionBase FourAnswerBase(int count) {
    QuestionBase base;
    base.Discipline = "D";
    for (int k = 1; k <= count; ++k) {
        Question question;
        question.Text = "Q" + std::to_string(k);
        // The bool marks an answer right; with two right and two wrong, one tick of each cancels
        // out in the grading test below.
        question.Answers = {{"r1", true}, {"r2", true}, {"w1", false}, {"w2", false}};
        question.Number = k;
        base.Questions.push_back(question);
    }
    return base;
}

// An engine over a base of `questions` questions read from a file of its own, with its own
// journal.
struct EngineFixture {
    // Members are initialised in declaration order, so engine is declared last: its initializer
    // takes vars.Settings, random, time and both paths, and all of them are built by then.
    explicit EngineFixture(int count, int asked, int seconds = 60) : questions(count) {
        // The base file only needs bytes to hash, since the questions come from FourAnswerBase.
        // Tests overwrite these bytes to make a changed base; "base bytez" differs by one byte.
        static_cast<void>(SaveWholeFile(basePath, "base bytes"));
        // The settings are set after the engine is built. The tests rely on the engine reading
        // vars.Settings when it acts, because they change it per case as well.
        vars.Settings.QwestCount = asked;
        vars.Settings.Seconds = seconds;
        // The first load finds no result to end, so the test expects false; the same call over a
        // finished attempt returns true.
        EXPECT_FALSE(engine.BaseLoaded(FourAnswerBase(count), basePath));
    }
    void Begin() {
        // Begin needs the count check first. A failed ASSERT returns only from this helper, so the
        // calling test carries on.
        ASSERT_TRUE(engine.QuestionCountFits());
        engine.Begin({"Name", "Group"}, "13.12.2026", "10:00:00");
    }
    // Read through the test probe, which reaches the attempt's state without sending a command.
    [[nodiscard]] int Current() const { return test::Attempt(engine).CurrentQuestion; }

    int questions;
    test::TempFolder folder{"qv_engine"};
    std::filesystem::path basePath = folder.Path() / "base.ask";
    std::filesystem::path journalPath = JournalPath(folder.Path());
    Vars vars;
    CountingRandom random;
    test::ManualClock time;
    std::filesystem::path pendingPath = folder.Path() / "pending.txt";
    AttemptEngine engine{vars.Settings, random, time, journalPath, pendingPath};
};

// The station after a kill: the same files, a fresh program that has loaded the base again.
struct Restarted {
    // The engine is built in the initializer list, before the body copies the old station's
    // settings into vars, and it reads them later. It shares the old clock, so wall time moved on
    // the fixture is seen here, but its random source counts from the start again.
    explicit Restarted(EngineFixture& f)
        : engine(vars.Settings, random, f.time, f.journalPath, f.pendingPath) {
        vars.Settings = f.vars.Settings;
        // The base is loaded again, as the restarted program would do, before any test reads the
        // journal.
        engine.BaseLoaded(FourAnswerBase(f.questions), f.basePath);
    }
    Vars vars;
    CountingRandom random;
    AttemptEngine engine;
};

TEST(AttemptEngine, ControlsFollowTheStateTable) {
    // exitSetting and menuSetting go into the EXIT and Menu settings before the state is reached;
    // controls holds the eight expected flags in ControlStates order.
    struct Case {
        const char* name;
        bool exitSetting, menuSetting;
        std::function<void(EngineFixture&)> reach;
        AttemptState state;
        ControlStates controls;
    };
    const auto begin = [](EngineFixture& f) { f.Begin(); };
    const auto finish = [](EngineFixture& f) {
        f.Begin();
        ASSERT_TRUE(f.engine.Finish());
    };
    const auto review = [&](EngineFixture& f) {
        finish(f);
        ASSERT_TRUE(f.engine.EnterReview());
    };
    const Case cases[] = {
        {"start",
         true,
         true,
         [](EngineFixture&) {},
         AttemptState::Start,
         {false, false, false, true, true, false, true, true}},
        {"start, no menu",
         true,
         false,
         [](EngineFixture&) {},
         AttemptState::Start,
         {false, false, false, true, true, false, true, false}},
        {"running, exit locked",
         true,
         true,
         begin,
         AttemptState::Running,
         {false, true, true, false, false, true, false, false}},
        {"running, exit free",
         false,
         true,
         begin,
         AttemptState::Running,
         {false, true, true, false, false, true, true, false}},
        {"finished",
         true,
         true,
         finish,
         AttemptState::Finished,
         {false, false, false, true, true, false, true, true}},
        {"review",
         true,
         true,
         review,
         AttemptState::Review,
         {true, true, false, true, true, false, true, true}},
        {"finished, its row on the way to the protocol",
         true,
         true,
         [&](EngineFixture& f) {
             finish(f);
             // Starts the save with no wait and never calls ContinueRowSave, so the row is still
             // on its way when the controls are read.
             f.engine.SaveRow(f.engine.EndRow(",", " "), std::chrono::milliseconds(0));
         },
         AttemptState::Finished,
         {false, false, false, false, false, false, true, false}},
        {"count does not fit",
         true,
         true,
         [](EngineFixture& f) {
             // Nine asked from a base of three cannot fit. RefuseBegin then leaves the engine
             // Finished, with the same controls as after a finished attempt.
             f.vars.Settings.QwestCount = 9;
             EXPECT_FALSE(f.engine.QuestionCountFits());
             f.engine.RefuseBegin();
         },
         AttemptState::Finished,
         {false, false, false, true, true, false, true, true}},
    };
    for (const Case& c : cases) {
        // A fresh fixture per case, with three questions, all of them asked; the settings are set
        // before reach, so Begin sees them.
        EngineFixture f(3, 3);
        f.vars.Settings.EXIT = c.exitSetting;
        f.vars.Settings.Menu = c.menuSetting;
        c.reach(f);
        EXPECT_EQ(f.engine.State(), c.state) << c.name;
        EXPECT_EQ(f.engine.Controls(), c.controls) << c.name;
    }
}

// Each step: a command, then the question on show and whether Previous and Next are enabled.
struct NavStep {
    std::function<bool(AttemptEngine&)> command;
    // What the command is expected to return: true when it moved to another question.
    bool changes;
    int current;
    bool prev, next;
};

TEST(AttemptEngine, NavigationEnablesPreviousAndNextByTheRules) {
    const auto next = [](AttemptEngine& e) { return e.Next(); };
    const auto prev = [](AttemptEngine& e) { return e.Previous(); };
    // choose(n) builds a step that picks question n from the list.
    const auto choose = [](int n) { return [n](AttemptEngine& e) { return e.Choose(n); }; };
    struct Case {
        const char* name;
        int asked;
        bool review;
        std::vector<NavStep> steps;
    };
    // The base has four questions, and one or three are asked, so choose(0) and choose(4) lie
    // outside the three asked; both are refused and stay on question 1. In review, the test
    // expects Previous to be enabled on first arrival at question 1 and disabled after coming back
    // to it.
    const Case cases[] = {
        {"one question: Next stays on and does nothing", 1, false, {{next, false, 1, false, true}}},
        {"walk forth and back",
         3,
         false,
         {{prev, false, 1, false, true},
          {next, true, 2, true, true},
          {next, true, 3, true, false},
          {next, false, 3, true, false},
          {prev, true, 2, true, true},
          {prev, true, 1, false, true}}},
        {"list choice",
         3,
         false,
         {{choose(3), true, 3, true, false},
          {choose(1), true, 1, false, true},
          {choose(0), false, 1, false, true},
          {choose(4), false, 1, false, true}}},
        {"review opens both ways on question 1",
         3,
         true,
         {{prev, false, 1, true, true}, {next, true, 2, true, true}, {prev, true, 1, false, true}}},
    };
    for (const Case& c : cases) {
        EngineFixture f(4, c.asked);
        f.Begin();
        if (c.review) {
            ASSERT_TRUE(f.engine.Finish());
            ASSERT_TRUE(f.engine.EnterReview());
        }
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const NavStep& step = c.steps[i];
            EXPECT_EQ(step.command(f.engine), step.changes) << c.name << ", step " << i;
            EXPECT_EQ(f.Current(), step.current) << c.name << ", step " << i;
            EXPECT_EQ(f.engine.Controls().Prev, step.prev) << c.name << ", step " << i;
            EXPECT_EQ(f.engine.Controls().Next, step.next) << c.name << ", step " << i;
        }
    }
}

TEST(AttemptEngine, CountdownEndsTheAttemptOnceOnTheTickShowingOneSecond) {
    // Twenty questions at 60 seconds each give 1200 seconds; the first tick shows 1199, that is
    // 00:19:59.
    EngineFixture f(20, 20, 60);
    f.Begin();
    TickOutcome first = f.engine.ClockTick("10:00:00");
    EXPECT_EQ(first.CountdownText, CountdownText(1199));
    EXPECT_NE(first.CountdownText->find("00:19:59"), std::string::npos);
    int ticks = 1;
    TickOutcome tick;
    // The manual clock never moves here, yet each tick counts one second; the guard of 2000 stops
    // a loop that would never time out.
    do {
        tick = f.engine.ClockTick("10:00:00");
        ++ticks;
    } while (!tick.TimedOut && ticks < 2000);
    // The tick that times out is the 1199th, which shows 00:00:01, not a later one showing zero.
    EXPECT_EQ(ticks, 1199);
    EXPECT_NE(tick.CountdownText->find("00:00:01"), std::string::npos);
    // Behind the time-out box, a list choice brings no page back and ticks only show the clock.
    EXPECT_FALSE(f.engine.Choose(2));
    EXPECT_FALSE(f.engine.Page());
    EXPECT_FALSE(f.engine.ClockTick("10:00:01").CountdownText);
    // Graded once: the late Yes of an End confirmation finds the attempt finished.
    EXPECT_TRUE(f.engine.Finish());
    EXPECT_FALSE(f.engine.Finish());
    EXPECT_EQ(f.engine.State(), AttemptState::Finished);
}

// Each step moves the wall and the monotonic clock, then ticks once.
TEST(AttemptEngine, DeadlineFollowsTheMonotonicClockNotTheWallClock) {
    // wallMove is in seconds and is scaled by 1000 below; monotonicMoveMs is in milliseconds;
    // timeLeft is expected after the tick, out of 2 × 60 = 120 seconds.
    struct Step {
        std::int64_t wallMove, monotonicMoveMs;
        int timeLeft;
        bool timedOut;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Wall moves never change the count. A tick 300 ms after the start still takes one second.
    // After 100 s held up, the next tick goes by the monotonic clock: 120 - 1 - 100 = 19. Past 120
    // s, the time left is 0 and the tick times out.
    const Case cases[] = {
        {"one second a tick", {{1, 1000, 119, false}, {1, 1000, 118, false}}},
        {"wall clock set back an hour, then forward a day",
         {{-3600, 1000, 119, false}, {86400, 1000, 118, false}}},
        {"a tick comes early: the tick counts", {{0, 300, 119, false}}},
        {"ticks lost while the station was held up",
         {{1, 1000, 119, false}, {100, 100'000, 19, false}}},
        {"held up past the deadline", {{200, 200'000, 0, true}}},
    };
    for (const Case& c : cases) {
        EngineFixture f(2, 2, 60);
        f.Begin();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            f.time.now.WallMs += step.wallMove * 1000;
            f.time.now.MonotonicMs += step.monotonicMoveMs;
            const TickOutcome tick = f.engine.ClockTick("10:00:00");
            EXPECT_EQ(test::Attempt(f.engine).TimeLeft, step.timeLeft) << c.name << ", step " << i;
            EXPECT_EQ(tick.TimedOut, step.timedOut) << c.name << ", step " << i;
        }
    }
}

TEST(AttemptEngine, GradesWithPartialCreditAndLooksUpTheMark) {
    struct Case {
        std::vector<std::vector<int>> ticks; // per question, the answers ticked
        double percent;
        const char* mark;
    };
    // A question scores its right ticks over its two right answers, less a half for each wrong
    // tick, never below zero; the percentage is the mean over both questions. {1},{1,2} gives (0.5
    // + 1) / 2 = 75, {1,2,3},{} gives (1 - 0.5 + 0) / 2 = 25, and {3,4} gives -1, floored to 0.
    const Case cases[] = {
        {{{1, 2}, {1, 2}}, 100, "5"},     {{{1}, {1, 2}}, 75, "4"}, // one of two right: half credit
        {{{1, 3}, {1, 2}}, 50, "3"},      // one right and one wrong cancel
        {{{1, 2, 3}, {}}, 25, "2"},       // a wrong tick costs half of the right ones
        {{{3, 4}, {1, 2, 3, 4}}, 0, "2"}, // never below zero
    };
    for (const Case& c : cases) {
        EngineFixture f(2, 2);
        f.Begin();
        for (size_t q = 0; q < c.ticks.size(); ++q) {
            // Questions are picked by list position before their answers are ticked.
            ASSERT_TRUE(f.engine.Choose(static_cast<int>(q) + 1));
            for (const int answer : c.ticks[q])
                EXPECT_TRUE(f.engine.Tick(answer, true));
        }
        ASSERT_TRUE(f.engine.Finish());
        EXPECT_DOUBLE_EQ(f.engine.Grade().Percent, c.percent);
        EXPECT_EQ(f.engine.Grade().Mark, c.mark);
    }
}

// Everything right, question by question through Next: the per-question rounding shows in the
// percentage, the row and the mark.
TEST(AttemptEngine, AllRightAttemptsKeepThePerQuestionRounding) {
    struct Case {
        int asked;
        std::vector<std::string> markProc;
        const char* percent;
        const char* mark;
    };
    // With 3 questions, each one is worth 100 / 3 rounded to 33,33, and three sum to 99,99: that
    // reaches a top threshold of 99 but not one of 100. With 7, each is worth 14,29, and seven sum
    // to 100,03.
    const Case cases[] = {
        {3, {"0", "33", "66", "99"}, "99,99", "5"},
        {3, {"0", "33", "66", "100"}, "99,99", "4"}, // short of a top threshold of 100
        {7, {"0", "33", "66", "100"}, "100,03", "5"},
    };
    for (const Case& c : cases) {
        EngineFixture f(c.asked, c.asked);
        f.vars.Settings.MarkProc = c.markProc;
        f.Begin();
        // Ticks both right answers, then moves on; Next returns false on the last question, after
        // it too has been ticked.
        do {
            ASSERT_TRUE(f.engine.Tick(1, true));
            ASSERT_TRUE(f.engine.Tick(2, true));
        } while (f.engine.Next());
        ASSERT_TRUE(f.engine.Finish());
        const std::string row = f.engine.EndRow(",", " ");
        EXPECT_EQ(f.engine.LastResult().PercentText, c.percent) << c.asked;
        EXPECT_EQ(f.engine.LastResult().Mark, c.mark) << c.asked;
        // The percentage stands alone in a cell of the row, between ">" and "<".
        EXPECT_NE(row.find(std::string(">") + c.percent + "<"), std::string::npos) << row;
    }
}

TEST(AttemptEngine, TickRefusesAnswersTheQuestionDoesNotHave) {
    EngineFixture f(2, 2);
    f.Begin();
    // Answers are numbered 1 to 4; 0, 5 and -1 are refused, and the page still shows four answers.
    for (const int answer : {0, 5, -1})
        EXPECT_FALSE(f.engine.Tick(answer, true)) << answer;
    EXPECT_TRUE(f.engine.Tick(4, true));
    ASSERT_TRUE(f.engine.Page());
    EXPECT_EQ(f.engine.Page()->Answers.size(), 4u);
}

// Whether the page carries a right mark after any command of a running attempt.
bool AnyRightMark(AttemptEngine& engine) {
    // An engine with no page has no marks to show.
    const std::optional<QuestionPageModel> page = engine.Page();
    if (!page)
        return false;
    for (const ShownAnswer& answer : page->Answers)
        if (answer.MarkedRight)
            return true;
    return false;
}

TEST(AttemptEngine, RunningAttemptOnAnExamStationShowsNoRightAnswer) {
    // One of each action a running attempt may receive; on an exam station, FillAnswers and
    // EnterReview must be refused.
    const std::vector<std::function<void(AttemptEngine&)>> commands = {
        [](AttemptEngine& e) { e.Next(); },
        [](AttemptEngine& e) { e.Previous(); },
        [](AttemptEngine& e) { e.Choose(2); },
        [](AttemptEngine& e) { e.Tick(1, true); },
        [](AttemptEngine& e) { e.Tick(3, true); },
        [](AttemptEngine& e) { EXPECT_FALSE(e.FillAnswers()); },
        [](AttemptEngine& e) { EXPECT_FALSE(e.EnterReview()); },
        [](AttemptEngine& e) { static_cast<void>(e.ClockTick("10:00:00")); },
    };
    EngineFixture f(3, 3, 600);
    f.vars.Settings.ALT_F4 = true;
    // ALT_F4 makes this an exam station, as IsExamStation confirms before Begin.
    ASSERT_TRUE(IsExamStation(f.vars.Settings));
    f.Begin();
    for (size_t i = 0; i < commands.size(); ++i) {
        commands[i](f.engine);
        EXPECT_FALSE(AnyRightMark(f.engine)) << "command " << i;
        EXPECT_EQ(f.engine.State(), AttemptState::Running) << "command " << i;
    }
    // The gesture left no tick behind.
    for (const Question& question : test::Base(f.engine).Questions)
        EXPECT_FALSE(question.Answers[1].Chosen);
}

TEST(AttemptEngine, AnswerFillAndReviewFollowTheStation) {
    // fillWhileRunning is both what FillAnswers returns and whether the grade then shows 50 per
    // cent rather than 0; review is whether EnterReview is allowed after the finish.
    struct Case {
        const char* name;
        bool examStation, showReview;
        bool fillWhileRunning, review;
    };
    const Case cases[] = {
        {"practice station with review", false, true, true, true},
        {"exam station with review", true, true, false, true},
        {"exam station, review hidden", true, false, false, false},
    };
    for (const Case& c : cases) {
        EngineFixture f(2, 2);
        f.vars.Settings.ALT_F4 = c.examStation;
        f.vars.Settings.ShowRAbutton = c.showReview;
        f.Begin();
        EXPECT_EQ(f.engine.FillAnswers(), c.fillWhileRunning) << c.name;
        ASSERT_TRUE(f.engine.Finish());
        EXPECT_DOUBLE_EQ(f.engine.Grade().Percent, c.fillWhileRunning ? 50 : 0) << c.name;
        EXPECT_EQ(f.engine.EnterReview(), c.review) << c.name;
        if (!c.review) {
            EXPECT_FALSE(f.engine.Page()) << c.name;
            continue;
        }
        const std::optional<QuestionPageModel> page = f.engine.Page();
        ASSERT_TRUE(page);
        EXPECT_TRUE(page->Review);
        // Review marks exactly answers 1 and 2, which are the right ones in FourAnswerBase.
        for (const ShownAnswer& answer : page->Answers)
            EXPECT_EQ(answer.MarkedRight, answer.Number <= 2) << c.name;
    }
}

TEST(AttemptEngine, NewBaseEndsTheResultAndItsReview) {
    EngineFixture f(2, 2);
    f.Begin();
    ASSERT_TRUE(f.engine.Finish());
    // Loading a base over a finished attempt returns true, ends the result and goes back to Start,
    // so neither a review nor a page remains.
    EXPECT_TRUE(f.engine.BaseLoaded(FourAnswerBase(2), f.basePath));
    EXPECT_EQ(f.engine.State(), AttemptState::Start);
    EXPECT_FALSE(f.engine.EnterReview());
    EXPECT_FALSE(f.engine.Page());
}

TEST(AttemptEngine, ResumesAfterAKillWithTheSameQuestionsTicksAndDeadline) {
    // Five questions, three asked, at 60 seconds each: the deadline lies 180 seconds after the
    // start.
    EngineFixture f(5, 3, 60);
    f.Begin();
    ASSERT_TRUE(f.engine.Tick(2, true));
    ASSERT_TRUE(f.engine.Next());
    ASSERT_TRUE(f.engine.Tick(4, true));
    // Answer 4 is ticked and then cleared; the journal must carry the clearing too, or the resume
    // would bring the tick back.
    ASSERT_TRUE(f.engine.Tick(4, false));
    ASSERT_TRUE(f.engine.Tick(3, true));
    const std::vector<std::string> drawn = f.engine.QuestionListTexts();
    const std::int64_t deadline = f.engine.Deadline();
    EXPECT_EQ(deadline, f.time.now.WallSeconds() + 180);

    // Down for 90 seconds; the monotonic clock starts anew with the machine.
    f.time.now = {f.time.now.WallMs + 90'000, 17};
    Restarted station(f);
    const JournalContents journal = station.engine.ReadStationJournal();
    ASSERT_TRUE(journal.Begin);
    // Static: it judges the journal's begin record against the base file as it is now.
    EXPECT_EQ(AttemptEngine::CheckJournalBase(*journal.Begin), JournalBaseCheck::Same);
    ASSERT_TRUE(station.engine.Resume(journal));
    EXPECT_EQ(station.engine.State(), AttemptState::Running);
    EXPECT_EQ(test::AttemptEngineProbe::ExamineeOf(station.engine), (Examinee{"Name", "Group"}));
    EXPECT_EQ(station.engine.QuestionListTexts(), drawn);
    EXPECT_EQ(station.engine.Deadline(), deadline);
    EXPECT_EQ(test::Attempt(station.engine).TimeLeft, 90);
    // Question by question, the ticks as they were left.
    const std::vector<std::vector<bool>> ticks = {
        {false, true, false, false}, {false, false, true, false}, {false, false, false, false}};
    for (size_t q = 0; q < ticks.size(); ++q)
        for (size_t a = 0; a < 4; ++a)
            EXPECT_EQ(test::Base(station.engine).Questions[q].Answers[a].Chosen, ticks[q][a])
                << "question " << q + 1 << ", answer " << a + 1;
    // The continued attempt still writes its journal: a second kill loses nothing.
    ASSERT_TRUE(station.engine.Choose(3));
    ASSERT_TRUE(station.engine.Tick(1, true));
    Restarted again(f);
    ASSERT_TRUE(again.engine.Resume(again.engine.ReadStationJournal()));
    EXPECT_TRUE(test::Base(again.engine).Questions[2].Answers[0].Chosen);
}

TEST(AttemptEngine, ChangedBaseIsNoContinuationAndItsJournalIsSetAside) {
    EngineFixture f(3, 2);
    f.Begin();
    // Overwriting the base after Begin makes its bytes differ from those recorded at the start.
    static_cast<void>(SaveWholeFile(f.basePath, "other bytes"));
    Restarted station(f);
    const std::optional<JournalBegin> unfinished = station.engine.UnfinishedAttempt();
    ASSERT_TRUE(unfinished);
    EXPECT_EQ(AttemptEngine::CheckJournalBase(*unfinished), JournalBaseCheck::Changed);
    EXPECT_FALSE(station.engine.Resume(station.engine.ReadStationJournal()));
    EXPECT_EQ(station.engine.State(), AttemptState::Start);
    // After the set-aside, the file at the returned path exists, the journal path is empty, and no
    // unfinished attempt remains.
    const std::optional<std::filesystem::path> aside = station.engine.SetJournalAside();
    ASSERT_TRUE(aside);
    EXPECT_TRUE(std::filesystem::exists(*aside));
    EXPECT_FALSE(std::filesystem::exists(f.journalPath));
    EXPECT_FALSE(station.engine.UnfinishedAttempt());
    std::filesystem::remove(f.basePath);
    // With the base file gone, the same begin record reads Unreadable rather than Changed.
    EXPECT_EQ(AttemptEngine::CheckJournalBase(*unfinished), JournalBaseCheck::Unreadable);
}

// The begin record as a program before the word-at-a-time hash wrote it: the byte-at-a-time
// hash of the base's bytes, and a record checksum.
std::string OlderJournal(const std::filesystem::path& base, std::string_view baseBytes,
                         std::int64_t deadline) {
    // 16 zero-padded hex digits of the 64-bit hash, plus the terminating NUL.
    char hash[17] = {};
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(BaseBytesHash(baseBytes)));
    // Tab-separated fields: the record letter, the base path, the base hash, the two names, the
    // start of an HTML row, the deadline in wall seconds and two more numbers. The test expects
    // the resumed list to begin with Q2.
    const std::string body = "B\t" + base.string() + "\t" + hash + "\tName\tGroup\t<tr><td>Name\t" +
                             std::to_string(deadline) + "\t2\t1";
    char checksum[17] = {};
    std::snprintf(checksum, sizeof checksum, "%016llx",
                  static_cast<unsigned long long>(BaseBytesHash(body)));
    // The checksum covers the body and follows it after "\t#".
    return body + "\t#" + checksum + "\n";
}

// A journal of either version goes on over its own base and is refused over a changed one.
TEST(AttemptEngine, JournalsOfBothVersionsKnowTheirBase) {
    // All four pairs of journal age and base state.
    for (const bool older : {false, true})
        for (const bool changed : {false, true}) {
            SCOPED_TRACE(std::string(older ? "older journal" : "journal") +
                         (changed ? ", changed base" : ""));
            EngineFixture f(3, 2);
            if (older) {
                // The older journal is written directly, without Begin, with a deadline two
                // minutes ahead, like a two-question attempt.
                const std::int64_t deadline = f.time.now.WallSeconds() + 120;
                ASSERT_TRUE(
                    SaveWholeFile(f.journalPath, OlderJournal(f.basePath, "base bytes", deadline)));
            } else {
                f.Begin();
            }
            if (changed) {
                ASSERT_TRUE(SaveWholeFile(f.basePath, "base bytez"));
            }
            Restarted station(f);
            const JournalContents journal = station.engine.ReadStationJournal();
            ASSERT_TRUE(journal.Begin);
            EXPECT_EQ(AttemptEngine::CheckJournalBase(*journal.Begin),
                      changed ? JournalBaseCheck::Changed : JournalBaseCheck::Same);
            EXPECT_EQ(station.engine.Resume(journal), !changed);
            if (older && !changed) {
                EXPECT_EQ(station.engine.QuestionListTexts().front(), "Q2");
            }
        }
}

TEST(AttemptEngine, LostTimeIsGivenBackOnlyAfterAMinuteAndMovesTheDeadline) {
    struct Case {
        std::int64_t downSeconds;
        bool offered;
    };
    // Thirty seconds down is under the minute and offers nothing; ten minutes down is offered.
    for (const Case c : {Case{30, false}, Case{600, true}}) {
        EngineFixture f(2, 2, 600);
        f.Begin();
        const std::int64_t deadline = f.engine.Deadline();
        // Only the wall clock moves, and the restarted engine measures the loss from it.
        f.time.now.WallMs += c.downSeconds * 1000;
        Restarted station(f);
        const JournalContents journal = station.engine.ReadStationJournal();
        ASSERT_TRUE(station.engine.Resume(journal));
        const std::optional<std::int64_t> lost = station.engine.LostTime(journal);
        EXPECT_EQ(lost.has_value(), c.offered) << c.downSeconds;
        if (!lost)
            continue;
        // The journal's time is the file's, to the second.
        EXPECT_NEAR(static_cast<double>(*lost), static_cast<double>(c.downSeconds), 2);
        station.engine.GiveTimeBack(*lost);
        EXPECT_EQ(station.engine.Deadline(), deadline + *lost);
        // 2 × 600 = 1200 seconds in all, less the time down, plus what was given back.
        EXPECT_EQ(test::Attempt(station.engine).TimeLeft, 1200 - c.downSeconds + *lost);
        // The new deadline is in the journal: another restart keeps it.
        Restarted again(f);
        ASSERT_TRUE(again.engine.Resume(again.engine.ReadStationJournal()));
        EXPECT_EQ(again.engine.Deadline(), deadline + *lost);
    }
}

// Runs a save to its end; a lock nobody holds never keeps it waiting long.
RowSaveStep SaveToTheEnd(AttemptEngine& engine, std::string row) {
    // A zero wait; ContinueRowSave is then called until a step is no longer Waiting or none comes
    // back.
    engine.SaveRow(std::move(row), std::chrono::milliseconds(0));
    std::optional<RowSaveStep> step;
    do
        step = engine.ContinueRowSave();
    while (step && step->State == SaveState::Waiting);
    // Once the loop ends, the engine must report no save in progress.
    EXPECT_FALSE(engine.RowBeingSaved());
    return step.value_or(RowSaveStep{});
}

TEST(AttemptEngine, FinishedRowGoesIntoTheProtocolOrWaitsAndTheJournalEnds) {
    struct Case {
        const char* name;
        bool folderConfirmed;
        SaveState state;
    };
    for (const Case c :
         {Case{"confirmed folder", true, SaveState::Written},
          Case{"unconfirmed folder, as an empty mount point", false, SaveState::Pending}}) {
        EngineFixture f(2, 2);
        const std::filesystem::path protocolFolder = f.folder.Path() / "share";
        std::filesystem::create_directories(protocolFolder);
        if (c.folderConfirmed) {
            ASSERT_TRUE(ConfirmProtocolFolder(protocolFolder));
        }
        f.vars.Settings.ResultFilePath = protocolFolder.string();
        // With no protocol file there yet, LoadStartProtocol returns no notice.
        EXPECT_FALSE(f.engine.LoadStartProtocol()) << c.name << ": a missing protocol is no error";
        f.Begin();
        // One right tick of two, on one question of two: (0.5 + 0) / 2 = 25 per cent, printed as
        // "25,00".
        ASSERT_TRUE(f.engine.Tick(1, true));
        ASSERT_TRUE(f.engine.Finish());
        const std::string row = f.engine.EndRow(",", " ");
        EXPECT_EQ(f.engine.LastResult().PercentText, "25,00") << c.name;
        EXPECT_NE(row.find("25,00"), std::string::npos) << c.name;
        // The end row is in the journal before any save starts.
        ASSERT_TRUE(f.engine.ReadStationJournal().EndRow) << c.name << ": journalled first";

        const RowSaveStep step = SaveToTheEnd(f.engine, row);
        EXPECT_EQ(step.State, c.state) << c.name;
        // Either outcome ends the journal, because the row is then in the protocol or among the
        // waiting rows.
        EXPECT_FALSE(std::filesystem::exists(f.journalPath)) << c.name << ": the row is safe";
        const bool written = c.state == SaveState::Written;
        const std::filesystem::path protocol = protocolFolder / "RESULT.HTM";
        EXPECT_EQ(std::filesystem::exists(protocol), written) << c.name;
        if (written) {
            EXPECT_NE(ReadWholeFile(protocol).find(row), std::string::npos) << c.name;
        }
        EXPECT_EQ(f.engine.WaitingRows(),
                  written ? std::vector<std::string>{} : std::vector<std::string>{row})
            << c.name;
        // Only a waiting row brings a pending text and a page note.
        EXPECT_EQ(step.PendingText.empty(), written) << c.name;
        EXPECT_EQ(step.PageNote.empty(), written) << c.name;
    }
}

// A practice station's rows say so in the mark's cell and never go into the exam protocol's
// folder: a protocol the settings put there or below it goes into the practice folder, as the
// station says once at start; one elsewhere stays where the settings put it.
TEST(AttemptEngine, PracticeRowsAreMarkedAndKeptOutOfTheExamFolder) {
    struct Case {
        const char* name;
        const char* namedFolder;
        const char* writtenFolder;
    };
    // namedFolder is where the settings put the protocol, and writtenFolder is where the row is
    // expected. The exam folder, a folder below it and a symbolic link to it all send the row to
    // "own", the practice folder.
    for (const Case c :
         {Case{"the exam folder", "exam", "own"}, Case{"below the exam folder", "exam/lab", "own"},
          Case{"a link to it", "link", "own"}, Case{"another shared folder", "shared", "shared"}}) {
        EngineFixture f(2, 2);
        const std::filesystem::path exam = f.folder / "exam";
        for (const char* folder : {"exam/lab", "shared"}) {
            std::filesystem::create_directories(f.folder / folder);
            ASSERT_TRUE(ConfirmProtocolFolder(f.folder / folder));
        }
        // Every folder is confirmed, so that only the practice rules decide where the row goes.
        ASSERT_TRUE(ConfirmProtocolFolder(exam));
        std::filesystem::create_directory_symlink(exam, f.folder / "link");
        f.vars.Settings.ResultFilePath = (f.folder / c.namedFolder).string();
        // SetPractice takes the exam folder, then the practice folder.
        f.engine.SetPractice({exam, f.folder / "own"});

        const std::optional<std::string> notice = f.engine.LoadStartProtocol();
        // A notice at start comes only when rows are diverted to the practice folder.
        EXPECT_EQ(notice.has_value(), std::string(c.writtenFolder) == "own") << c.name;
        f.Begin();
        ASSERT_TRUE(f.engine.Finish());
        const std::string row = f.engine.EndRow(",", " ");
        // With nothing ticked the mark is 2, followed in brackets by the practice word in
        // windows-1251.
        EXPECT_NE(row.find("<td>2 (" + Utf8ToCp1251("тренировка") + ")"), std::string::npos)
            << c.name << ": " << row;
        EXPECT_EQ(SaveToTheEnd(f.engine, row).State, SaveState::Written) << c.name;
        EXPECT_NE(ReadWholeFile(f.folder / c.writtenFolder / "RESULT.HTM").find(row),
                  std::string::npos)
            << c.name;
        // Neither the exam folder nor the folder below it gets a protocol file.
        EXPECT_FALSE(std::filesystem::exists(exam / "RESULT.HTM")) << c.name;
        EXPECT_FALSE(std::filesystem::exists(exam / "lab" / "RESULT.HTM")) << c.name;
    }
}

TEST(AttemptEngine, RowOfAnAttemptFinishedBeforeAKillIsKeptOnce) {
    EngineFixture f(2, 2);
    // A protocol folder that does not exist, and no save is started, so the finished row is left
    // only in the journal for the restart to find.
    f.vars.Settings.ResultFilePath = (f.folder.Path() / "absent").string();
    f.Begin();
    ASSERT_TRUE(f.engine.Finish());
    const std::string row = f.engine.EndRow(",", " ");
    for (int start = 1; start <= 2; ++start) {
        Restarted station(f);
        const JournalContents journal = station.engine.ReadStationJournal();
        // The second start must find the journal already ended by the first.
        if (start == 2) {
            EXPECT_FALSE(journal.EndRow) << "the first start kept the row and ended the journal";
            break;
        }
        ASSERT_TRUE(journal.EndRow);
        EXPECT_FALSE(station.engine.UnfinishedAttempt()) << "a finished attempt is not resumed";
        // Keeping the same row twice leaves a single waiting row.
        station.engine.KeepFinishedRow(*journal.EndRow);
        station.engine.KeepFinishedRow(*journal.EndRow);
        EXPECT_EQ(station.engine.WaitingRows(), std::vector<std::string>{row});
    }
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// A damaged journal can put the deadline at the end of time: giving time back leaves it there
// and the attempt runs on, rather than the sum running over into the past and ending it.
TEST(AttemptEngine, TimeGivenBackToADeadlineAtTheEndOfTimeKeepsTheAttempt) {
    EngineFixture f(2, 2, 600);
    f.Begin();
    {
        // A journal object on the same path; Continue and RecordDeadline add a deadline of
        // INT64_MAX. Its lifetime ends with the block, before the restart reads the file.
        AttemptJournal journal(f.journalPath);
        ASSERT_TRUE(journal.Continue() && journal.RecordDeadline(INT64_MAX));
    }
    f.time.now.WallMs += 300'000; // down for five minutes
    Restarted station(f);
    // Resuming after a five-minute gap offers lost seconds.
    ASSERT_TRUE(Execute(station.engine, ResumeCommand{}).LostSeconds);
    // An empty password passes without LockOptions; the deadline stays at INT64_MAX instead of
    // overflowing.
    ASSERT_TRUE(Execute(station.engine, GiveTimeBackCommand{}).Accepted);
    EXPECT_EQ(station.engine.Deadline(), INT64_MAX);
    // A tick after that neither times out nor ends the attempt.
    EXPECT_FALSE(Execute(station.engine, ClockTickCommand{"12:00:00"}).TimedOut);
    EXPECT_TRUE(station.engine.AttemptRunning());
}

// The administrator's steps on a cut-off attempt are the engine's to decide: the typed password
// comes with the command, and the time given back is what the engine measured itself.
TEST(AttemptEngine, AdministratorPasswordDecidesTimeBackAndSetAside) {
    TBlowfish cipher;
    cipher.SetCipherMode(TCipherMode::CFB);
    // The stored password is the enciphered text, as the settings keep it, while the typed
    // passwords come in plain.
    const std::string stored = EncipherSettingsText(cipher, "teacher");
    struct Case {
        const char* name;
        bool locked;
        const char* typed;
        bool allowed;
    };
    // Without LockOptions any typed text passes; with it, only the right password does, and an
    // empty one is refused.
    const Case cases[] = {
        {"no lock, nothing typed", false, "", true},
        {"no lock, anything typed", false, "pupil", true},
        {"locked, the right password", true, "teacher", true},
        {"locked, a wrong password", true, "pupil", false},
        {"locked, nothing typed", true, "", false},
    };
    for (const Case& c : cases) {
        EngineFixture f(2, 2, 600);
        f.vars.Settings.LockOptions = c.locked;
        f.vars.Settings.Password = stored;
        f.Begin();
        const std::int64_t deadline = f.engine.Deadline();
        f.time.now.WallMs += 300'000; // down for five minutes
        Restarted station(f);
        const AttemptReply resumed = Execute(station.engine, ResumeCommand{});
        ASSERT_TRUE(resumed.Accepted) << c.name;
        ASSERT_TRUE(resumed.LostSeconds) << c.name;
        // About 300 seconds, within 2, because the journal's time is the file's, to the second.
        EXPECT_NEAR(static_cast<double>(*resumed.LostSeconds), 300, 2) << c.name;

        const AttemptReply given = Execute(station.engine, GiveTimeBackCommand{c.typed});
        EXPECT_EQ(given.PasswordRefused, !c.allowed) << c.name;
        EXPECT_EQ(given.Accepted, c.allowed) << c.name;
        // The deadline moves by the engine's own measure only when the password is allowed; a
        // refusal leaves it untouched.
        EXPECT_EQ(station.engine.Deadline(), deadline + (c.allowed ? *resumed.LostSeconds : 0))
            << c.name;
        if (c.allowed) {
            EXPECT_FALSE(Execute(station.engine, GiveTimeBackCommand{c.typed}).Accepted)
                << c.name << ": the lost time is given back once";
        }

        Restarted other(f); // the attempt is unfinished on disk for a station that runs none
        const AttemptReply aside = Execute(other.engine, SetAsideCommand{c.typed});
        EXPECT_EQ(aside.PasswordRefused, !c.allowed) << c.name;
        EXPECT_EQ(aside.Accepted, c.allowed) << c.name;
        // An allowed set-aside moves the journal from its path to SetAsidePath; a refused one
        // leaves it in place.
        EXPECT_EQ(std::filesystem::exists(f.journalPath), !c.allowed) << c.name;
        if (c.allowed) {
            EXPECT_TRUE(std::filesystem::exists(aside.SetAsidePath)) << c.name;
        }
    }
}

// At start the engine names an unfinished attempt and what became of its base; a changed base is
// no continuation and its journal is set aside at once, a finished attempt's row is kept.
TEST(AttemptEngine, StartUpJournalCheckNamesTheUnfinishedAttempt) {
    struct Case {
        const char* name;
        std::function<void(EngineFixture&)> after;
        std::optional<JournalBaseCheck> base; // nullopt: nothing unfinished
        bool journalKept;
    };
    // A changed base gets its journal set aside at once. A vanished base keeps its journal. A
    // finished attempt ends its journal and leaves nothing unfinished.
    const Case cases[] = {
        {"same base", [](EngineFixture&) {}, JournalBaseCheck::Same, true},
        {"changed base",
         [](EngineFixture& f) { static_cast<void>(SaveWholeFile(f.basePath, "other")); },
         JournalBaseCheck::Changed, false},
        {"base gone", [](EngineFixture& f) { std::filesystem::remove(f.basePath); },
         JournalBaseCheck::Unreadable, true},
        {"finished",
         [](EngineFixture& f) {
             // The End command grades the attempt and writes its row before the restart.
             ASSERT_TRUE(Execute(f.engine, EndCommand{",", " "}).Accepted);
         },
         std::nullopt, false},
    };
    for (const Case& c : cases) {
        EngineFixture f(2, 2, 600);
        f.Begin();
        c.after(f);
        Restarted station(f);
        const AttemptReply checked = Execute(station.engine, CheckJournalCommand{});
        ASSERT_TRUE(checked.Accepted) << c.name;
        EXPECT_EQ(checked.Unfinished.has_value(), c.base.has_value()) << c.name;
        if (checked.Unfinished && c.base) {
            EXPECT_EQ(checked.Unfinished->Base, *c.base) << c.name;
            EXPECT_EQ(checked.Unfinished->Examinee, (Examinee{"Name", "Group"})) << c.name;
        }
        EXPECT_EQ(std::filesystem::exists(f.journalPath), c.journalKept) << c.name;
        // A set-aside path comes back only for a changed base. nullopt compares unequal to
        // Changed, so the finished case expects none either.
        EXPECT_EQ(checked.SetAsidePath.empty(), c.base != JournalBaseCheck::Changed) << c.name;
    }
}

} // namespace
} // namespace qv
