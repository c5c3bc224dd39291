// The commands a window sends the station service and the replies it gets back, as bytes: anyone
// with a shell on the station can send the service any bytes. Whatever arrives either decodes or
// is refused; what decodes is written again to bytes that decode to the same value, and writing
// that value is stable.

#include "session/AttemptCommands.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// A percentage that is no number (NaN) equals nothing, itself included: the bytes are compared
// there.
template <class Value, class Decode> void CheckRoundTrip(const Value& value, Decode decode) {
    const std::string encoded = qv::Encode(value);
    const auto again = decode(encoded);
    Require(again.has_value());
    Require(qv::Encode(*again) == encoded);
}

bool HasNaNPercent(const qv::AttemptReply& reply) {
    return reply.Grade && reply.Grade->Percent != reply.Grade->Percent;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const std::optional<qv::AttemptCommand> command = qv::DecodeCommand(bytes)) {
        CheckRoundTrip(*command, [](std::string_view b) { return qv::DecodeCommand(b); });
        Require(qv::DecodeCommand(qv::Encode(*command)) == command);
    }
    if (const std::optional<qv::AttemptReply> reply = qv::DecodeReply(bytes)) {
        CheckRoundTrip(*reply, [](std::string_view b) { return qv::DecodeReply(b); });
        Require(HasNaNPercent(*reply) || qv::DecodeReply(qv::Encode(*reply)) == reply);
    }
    return 0;
}
