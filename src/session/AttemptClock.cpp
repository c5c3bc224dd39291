/*
 * Builds the status bar and message texts, converting each UTF-8 literal to windows-1251 with
 * Utf8ToCp1251, and keeps the clock's changes to a TestAttempt. TimerTick counts a limited attempt
 * down once per call and clears TestRunning when it runs out. ClaimFinishing marks an attempt
 * finished once, and CloseFinishedAttempt clears its review and question place.
 */
#include "session/AttemptClock.h"

#include "common/Cp1251.h"

#include <algorithm>
#include <cstdio>

namespace qv {

std::string InitialCountdownText() {
    return Utf8ToCp1251("Осталось времени: 00:00:00");
}

std::string InitialQuestionText() {
    return Utf8ToCp1251("Вопрос: 00 из 00");
}

std::string InitialClockText() {
    return Utf8ToCp1251("Текущее время:  00:00:00");
}

std::string TestModeText() {
    return Utf8ToCp1251("Режим: тест");
}

std::string ReviewModeText() {
    return Utf8ToCp1251("Режим: просмотр");
}

// A negative count shows as 00:00:00. For 3725 seconds: 3725 / 3600 = 1, 3725 / 60 % 60 = 2 and
// 3725 % 60 = 5, giving "01:02:05". Hours are not wrapped, so 100 hours shows as "100:00:00".
std::string CountdownText(int timeLeft) {
    const int left = timeLeft < 0 ? 0 : timeLeft;
    char digits[32];
    std::snprintf(digits, sizeof digits, "%2.2d:%2.2d:%2.2d", left / 3600, left / 60 % 60,
                  left % 60);
    return Utf8ToCp1251("Осталось до конца ") + digits;
}

std::string NoTimeLimitText() {
    return Utf8ToCp1251("Осталось времени: без ограничения");
}

std::string ClockText(std::string_view longTime) {
    return Utf8ToCp1251("Текущее время: ") + std::string(longTime);
}

std::string QuestionCounterText(int current, int count) {
    return Utf8ToCp1251("Вопрос ") + std::to_string(current) + Utf8ToCp1251(" из ") +
           std::to_string(count);
}

std::string TimeOutText() {
    return Utf8ToCp1251("Тест завершен: закончилось время");
}

std::string EndedByAdministratorText() {
    return Utf8ToCp1251("Тест завершен: администратор закончил экзамен на станции");
}

std::string TimeOutCaption() {
    return "Time is out";
}

TickOutcome TimerTick(TestAttempt& attempt, std::string_view longTime, int secondsLeftByClock) {
    TickOutcome outcome{ClockText(longTime), std::nullopt, false};
    if (!attempt.TestRunning)
        return outcome;
    if (!attempt.TimeLimited) {
        outcome.CountdownText = NoTimeLimitText();
        return outcome;
    }
    // Whichever is smaller wins. With TimeLeft 10 and 7 seconds left by the clock, 9 and 7 give 7,
    // so ticks lost earlier are caught up at once. With the default INT_MAX, only the decrement
    // counts.
    attempt.TimeLeft = std::min(attempt.TimeLeft - 1, secondsLeftByClock);
    outcome.CountdownText = CountdownText(attempt.TimeLeft);
    if (attempt.TimeLeft <= 1) {
        // Cleared before the time-out box, so ticks while it is open only refresh the clock.
        attempt.TestRunning = false;
        outcome.TimedOut = true;
    }
    return outcome;
}

bool ClaimFinishing(TestAttempt& attempt) {
    if (attempt.Finished)
        return false;
    attempt.Finished = true;
    attempt.TestRunning = false;
    return true;
}

bool QuestionPagesAllowed(const TestAttempt& attempt) {
    return attempt.TestRunning || attempt.ReviewMode;
}

// Finished and TestRunning stay as they are, so the attempt cannot be finished again. Only review
// mode and the place among the questions are reset.
void CloseFinishedAttempt(TestAttempt& attempt) {
    attempt.ReviewMode = false;
    attempt.AskedCount = 0;
    attempt.CurrentQuestion = 0;
}

} // namespace qv
