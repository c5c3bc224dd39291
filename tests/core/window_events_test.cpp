// What other programs did to the station's window: journalled beside the ticks, read back after a
// crash, and summed up as how often and how long the window was away.

#include "common/Cp1251.h"
#include "session/AttemptJournal.h"
#include "session/WindowEvents.h"
#include "settings/FilePlaces.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <limits>

namespace qv {
namespace {

using enum WindowEvent;

TEST(WindowEventsJournal, EventsReadBackInOrderBesideTheTicks) {
    test::TempFolder folder{"qv_window_events"};
    const auto file = JournalPath(folder.Path());
    AttemptJournal journal(file);
    ASSERT_TRUE(journal.Begin({"/b.ask", 1, {"N", "G"}, "<tr><td>N", 0, {1}}));
    const std::vector<WindowEventRecord> events{{1'800'000'000'123, Covered},
                                                {1'800'000'000'130, LostOnTop},
                                                {1'800'000'000'250, Restored},
                                                {1'800'000'005'000, Minimised},
                                                {1'800'000'005'040, LeftFullScreen}};
    ASSERT_TRUE(journal.RecordWindowEvent(events[0]));
    ASSERT_TRUE(journal.RecordTick({1, 1, true}));
    for (size_t i = 1; i < events.size(); ++i)
        ASSERT_TRUE(journal.RecordWindowEvent(events[i]));
    const JournalContents read = ReadJournal(file);
    EXPECT_EQ(read.WindowEvents, events);
    EXPECT_EQ(read.Ticks, (std::vector<JournalTick>{{1, 1, true}}));
    EXPECT_FALSE(read.DamagedTail);
}

// One time away runs from its first event to the next restoration, however many events it took;
// one still open at the end counts up to the end.
constexpr std::int64_t Earliest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t Latest = std::numeric_limits<std::int64_t>::max();

TEST(WindowEventsSummary, CountsEachTimeAwayAndItsLength) {
    const struct {
        const char* name;
        std::vector<WindowEventRecord> events;
        int times;
        std::int64_t milliseconds;
        const char* note;
    } cases[] = {
        {"never away", {}, 0, 0, ""},
        {"a restoration alone", {{100, Restored}}, 0, 0, ""},
        {"one cover",
         {{1000, Covered}, {1300, Restored}},
         1,
         300,
         "окно теста перекрывали или сворачивали: 1 раз, всего 1 с"},
        {"two events, one time away",
         {{1000, LeftFullScreen}, {1100, Covered}, {3500, Restored}},
         1,
         2500,
         "окно теста перекрывали или сворачивали: 1 раз, всего 3 с"},
        {"two times, the last open at the end",
         {{1000, Minimised}, {2000, Restored}, {5000, Covered}},
         2,
         1000 + 5000,
         "окно теста перекрывали или сворачивали: 2 раза, всего 6 с"},
        // A damaged journal's times: the spans are counted up to the largest value, no further.
        {"from the start to the end of time",
         {{Earliest, Covered}, {Latest, Restored}, {Latest - 1, Minimised}},
         2,
         Latest,
         "окно теста перекрывали или сворачивали: 2 раза, всего 9223372036854776 с"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowAwaySummary summary = SummarizeWindowEvents(c.events, 10'000);
        EXPECT_EQ(summary.Times, c.times);
        EXPECT_EQ(summary.Milliseconds, c.milliseconds);
        EXPECT_EQ(WindowAwayNote(summary), Utf8ToCp1251(c.note));
    }
    for (const auto& [times, word] : {std::pair{5, "5 раз"}, std::pair{12, "12 раз"},
                                      std::pair{22, "22 раза"}, std::pair{111, "111 раз"}})
        EXPECT_NE(WindowAwayNote({times, 0}).find(Utf8ToCp1251(word)), std::string::npos) << times;
}

} // namespace
} // namespace qv
