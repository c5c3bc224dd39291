#pragma once
// Tests look inside the attempt engine: the base with its right answers, the examinee and the
// attempt, which no reply of a running attempt hands out.

#include "session/AttemptChannel.h"
#include "session/AttemptEngine.h"

namespace qv::test {

// Const too, for checks that only look.
struct AttemptEngineProbe {
    static AttemptEngine* Engine(AttemptChannel& channel) {
        auto* local = dynamic_cast<LocalAttemptChannel*>(&channel);
        return local != nullptr ? &local->engine_ : nullptr;
    }
    static TestAttempt& Attempt(const AttemptEngine& engine) { return Open(engine).attempt_; }
    static QuestionBase& Base(const AttemptEngine& engine) { return Open(engine).base_; }
    static Examinee& ExamineeOf(const AttemptEngine& engine) { return Open(engine).examinee_; }

private:
    static AttemptEngine& Open(const AttemptEngine& engine) {
        return const_cast<AttemptEngine&>(engine);
    }
};

inline TestAttempt& Attempt(const AttemptEngine& engine) {
    return AttemptEngineProbe::Attempt(engine);
}
inline QuestionBase& Base(const AttemptEngine& engine) {
    return AttemptEngineProbe::Base(engine);
}

} // namespace qv::test
