#pragma once
// The attempt in the station service, reached over its socket: what an exam station's window
// uses, so that nothing that decides a result runs in the examinee's process. When the service
// cannot be reached the reply says why (windows-1251) and enables nothing but leaving; the next
// command tries to reach it again.

#include "session/AttemptChannel.h"
#include "session/StationClient.h"

#include <string>

namespace qv {

class StationChannel final : public AttemptChannel {
public:
    explicit StationChannel(std::string socketPath);

    [[nodiscard]] AttemptReply Send(const AttemptCommand& command) override;
    // Whether the last command failed to reach the service.
    [[nodiscard]] bool Lost() const { return lost_; }

private:
    StationClient client_;
    bool lost_ = false;
};

} // namespace qv
