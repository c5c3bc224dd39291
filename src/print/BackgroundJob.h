#pragma once
// A piece of work on a thread of its own, so a window stays responsive while it runs. The window
// looks at Done and Permille from a timer and takes the result when done. Destroying the job
// asks the work to stop and waits for it.

#include "common/Errors.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace qv {

template <typename Result> class BackgroundJob final {
public:
    // The work: none when it stopped early; progress 0 to 1000; an Exception is kept as Error.
    using Work = std::function<std::optional<Result>(std::stop_token, std::atomic<int>& progress)>;

    explicit BackgroundJob(Work work)
        : thread_([this, work = std::move(work)](std::stop_token stop) {
              try {
                  result_ = work(stop, progress_);
              } catch (const Exception& failure) {
                  error_ = failure.what();
              }
              done_ = true;
          }) {}
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    [[nodiscard]] bool Done() const { return done_; }
    [[nodiscard]] int Permille() const { return progress_; }
    // Waits for the work's end.
    void Wait() {
        if (thread_.joinable())
            thread_.join();
    }
    // After Done: the result, or none with Error set (or stopped).
    [[nodiscard]] std::optional<Result>& Outcome() { return result_; }
    [[nodiscard]] const std::string& Error() const { return error_; }

private:
    std::atomic<int> progress_{0};
    std::atomic<bool> done_{false};
    std::optional<Result> result_;
    std::string error_;
    std::jthread thread_; // last: started when the rest is there, joined before it goes
};

// How many detached works run, those of jobs gone included (a test waits for none).
inline std::atomic<int>& DetachedJobsRunning() {
    static std::atomic<int> running{0};
    return running;
}

// A piece of work that may outlive its window: a read from a server that does not answer can
// take the connection limit's 10 s, and closing the window must not wait for it. The work keeps
// what it uses (shared pointers in its capture) and ends on its own; a stop is asked for when
// the job goes and the work looks at it between steps.
template <typename Result> class DetachedJob final {
public:
    using Work = std::function<std::optional<Result>(const std::atomic<bool>& stop)>;

    explicit DetachedJob(Work work) : state_(std::make_shared<State>()) {
        ++DetachedJobsRunning();
        std::thread([state = state_, work = std::move(work)] {
            try {
                state->result = work(state->stop);
            } catch (const Exception& failure) {
                state->error = failure.what();
            }
            --DetachedJobsRunning();
            state->done = true;
        }).detach();
    }
    ~DetachedJob() { state_->stop = true; }
    DetachedJob(const DetachedJob&) = delete;
    DetachedJob& operator=(const DetachedJob&) = delete;

    [[nodiscard]] bool Done() const { return state_->done; }
    // After Done: the result, or none with Error set (or stopped).
    [[nodiscard]] std::optional<Result>& Outcome() { return state_->result; }
    [[nodiscard]] const std::string& Error() const { return state_->error; }

private:
    struct State {
        std::atomic<bool> stop{false};
        std::atomic<bool> done{false};
        std::optional<Result> result;
        std::string error;
    };
    std::shared_ptr<State> state_;
};

} // namespace qv
