// The station service in this process, on a socket and folders of its own, with a clock the
// tests move; its clients are real socket clients.

#include "session/StationService.h"

#include "baseview/BaseFile.h"
#include "cipher/Blowfish.h"
#include "common/Cp1251.h"
#include "common/FileIo.h"
#include "print/Protocol.h"
#include "print/ProtocolIndex.h"
#include "session/AttemptClock.h"
#include "session/AttemptCommands.h"
#include "session/Pages.h"
#include "session/PendingRows.h"
#include "session/StationClient.h"
#include "session/StationSocket.h"
#include "settings/SettingsSeal.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qv {
namespace {

class MovableTime final : public TimeSource {
public:
    [[nodiscard]] TimeReading Now() const override { return {wallMs.load(), monotonicMs.load()}; }
    void Advance(std::int64_t seconds) {
        wallMs += seconds * 1000;
        monotonicMs += seconds * 1000;
    }

    std::atomic<std::int64_t> wallMs{std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count()};
    std::atomic<std::int64_t> monotonicMs{1'000'000};
};

bool WaitUntil(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Three questions of four answers each (1 and 2 right); two are asked, 30 seconds each.
constexpr const char* BaseText = "<DISCIPLINE>Physics\r\n"
                                 "/\\Q one\r\n+a1\r\n+a2\r\n-a3\r\n-a4\r\n\\/\r\n"
                                 "/\\Q two\r\n+b1\r\n+b2\r\n-b3\r\n-b4\r\n\\/\r\n"
                                 "/\\Q three\r\n+c1\r\n+c2\r\n-c3\r\n-c4\r\n\\/\r\n";

struct StationFixture {
    StationFixture() {
        for (const auto& made : {folders.Config, protocolFolder})
            std::filesystem::create_directories(made);
        folder.Write("config/quorvalen.ini",
                     "[Settings]\r\nQwestCount=2\r\nSeconds=30\r\n[Admin]\r\nResultFilePath=" +
                         protocolFolder.string() + "\r\nResultFileName=RESULT\r\n");
        ::chmod(folders.SettingsFile().c_str(), 0600); // kept when a test writes it again
        folder.Write("protocol/.quorvalen-protocol", "");
        std::string error;
        StationService prepare(folders, time, 1);
        EXPECT_TRUE(prepare.PrepareFolders(error)) << error;
        folder.Write("state/bases/base.ask", BaseText);
        Start();
    }
    ~StationFixture() { StopService(); }

    // The station's settings: the time limit of the next attempt, and the administrator password
    // (none when empty).
    void Configure(int seconds, const std::string& password = {}) {
        TBlowfish cipher;
        cipher.SetCipherMode(TCipherMode::CFB);
        const std::string enciphered =
            password.empty() ? "" : EncipherSettingsText(cipher, password);
        folder.Write("config/quorvalen.ini",
                     "[Settings]\r\nQwestCount=2\r\nSeconds=" + std::to_string(seconds) +
                         "\r\n[Admin]\r\nResultFilePath=" + protocolFolder.string() +
                         "\r\nResultFileName=RESULT\r\nPassword=" + enciphered + "\r\nPassword2=" +
                         MakeLockSeal(cipher, !password.empty(), enciphered) + "\r\n");
    }

    void Start() {
        service = std::make_unique<StationService>(folders, time, 7);
        service->ResumeJournals();
        const int listenFd = ListenUnixSocket(socket);
        ASSERT_GE(listenFd, 0);
        thread = std::thread([this, listenFd] { service->Run(listenFd); });
    }
    void StopService() {
        if (!service)
            return;
        service->Stop();
        thread.join();
        service.reset();
    }
    // Moves the clock on and waits until the service has ticked after it.
    void AdvanceAndTick(std::int64_t seconds) {
        time.Advance(seconds);
        const std::uint64_t before = service->Ticks();
        service->Wake();
        ASSERT_TRUE(WaitUntil([&] { return service->Ticks() > before; }));
    }
    [[nodiscard]] std::string Protocol() const {
        try {
            return ReadWholeFile(protocolFolder / "RESULT.HTM");
        } catch (const std::exception&) {
            return {};
        }
    }
    // A client that loads the base and begins an attempt of "Ivanov".
    AttemptReply Begin(StationClient& client) const {
        EXPECT_TRUE(client.Send(LoadBaseCommand{"base.ask", {}}).value_or(AttemptReply{}).Accepted)
            << client.Error();
        const std::optional<AttemptReply> reply =
            client.Send(BeginCommand{{"Ivanov", "G1"}, {}, {}});
        EXPECT_TRUE(reply && reply->Accepted) << client.Error();
        return reply.value_or(AttemptReply{});
    }

    test::TempFolder folder{"qv_station"};
    StationFolders folders{folder / "state", folder / "config", folder / "protocol"};
    std::filesystem::path protocolFolder = folder / "protocol";
    std::string socket = (folder / "station.sock").string();
    MovableTime time;
    std::unique_ptr<StationService> service;
    std::thread thread;
};

std::vector<int> Ticked(const AttemptReply& reply) {
    std::vector<int> ticked;
    if (reply.Page)
        for (const ShownAnswer& answer : reply.Page->Answers)
            if (answer.Ticked)
                ticked.push_back(answer.Number);
    std::sort(ticked.begin(), ticked.end());
    return ticked;
}

TEST(StationService, AttemptRunsToItsRowThroughTheSocket) {
    StationFixture station;
    StationClient client(station.socket);
    const AttemptReply begun = station.Begin(client);
    ASSERT_TRUE(begun.Page);
    EXPECT_EQ(begun.State, AttemptState::Running);
    for (const ShownAnswer& answer : begun.Page->Answers)
        EXPECT_FALSE(answer.MarkedRight);
    ASSERT_TRUE(client.Send(TickCommand{1, true}).value_or(AttemptReply{}).Accepted);
    ASSERT_TRUE(client.Send(TickCommand{2, true}).value_or(AttemptReply{}).Accepted);
    ASSERT_TRUE(client.Send(NextCommand{}).value_or(AttemptReply{}).Accepted);
    const std::optional<AttemptReply> ended = client.Send(EndCommand{});
    ASSERT_TRUE(ended && ended->Accepted && ended->Grade);
    EXPECT_EQ(ended->Grade->Percent, 50);
    EXPECT_EQ(Occurrences(station.Protocol(), "Ivanov"), 1u);

    // The administrator's new settings hold from the next attempt on.
    station.folder.Write("config/quorvalen.ini",
                         "[Settings]\r\nQwestCount=3\r\nSeconds=30\r\n[Admin]\r\nResultFilePath=" +
                             station.protocolFolder.string() + "\r\n");
    const std::optional<AttemptReply> next = client.Send(BeginCommand{{"Petrov", "G1"}, {}, {}});
    ASSERT_TRUE(next && next->Page);
    EXPECT_EQ(next->Page->Count, 3);
}

// A forged or broken message is answered with an error, and the attempt stays as it was.
TEST(StationService, ForgedMessagesAreRefusedAndChangeNothing) {
    StationFixture station;
    StationClient client(station.socket);
    const std::string question =
        station.Begin(client).Page.value_or(QuestionPageModel{}).QuestionText;
    ASSERT_TRUE(client.Send(TickCommand{3, true}).value_or(AttemptReply{}).Accepted);
    const std::filesystem::path journal = AccountJournal(station.folders, ::getuid());
    const std::string journalBefore = ReadWholeFile(journal);

    struct Case {
        const char* name;
        std::string message;
        bool dropped; // malformed: the client is dropped after the error
    };
    std::string wrongVersion = Encode(AttemptCommand{NextCommand{}});
    wrongVersion[3] = '9';
    const Case cases[] = {
        {"answer fill", Encode(AttemptCommand{FillAnswersCommand{}}), false},
        {"answer beyond the question", Encode(AttemptCommand{TickCommand{9, true}}), false},
        {"question beyond the attempt", Encode(AttemptCommand{ShowQuestionCommand{3}}), false},
        {"time given back", Encode(AttemptCommand{GiveTimeBackCommand{"guess"}}), false},
        {"journal set aside", Encode(AttemptCommand{SetAsideCommand{"guess"}}), false},
        {"attempt dropped", Encode(AttemptCommand{AbandonCommand{}}), false},
        {"row given up", Encode(AttemptCommand{GiveUpRowSaveCommand{}}), false},
        {"rows of others", Encode(AttemptCommand{WaitingRowsCommand{}}), false},
        {"journal checked again", Encode(AttemptCommand{CheckJournalCommand{}}), false},
        {"base by path", Encode(AttemptCommand{LoadBaseCommand{"../../config/quorvalen.ini", {}}}),
         false},
        {"base by absolute path", Encode(AttemptCommand{LoadBaseCommand{"/etc/passwd", {}}}),
         false},
        {"second begin", Encode(AttemptCommand{BeginCommand{{"Other", "G2"}, {}, {}}}), false},
        {"garbage", "\x01\x02 not a command", true},
        {"wrong version", wrongVersion, true},
        {"cut short", Encode(AttemptCommand{TickCommand{1, true}}).substr(0, 12), true},
        {"empty", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = ConnectUnixSocket(station.socket);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendMessage(fd, c.message, 5000));
        std::string bytes;
        ASSERT_EQ(ReceiveMessage(fd, bytes, 5000), ReceiveStatus::Ok);
        const std::optional<AttemptReply> reply = DecodeReply(bytes);
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->Accepted);
        if (c.dropped) {
            EXPECT_FALSE(reply->Error.empty());
            EXPECT_EQ(ReceiveMessage(fd, bytes, 5000), ReceiveStatus::Closed);
        }
        ::close(fd);
    }
    EXPECT_EQ(ReadWholeFile(journal), journalBefore);
    const std::optional<AttemptReply> after = client.Send(StatusCommand{});
    ASSERT_TRUE(after && after->Page) << client.Error();
    EXPECT_EQ(after->State, AttemptState::Running);
    EXPECT_EQ(after->Page->QuestionText, question);
    EXPECT_EQ(Ticked(*after), std::vector<int>{3});
}

// A header naming 1 GB is refused at once; a client stuck half way through a message keeps no
// one else waiting.
TEST(StationService, HugeLengthsAndSilentClientsStallNoOne) {
    StationFixture station;
    const int silent = ConnectUnixSocket(station.socket);
    ASSERT_GE(silent, 0);
    ASSERT_EQ(::send(silent, "\x00\x00", 2, MSG_NOSIGNAL), 2);

    const int huge = ConnectUnixSocket(station.socket);
    ASSERT_GE(huge, 0);
    ASSERT_EQ(::send(huge, "\x40\x00\x00\x00QVA1\n", 9, MSG_NOSIGNAL), 9);
    std::string bytes;
    ASSERT_EQ(ReceiveMessage(huge, bytes, 5000), ReceiveStatus::Ok);
    const std::optional<AttemptReply> refused = DecodeReply(bytes);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->Error.empty());
    EXPECT_EQ(ReceiveMessage(huge, bytes, 5000), ReceiveStatus::Closed);

    StationClient client(station.socket);
    EXPECT_EQ(station.Begin(client).State, AttemptState::Running);
    ::close(huge);
    ::close(silent);
}

// The attempt is the service's: a client gone and a new one come find it as it was, and so
// does a service started again over the same folders.
TEST(StationService, AttemptOutlivesItsClientAndTheService) {
    StationFixture station;
    std::string question;
    {
        StationClient client(station.socket);
        station.Begin(client);
        ASSERT_TRUE(client.Send(NextCommand{}).value_or(AttemptReply{}).Accepted);
        ASSERT_TRUE(client.Send(TickCommand{4, true}).value_or(AttemptReply{}).Accepted);
        const std::optional<AttemptReply> ticked = client.Send(StatusCommand{});
        ASSERT_TRUE(ticked && ticked->Page);
        question = ticked->Page->QuestionText;
    }
    const auto expectSame = [&](const char* when) {
        SCOPED_TRACE(when);
        StationClient client(station.socket);
        const std::optional<AttemptReply> reply = client.Send(StatusCommand{});
        ASSERT_TRUE(reply && reply->Page) << client.Error();
        EXPECT_EQ(reply->State, AttemptState::Running);
        EXPECT_EQ(reply->Page->QuestionText, question);
        EXPECT_EQ(Ticked(*reply), std::vector<int>{4});
    };
    expectSame("new client");
    station.StopService();
    station.Start();
    // A restarted service shows question 1 first, as a window resumed after a crash does.
    StationClient client(station.socket);
    ASSERT_TRUE(client.Send(NextCommand{}).value_or(AttemptReply{}).Accepted);
    expectSame("service started again");
}

// A cut-off attempt whose base the restarted service could not load (an encoded base waits for
// its password) goes on when the base is loaded again; no fresh attempt takes its place.
TEST(StationService, CutOffAttemptWaitsForItsBase) {
    StationFixture station;
    {
        StationClient client(station.socket);
        station.Begin(client);
        ASSERT_TRUE(client.Send(TickCommand{2, true}).value_or(AttemptReply{}).Accepted);
    }
    station.StopService();
    const std::filesystem::path base = station.folders.Bases() / "base.ask";
    std::filesystem::rename(base, station.folder / "away.ask");
    station.Start();
    std::filesystem::rename(station.folder / "away.ask", base);

    StationClient client(station.socket);
    const std::optional<AttemptReply> fresh = client.Send(BeginCommand{{"Other", "G"}, {}, {}});
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->Accepted);
    EXPECT_FALSE(fresh->Error.empty());
    const std::optional<AttemptReply> loaded = client.Send(LoadBaseCommand{"base.ask", {}});
    ASSERT_TRUE(loaded && loaded->Page) << client.Error();
    EXPECT_EQ(loaded->State, AttemptState::Running);
    EXPECT_EQ(Ticked(*loaded), std::vector<int>{2});
    ASSERT_TRUE(client.Send(EndCommand{}).value_or(AttemptReply{}).Accepted);
    EXPECT_EQ(Occurrences(station.Protocol(), "Ivanov"), 1u);
    EXPECT_EQ(station.Protocol().find("Other"), std::string::npos);
}

// With no client connected the service ends the attempt at its deadline and writes the row
// once, also when the deadline passed while the service was down.
TEST(StationService, TimeRunsOutWithoutAClient) {
    StationFixture station;
    {
        StationClient client(station.socket);
        station.Begin(client);
        ASSERT_TRUE(client.Send(TickCommand{1, true}).value_or(AttemptReply{}).Accepted);
    }
    station.AdvanceAndTick(30);
    EXPECT_EQ(station.Protocol().find("Ivanov"), std::string::npos);
    station.AdvanceAndTick(31);
    ASSERT_TRUE(WaitUntil([&] { return Occurrences(station.Protocol(), "Ivanov") == 1; }));
    station.AdvanceAndTick(5);
    StationClient client(station.socket);
    const std::optional<AttemptReply> after = client.Send(StatusCommand{});
    ASSERT_TRUE(after);
    EXPECT_EQ(after->State, AttemptState::Finished);
    EXPECT_EQ(Occurrences(station.Protocol(), "Ivanov"), 1u);
    // The window that comes back shows the result the service graded and what became of the row.
    ASSERT_TRUE(after->Result && after->RowSave);
    EXPECT_EQ(after->Result->Examinee.ExamineeName, "Ivanov");
    EXPECT_EQ(after->RowSave->State, SaveState::Written);

    // Another attempt, cut off by the service's end; its time runs out while no service runs.
    StationClient second(station.socket);
    ASSERT_TRUE(
        second.Send(BeginCommand{{"Petrov", "G1"}, {}, {}}).value_or(AttemptReply{}).Accepted);
    second.Disconnect();
    station.StopService();
    station.time.Advance(120);
    station.Start();
    EXPECT_EQ(Occurrences(station.Protocol(), "Petrov"), 1u);
    station.AdvanceAndTick(5);
    station.StopService();
    station.Start();
    EXPECT_EQ(Occurrences(station.Protocol(), "Petrov"), 1u);
    EXPECT_FALSE(std::filesystem::exists(AccountJournal(station.folders, ::getuid())));
}

// One message handled as from peer, with no socket (the service's loop is not running).
AttemptReply Ask(StationService& service, StationPeer peer, const AttemptCommand& command) {
    const std::optional<AttemptReply> reply =
        DecodeReply(service.Handle(peer, Encode(command)).Reply);
    EXPECT_TRUE(reply);
    return reply.value_or(AttemptReply{});
}

bool Says(const std::string& cp1251, const char* utf8) {
    return Cp1251ToUtf8(cp1251).find(utf8) != std::string::npos;
}

// After each wrong password the account waits 1, 2, 4 ... s (at most 60) before a try is even
// checked; a right one clears the count. Other accounts and administrator peers are not held.
TEST(StationService, AdministratorTriesWaitLongerAfterEachWrongPassword) {
    StationFixture station;
    station.StopService();
    station.Configure(600, "admin");
    StationService service(station.folders, station.time, 7);
    const StationPeer examinee{1000, false};
    const struct {
        std::int64_t after; // seconds since the previous try
        const char* typed;
        const char* refusal; // nullptr: let through
    } tries[] = {
        {0, "guess", "через 1 с"}, {0, "admin", "недавно"},   {1, "guess", "через 2 с"},
        {1, "admin", "через 1 с"}, {1, "guess", "через 4 с"}, {4, "admin", nullptr},
        {0, "guess", "через 1 с"}, {1, "admin", nullptr},     {0, "admin", nullptr},
    };
    for (const auto& t : tries) {
        SCOPED_TRACE(std::to_string(t.after) + " s, " + t.typed);
        station.time.Advance(t.after);
        const std::optional<std::string> refusal = service.AdminAllowed(examinee, t.typed);
        ASSERT_EQ(refusal.has_value(), t.refusal != nullptr);
        if (refusal) {
            EXPECT_TRUE(Says(*refusal, t.refusal)) << Cp1251ToUtf8(*refusal);
        }
    }
    // Each wrong try waited out doubles the delay, up to a minute.
    std::string last;
    for (int wrong = 0; wrong < 9; ++wrong) {
        station.time.Advance(LongestPasswordDelaySeconds);
        last = service.AdminAllowed(examinee, "guess").value_or("");
    }
    EXPECT_TRUE(Says(last, "через 60 с")) << Cp1251ToUtf8(last);
    EXPECT_TRUE(service.AdminAllowed(examinee, "admin")) << "the right password waits too";
    EXPECT_FALSE(service.AdminAllowed({1001, false}, "admin"));
    EXPECT_FALSE(service.AdminAllowed({1000, true}, ""));
    // Settings that cannot be read are no settings without a password.
    std::filesystem::remove(station.folders.SettingsFile());
    EXPECT_TRUE(service.AdminAllowed({1002, false}, "admin"));
    EXPECT_FALSE(service.AdminAllowed({1000, true}, ""));
}

// The downtime a restart measured is given back only with the password, or by an administrator
// peer; with no password set the window's request gives nothing and the row notes the outage.
TEST(StationService, TimeBackNeedsTheAdministrator) {
    for (const bool passwordSet : {true, false}) {
        SCOPED_TRACE(passwordSet ? "password set" : "no password");
        StationFixture station;
        station.StopService();
        station.Configure(600, passwordSet ? "admin" : "");
        const StationPeer examinee{1000, false};
        const StationPeer administrator{0, true};
        {
            StationService before(station.folders, station.time, 7);
            ASSERT_TRUE(Ask(before, examinee, LoadBaseCommand{"base.ask", {}}).Accepted);
            ASSERT_TRUE(Ask(before, examinee, BeginCommand{{"Ivanov", "G1"}, {}, {}}).Accepted);
        }
        // The journal's time is the file's, in whole seconds of the real clock.
        station.time.Advance(170);
        StationService service(station.folders, station.time, 7);
        service.ResumeJournals();
        const AttemptReply status = Ask(service, examinee, StatusCommand{});
        ASSERT_TRUE(status.LostSeconds);
        EXPECT_NEAR(static_cast<double>(*status.LostSeconds), 170, 2);

        const AttemptReply wrong = Ask(service, examinee, GiveTimeBackCommand{"guess"});
        EXPECT_FALSE(wrong.Accepted);
        EXPECT_TRUE(wrong.PasswordRefused);
        EXPECT_TRUE(Says(wrong.Error, passwordSet ? "Неверный пароль" : "quorvalen-stationctl"));
        const AttemptReply other =
            Ask(service, examinee, AccountTimeBackCommand{"1000"}); // not an administrator
        EXPECT_FALSE(other.Accepted);
        EXPECT_FALSE(other.Error.empty());
        if (passwordSet) {
            station.time.Advance(1);
            const AttemptReply given = Ask(service, examinee, GiveTimeBackCommand{"admin"});
            EXPECT_TRUE(given.Accepted) << Cp1251ToUtf8(given.Error);
        }
        const AttemptReply byAdministrator =
            Ask(service, administrator, AccountTimeBackCommand{"1000"});
        EXPECT_EQ(byAdministrator.Accepted, !passwordSet) << Cp1251ToUtf8(byAdministrator.Error);

        ASSERT_TRUE(Ask(service, examinee, EndCommand{}).Accepted);
        const std::string row = Cp1251ToUtf8(station.Protocol());
        EXPECT_NE(row.find("перерыв около 3 мин, возвращено 3 мин"), std::string::npos) << row;
        EXPECT_EQ(row.find("не завершена"), std::string::npos) << row;
    }
}

// The administrator's view of the station, as root asks it.
std::vector<AccountAttempt> Accounts(const StationFixture& station) {
    StationClient administrator(station.socket);
    const std::optional<AttemptReply> status = administrator.Send(StationStatusCommand{});
    EXPECT_TRUE(status && status->Accepted) << administrator.Error();
    return status ? status->Accounts : std::vector<AccountAttempt>{};
}

void WaitForNoWindow(const StationFixture& station) {
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<AccountAttempt> accounts = Accounts(station);
        return accounts.size() == 1 && !accounts[0].WindowConnected;
    }));
}

// The window gone and back again is downtime the service measured: offered back, and noted in
// the row when it was not given.
TEST(StationService, MeasuresTheTimeTheWindowWasGone) {
    StationFixture station;
    station.Configure(300); // two questions: 600 s
    StationClient window(station.socket);
    station.Begin(window);
    window.Disconnect();
    WaitForNoWindow(station);
    station.time.Advance(300);
    const std::optional<AttemptReply> back = window.Send(StatusCommand{});
    ASSERT_TRUE(back && back->Running) << window.Error();
    EXPECT_EQ(back->LostSeconds, 300);
    const std::vector<AccountAttempt> accounts = Accounts(station);
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].Examinee.ExamineeName, "Ivanov");
    EXPECT_EQ(accounts[0].Base, "base.ask");
    EXPECT_EQ(accounts[0].SecondsLeft, 300);
    EXPECT_TRUE(accounts[0].WindowConnected);
    EXPECT_EQ(accounts[0].DowntimeSeconds, 300);

    ASSERT_TRUE(window.Send(EndCommand{}).value_or(AttemptReply{}).Accepted);
    const std::string row = Cp1251ToUtf8(station.Protocol());
    EXPECT_NE(row.find("перерыв около 5 мин, время не возвращено"), std::string::npos) << row;
}

// An attempt its examinee left is written once, marked as not finished, when its deadline passes
// with no window or, without a time limit, when the administrator ends the exam.
TEST(StationService, AbandonedAttemptsAreWrittenOnceAsNotFinished) {
    const struct {
        const char* name;
        int seconds;
        bool windowStays;
        bool examEnded;
        bool notFinished;
    } cases[] = {
        {"deadline with no window", 20, false, false, true},
        {"deadline with the window", 20, true, false, false},
        {"no time limit, exam ended", 0, false, true, true},
        {"no time limit, exam ended at the window", 0, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StationFixture station;
        station.Configure(c.seconds);
        StationClient window(station.socket);
        station.Begin(window);
        ASSERT_TRUE(window.Send(TickCommand{1, true}).value_or(AttemptReply{}).Accepted);
        if (!c.windowStays) {
            window.Disconnect();
            WaitForNoWindow(station);
        }
        if (c.examEnded) {
            StationClient administrator(station.socket);
            const std::optional<AttemptReply> ended = administrator.Send(EndExamCommand{});
            ASSERT_TRUE(ended && ended->Accepted) << administrator.Error();
            EXPECT_EQ(ended->Accounts.size(), 1u);
        } else {
            station.AdvanceAndTick(41); // two questions of 20 s
        }
        ASSERT_TRUE(WaitUntil([&] { return Occurrences(station.Protocol(), "Ivanov") == 1; }));
        // The window still open is told why its attempt ended: the time, or the administrator.
        if (c.windowStays) {
            const AttemptReply status = window.Send(StatusCommand{}).value_or(AttemptReply{});
            EXPECT_FALSE(status.Running);
            EXPECT_EQ(status.EndedByAdministrator, c.examEnded);
        }
        station.StopService();
        station.Start();
        station.AdvanceAndTick(60);
        const std::string protocol = Cp1251ToUtf8(station.Protocol());
        EXPECT_EQ(Occurrences(protocol, "Ivanov"), 1u);
        EXPECT_EQ(protocol.find("не завершена тестируемым") != std::string::npos, c.notFinished)
            << protocol;
        EXPECT_TRUE(Accounts(station).empty());
    }
}

// The time an attempt runs with no window is measured by the service, from the client's last
// connection closing to the account's next message: given back once, exactly, with the
// administrator password only. A short gap is not offered.
TEST(StationService, TimeWithoutAWindowIsGivenBackOnceWithThePassword) {
    for (const std::int64_t away : {90, 30}) {
        SCOPED_TRACE(away);
        StationFixture station;
        TBlowfish cipher;
        cipher.SetCipherMode(TCipherMode::CFB);
        const std::string password = EncipherSettingsText(cipher, "teacher");
        station.folder.Write(
            "config/quorvalen.ini",
            "[Settings]\r\nQwestCount=2\r\nSeconds=300\r\n[Admin]\r\nPassword=" + password +
                "\r\nPassword2=" + MakeLockSeal(cipher, true, password) +
                "\r\nResultFilePath=" + station.protocolFolder.string() + "\r\n");
        {
            StationClient killed(station.socket);
            station.Begin(killed);
        }
        ASSERT_TRUE(WaitUntil([&] { return station.service->ClosedConnections() > 0; }));
        station.time.Advance(away);
        StationClient back(station.socket);
        const std::optional<AttemptReply> status = back.Send(StatusCommand{});
        ASSERT_TRUE(status) << back.Error();
        if (away < 60) {
            EXPECT_FALSE(status->LostSeconds);
            continue;
        }
        EXPECT_EQ(status->LostSeconds, away);
        const std::optional<AttemptReply> guessed = back.Send(GiveTimeBackCommand{"guess"});
        ASSERT_TRUE(guessed);
        EXPECT_TRUE(guessed->PasswordRefused);
        EXPECT_FALSE(guessed->Accepted);
        station.time.Advance(1); // the wait after a wrong password
        const std::optional<AttemptReply> given = back.Send(GiveTimeBackCommand{"teacher"});
        ASSERT_TRUE(given && given->Accepted);
        EXPECT_EQ(given->Countdown, CountdownText(599)) << "all but the second waited, no more";
        EXPECT_FALSE(back.Send(GiveTimeBackCommand{"teacher"}).value_or(AttemptReply{}).Accepted);
    }
}

// Settings damaged while the service runs are never taken as the defaults: no attempt begins,
// and the windows keep the station's lock-down as last read.
TEST(StationService, DamagedSettingsStopNewAttemptsAndKeepTheLockDown) {
    StationFixture station;
    station.folder.Write("config/quorvalen.ini",
                         "[Settings]\r\nQwestCount=2\r\n[Admin]\r\nALT_TAB=1\r\nResultFilePath=" +
                             station.protocolFolder.string() + "\r\n");
    StationClient client(station.socket);
    const std::optional<AttemptReply> sound = client.Send(StationSettingsCommand{});
    ASSERT_TRUE(sound && sound->StationSettings);
    EXPECT_TRUE(sound->StationSettings->ALT_TAB);

    station.folder.Write("config/quorvalen.ini", "[Settings]\r\nQwestCount=2\r\n[Admin]\r\nALT_T");
    const std::optional<AttemptReply> settings = client.Send(StationSettingsCommand{});
    ASSERT_TRUE(settings && settings->StationSettings);
    EXPECT_TRUE(settings->StationSettings->ALT_TAB);
    ASSERT_TRUE(client.Send(LoadBaseCommand{"base.ask", {}}).value_or(AttemptReply{}).Accepted);
    const std::optional<AttemptReply> begun = client.Send(BeginCommand{{"Ivanov", "G1"}, {}, {}});
    ASSERT_TRUE(begun);
    EXPECT_FALSE(begun->Accepted);
    EXPECT_NE(Cp1251ToUtf8(begun->Error).find("Настройки станции повреждены"), std::string::npos);
    EXPECT_EQ(begun->State, AttemptState::Start);
}

// A client chooses among the bases of the service's folder by name: files of a base's kind only.
TEST(StationService, OffersTheBasesOfItsFolderByName) {
    StationFixture station;
    station.folder.Write("state/bases/EXAM.CSK", "encoded");
    station.folder.Write("state/bases/notes.txt", "no base");
    std::filesystem::create_directory(station.folder / "state/bases/folder.ask");
    StationClient client(station.socket);
    const std::optional<AttemptReply> listed = client.Send(BaseListCommand{});
    ASSERT_TRUE(listed) << client.Error();
    EXPECT_EQ(listed->BaseNames, (std::vector<std::string>{"EXAM.CSK", "base.ask"}));
}

// Only a journal's own name gives an account: a journal set aside or damaged is never resumed.
TEST(StationService, JournalNamesGiveAccounts) {
    const struct {
        const char* name;
        std::optional<uid_t> uid;
    } cases[] = {
        {"uid-1000.journal", 1000},
        {"uid-0.journal", 0},
        {"uid-4294967294.journal", 4294967294u},
        {"uid-4294967295.journal", std::nullopt}, // (uid_t)-1 names no account
        {"uid-99999999999.journal", std::nullopt},
        {"uid--1.journal", std::nullopt},
        {"uid-.journal", std::nullopt},
        {"uid-12.journal.1765620000.aside", std::nullopt},
        {"uid-12.journal.damaged-1765620000", std::nullopt},
        {"pending.txt", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JournalAccount(c.name), c.uid) << c.name;
}

// A uid the system knows no name for is recorded as its number.
TEST(StationService, AccountsWithoutANameAreTheirNumber) {
    EXPECT_EQ(AccountName(0), "root");
    for (const uid_t unnamed : {uid_t{20000}, uid_t{4294967294u}}) {
        if (::getpwuid(unnamed) == nullptr) {
            EXPECT_EQ(AccountName(unnamed), std::to_string(unnamed));
        }
    }
}

// A station whose settings hold the administrator password "admin" and an encoded base.
struct AdminStation : StationFixture {
    AdminStation() {
        TBlowfish cipher;
        cipher.SetCipherMode(TCipherMode::CFB);
        enciphered = EncipherSettingsText(cipher, "admin");
        folder.Write("config/quorvalen.ini",
                     "; the teacher's note\r\n[Settings]\r\nQwestCount=2\r\n[Admin]\r\nPassword=" +
                         enciphered + "\r\nPassword2=" + MakeLockSeal(cipher, true, enciphered) +
                         "\r\nResultFilePath=" + protocolFolder.string() +
                         "\r\nResultFileName=RESULT\r\n[Other]\r\nKept=yes\r\n");
        TBlowfish fcr;
        folder.Write("state/bases/exam.csk", EncodeBase(fcr, BaseText, "secret"));
    }
    [[nodiscard]] std::filesystem::path SettingsFile() const { return folders.SettingsFile(); }
    [[nodiscard]] Settings Editable(StationClient& client) const {
        const std::optional<AttemptReply> read = client.Send(ReadSettingsCommand{"admin"});
        EXPECT_TRUE(read && read->EditableSettings) << client.Error();
        return read ? read->EditableSettings.value_or(Settings{}) : Settings{};
    }

    std::string enciphered;
};

TEST(StationService, AdministratorsCommandsNeedThePasswordTheServiceChecks) {
    AdminStation station;
    StationClient client(station.socket);
    const std::string settingsBefore = ReadWholeFile(station.SettingsFile());
    Settings anywhere;
    anywhere.ResultFilePath = station.protocolFolder.string();
    const AttemptCommand refused[] = {
        AdminCheckCommand{"guess"},
        ReadSettingsCommand{""},
        SaveSettingsCommand{"guess", anywhere},
        ViewBaseCommand{"guess", "base.ask", std::nullopt},
        ViewBaseCommand{"", "exam.csk", "secret"},
        ProtocolPageCommand{"guess", "", std::nullopt},
        ProtocolPageCommand{"", "", std::nullopt},
    };
    // Asked by an examinee's account: the test's own socket client would be root's.
    StationService examineesView(station.folders, station.time, 7);
    for (const AttemptCommand& command : refused) {
        SCOPED_TRACE(command.index());
        const AttemptReply reply = Ask(examineesView, StationPeer{4242, false}, command);
        EXPECT_TRUE(reply.PasswordRefused);
        EXPECT_FALSE(reply.Accepted);
        EXPECT_FALSE(reply.EditableSettings);
        EXPECT_TRUE(reply.BaseText.empty());
        EXPECT_FALSE(reply.ProtocolPage);
    }
    EXPECT_EQ(ReadWholeFile(station.SettingsFile()), settingsBefore);

    EXPECT_TRUE(client.Send(AdminCheckCommand{"admin"}).value_or(AttemptReply{}).Accepted);
    const Settings read = station.Editable(client);
    EXPECT_EQ(read.Password, station.enciphered);
    EXPECT_TRUE(read.LockOptions);
    EXPECT_EQ(read.ResultFilePath, station.protocolFolder.string());
}

// The viewer gets a base's text from the service, by name only; an encoded one with its own
// password, deciphered by the service.
TEST(StationService, BaseTextForTheViewerByNameAndItsPassword) {
    AdminStation station;
    StationClient client(station.socket);
    struct Case {
        const char* name;
        ViewBaseCommand command;
        bool shown;
        bool passwordNeeded;
    };
    const Case cases[] = {
        {"plain base", {"admin", "base.ask", std::nullopt}, true, false},
        {"encoded base", {"admin", "exam.csk", "secret"}, true, false},
        {"encoded base without its password", {"admin", "exam.csk", std::nullopt}, false, true},
        {"encoded base with a wrong password", {"admin", "exam.csk", "wrong"}, false, false},
        {"a path", {"admin", "../../config/quorvalen.ini", std::nullopt}, false, false},
        {"no base", {"admin", "missing.ask", std::nullopt}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<AttemptReply> reply = client.Send(c.command);
        ASSERT_TRUE(reply) << client.Error();
        EXPECT_EQ(reply->Accepted, c.shown) << Cp1251ToUtf8(reply->Error);
        EXPECT_EQ(reply->PasswordNeeded, c.passwordNeeded);
        EXPECT_EQ(reply->BaseText, c.shown ? BaseText : "");
        EXPECT_EQ(!reply->Error.empty(), !c.shown && !c.passwordNeeded);
        if (c.shown) {
            ASSERT_TRUE(reply->Base);
            EXPECT_EQ(reply->Base->Discipline, "Physics");
            EXPECT_EQ(reply->Base->QuestionCount, 3);
        }
    }
}

std::string ProtocolRow(const std::string& name) {
    return Utf8ToCp1251("<tr><td>" + name + "<td>G1<td>Physics<td>12.12.2026<td>10:00:00\r\n" +
                        "<td>50,00<td>3\r\n");
}

std::string RowName(const std::string& row) {
    return ProtocolRowCells(row).value_or(ProtocolCells{}).front();
}

// "Просмотр протокола" on a station: the service reads the protocol a bounded page at a time,
// newest first, the rows that wait for it first; the file cut between pages is told, not fatal.
TEST(StationService, ProtocolPagesNewestFirstAfterThePassword) {
    AdminStation station;
    std::string protocol = PageBytes(ProtocolHeaderLines());
    for (int k = 0; k < 250; ++k)
        protocol += ProtocolRow((k % 50 == 3 ? "Иванов " : "Петров ") + std::to_string(k));
    station.folder.Write("protocol/RESULT.HTM",
                         protocol + std::string(ProtocolClosingLine) + "\r\n");
    // A row that waits for a protocol it may not make.
    station.folder.Write("state/attempts/pending.txt",
                         FormatPendingRow({station.folder / "gone" / "RESULT.HTM", false,
                                           ProtocolRow("Сидоров"), std::nullopt, "test"}));
    StationService service(station.folders, station.time, 7);
    const StationPeer examinee{4242, false};
    struct Case {
        const char* filter;
        int every;
    };
    for (const Case c : {Case{"", 1}, Case{"иваНОВ", 50}}) {
        SCOPED_TRACE(c.filter);
        std::vector<std::string> names;
        std::vector<std::string> waiting;
        std::optional<ProtocolPagePosition> before;
        for (int pages = 0;; ++pages) {
            ASSERT_LT(pages, 100) << "no progress";
            const AttemptReply reply =
                Ask(service, examinee, ProtocolPageCommand{"admin", c.filter, before});
            ASSERT_TRUE(reply.Accepted) << Cp1251ToUtf8(reply.Error);
            ASSERT_TRUE(reply.ProtocolPage);
            for (const std::string& row : reply.WaitingRows)
                waiting.push_back(RowName(row));
            for (const std::string& row : reply.ProtocolPage->Rows)
                names.push_back(RowName(row));
            if (reply.ProtocolPage->AtStart)
                break;
            before = reply.ProtocolPage->Next;
        }
        std::vector<std::string> expected;
        for (int k = 249; k >= 0; --k)
            if (k % c.every == 3 % c.every)
                expected.push_back((k % 50 == 3 ? "Иванов " : "Петров ") + std::to_string(k));
        EXPECT_EQ(names, expected);
        EXPECT_EQ(waiting,
                  c.every == 1 ? std::vector<std::string>{"Сидоров"} : std::vector<std::string>{});
    }

    const AttemptReply first = Ask(service, examinee, ProtocolPageCommand{"admin", "", {}});
    ASSERT_TRUE(first.ProtocolPage);
    std::filesystem::resize_file(station.protocolFolder / "RESULT.HTM", 100);
    const AttemptReply cut =
        Ask(service, examinee, ProtocolPageCommand{"admin", "", first.ProtocolPage->Next});
    EXPECT_FALSE(cut.Accepted);
    EXPECT_EQ(cut.Error, ProtocolChangedText());
    EXPECT_TRUE(Ask(service, examinee, ProtocolPageCommand{"admin", "", {}}).Accepted)
        << "the service goes on";

    // No protocol yet: one empty page, the last, so the window does not ask again and again.
    std::filesystem::remove(station.protocolFolder / "RESULT.HTM");
    const AttemptReply none = Ask(service, examinee, ProtocolPageCommand{"admin", "", {}});
    ASSERT_TRUE(none.ProtocolPage);
    EXPECT_TRUE(none.ProtocolPage->Rows.empty());
    EXPECT_TRUE(none.ProtocolPage->AtStart);
}

// The right answers of a base and the protocol go to no one on a station without an
// administrator password.
TEST(StationService, ViewerStaysClosedWithoutAnAdministratorPassword) {
    StationFixture station;
    StationClient client(station.socket);
    const std::optional<AttemptReply> reply =
        client.Send(ViewBaseCommand{"", "base.ask", std::nullopt});
    ASSERT_TRUE(reply) << client.Error();
    EXPECT_FALSE(reply->Accepted);
    EXPECT_TRUE(reply->BaseText.empty());
    EXPECT_NE(reply->Error.find(Utf8ToCp1251("не задан")), std::string::npos);
    const std::optional<AttemptReply> protocol = client.Send(ProtocolPageCommand{"", "", {}});
    ASSERT_TRUE(protocol) << client.Error();
    EXPECT_FALSE(protocol->ProtocolPage);
    EXPECT_NE(protocol->Error.find(Utf8ToCp1251("не задан")), std::string::npos);
}

// The settings file written for the dialog keeps its keys and bytes' format, stays the service's
// alone and passes the check the service's unit runs; the protocol may go only below its root.
TEST(StationService, SettingsSavedThroughTheServiceStayItsOwnAndBelowTheProtocolRoot) {
    AdminStation station;
    const std::filesystem::path outside = station.folder / "elsewhere";
    std::filesystem::create_directories(outside);
    std::filesystem::create_symlink(outside, station.protocolFolder / "link");
    StationClient client(station.socket);
    const std::string before = ReadWholeFile(station.SettingsFile());
    const std::string root = station.protocolFolder.string();
    for (const std::string& folder : {outside.string(), root + "/../elsewhere", root + "-other",
                                      root + "/link", std::string("protocol"), std::string()}) {
        SCOPED_TRACE(folder);
        Settings edited = station.Editable(client);
        edited.ResultFilePath = Utf8ToCp1251(folder);
        const std::optional<AttemptReply> saved = client.Send(SaveSettingsCommand{"admin", edited});
        ASSERT_TRUE(saved) << client.Error();
        EXPECT_FALSE(saved->Accepted);
        EXPECT_NE(saved->Error.find(Utf8ToCp1251("Папка протокола")), std::string::npos);
    }
    EXPECT_EQ(ReadWholeFile(station.SettingsFile()), before);

    const std::filesystem::path chosen = station.protocolFolder / "class-9";
    std::filesystem::create_directories(chosen);
    Settings edited = station.Editable(client);
    edited.ResultFilePath = chosen.string();
    edited.QwestCount = 3;
    // A file others may read is refused when read; a save makes it the service's alone again.
    ASSERT_EQ(::chmod(station.SettingsFile().c_str(), 0644), 0);
    const std::optional<AttemptReply> saved = client.Send(SaveSettingsCommand{"admin", edited});
    ASSERT_TRUE(saved && saved->Accepted) << client.Error() << Cp1251ToUtf8(saved->Error);

    const std::string file = ReadWholeFile(station.SettingsFile());
    for (const std::string& kept :
         {std::string("; the teacher's note\r\n"), std::string("[Other]\r\nKept=yes\r\n"),
          "Password=" + station.enciphered + "\r\n", "ResultFilePath=" + chosen.string() + "\r\n",
          std::string("QwestCount=3\r\n")})
        EXPECT_NE(file.find(kept), std::string::npos) << kept << "\n" << file;
    struct stat status {};
    ASSERT_EQ(::stat(station.SettingsFile().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600U);
    EXPECT_TRUE(std::filesystem::exists(chosen / ".quorvalen-protocol"));
    const std::optional<std::string> fault = StationSettingsFault(station.SettingsFile());
    EXPECT_FALSE(fault) << Cp1251ToUtf8(fault.value_or(""));
    const Settings reread = station.Editable(client);
    EXPECT_TRUE(reread.LockOptions) << "the password and its seal are kept";
    EXPECT_EQ(reread.QwestCount, 3);
}

TEST(StationClient, SaysSoWhenNoServiceAnswers) {
    test::TempFolder folder{"qv_station_client"};
    StationClient absent((folder / "none.sock").string());
    EXPECT_FALSE(absent.Send(NextCommand{}));
    EXPECT_NE(absent.Error().find("\xEB\xF3\xE6\xE1\xE0"), std::string::npos) << absent.Error();

    // A "service" that answers garbage.
    const int listenFd = ListenUnixSocket((folder / "garbage.sock").string());
    ASSERT_GE(listenFd, 0);
    std::thread fake([listenFd] {
        pollfd entry{listenFd, POLLIN, 0};
        ASSERT_EQ(::poll(&entry, 1, 10'000), 1);
        const int fd = ::accept(listenFd, nullptr, nullptr);
        std::string bytes;
        if (ReceiveMessage(fd, bytes, 10'000) == ReceiveStatus::Ok) {
            EXPECT_TRUE(SendMessage(fd, "nonsense", 10'000));
        }
        ::close(fd);
    });
    StationClient garbage((folder / "garbage.sock").string());
    EXPECT_FALSE(garbage.Send(NextCommand{}));
    EXPECT_FALSE(garbage.Error().empty());
    fake.join();
    ::close(listenFd);
}

} // namespace
} // namespace qv
