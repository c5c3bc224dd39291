// What an examinee with a shell can send the station service: any bytes on its socket. The bytes
// are read as the service reads a connection (in pieces, gathered into messages) and each message
// is handled by a service of its own folders. Every message gets a reply the window can read, a
// message that is not a command drops the connection with a reason, and nothing the bytes hold
// stops the service.
//
// The first byte: the size of the pieces the bytes arrive in (0: all at once), and with its top
// bit set the peer is the station's administrator. The rest: the bytes as sent.

#include "common/TimeSource.h"
#include "session/AttemptCommands.h"
#include "session/StationService.h"
#include "session/StationSocket.h"

#include "FuzzStationFolders.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

using qv::fuzz::Require;

// The clock moves on by a few seconds with each message, so that an attempt's time can run out.
class SteppingTime final : public qv::TimeSource {
public:
    [[nodiscard]] qv::TimeReading Now() const override { return now; }
    void Step() {
        now.WallMs += 7'000;
        now.MonotonicMs += 7'000;
    }
    qv::TimeReading now;
};

// The station's folders and its clock.
struct Station : qv::fuzz::StationFolders {
    Station() : StationFolders("qv-fuzz-station") {}

    static Station& Instance() {
        static Station station;
        return station;
    }

    // Every run starts from the same station: settings, one base, no attempt, no protocol.
    void Reset() const { StationFolders::Reset("ResultFileName=RESULT\r\n"); }

    SteppingTime time;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t piece = data[0] & 0x7F;
    const qv::StationPeer peer{::getuid(), (data[0] & 0x80) != 0};
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string_view sent = stream;

    Station& station = Station::Instance();
    station.Reset();
    station.time.now = {1'796'000'000'000, 5'000};
    qv::StationService service(station.folders, station.time, 7);
    service.ResumeJournals();

    // As the service reads a connection: each piece gathered, each whole message answered, until
    // a message drops the connection.
    qv::FrameReader reader;
    std::size_t framed = 0; // the stream's bytes of the messages taken so far, headers and all
    bool dropped = false;
    while (!sent.empty() && !dropped) {
        const std::string_view bytes = sent.substr(0, piece == 0 ? sent.size() : piece);
        sent.remove_prefix(bytes.size());
        if (reader.Feed(bytes) == qv::FrameReader::Status::TooLong) {
            const qv::StationService::Answer answer = service.Handle(peer, "");
            Require(answer.Drop && qv::DecodeReply(answer.Reply).has_value());
            break;
        }
        while (!dropped) {
            const std::optional<std::string> message = reader.Take();
            if (!message)
                break;
            // Each message is the next one of the stream, whatever the pieces.
            const std::string frame = qv::Frame(*message);
            Require(stream.substr(framed, frame.size()) == frame);
            framed += frame.size();
            station.time.Step();
            const qv::StationService::Answer answer = service.Handle(peer, *message);
            const std::optional<qv::AttemptReply> reply = qv::DecodeReply(answer.Reply);
            Require(reply.has_value());
            // A command that fails drops its connection too, with the reason.
            Require(answer.Drop || qv::DecodeCommand(*message).has_value());
            Require(!answer.Drop || !reply->Error.empty());
            dropped = answer.Drop;
        }
    }
    // The service's own clock goes on over whatever the messages left.
    service.TickAll();
    static_cast<void>(service.ContinueRowSaves());
    return 0;
}
