#include "session/AttemptClock.h"

#include "common/Cp1251.h"

#include <cstdio>

namespace qv {

std::string InitialCountdownText() {
    return W("Осталось времени: 00:00:00");
}

std::string InitialQuestionText() {
    return W("Вопрос: 00 из 00");
}

std::string InitialClockText() {
    return W("Текущее время:  00:00:00");
}

std::string TestModeText() {
    return W("Режим: тест");
}

std::string ReviewModeText() {
    return W("Режим: просмотр");
}

std::string CountdownText(int timeLeft) {
    const int left = timeLeft < 0 ? 0 : timeLeft;
    char digits[32];
    std::snprintf(digits, sizeof digits, "%2.2d:%2.2d:%2.2d", left / 3600, left / 60 % 60,
                  left % 60);
    return W("Осталось до конца ") + digits;
}

std::string NoTimeLimitText() {
    return W("Осталось времени: без ограничения");
}

std::string ClockText(std::string_view longTime) {
    return W("Текущее время: ") + std::string(longTime);
}

std::string QuestionCounterText(int current, int count) {
    return W("Вопрос ") + std::to_string(current) + W(" из ") + std::to_string(count);
}

std::string TimeOutText() {
    return W("Тест завершен: закончилось время");
}

std::string TimeOutCaption() {
    return "Time is out";
}

TickOutcome TimerTick(TestAttempt& attempt, std::string_view longTime) {
    TickOutcome outcome{ClockText(longTime), std::nullopt, false};
    if (!attempt.TestRunning)
        return outcome;
    if (!attempt.TimeLimited) {
        outcome.CountdownText = NoTimeLimitText();
        return outcome;
    }
    --attempt.TimeLeft;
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

} // namespace qv
