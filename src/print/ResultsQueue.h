#pragma once
// The attempts that wait for the results database: each in a file of its own in the station's
// state folder (ATTEMPT-ID.attempt, flushed to disk before the caller goes on), removed only once
// the database has the row. So a record survives restarts of the station, and one sent twice (a
// restart between the commit and the removal) is harmless: the database keeps the first.
//
// Tries are spaced: after a round that could not reach the database the next waits twice as long
// as the one before (1 s, 2 s, 4 s ... at most a minute); a round that succeeds starts again from
// one second, and the first round after a start is due at once.

#include "common/FileIo.h"
#include "common/TimeSource.h"
#include "print/AttemptResult.h"
#include "print/ResultsDatabase.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qv {

inline constexpr std::int64_t FirstResultsRetryMs = 1'000;
inline constexpr std::int64_t LastResultsRetryMs = 60'000;

// Keeps a record in the store, flushed to disk; safe beside a queue working on the same folder.
[[nodiscard]] SaveResult SaveWaitingResult(const std::filesystem::path& folder,
                                           const AttemptResult& result);
[[nodiscard]] std::size_t CountWaitingResults(const std::filesystem::path& folder);

class ResultsQueue final {
public:
    ResultsQueue(std::filesystem::path folder, ResultsDatabase& database, const TimeSource& clock);

    // Keeps the record on disk; false with Reason() when it could not be kept.
    [[nodiscard]] bool Add(const AttemptResult& result);
    // Writes what waits when a round is due; returns how many records still wait.
    std::size_t Flush();
    // Writes what waits now, whatever the delay.
    std::size_t FlushNow();

    [[nodiscard]] std::size_t Waiting() const;
    // Why records wait (windows-1251), empty when none does.
    [[nodiscard]] const std::string& Reason() const { return reason_; }
    // When the next round is due (monotonic milliseconds).
    [[nodiscard]] std::int64_t NextTryMs() const { return nextTryMs_; }
    // Records that could not be read or that the server refused, set aside as *.damaged-TIME
    // since the last call.
    [[nodiscard]] std::vector<std::filesystem::path> TakeSetAside();

    [[nodiscard]] static std::filesystem::path RecordFile(const std::filesystem::path& folder,
                                                          const AttemptResult& result);

private:
    // Writes one waiting file; false when the database did not take it.
    [[nodiscard]] bool Send(const std::filesystem::path& file);
    void ScheduleAfter(bool reached);

    std::filesystem::path folder_;
    ResultsDatabase& database_;
    const TimeSource& clock_;
    std::string reason_;
    std::int64_t nextTryMs_ = 0;
    std::int64_t delayMs_ = FirstResultsRetryMs;
    std::vector<std::filesystem::path> setAside_;
};

} // namespace qv
