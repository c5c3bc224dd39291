#pragma once
// The one way the window reaches the attempt: a command goes in, a reply comes back. The engine
// may run in this process or apart from it; the window does not tell the difference.

#include "session/AttemptCommands.h"

#include <filesystem>

namespace qv {

namespace test {
struct AttemptEngineProbe;
}

class AttemptChannel {
public:
    virtual ~AttemptChannel() = default;
    [[nodiscard]] virtual AttemptReply Send(const AttemptCommand& command) = 0;
};

// The engine in the window's own process: practice.
class LocalAttemptChannel final : public AttemptChannel {
public:
    LocalAttemptChannel(const Settings& settings, RandomSource& random, const TimeSource& time,
                        std::filesystem::path journalFile, std::filesystem::path pendingFile,
                        PracticeProtocol practice)
        : engine_(settings, random, time, std::move(journalFile), std::move(pendingFile)) {
        engine_.SetPractice(std::move(practice));
    }

    [[nodiscard]] AttemptReply Send(const AttemptCommand& command) override {
        return Execute(engine_, command);
    }

private:
    friend struct test::AttemptEngineProbe;

    AttemptEngine engine_;
};

} // namespace qv
