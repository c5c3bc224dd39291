// A client of the station service for tests that run it as another account: each argument is a
// command, each reply one line on standard output:
//   load NAME | begin NAME GROUP | tick N | untick N | next | end | state | fill | hold
//   timeback PASSWORD: asks for the lost time back with the administrator password as typed
//   view BASE PASSWORD: asks for a base's text for the viewer with the administrator password
//   protocol PASSWORD: asks for the newest page of the protocol with the administrator password
//   finish BASE NAME GROUP: ends the account's attempt, beginning one first when none was begun
// A line reads "ok" or "refused", then the state, the time lost with no window that may be given
// back, the countdown, the question on show, its ticked answers and the service's error text;
// "text=N" counts the bytes of a base's text the service sent, "rows=N" the protocol's rows. "hold"
// waits until standard input closes or the process is killed. Exit status 3: no service, or it
// broke off.

#include "session/StationClient.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

void Print(const qv::AttemptReply& reply) {
    std::cout << (reply.Accepted ? "ok" : "refused") << " state=" << static_cast<int>(reply.State);
    if (reply.LostSeconds)
        std::cout << " lost=" << *reply.LostSeconds;
    if (!reply.Countdown.empty())
        std::cout << " left=" << reply.Countdown;
    if (reply.Page) {
        std::cout << " q=" << reply.Page->QuestionText << " ticks=";
        std::vector<int> ticked;
        for (const qv::ShownAnswer& answer : reply.Page->Answers)
            if (answer.Ticked)
                ticked.push_back(answer.Number);
        std::sort(ticked.begin(), ticked.end());
        for (const int number : ticked)
            std::cout << number << ',';
    }
    if (!reply.BaseText.empty())
        std::cout << " text=" << reply.BaseText.size();
    if (reply.ProtocolPage)
        std::cout << " rows=" << reply.ProtocolPage->Rows.size() + reply.WaitingRows.size();
    if (!reply.Error.empty())
        std::cout << " error";
    std::cout << std::endl;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    qv::StationClient client(argv[1]);
    for (int k = 2; k < argc; ++k) {
        const std::string word = argv[k];
        qv::AttemptCommand command = qv::StatusCommand{};
        if (word == "load" && k + 1 < argc)
            command = qv::LoadBaseCommand{argv[++k], {}};
        else if (word == "begin" && k + 2 < argc) {
            command = qv::BeginCommand{{argv[k + 1], argv[k + 2]}, {}, {}};
            k += 2;
        } else if ((word == "tick" || word == "untick") && k + 1 < argc)
            command = qv::TickCommand{std::stoi(argv[++k]), word == "tick"};
        else if (word == "next")
            command = qv::NextCommand{};
        else if (word == "end")
            command = qv::EndCommand{};
        else if (word == "timeback" && k + 1 < argc)
            command = qv::GiveTimeBackCommand{argv[++k]};
        else if (word == "view" && k + 2 < argc) {
            command = qv::ViewBaseCommand{argv[k + 2], argv[k + 1], std::nullopt};
            k += 2;
        } else if (word == "protocol" && k + 1 < argc)
            command = qv::ProtocolPageCommand{argv[++k], "", std::nullopt};
        else if (word == "fill")
            command = qv::FillAnswersCommand{};
        else if (word == "hold") {
            std::cout << "holding" << std::endl;
            while (std::getchar() != EOF) {
            }
            continue;
        } else if (word == "finish" && k + 3 < argc) {
            const std::optional<qv::AttemptReply> state = client.Send(qv::StatusCommand{});
            if (state && state->State == qv::AttemptState::Start) {
                static_cast<void>(client.Send(qv::LoadBaseCommand{argv[k + 1], {}}));
                static_cast<void>(
                    client.Send(qv::BeginCommand{{argv[k + 2], argv[k + 3]}, {}, {}}));
            }
            k += 3;
            command = qv::EndCommand{};
        } else if (word != "state")
            return 2;
        std::optional<qv::AttemptReply> reply = client.Send(command);
        // A tick's reply carries no page (the window shows the tick already): print where the
        // attempt stands instead.
        if (reply && reply->Accepted && std::holds_alternative<qv::TickCommand>(command))
            reply = client.Send(qv::StatusCommand{});
        if (!reply) {
            std::cout << "failed" << std::endl;
            return 3;
        }
        Print(*reply);
    }
    return 0;
}
