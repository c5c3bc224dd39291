/*
 * Stores each finished attempt in the local waiting store on the caller's thread, then lets a
 * worker thread write the queue to the database. Submit, Wake and the destructor set flags under
 * mutex_ and notify changed_. Work sleeps until it is woken, or until the queue's next try falls
 * due, or with no timeout once a round has left nothing unwritten. Each round runs with the lock
 * released and then publishes its reason, its set-aside records and the round count. Status,
 * WaitFor and TakeSetAside read these under the same lock.
 */
#include "print/ResultsUploader.h"

#include "common/Cp1251.h"

#include <algorithm>
#include <utility>

namespace qv {

ResultsUploader::ResultsUploader(ResultsSettings settings, std::filesystem::path folder,
                                 const TimeSource& clock)
    : folder_(std::move(folder)), clock_(clock), database_(std::move(settings)),
      queue_(folder_, database_, clock), worker_([this] { Work(); }) {}

ResultsUploader::~ResultsUploader() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

bool ResultsUploader::Submit(const AttemptResult& result, std::string& reason) {
    SaveResult saved = SaveWaitingResult(folder_, result);
    if (!saved) {
        reason = SaveFailureText(ResultsQueue::RecordFile(folder_, result), saved);
        return false;
    }
    Wake();
    return true;
}

void ResultsUploader::Wake() {
    {
        std::lock_guard lock(mutex_);
        wake_ = true;
    }
    changed_.notify_all();
}

std::string ResultsWaitingText(const ResultsStatus& status) {
    if (status.Waiting == 0 || status.Reason.empty())
        return {};
    return Utf8ToCp1251("Ждут сервера результатов: ") + std::to_string(status.Waiting) + ". " +
           status.Reason;
}

bool ResultsUploader::Waits(const std::string& attemptId) const {
    AttemptResult record;
    record.AttemptId = attemptId;
    std::error_code error;
    return std::filesystem::exists(ResultsQueue::RecordFile(folder_, record), error);
}

ResultsStatus ResultsUploader::Status() const {
    std::lock_guard lock(mutex_);
    return {CountWaitingResults(folder_), reason_, rounds_};
}

bool ResultsUploader::WaitFor(const std::function<bool(const ResultsStatus&)>& condition,
                              std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        return condition({CountWaitingResults(folder_), reason_, rounds_});
    });
}

std::vector<std::filesystem::path> ResultsUploader::TakeSetAside() {
    std::lock_guard lock(mutex_);
    return std::exchange(setAside_, {});
}

void ResultsUploader::Work() {
    std::unique_lock lock(mutex_);
    bool allWritten = false; // by the last round: the next comes with a new record
    while (!stop_) {
        // Recomputed on each pass, because a round or a new record moves the next try; a negative
        // value means the try is already due.
        const std::int64_t untilDue = queue_.NextTryMs() - clock_.Now().MonotonicMs;
        // After a round that wrote everything no timer is set, so only Wake or the destructor ends
        // the wait.
        if (!wake_ && allWritten) {
            changed_.wait(lock);
            continue;
        }
        if (!wake_ && untilDue > 0) {
            changed_.wait_for(lock, std::chrono::milliseconds(untilDue));
            continue;
        }
        wake_ = false;
        // The database may take long to answer: nobody waits on the lock meanwhile.
        lock.unlock();
        allWritten = queue_.FlushNow() == 0;
        std::string reason = queue_.Reason();
        std::vector<std::filesystem::path> setAside = queue_.TakeSetAside();
        lock.lock();
        reason_ = std::move(reason);
        setAside_.insert(setAside_.end(), setAside.begin(), setAside.end());
        ++rounds_;
        changed_.notify_all();
    }
}

} // namespace qv
