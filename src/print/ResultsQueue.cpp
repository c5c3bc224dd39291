#include "print/ResultsQueue.h"

#include "common/FileIo.h"
#include "common/SystemFile.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace qv {

namespace {

constexpr const char* RecordExtension = ".attempt";

// The records in the store, oldest name first (a save's temporary file has another extension).
std::vector<std::filesystem::path> RecordFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == RecordExtension)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

std::filesystem::path ResultsQueue::RecordFile(const std::filesystem::path& folder,
                                               const AttemptResult& result) {
    return folder / (result.AttemptId + RecordExtension);
}

SaveResult SaveWaitingResult(const std::filesystem::path& folder, const AttemptResult& result) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    return SaveWholeFile(ResultsQueue::RecordFile(folder, result), FormatAttemptResult(result));
}

std::size_t CountWaitingResults(const std::filesystem::path& folder) {
    return RecordFiles(folder).size();
}

ResultsQueue::ResultsQueue(std::filesystem::path folder, ResultsDatabase& database,
                           const TimeSource& clock)
    : folder_(std::move(folder)), database_(database), clock_(clock) {}

bool ResultsQueue::Add(const AttemptResult& result) {
    SaveResult saved = SaveWaitingResult(folder_, result);
    if (!saved)
        reason_ = SaveFailureText(RecordFile(folder_, result), saved);
    return saved.Saved;
}

std::size_t ResultsQueue::Waiting() const {
    return CountWaitingResults(folder_);
}

std::size_t ResultsQueue::Flush() {
    if (clock_.Now().MonotonicMs < nextTryMs_)
        return Waiting();
    return FlushNow();
}

std::size_t ResultsQueue::FlushNow() {
    for (const std::filesystem::path& file : RecordFiles(folder_))
        if (!Send(file)) {
            ScheduleAfter(false);
            return Waiting();
        }
    ScheduleAfter(true);
    return Waiting();
}

bool ResultsQueue::Send(const std::filesystem::path& file) {
    std::optional<AttemptResult> result;
    try {
        result = ParseAttemptResult(ReadWholeFile(file));
    } catch (const std::exception& error) {
        reason_ = error.what();
        return false;
    }
    if (!result) {
        // Never sent as something else, never deleted: kept for the teacher under a new name.
        if (SetAsideResult aside = SetDamagedFileAside(file, clock_.Now().WallSeconds()))
            setAside_.push_back(aside.Path);
        return true;
    }
    const WriteOutcome outcome = database_.Write(*result);
    if (outcome == WriteOutcome::Failed) {
        reason_ = database_.Reason();
        return false;
    }
    // Retrying a record the server refuses would hold back every record after it.
    if (outcome == WriteOutcome::Refused) {
        if (SetAsideResult aside = SetDamagedFileAside(file, clock_.Now().WallSeconds()))
            setAside_.push_back(aside.Path);
        return true;
    }
    // No flush of the folder here: a removal lost to a crash only sends the record again, and
    // the database keeps the first. A flush per row cost as much as the row's write to the server
    // and stalled the station's own saves, which must be flushed.
    sys::RemoveFile(file);
    return true;
}

void ResultsQueue::ScheduleAfter(bool reached) {
    std::int64_t now = clock_.Now().MonotonicMs;
    if (reached) {
        reason_.clear();
        delayMs_ = FirstResultsRetryMs;
        nextTryMs_ = now;
        return;
    }
    nextTryMs_ = now + delayMs_;
    delayMs_ = std::min(delayMs_ * 2, LastResultsRetryMs);
}

std::vector<std::filesystem::path> ResultsQueue::TakeSetAside() {
    return std::exchange(setAside_, {});
}

} // namespace qv
