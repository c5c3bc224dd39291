#pragma once
// A PostgreSQL server of the test's own: a cluster made by initdb in a temporary folder and run by
// pg_ctl, as `nobody` when the test runs as root (initdb refuses root), listening only on a Unix
// socket in that folder. The services' role logs in with a password (scram-sha-256), every other
// role is trusted. The server is stopped when the object goes, however the test ends.

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qv::test {

inline constexpr const char* WriterPassword = "writer-secret";

class PostgresServer final {
public:
    PostgresServer() : folder_("qv_pg") {
        bin_ = BinFolder();
        if (!std::filesystem::exists(bin_ / "initdb")) {
            problem_ = "no PostgreSQL server binaries (Debian package postgresql)";
            return;
        }
        asNobody_ = ::geteuid() == 0;
        if (asNobody_ && ::chown(folder_.Path().c_str(), 65534, 65534) != 0) {
            problem_ = "cannot give the server's folder to nobody";
            return;
        }
        if (Run(Server({(bin_ / "initdb").string(), "-D", Data(), "-U", "postgres", "--auth=trust",
                        "-E", "UTF8", "--no-sync"})) != 0) {
            problem_ = "initdb failed: " + Log();
            return;
        }
        std::ofstream(folder_ / "data/pg_hba.conf", std::ios::trunc)
            << "local all quorvalen_writer scram-sha-256\nlocal all all trust\n";
        WatchForOurEnd();
        if (!Start())
            problem_ = "the server did not start: " + Log();
    }
    ~PostgresServer() {
        (void)Stop();
        if (watchWrite_ >= 0) {
            ::close(watchWrite_);
            ::waitpid(watcher_, nullptr, 0);
        }
    }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Empty when the server runs; otherwise why it does not (the test is then skipped).
    [[nodiscard]] const std::string& Problem() const { return problem_; }

    bool Start() {
        running_ = Run(Server({(bin_ / "pg_ctl").string(), "-D", Data(), "-w", "-l",
                               (folder_ / "server.log").string(), "-o",
                               "-c listen_addresses='' -c fsync=off -c unix_socket_directories=" +
                                   folder_.Path().string(),
                               "start"})) == 0;
        return running_;
    }
    bool Stop() {
        if (!running_)
            return true;
        running_ =
            Run(Server({(bin_ / "pg_ctl").string(), "-D", Data(), "-m", "fast", "-w", "stop"})) !=
            0;
        return !running_;
    }

    // A libpq connection string to a database of this server.
    [[nodiscard]] std::string Connection(const std::string& database,
                                         const std::string& role = "quorvalen_writer") const {
        return "host=" + folder_.Path().string() + " dbname=" + database + " user=" + role;
    }

    // Runs the project's set-up script on this server; its exit status.
    int SetUp(const std::string& database, int upto = 0) {
        std::vector<std::string> command = Client();
        command.push_back(std::string(QV_SOURCE_DIR) + "/scripts/setup-results-db.sh");
        if (upto > 0)
            command.insert(command.end(), {"--upto", std::to_string(upto)});
        command.push_back(database);
        return Run(command);
    }
    // Sets the up-to-date schema, and the services' password.
    void SetUpFully(const std::string& database) {
        ASSERT_EQ(SetUp(database), 0) << Log();
        ASSERT_TRUE(Sql(database, std::string("ALTER ROLE quorvalen_writer PASSWORD '") +
                                      WriterPassword + "'"));
    }

    // Whole attempt rows written straight into the table: `rows` is the VALUES or SELECT part.
    std::optional<std::string> InsertAttempts(const std::string& database,
                                              const std::string& rows) {
        return Sql(database,
                   "INSERT INTO quorvalen.attempts (attempt_id, station, account, examinee, "
                   "group_name, base_title, base_hash, began_at, ended_at, duration_s, score, "
                   "mark, result, exam) " +
                       rows);
    }

    // psql as a role: the rows it prints (unaligned, one a line), nullopt when it failed.
    std::optional<std::string> Sql(const std::string& database, const std::string& sql,
                                   const std::string& role = "postgres") {
        std::vector<std::string> command = Client();
        command.push_back("PGPASSWORD=" + std::string(WriterPassword));
        command.insert(command.end(), {"psql", "-X", "-At", "-v", "ON_ERROR_STOP=1", "-U", role,
                                       "-d", database, "-c", sql});
        if (Run(command) != 0)
            return std::nullopt;
        std::string out = Output();
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    // What the last command wrote to its standard error.
    [[nodiscard]] std::string Log() const { return ReadFile(folder_ / "stderr"); }

private:
    static std::filesystem::path BinFolder() {
        std::string bin;
        if (FILE* pipe = ::popen("pg_config --bindir 2>/dev/null", "r")) {
            char line[512];
            if (std::fgets(line, sizeof line, pipe) != nullptr)
                bin = line;
            ::pclose(pipe);
        }
        while (!bin.empty() && (bin.back() == '\n' || bin.back() == '\r'))
            bin.pop_back();
        return bin.empty() ? std::filesystem::path("/usr/lib/postgresql/15/bin")
                           : std::filesystem::path(bin);
    }
    [[nodiscard]] std::string Data() const { return (folder_ / "data").string(); }
    [[nodiscard]] std::vector<std::string> Server(std::vector<std::string> command) const {
        if (asNobody_)
            command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                             "--clear-groups", "--"});
        return command;
    }
    [[nodiscard]] std::vector<std::string> Client() const {
        return {"/usr/bin/env", "PGHOST=" + folder_.Path().string(), "PGUSER=postgres",
                "PGCONNECT_TIMEOUT=10"};
    }
    static std::string ReadFile(const std::filesystem::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    [[nodiscard]] std::string Output() const { return ReadFile(folder_ / "stdout"); }

    // A process of its own stops the server when this one ends without the destructor (killed
    // by a time-out, crashed): it waits for the end of a pipe that only this process holds.
    void WatchForOurEnd() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        const std::vector<std::string> stop =
            Server({(bin_ / "pg_ctl").string(), "-D", Data(), "-m", "immediate", "stop"});
        std::vector<char*> argv;
        for (const std::string& argument : stop)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        watcher_ = ::fork();
        if (watcher_ == 0) {
            ::close(ends[1]);
            char byte;
            while (::read(ends[0], &byte, 1) != 0) {
            }
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(ends[0]);
        watchWrite_ = watcher_ > 0 ? ends[1] : -1;
    }

    // Runs a program with its output in the folder's stdout and stderr; its exit status.
    int Run(const std::vector<std::string>& command) const {
        const std::string out = (folder_ / "stdout").string();
        const std::string err = (folder_ / "stderr").string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            ::dup2(outFd, STDOUT_FILENO);
            ::dup2(errFd, STDERR_FILENO);
            ::dup2(::open("/dev/null", O_RDONLY), STDIN_FILENO);
            std::vector<char*> argv;
            for (const std::string& argument : command)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    TempFolder folder_;
    std::filesystem::path bin_;
    bool asNobody_ = false;
    bool running_ = false;
    pid_t watcher_ = -1;
    int watchWrite_ = -1;
    std::string problem_;
};

} // namespace qv::test
