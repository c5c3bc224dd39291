#include "session/StationChannel.h"

#include <chrono>

namespace qv {
namespace {

// Long enough for a service busy with a slow protocol share, short enough that a window whose
// service hangs says so while the examinee still waits at it.
constexpr std::chrono::milliseconds ReplyTimeout{10'000};

} // namespace

StationChannel::StationChannel(std::string socketPath)
    : client_(std::move(socketPath), static_cast<int>(ReplyTimeout.count())) {}

AttemptReply StationChannel::Send(const AttemptCommand& command) {
    std::optional<AttemptReply> reply = client_.Send(command);
    lost_ = !reply;
    if (reply)
        return std::move(*reply);
    AttemptReply failed;
    failed.Error = client_.Error();
    failed.Controls = ControlStates{};
    failed.Controls.Setup = failed.Controls.Begin = failed.Controls.Menus = false;
    return failed;
}

} // namespace qv
