// The station service as the installed station runs it: its own process, and clients under
// other accounts (setpriv, so the test must run as root, as CI does; skipped otherwise). Numeric
// accounts need no entry in the system's account list.

#include "session/StationService.h"

#include "common/Cp1251.h"
#include "session/StationClient.h"
#include "session/StationSocket.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

constexpr uid_t Nobody = 65534;

// A program started with pipes on its standard input and output.
class Child {
public:
    // quiet: what it writes to its standard error is dropped.
    explicit Child(const std::vector<std::string>& arguments, bool quiet = false) {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            if (quiet)
                ::dup2(::open("/dev/null", O_WRONLY | O_CLOEXEC), STDERR_FILENO);
            std::vector<char*> argv;
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~Child() {
        Kill();
        Wait();
        for (const int fd : {input_, output_})
            if (fd >= 0)
                ::close(fd);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line it writes; empty when it ends first.
    std::string ReadLine() {
        while (buffer_.find('\n') == std::string::npos) {
            pollfd entry{output_, POLLIN, 0};
            if (::poll(&entry, 1, 30'000) != 1)
                return {};
            char chunk[4096];
            const ssize_t count = ::read(output_, chunk, sizeof chunk);
            if (count <= 0)
                return {};
            buffer_.append(chunk, static_cast<std::size_t>(count));
        }
        const std::size_t end = buffer_.find('\n');
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
    }
    std::string ReadAll() {
        std::string all;
        for (std::string line = ReadLine(); !line.empty(); line = ReadLine())
            all += line + "\n";
        return all;
    }
    void Kill(int signal = SIGKILL) const {
        if (pid_ > 0)
            ::kill(pid_, signal);
    }
    int Wait() {
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_)
            pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffer_;
};

std::vector<std::string> AsAccount(uid_t uid, std::vector<std::string> command) {
    const std::string id = std::to_string(uid);
    std::vector<std::string> full{"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id,
                                  "--clear-groups"};
    full.insert(full.end(), command.begin(), command.end());
    return full;
}

constexpr const char* BaseText = "<DISCIPLINE>Physics\r\n"
                                 "/\\Q one\r\n+a1\r\n+a2\r\n-a3\r\n-a4\r\n\\/\r\n"
                                 "/\\Q two\r\n+b1\r\n+b2\r\n-b3\r\n-b4\r\n\\/\r\n";

// The service's folders as the package lays them out, under a folder every account may pass.
struct StationProcess {
    explicit StationProcess(std::vector<std::string> options = {}) {
        ::chmod(root.Path().c_str(), 0755);
        for (const auto& made :
             {root / "config", root / "protocol", root / "state", root / "state" / "bases"})
            ::mkdir(made.c_str(), 0700);
        root.Write("config/quorvalen.ini",
                   "[Settings]\r\nQwestCount=2\r\nSeconds=600\r\n[Admin]\r\nResultFilePath=" +
                       (root / "protocol").string() + "\r\nResultFileName=RESULT\r\n");
        ::chmod((root / "config" / "quorvalen.ini").c_str(), 0600);
        root.Write("protocol/.quorvalen-protocol", "");
        root.Write("state/bases/base.ask", BaseText);
        std::vector<std::string> command{QV_STATION_PATH, "--foreground",
                                         "--socket",      socket,
                                         "--state",       (root / "state").string(),
                                         "--config",      (root / "config").string()};
        command.insert(command.end(), options.begin(), options.end());
        service = std::make_unique<Child>(command);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int fd = -1; fd < 0; std::this_thread::yield()) {
            fd = ConnectUnixSocket(socket);
            if (fd >= 0)
                ::close(fd);
            if (std::chrono::steady_clock::now() > until) {
                ADD_FAILURE() << "the service does not listen on " << socket;
                break;
            }
        }
    }
    ~StationProcess() {
        service->Kill(SIGTERM);
        EXPECT_EQ(service->Wait(), 0);
    }
    // The client run as account uid with the commands given.
    std::unique_ptr<Child> Client(uid_t uid, std::vector<std::string> commands) const {
        commands.insert(commands.begin(), {QV_STATION_CLIENT_PATH, socket});
        return std::make_unique<Child>(AsAccount(uid, commands));
    }
    [[nodiscard]] std::string Protocol() const {
        std::string text;
        if (FILE* file = std::fopen((root / "protocol" / "RESULT.HTM").c_str(), "rb")) {
            char chunk[4096];
            for (std::size_t count; (count = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
                text.append(chunk, count);
            std::fclose(file);
        }
        return text;
    }

    test::TempFolder root{"qv_station_process"};
    std::string socket = (root / "run" / "station.sock").string();
    std::unique_ptr<Child> service;
};

bool RunningAsRoot() {
    return ::getuid() == 0;
}

// Every file the service keeps, as the given account would try to read it.
void ExpectUnreadable(const std::filesystem::path& folder, uid_t uid) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        Child cat(AsAccount(uid, {"/bin/cat", entry.path().string()}), true);
        EXPECT_NE(cat.Wait(), 0) << entry.path() << " is readable by account " << uid;
    }
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Under systemd the service serves the socket it is handed: a blocking one on descriptor 3,
// with LISTEN_PID naming the service. One client after another is served.
TEST(StationProcess, ServesTheSocketSystemdPasses) {
    test::TempFolder root{"qv_station_systemd"};
    const std::string socket = (root / "station.sock").string();
    const int listenFd = ListenUnixSocket(socket);
    ASSERT_GE(listenFd, 0);
    ASSERT_EQ(::fcntl(listenFd, F_SETFL, 0), 0);
    const std::string state = (root / "state").string();
    const std::string config = (root / "config").string();
    // As the package makes it at its first installation.
    std::filesystem::create_directory(config);
    ::chmod(root.Write("config/quorvalen.ini", "[Admin]\r\n").c_str(), 0600);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(listenFd, 3);
        ::fcntl(3, F_SETFD, 0); // kept across exec also when it was 3 already
        const std::string self = std::to_string(::getpid());
        ::setenv("LISTEN_PID", self.c_str(), 1);
        ::setenv("LISTEN_FDS", "1", 1);
        ::execl(QV_STATION_PATH, QV_STATION_PATH, "--state", state.c_str(), "--config",
                config.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(listenFd);
    // Stopped however the test ends.
    pid_t live = pid;
    const std::unique_ptr<pid_t, void (*)(pid_t*)> stopping(&live, [](pid_t* running) {
        if (*running > 0 && ::kill(*running, SIGKILL) == 0)
            ::waitpid(*running, nullptr, 0);
    });
    for (const char* client : {"first", "second"}) {
        SCOPED_TRACE(client);
        StationClient station(socket, 20'000);
        const std::optional<AttemptReply> reply = station.Send(StatusCommand{});
        ASSERT_TRUE(reply) << station.Error();
        EXPECT_EQ(reply->State, AttemptState::Start);
    }
    ::kill(pid, SIGTERM);
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    live = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Run by hand, without the unit, the service starts only on settings it can trust, and says why
// it does not: with the defaults the station would run exams without its lock-down.
TEST(StationProcess, RefusesToStartOnSettingsItCannotTrust) {
    for (const char* settings :
         {static_cast<const char*>(nullptr), "[Admin]\r\nALT_TAB=1\r\nALT_T"}) {
        SCOPED_TRACE(settings == nullptr ? "missing" : "cut short");
        test::TempFolder root{"qv_station_refused"};
        std::filesystem::create_directory(root / "config");
        if (settings != nullptr)
            ::chmod(root.Write("config/quorvalen.ini", settings).c_str(), 0600);
        const std::string socket = (root / "station.sock").string();
        Child service({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", QV_STATION_PATH, "--foreground",
                       "--socket", socket, "--state", (root / "state").string(), "--config",
                       (root / "config").string()});
        const std::string said = service.ReadAll();
        EXPECT_EQ(service.Wait(), 1);
        EXPECT_NE(said.find("Файл настроек станции"), std::string::npos) << said;
        EXPECT_NE(said.find("Служба не запущена"), std::string::npos) << said;
        EXPECT_FALSE(std::filesystem::exists(socket));
    }
}

TEST(StationProcess, AnotherAccountReachesTheServiceButNoneOfItsFiles) {
    if (!RunningAsRoot())
        GTEST_SKIP() << "acting as another account (setpriv) needs root";
    StationProcess station;
    struct stat socketInfo {};
    ASSERT_EQ(::stat(station.socket.c_str(), &socketInfo), 0);
    EXPECT_EQ(socketInfo.st_mode & 07777, 0666u);

    auto first =
        station.Client(Nobody, {"load", "base.ask", "begin", "Ivanov", "G1", "tick", "1", "hold"});
    EXPECT_EQ(first->ReadLine().substr(0, 2), "ok");
    EXPECT_EQ(first->ReadLine().substr(0, 2), "ok");
    const std::string ticked = first->ReadLine();
    EXPECT_EQ(ticked.substr(0, 2), "ok");
    EXPECT_EQ(first->ReadLine(), "holding");
    first->Kill(); // mid-attempt, as a window killed or logged out

    const std::filesystem::path journal = AccountJournal({station.root / "state", {}}, Nobody);
    struct stat journalInfo {};
    ASSERT_EQ(::stat(journal.c_str(), &journalInfo), 0);
    EXPECT_EQ(journalInfo.st_mode & 0777, 0600u);
    ExpectUnreadable(station.root / "state", Nobody);
    ExpectUnreadable(station.root / "config", Nobody);

    // Started again, the client finds the same question and tick; a forged fill is refused.
    auto again = station.Client(Nobody, {"state", "fill", "end"});
    EXPECT_EQ(again->ReadLine(), ticked);
    EXPECT_EQ(again->ReadLine().substr(0, 7), "refused");
    EXPECT_EQ(again->ReadLine().substr(0, 2), "ok");
    EXPECT_EQ(again->Wait(), 0);
    EXPECT_EQ(Occurrences(station.Protocol(), "Ivanov"), 1u);
    ExpectUnreadable(station.root / "protocol", Nobody);
    ExpectUnreadable(station.root / "state", Nobody);
}

// Thirty accounts take attempts at once while some of their clients are killed at random
// points; each then finishes. Every attempt's row is in the protocol exactly once.
TEST(StationStress, ThirtyAccountsWithClientsKilledAtRandom) {
    if (!RunningAsRoot())
        GTEST_SKIP() << "acting as other accounts (setpriv) needs root";
    StationProcess station;
    constexpr uid_t FirstAccount = 20000;
    constexpr int Accounts = 30;
    std::mt19937 random(2026);
    const auto name = [](int k) { return "Student" + std::to_string(k) + "x"; };
    std::vector<std::unique_ptr<Child>> clients;
    std::vector<int> killAfter;
    for (int k = 0; k < Accounts; ++k) {
        clients.push_back(
            station.Client(FirstAccount + k, {"load", "base.ask", "begin", name(k), "G", "tick",
                                              "1", "next", "tick", "2", "end", "hold"}));
        // Half of them are killed after 0 to 6 replies, the others once they are through.
        killAfter.push_back(random() % 2 == 0 ? static_cast<int>(random() % 7) : 7);
    }
    for (int k = 0; k < Accounts; ++k) {
        for (int line = 0; line < killAfter[k]; ++line)
            EXPECT_FALSE(clients[k]->ReadLine().empty()) << name(k);
        clients[k]->Kill();
    }
    clients.clear();
    for (int k = 0; k < Accounts; ++k)
        clients.push_back(station.Client(FirstAccount + k, {"finish", "base.ask", name(k), "G"}));
    for (int k = 0; k < Accounts; ++k)
        EXPECT_EQ(clients[k]->Wait(), 0) << name(k);
    const std::string protocol = station.Protocol();
    for (int k = 0; k < Accounts; ++k)
        EXPECT_EQ(Occurrences(protocol, name(k)), 1u) << name(k);
}

// quorvalen-stationctl as an account with the given groups (primary first; none: its own
// number): its exit code and everything it wrote.
struct CtlRun {
    int exitCode = -1;
    std::string output;
};
CtlRun RunCtl(const std::string& socket, uid_t uid, const std::vector<gid_t>& groups,
              const std::vector<std::string>& arguments) {
    const std::string id = std::to_string(uid);
    std::vector<std::string> command{"/usr/bin/setpriv", "--reuid=" + id,
                                     "--regid=" +
                                         (groups.empty() ? id : std::to_string(groups.front()))};
    std::string supplementary;
    for (std::size_t k = 1; k < groups.size(); ++k)
        supplementary += (supplementary.empty() ? "" : ",") + std::to_string(groups[k]);
    command.push_back(supplementary.empty() ? "--clear-groups" : "--groups=" + supplementary);
    command.insert(command.end(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", QV_STATIONCTL_PATH,
                                   "--socket", socket});
    command.insert(command.end(), arguments.begin(), arguments.end());
    Child ctl(command);
    CtlRun run;
    run.output = ctl.ReadAll();
    run.exitCode = ctl.Wait();
    return run;
}

// Root and the members of the administrators' group (its own group or a supplementary one)
// use the administrator's commands without a password; any other account, the examinee's among
// them, is refused. The exam ended leaves the attempt's row once, marked not finished.
TEST(StationProcess, AdministratorCommandsFromRootAndTheAdministratorsGroupOnly) {
    if (!RunningAsRoot())
        GTEST_SKIP() << "acting as other accounts (setpriv) needs root";
    constexpr gid_t Administrators = 4242;
    StationProcess station({"--admin-group", std::to_string(Administrators)});
    auto examinee = station.Client(Nobody, {"load", "base.ask", "begin", "Ivanov", "G1"});
    EXPECT_EQ(examinee->Wait(), 0);

    const std::vector<gid_t> none;
    const struct {
        const char* name;
        uid_t uid;
        std::vector<gid_t> groups;
        std::vector<std::string> arguments;
        int exitCode;
        const char* says;
    } cases[] = {
        {"root", 0, none, {"status"}, 0, "nobody: Ivanov, группа G1, база base.ask, осталось "},
        {"window gone", 0, none, {"status"}, 0, "окна нет"},
        {"the group's own member", 5000, {Administrators}, {"status"}, 0, "Ivanov"},
        {"a supplementary member", 5001, {5001, 7, Administrators}, {"status"}, 0, "Ivanov"},
        {"a plain account", 5002, {5002, 7}, {"status"}, 1, "только для root"},
        {"the examinee", Nobody, none, {"end-exam"}, 1, "только для root"},
        {"unknown account", 0, none, {"give-time-back", "qv-no-such-account"}, 1, "нет"},
        {"nothing to give back", 0, none, {"give-time-back", "65534"}, 1, "Простоя"},
        {"a running attempt", 0, none, {"set-aside", "nobody"}, 1, "Попытка идёт"},
        {"no account named", 0, none, {"give-time-back"}, 2, "Использование"},
        {"unknown command", 0, none, {"restart"}, 2, "Использование"},
        {"exam ended", 5001, {5001, Administrators}, {"end-exam"}, 0, "Закончено попыток: 1"},
        {"nothing left", 0, none, {"status"}, 0, "Попыток на станции нет"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CtlRun run = RunCtl(station.socket, c.uid, c.groups, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
    const std::string protocol = Cp1251ToUtf8(station.Protocol());
    EXPECT_EQ(Occurrences(protocol, "Ivanov"), 1u);
    EXPECT_EQ(Occurrences(protocol, "не завершена тестируемым"), 1u) << protocol;

    const CtlRun absent = RunCtl(station.socket + ".none", 0, none, {"status"});
    EXPECT_EQ(absent.exitCode, 3) << absent.output;
    EXPECT_NE(absent.output.find("не запущена"), std::string::npos) << absent.output;
}

} // namespace
} // namespace qv
