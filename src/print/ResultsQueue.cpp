#include "print/ResultsQueue.h"

#include "common/FileIo.h"
#include "common/SystemFile.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace qv {

namespace {

constexpr const char* RecordExtension = ".attempt";

} // namespace

ResultsQueue::ResultsQueue(std::filesystem::path folder, ResultsDatabase& database,
                           const TimeSource& clock)
    : folder_(std::move(folder)), database_(database), clock_(clock) {}

bool ResultsQueue::Add(const AttemptResult& result) {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, error);
    const std::filesystem::path file = folder_ / (result.AttemptId + RecordExtension);
    SaveResult saved = SaveWholeFile(file, FormatAttemptResult(result));
    if (!saved)
        reason_ = SaveFailureText(file, saved);
    return saved.Saved;
}

std::vector<std::filesystem::path> ResultsQueue::Files() const {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error))
        if (entry.path().extension() == RecordExtension)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::size_t ResultsQueue::Waiting() const {
    return Files().size();
}

std::size_t ResultsQueue::Flush() {
    if (clock_.Now().MonotonicMs < nextTryMs_)
        return Waiting();
    return FlushNow();
}

std::size_t ResultsQueue::FlushNow() {
    for (const std::filesystem::path& file : Files())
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
    if (database_.Write(*result) == WriteOutcome::Failed) {
        reason_ = database_.Reason();
        return false;
    }
    sys::RemoveFile(file);
    sys::SyncFolder(folder_);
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
