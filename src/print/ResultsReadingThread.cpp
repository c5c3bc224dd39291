/*
 * Lets a caller that must not block hand page reads to one worker thread. Take, under the mutex,
 * returns the finished answer when it matches the request, or else records the request as waiting
 * and wakes the worker. Run moves the waiting request into reading_, reads it with the lock
 * released, and stores it with its answer in done_. Each slot holds one request, so a newer
 * waiting request replaces an older one.
 */
#include "print/ResultsReadingThread.h"

#include <memory>
#include <utility>

namespace qv {

ResultsReadingThread::ResultsReadingThread() : thread_([this] { Run(); }) {}

ResultsReadingThread::~ResultsReadingThread() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::optional<ResultsPageAnswer> ResultsReadingThread::Take(const ResultsPageRequest& request) {
    const std::lock_guard lock(mutex_);
    if (done_ && done_->first == request) {
        ResultsPageAnswer answer = std::move(done_->second);
        done_.reset();
        return answer;
    }
    // A request already being read or already queued is not queued again, so asking on each poll
    // does not restart its read.
    if (reading_ != request && waiting_ != request) {
        waiting_ = request;
        wake_.notify_all();
    }
    return std::nullopt;
}

void ResultsReadingThread::Run() {
    std::unique_ptr<ResultsReader> reader;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || waiting_; });
        if (stopping_)
            return;
        reading_ = std::exchange(waiting_, std::nullopt);
        const ResultsPageRequest request = *reading_;
        lock.unlock();
        // A connection is kept for the next page; other settings make another.
        if (!reader || reader->ConnectionSettings() != request.Reading)
            reader = std::make_unique<ResultsReader>(request.Reading);
        ResultsPageAnswer answer;
        answer.Rows = reader->Page(request.Filter, request.After, request.Limit);
        if (!answer.Rows)
            answer.Reason = reader->Reason();
        lock.lock();
        reading_.reset();
        done_.emplace(request, std::move(answer));
    }
}

} // namespace qv
