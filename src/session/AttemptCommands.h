#pragma once
// The commands the attempt engine takes and the reply it gives, as plain data: strings, numbers
// and lists, nothing that points into the engine. Each travels as bytes in a small versioned
// encoding, so that the engine can run apart from the window that sends the commands.
//
// The encoding: the line "QVA1", then the fields one after another, each as its byte count in
// decimal, a colon and the bytes. Input that is over EncodedSizeLimit, of another version,
// cut short, with a field out of range or with bytes left over is refused as a whole.

#include "session/AttemptEngine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv {

inline constexpr std::size_t EncodedSizeLimit = 4 * 1024 * 1024;

struct LoadBaseCommand {
    std::string Path;
    std::string Password; // for an encoded base; empty for a plain one
    bool operator==(const LoadBaseCommand&) const = default;
};
struct BeginCommand {
    qv::Examinee Examinee;
    std::string Date; // the system's short date and long time of the start
    std::string Time;
    bool operator==(const BeginCommand&) const = default;
};
struct ShowQuestionCommand { // a choice from the list
    int Question = 0;
    bool operator==(const ShowQuestionCommand&) const = default;
};
struct TickCommand {
    int Answer = 0;
    bool Chosen = false;
    bool operator==(const TickCommand&) const = default;
};
struct NextCommand {
    bool operator==(const NextCommand&) const = default;
};
struct PreviousCommand {
    bool operator==(const PreviousCommand&) const = default;
};
struct FillAnswersCommand {
    bool operator==(const FillAnswersCommand&) const = default;
};
struct ClockTickCommand { // one second of the timer; a tick may end the time
    std::string LongTime;
    bool operator==(const ClockTickCommand&) const = default;
};
struct EndCommand {
    bool operator==(const EndCommand&) const = default;
};
struct ReviewCommand {
    bool operator==(const ReviewCommand&) const = default;
};
struct GiveTimeBackCommand {
    std::int64_t Seconds = 0;
    bool operator==(const GiveTimeBackCommand&) const = default;
};
struct SetAsideCommand {
    bool operator==(const SetAsideCommand&) const = default;
};

using AttemptCommand =
    std::variant<LoadBaseCommand, BeginCommand, ShowQuestionCommand, TickCommand, NextCommand,
                 PreviousCommand, FillAnswersCommand, ClockTickCommand, EndCommand, ReviewCommand,
                 GiveTimeBackCommand, SetAsideCommand>;

// What a command did and what the window shows now.
struct AttemptReply {
    bool Accepted = false; // false: refused, or it changed nothing
    std::string Error;     // why a base was not loaded or a journal not set aside
    AttemptState State = AttemptState::Start;
    ControlStates Controls;
    std::optional<QuestionPageModel> Page; // the question page, when one may be shown
    std::string Countdown;                 // the countdown panel
    bool TimedOut = false;                 // the time ran out on this command
    std::optional<AttemptGrade> Grade;     // after End
    std::string SetAsidePath;              // where a journal set aside now lies

    bool operator==(const AttemptReply&) const = default;
};

// Runs one command on the engine.
[[nodiscard]] AttemptReply Execute(AttemptEngine& engine, const AttemptCommand& command);

[[nodiscard]] std::string Encode(const AttemptCommand& command);
[[nodiscard]] std::string Encode(const AttemptReply& reply);
[[nodiscard]] std::optional<AttemptCommand> DecodeCommand(std::string_view bytes);
[[nodiscard]] std::optional<AttemptReply> DecodeReply(std::string_view bytes);

} // namespace qv
