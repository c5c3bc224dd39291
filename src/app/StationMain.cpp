// quorvalen-station: the station service. Under systemd it serves the socket systemd passes it;
// without systemd (tests, other init systems) it makes its socket itself:
//   quorvalen-station --foreground --socket PATH --state DIR --config DIR [--protocol-root DIR]
// Root and the members of the administrators' group (--admin-group NAME|GID, quorvalen-admin by
// default) may use the administrator's commands without a password.
// It starts only on sound settings: with defaults the station would run exams without its
// lock-down. --min-outage SECONDS: the shortest time with no window offered back (60).

#include "common/Cp1251.h"
#include "common/StrictInteger.h"
#include "common/TimeSource.h"
#include "session/StationService.h"
#include "session/StationSocket.h"
#include "settings/Settings.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Options {
    bool foreground = false;
    std::string socket = qv::DefaultStationSocket;
    std::filesystem::path state = qv::DefaultStationState;
    std::filesystem::path config = qv::DefaultStationConfig;
    std::string adminGroup = qv::DefaultAdministratorGroup;
    std::filesystem::path protocolRoot = qv::DefaultStationProtocolFolder;
    std::int64_t passwordDelay = 1;
    std::int64_t minimumOutage = 60;
};

bool ReadOptions(int argc, char** argv, Options& options) {
    for (int k = 1; k < argc; ++k) {
        const std::string option = argv[k];
        if (option == "--foreground") {
            options.foreground = true;
            continue;
        }
        if (k + 1 >= argc)
            return false;
        const std::string value = argv[++k];
        if (option == "--socket")
            options.socket = value;
        else if (option == "--state")
            options.state = value;
        else if (option == "--config")
            options.config = value;
        else if (option == "--admin-group")
            options.adminGroup = value;
        else if (option == "--protocol-root")
            options.protocolRoot = value;
        else if (option == "--password-delay") {
            const std::optional<std::int64_t> seconds = qv::ParseStrictInteger<std::int64_t>(value);
            if (!seconds || *seconds > qv::LongestPasswordDelaySeconds)
                return false;
            options.passwordDelay = *seconds;
        } else if (option == "--min-outage") {
            if (!qv::ParseStrictInteger(value, options.minimumOutage, qv::Sign::Refused))
                return false;
        } else
            return false;
    }
    return true;
}

// The listening socket systemd passed (socket activation: LISTEN_PID names us, fd 3 first).
int SystemdSocket() {
    const char* pid = std::getenv("LISTEN_PID");
    const char* fds = std::getenv("LISTEN_FDS");
    std::int64_t listenPid = 0;
    std::int64_t count = 0;
    if (pid == nullptr || fds == nullptr ||
        !qv::ParseStrictInteger(pid, listenPid, qv::Sign::Refused) ||
        !qv::ParseStrictInteger(fds, count, qv::Sign::Refused) || listenPid != ::getpid() ||
        count < 1)
        return -1;
    return 3;
}

// The socket's folder holds nothing else: anyone may pass through it and connect, no one else
// may put anything there.
int ForegroundSocket(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || ::chmod(folder.c_str(), 0755) != 0)
        return -1;
    // Made with its mode: a client must never find it closed to it.
    const mode_t before = ::umask(0111);
    const int fd = qv::ListenUnixSocket(path);
    ::umask(before);
    return fd;
}

qv::StationService* running = nullptr;

void StopOnSignal(int) {
    if (running != nullptr)
        running->Stop();
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ReadOptions(argc, argv, options)) {
        std::cerr << "usage: quorvalen-station [--foreground] [--socket PATH] [--state DIR] "
                     "[--config DIR] [--protocol-root DIR] [--admin-group NAME|GID] "
                     "[--password-delay SECONDS] [--min-outage SECONDS]\n";
        return 2;
    }
    std::error_code error;
    const qv::StationFolders folders{std::filesystem::absolute(options.state, error),
                                     std::filesystem::absolute(options.config, error),
                                     std::filesystem::absolute(options.protocolRoot, error)};
    if (const std::optional<std::string> fault = qv::StationSettingsFault(folders.SettingsFile())) {
        std::cerr << "quorvalen-station: " << qv::Cp1251ToUtf8(*fault)
                  << " Служба не запущена: без своих настроек станция провела бы тестирование "
                     "без блокировок.\n";
        return 1;
    }
    // Journals, pending rows and settings are the service's alone.
    ::umask(077);
    std::signal(SIGPIPE, SIG_IGN);
    const int listenFd = options.foreground ? ForegroundSocket(options.socket) : SystemdSocket();
    if (listenFd < 0) {
        std::cerr << "quorvalen-station: "
                  << (options.foreground
                          ? "cannot listen on " + options.socket + ": " + std::strerror(errno)
                          : std::string("no socket from systemd; without "
                                        "systemd start it with --foreground"))
                  << "\n";
        return 1;
    }
    const qv::SystemClock clock;
    qv::StationService service(folders, clock, std::random_device{}());
    const std::optional<gid_t> administrators = qv::GroupNumber(options.adminGroup);
    if (!administrators)
        std::cerr << "quorvalen-station: no group " << options.adminGroup
                  << ": only root may use the administrator's commands\n";
    service.SetAdministratorGroup(administrators);
    service.SetFirstPasswordDelay(options.passwordDelay);
    service.SetMinimumOutage(std::chrono::seconds(options.minimumOutage));
    std::string failure;
    if (!service.PrepareFolders(failure)) {
        std::cerr << "quorvalen-station: cannot prepare the state folder: " << failure << "\n";
        return 1;
    }
    running = &service;
    struct sigaction action {};
    action.sa_handler = StopOnSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    service.ResumeJournals();
    std::cerr << "quorvalen-station: serving "
              << (options.foreground ? options.socket : std::string("the socket from systemd"))
              << "\n";
    service.Run(listenFd);
    return 0;
}
