#pragma once
// What other programs did to the station's window during an attempt: covered it, minimised it,
// took it out of full screen or off the top. The station puts each right again at once; the
// events are journalled, and the result and the protocol row say how often and how long the
// window was away.

#include "common/WindowEvent.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct WindowEventRecord {
    std::int64_t Time = 0; // milliseconds since 1970
    WindowEvent What = WindowEvent::Covered;

    bool operator==(const WindowEventRecord&) const = default;
};

// The journal's word for an event, and back.
[[nodiscard]] std::string_view WindowEventWord(WindowEvent event);
[[nodiscard]] std::optional<WindowEvent> WindowEventFromWord(std::string_view word);

// Each time the window was away counts once, from its first event to the next restoration (or to
// `end` when none came), however many events it took.
struct WindowAwaySummary {
    int Times = 0;
    std::int64_t Milliseconds = 0;
};
[[nodiscard]] WindowAwaySummary SummarizeWindowEvents(const std::vector<WindowEventRecord>& events,
                                                      std::int64_t end);

// A short windows-1251 note for the result page and the protocol row, such as "окно теста
// перекрывали или сворачивали: 2 раза, всего 3 с"; empty when the window was never away.
[[nodiscard]] std::string WindowAwayNote(const WindowAwaySummary& summary);

} // namespace qv
