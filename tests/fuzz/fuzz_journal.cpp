// The attempt journal as a crash, a full disk or a damaged disk can leave it in the station's
// folder, read as a station reads it at start and then gone on with: the journal is read, a
// finished attempt's row kept, a damaged journal set aside, an unfinished attempt resumed over its
// base and carried to its row, by an engine alone and by the station service at its start. No
// bytes may crash, hang or lose the station.
//
// Each record carries a checksum, so most changed bytes only drop their record. The bytes are
// therefore read twice: as they are, and with every line sealed again (its checksum made anew)
// and "@BASE@" in it replaced by the path of the target's base, so that the records' contents
// reach the attempt.

#include "common/TimeSource.h"
#include "session/AttemptCommands.h"
#include "session/AttemptEngine.h"
#include "session/AttemptJournal.h"
#include "session/Random.h"
#include "session/StationService.h"
#include "settings/Settings.h"

#include "FuzzStationFolders.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

using qv::fuzz::Require;
using qv::fuzz::WriteFile;

constexpr std::int64_t NowMs = 1'796'000'000'000;
// The journal was last written two minutes before the start: the station was down that long.
constexpr std::int64_t JournalWrittenSeconds = NowMs / 1000 - 120;

class FixedTime final : public qv::TimeSource {
public:
    [[nodiscard]] qv::TimeReading Now() const override { return {NowMs, 5'000}; }
};

class CountingRandom final : public qv::RandomSource {
public:
    int Draw(int n) override { return next_++ % n + 1; }

private:
    int next_ = 0;
};

constexpr std::string_view BasePlaceholder = "@BASE@";

// The station's folders, its settings as the engine reads them, and its clock.
struct Place : qv::fuzz::StationFolders {
    Place() : StationFolders("qv-fuzz-journal") {
        settings.QwestCount = 2;
        settings.Seconds = 30;
        settings.ResultFilePath = folders.ProtocolRoot.string();
    }

    static Place& Instance() {
        static Place place;
        return place;
    }

    // Every run starts from the same station: its settings, the base, the journal, nothing else.
    void Reset(std::string_view journal) const {
        StationFolders::Reset();
        WriteFile(Journal(), journal);
        std::filesystem::last_write_time(
            Journal(), std::filesystem::file_time_type::clock::from_sys(
                           std::chrono::sys_seconds(std::chrono::seconds(JournalWrittenSeconds))));
    }
    [[nodiscard]] std::filesystem::path Journal() const {
        return qv::AccountJournal(folders, ::getuid());
    }
    [[nodiscard]] std::filesystem::path Pending() const {
        return folders.Attempts() / "pending.txt";
    }

    qv::Settings settings;
    FixedTime time;
};

std::string Hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Each line's checksum made anew over its body, the base named where the placeholder stands. A
// last line without its line end stays cut short.
std::string Sealed(std::string_view bytes, const std::string& basePath) {
    std::string sealed;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (const std::size_t mark = line.rfind("\t#"); mark != std::string_view::npos)
            line = line.substr(0, mark);
        std::string body(line);
        for (std::size_t at = body.find(BasePlaceholder); at != std::string::npos;
             at = body.find(BasePlaceholder, at + basePath.size()))
            body.replace(at, BasePlaceholder.size(), basePath);
        sealed += body + "\t#" + Hex(qv::BaseBytesHash(body));
        if (end != std::string_view::npos)
            sealed += '\n';
    }
    return sealed;
}

void CheckRead(std::string_view bytes, const qv::JournalContents& journal) {
    Require(journal.WholeLength >= 0 &&
            journal.WholeLength <= static_cast<std::int64_t>(bytes.size()));
    Require(journal.DamagedTail == (!bytes.empty() && bytes.back() != '\n'));
    Require(journal.Unusable == (!bytes.empty() && !journal.Begin));
    Require(!journal.EndRow || journal.Begin);
    Require(journal.DroppedRecords >= 0);
}

// What a station does with the journal at start and after: the journal checked, the base
// loaded, the attempt resumed, answered, its time given back, ended and its row saved.
void GoOn(const Place& place) {
    CountingRandom random;
    qv::AttemptEngine engine(place.settings, random, place.time, place.Journal(), place.Pending());
    const qv::JournalContents journal = engine.ReadStationJournal();
    static_cast<void>(engine.SetAsideRecord(journal));
    const auto run = [&](const qv::AttemptCommand& command) {
        const qv::AttemptReply reply = qv::Execute(engine, command);
        Require(qv::DecodeReply(qv::Encode(reply)).has_value());
        return reply;
    };
    run(qv::CheckJournalCommand{});
    run(qv::LoadBaseCommand{place.Base().string(), {}});
    run(qv::FindUnfinishedCommand{});
    if (!run(qv::ResumeCommand{}).Accepted)
        return;
    static_cast<void>(engine.ResultRecord());
    run(qv::ExpireCommand{});
    run(qv::TickCommand{1, true});
    run(qv::NextCommand{});
    run(qv::QuestionListCommand{});
    run(qv::ClockTickCommand{"12:00:00"});
    run(qv::GiveTimeBackCommand{});
    run(qv::ClockTickCommand{"12:00:01"});
    if (!run(qv::EndCommand{",", " "}).Accepted)
        return;
    static_cast<void>(engine.ResultRecord());
    run(qv::SaveRowCommand{0});
    for (int tries = 0; tries < 3 && engine.RowBeingSaved(); ++tries)
        run(qv::RetryRowSaveCommand{});
    run(qv::GiveUpRowSaveCommand{});
}

// The service's start over the journal: the attempt it holds goes on, is ended when its time ran
// out, and its row is saved; a window that connects then is told where it stands.
void StartService(const Place& place) {
    qv::StationService service(place.folders, place.time, 7);
    service.ResumeJournals();
    service.TickAll();
    static_cast<void>(service.ContinueRowSaves());
    const qv::StationService::Answer answer =
        service.Handle(::getuid(), qv::Encode(qv::AttemptCommand{qv::StatusCommand{}}));
    Require(!answer.Drop && qv::DecodeReply(answer.Reply).has_value());
}

// Each way the journal is gone on with starts from the journal as the bytes give it.
void ReadAndGoOn(const Place& place, std::string_view journal) {
    place.Reset(journal);
    CheckRead(journal, qv::ReadJournal(place.Journal()));
    GoOn(place);
    place.Reset(journal);
    StartService(place);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Place& place = Place::Instance();

    ReadAndGoOn(place, bytes);
    ReadAndGoOn(place, Sealed(bytes, place.Base().string()));
    return 0;
}
