#pragma once
// The attempt's clock and its end: the status bar texts, the one-second tick that counts the time
// down and ends the attempt, and the guard that lets an attempt be finished only once.
//
// A time limit of zero or less means no limit; the attempt then ends only with the End button.
// A limited attempt ends on the tick that leaves one second or less, so a limit of T seconds
// ends after T - 1 ticks and a limit of one second on the first tick.

#include "session/vars.h"

#include <climits>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The status bar panels before any test (windows-1251).
[[nodiscard]] std::string InitialCountdownText(); // panel 0
[[nodiscard]] std::string InitialQuestionText();  // panel 1
[[nodiscard]] std::string InitialClockText();     // panel 2
[[nodiscard]] std::string TestModeText();         // panel 3 during a test
[[nodiscard]] std::string ReviewModeText();       // panel 3 in review mode

// Panel 0 while a test runs: hours, minutes and seconds, each at least two digits.
[[nodiscard]] std::string CountdownText(int timeLeft);
[[nodiscard]] std::string NoTimeLimitText();
// Panel 2: the current time in the system's long time format.
[[nodiscard]] std::string ClockText(std::string_view longTime);
// Panel 1: "Вопрос 3 из 10".
[[nodiscard]] std::string QuestionCounterText(int current, int count);

// The message box of the time-out.
[[nodiscard]] std::string TimeOutText();
[[nodiscard]] std::string TimeOutCaption();
// What the examinee is told when the administrator ended the station's exam under the attempt.
[[nodiscard]] std::string EndedByAdministratorText();

struct TickOutcome {
    std::string ClockText;                    // for panel 2, on every tick
    std::optional<std::string> CountdownText; // for panel 0, while a test runs
    bool TimedOut = false; // the time ran out on this tick: TestRunning is already clear; show
                           // the time-out box, then finish without asking
};

// One tick of the window's one-second timer; longTime is the current time as the system shows it.
// secondsLeftByClock: what the attempt's monotonic deadline leaves; ticks lost while the station
// was held up cannot stretch the attempt beyond it.
[[nodiscard]] TickOutcome TimerTick(TestAttempt& attempt, std::string_view longTime,
                                    int secondsLeftByClock = INT_MAX);

// Called by finishing once its confirmation (if any) is given. True exactly once per attempt: it
// clears TestRunning and marks the attempt finished. False when the attempt has been finished
// already, as by a time-out while the confirmation box was open: the late Yes does nothing.
[[nodiscard]] bool ClaimFinishing(TestAttempt& attempt);

// Question pages may be shown only while a test runs or in review mode; a choice made in the
// question list after a time-out finished the attempt brings no page back.
[[nodiscard]] bool QuestionPagesAllowed(const TestAttempt& attempt);

// A finished attempt's result page and review belong to the base it was drawn from. Loading
// another base ends them: no question of the attempt can be shown any more.
void CloseFinishedAttempt(TestAttempt& attempt);

} // namespace qv
