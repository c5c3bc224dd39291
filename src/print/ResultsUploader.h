#pragma once
// The station service's way to the results database. A finished attempt is kept in the waiting
// store at once, in the caller's thread (a small local file), and written to the database by a
// thread of its own, so that no examinee's page ever waits for the server. The thread tries at
// its start, whenever a record comes, and after each failed round with the queue's growing delay.

#include "common/TimeSource.h"
#include "print/ResultsDatabase.h"
#include "print/ResultsQueue.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv {

struct ResultsStatus {
    std::size_t Waiting = 0; // records not yet in the database
    std::string Reason;      // why they wait (windows-1251), empty once a round succeeded
    std::size_t Rounds = 0;  // rounds tried since the start
};

// The teacher's line about attempts that wait for the database, and why (windows-1251); empty
// while nothing waits or no try has failed yet.
[[nodiscard]] std::string ResultsWaitingText(const ResultsStatus& status);

class ResultsUploader final {
public:
    // folder: the waiting store (the service's state folder, never the examinee's).
    ResultsUploader(ResultsSettings settings, std::filesystem::path folder,
                    const TimeSource& clock);
    ~ResultsUploader();
    ResultsUploader(const ResultsUploader&) = delete;
    ResultsUploader& operator=(const ResultsUploader&) = delete;

    // Keeps the record and has it written; false with a reason when even the store refused it.
    [[nodiscard]] bool Submit(const AttemptResult& result, std::string& reason);
    // Starts a round now, whatever the delay.
    void Wake();
    [[nodiscard]] ResultsStatus Status() const;
    // Whether the attempt's record still waits for the database.
    [[nodiscard]] bool Waits(const std::string& attemptId) const;
    // The records set aside since the last call (unreadable, or refused by the server).
    [[nodiscard]] std::vector<std::filesystem::path> TakeSetAside();
    // Waits until the status satisfies the condition (checked after each round); false on timeout.
    [[nodiscard]] bool WaitFor(const std::function<bool(const ResultsStatus&)>& condition,
                               std::chrono::milliseconds timeout) const;

private:
    void Work();

    std::filesystem::path folder_;
    const TimeSource& clock_;
    ResultsDatabase database_;
    ResultsQueue queue_; // the worker's alone
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool wake_ = true; // the first round is due at start
    bool stop_ = false;
    std::string reason_;
    std::size_t rounds_ = 0;
    std::vector<std::filesystem::path> setAside_;
    std::thread worker_;
};

} // namespace qv
