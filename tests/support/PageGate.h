#pragma once
// A page source of an exam station's protocol that stops before a chosen page until the test lets
// it go on, so that a test can look at the window while a background reading waits.

#include "print/ProtocolPages.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qv::test {

// Holds a reading of the station's pages before one of them until the test lets it go on.
class PageGate {
public:
    explicit PageGate(int heldPage) : heldPage_(heldPage) {}

    [[nodiscard]] ProtocolPageSourceMaker Around(ProtocolPageSourceMaker maker) {
        return [this, maker] {
            return [this, pages = maker()](const std::string& nameFilter,
                                           std::optional<ProtocolPagePosition> before) {
                Arrive();
                return pages(nameFilter, before);
            };
        };
    }
    [[nodiscard]] bool Waiting() {
        const std::lock_guard lock(mutex_);
        return waiting_;
    }
    void Open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    [[nodiscard]] bool OpenedByTest() {
        const std::lock_guard lock(mutex_);
        return !gaveUp_;
    }

private:
    void Arrive() {
        std::unique_lock lock(mutex_);
        if (++asked_ != heldPage_)
            return;
        waiting_ = true;
        // Bounded, so that a reading on the window's own thread fails the test instead of hanging.
        gaveUp_ = !opened_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
    }

    const int heldPage_;
    std::mutex mutex_;
    std::condition_variable opened_;
    int asked_ = 0;
    bool waiting_ = false;
    bool open_ = false;
    bool gaveUp_ = false;
};

} // namespace qv::test
