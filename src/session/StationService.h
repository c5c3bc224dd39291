#pragma once
// The station service: it owns every attempt of the station, so that nothing that decides a
// result runs in the examinee's process or lives in a file the examinee's account can reach. The
// windows are its clients on a Unix socket; each client's account is the one the kernel reports
// for the connection, never one a message names, and each account has at most one attempt.
//
// The service keeps time itself: every running attempt is ticked once a second whether or not a
// window is connected, and an attempt whose time runs out is ended and its row saved. At start
// it goes on with the attempts its journals hold, ending those whose time ran out meanwhile.
//
// Files: STATE/bases/ (the bases it may load, by name only), STATE/attempts/ (one journal per
// account, the rows that wait for the protocol), STATE/results-pending/ (finished attempts that
// wait for the results database, when the settings name one), CONFIG/quorvalen.ini (the
// station's settings).

#include "common/TimeSource.h"
#include "print/ResultsReadingThread.h"
#include "print/ResultsUploader.h"
#include "session/AttemptCommands.h"
#include "session/AttemptEngine.h"
#include "session/PendingRows.h"
#include "session/StationSocket.h"
#include "session/vars.h"
#include "settings/FilePlaces.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace qv {

// Where the protocol goes when the settings name no folder; the settings may name only folders
// below it.
inline constexpr const char* DefaultStationProtocolFolder = StationServiceProtocolFolder;

struct StationFolders {
    std::filesystem::path State;
    std::filesystem::path Config;
    std::filesystem::path ProtocolRoot = DefaultStationProtocolFolder;

    [[nodiscard]] std::filesystem::path Bases() const { return State / "bases"; }
    [[nodiscard]] std::filesystem::path Attempts() const { return State / "attempts"; }
    [[nodiscard]] std::filesystem::path SettingsFile() const { return Config / "quorvalen.ini"; }
    [[nodiscard]] std::filesystem::path ResultsPending() const { return State / "results-pending"; }
};

// Where an installed station keeps its socket and files.
inline constexpr const char* DefaultStationSocket = StationServiceSocket;
inline constexpr const char* DefaultStationState = "/var/lib/quorvalen";
inline constexpr const char* DefaultStationConfig = "/etc/quorvalen";

// The group whose members are the station's administrators, as root is: they need no password.
inline constexpr const char* DefaultAdministratorGroup = "quorvalen-admin";
// After each wrong administrator password the account waits 1, 2, 4 ... seconds, at most this
// long, before its next try is even checked.
inline constexpr std::int64_t LongestPasswordDelaySeconds = 60;

// Who sent a message, as the kernel reports the connection: the account, and whether it is root
// or a member of the administrators' group.
struct StationPeer {
    uid_t Uid = 0;
    bool Administrator = false;
};

// The rows of the results database a page through the service holds: well under a message's
// size limit.
inline constexpr int ResultsPageRows = 200;

// How long a client may take to finish sending a message or to take its reply.
inline constexpr std::chrono::milliseconds StationIoTimeout{10'000};

// The journal of an account's attempt, and the account a journal's name gives (nullopt when the
// name is no journal's).
[[nodiscard]] std::filesystem::path AccountJournal(const StationFolders& folders, uid_t uid);
[[nodiscard]] std::optional<uid_t> JournalAccount(const std::filesystem::path& file);

class StationService {
public:
    // seed: the first account's draws; each account's draws start from it and its number.
    StationService(StationFolders folders, const TimeSource& time, unsigned seed);
    ~StationService();
    StationService(const StationService&) = delete;
    StationService& operator=(const StationService&) = delete;

    // Reads the station's settings again (StationSettingsFault). While the file is unsound the
    // settings of the last sound read stay, never the defaults, and the fault is returned.
    std::optional<std::string> ReadSettings();
    // Makes the state folders (mode 0700); false with the reason when they cannot be made.
    [[nodiscard]] bool PrepareFolders(std::string& error);
    // Goes on with the attempts the journals hold; those out of time are ended and their rows
    // saved. Then tries the rows that wait.
    void ResumeJournals();
    // Serves the listening socket (which it then owns) until Stop.
    void Run(int listenFd);
    // Safe from a signal handler and from another thread.
    void Stop();
    // Makes Run look at the clock at once (tests that move the clock).
    void Wake();
    // The results database's writer; null when the settings name no database.
    [[nodiscard]] const ResultsUploader* Results() const { return results_.get(); }
    // How many finished attempts wait for the results database and why (the reason is empty
    // until a try fails); nothing waits when the settings name no database.
    [[nodiscard]] ResultsStatus WaitingResults() const;
    // The shortest time an attempt runs with no window that is offered back (a window
    // restarted at once loses nothing worth the teacher's password).
    void SetMinimumOutage(std::chrono::seconds shortest) { minimumOutage_ = shortest; }
    // How many client connections Run has closed.
    [[nodiscard]] std::uint64_t ClosedConnections() const { return closed_.load(); }
    // How many once-a-second ticks Run has done.
    [[nodiscard]] std::uint64_t Ticks() const { return ticks_.load(); }

    // Members of this group are administrators; none but root when nullopt.
    void SetAdministratorGroup(std::optional<gid_t> group) { administrators_ = group; }
    // The wait after the first wrong administrator password; it doubles with each next one.
    void SetFirstPasswordDelay(std::int64_t seconds) { firstPasswordDelay_ = seconds; }

    // One message from an account: the encoded reply, and whether the client is to be dropped
    // after it (a malformed message).
    struct Answer {
        std::string Reply;
        bool Drop = false;
        bool FromWindow = false; // a window's command, not an administrator's
    };
    [[nodiscard]] Answer Handle(uid_t uid, std::string_view message) {
        return Handle(StationPeer{uid, false}, message);
    }
    [[nodiscard]] Answer Handle(const StationPeer& peer, std::string_view message);

    // The one check of everything that needs the administrator: nullopt when the peer may go on
    // (an administrator peer, no password set, or the right one typed), else why not
    // (windows-1251). After a wrong password the account's next tries within its delay are
    // refused unchecked.
    [[nodiscard]] std::optional<std::string> AdminAllowed(const StationPeer& peer,
                                                          std::string_view typedPassword);
    // Ticks every running attempt; a time-out ends the attempt and saves its row.
    void TickAll();
    // Goes on with the rows being saved; true while any still waits for the protocol's lock.
    bool ContinueRowSaves();

private:
    struct Attempt;
    struct Connection;
    struct PasswordTries {
        int Wrong = 0;
        std::int64_t NotBeforeMs = 0; // monotonic
    };

    Attempt& AttemptOf(uid_t uid);
    AttemptReply Serve(const StationPeer& peer, Attempt& attempt, AttemptCommand command);
    AttemptReply GiveTimeBack(const StationPeer& peer, Attempt& attempt, std::string_view typed);
    AttemptReply SetAside(const StationPeer& peer, Attempt& attempt, std::string_view typed);
    AttemptReply ServeAdministrator(const StationPeer& peer, const AttemptCommand& command);
    [[nodiscard]] AttemptReply StationStatus() const;
    [[nodiscard]] AccountAttempt Describe(uid_t uid, const Attempt& attempt) const;
    Attempt* FindAttempt(const std::string& account, std::string& refusal);
    AttemptReply EndExam();
    void EndWithoutExaminee(Attempt& attempt);
    void WindowGone(uid_t uid);
    void WindowBack(uid_t uid);
    // The settings dialog and the base viewer: the typed password checked first.
    [[nodiscard]] AttemptReply ServeAdmin(const StationPeer& peer, const AttemptCommand& command);
    [[nodiscard]] AttemptReply SaveStationSettings(Settings settings);
    [[nodiscard]] AttemptReply ViewBase(const ViewBaseCommand& command);
    [[nodiscard]] AttemptReply ProtocolPage(const ProtocolPageCommand& command);
    [[nodiscard]] AttemptReply ResultsPage(const ResultsPageCommand& command);
    // The station's settings as the file says now, or as last read sound.
    const Settings& FreshSettings();
    [[nodiscard]] std::size_t ConnectionsOf(uid_t uid) const;
    [[nodiscard]] std::size_t WindowsOf(uid_t uid) const;
    void ResumeJournal(uid_t uid);
    void ResumeAttempt(Attempt& attempt, const JournalContents& journal);
    void ContinueFromJournal(Attempt& attempt, const JournalContents& journal);
    void SaveFinishedRow(Attempt& attempt, bool rowEnded);
    void TellAboutTheAttempt(const Attempt& attempt, const AttemptCommand& command,
                             AttemptReply& reply);
    [[nodiscard]] std::vector<std::string> BaseNames() const;
    void SubmitResult(Attempt& attempt, AttemptResult result);
    void SubmitSetAside(Attempt& attempt, const JournalContents& journal);
    [[nodiscard]] bool ResultWaits(const Attempt& attempt, const ResultsStatus& results) const;
    void LogWaitingResults();
    [[nodiscard]] std::string BaseFile(std::string_view name) const;
    void Accept();
    void Read(Connection& connection);
    void Write(Connection& connection);
    [[nodiscard]] bool Expired(const Connection& connection) const;

    StationFolders folders_;
    Settings settings_; // the station's, as last read sound
    const TimeSource& time_;
    unsigned seed_;
    PendingRows pending_;
    std::unique_ptr<ResultsUploader> results_;
    std::unique_ptr<ResultsReadingThread> resultsReading_; // made when first asked
    std::map<uid_t, std::unique_ptr<Attempt>> attempts_;
    std::map<int, std::unique_ptr<Connection>> connections_;
    std::map<uid_t, PasswordTries> passwordTries_;
    std::optional<gid_t> administrators_;
    std::int64_t firstPasswordDelay_ = 1;
    int listenFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> ticks_{0};
    std::atomic<std::uint64_t> closed_{0};
    std::chrono::seconds minimumOutage_{60};
    int idleTicks_ = 0;
    std::int64_t nextTickMs_; // monotonic
};

} // namespace qv
