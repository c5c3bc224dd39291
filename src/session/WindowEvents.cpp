/*
 * Translates window events to and from their journal words through the single Words table.
 * SummarizeWindowEvents folds a time-ordered journal into a count of away periods and their total
 * milliseconds. WindowAwayNote turns that summary into a windows-1251 note with Russian plural
 * agreement and the time rounded up to whole seconds.
 */
#include "session/WindowEvents.h"

#include "common/Cp1251.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace qv {
namespace {

constexpr std::array<std::pair<WindowEvent, std::string_view>, 5> Words{{
    {WindowEvent::Covered, "covered"},
    {WindowEvent::Minimised, "minimised"},
    {WindowEvent::LeftFullScreen, "fullscreen-off"},
    {WindowEvent::LostOnTop, "ontop-off"},
    {WindowEvent::Restored, "restored"},
}};

// "раз" after 2, 3, 4 (but not 12 to 14) is "раза"; otherwise "раз".
std::string TimesText(int times) {
    const int lastTwo = times % 100;
    const int last = times % 10;
    // Examples: 22 gives "раза", 12 gives "раз" because its last two digits are 12, and 111 gives
    // "раз".
    const bool few = last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14);
    return std::to_string(times) + (few ? " раза" : " раз");
}

// Spans a damaged journal makes absurd add up to the largest count rather than running over.
void AddSpan(std::int64_t& total, std::int64_t from, std::int64_t to) {
    // A span that runs backwards, as from out-of-order journal times, adds nothing.
    if (to <= from)
        return;
    // Taken as unsigned, the span between any two times is exact; the total is never negative.
    const std::uint64_t span = static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
    // The total starts at zero and only grows, so this subtraction cannot overflow.
    const auto room = static_cast<std::uint64_t>(INT64_MAX - total);
    total = span > room ? INT64_MAX : total + static_cast<std::int64_t>(span);
}

} // namespace

std::string_view WindowEventWord(WindowEvent event) {
    for (const auto& [kind, word] : Words)
        if (kind == event)
            return word;
    // An enum value absent from Words yields an empty word.
    return {};
}

std::optional<WindowEvent> WindowEventFromWord(std::string_view word) {
    for (const auto& [kind, text] : Words)
        if (text == word)
            return kind;
    return std::nullopt;
}

WindowAwaySummary SummarizeWindowEvents(const std::vector<WindowEventRecord>& events,
                                        std::int64_t end) {
    WindowAwaySummary summary;
    bool away = false;
    std::int64_t awaySince = 0;
    for (const WindowEventRecord& event : events) {
        // A restoration that arrives while the window is not away is ignored.
        if (event.What == WindowEvent::Restored) {
            if (away)
                AddSpan(summary.Milliseconds, awaySince, event.Time);
            away = false;
        } else if (!away) {
            away = true;
            awaySince = event.Time;
            ++summary.Times;
        }
    }
    if (away)
        AddSpan(summary.Milliseconds, awaySince, end);
    return summary;
}

std::string WindowAwayNote(const WindowAwaySummary& summary) {
    if (summary.Times == 0)
        return {};
    const std::int64_t seconds =
        summary.Milliseconds / 1000 + (summary.Milliseconds % 1000 > 0 ? 1 : 0);
    return Utf8ToCp1251("окно теста перекрывали или сворачивали: " + TimesText(summary.Times) +
                        ", всего " + std::to_string(seconds) + " с");
}

} // namespace qv
