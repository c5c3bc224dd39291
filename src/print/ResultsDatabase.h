#pragma once
// The station's link to the results database (PostgreSQL through libpq): one connection, made
// again after it breaks, that checks the schema's version and writes each attempt exactly once.
//
// Exactly once: the attempt's id is the key. The row goes in with ON CONFLICT (attempt_id) DO
// NOTHING RETURNING attempt_id, and its answers follow, in the same transaction, only when a row
// came back. So a retry after a lost reply, a restart between the commit and the removal of the
// pending record, or two services replaying the same record never make a second row.

#include "print/AttemptResult.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

struct pg_conn;

namespace qv {

class IniFile;

// The [Results] section of the station's settings. Connection is a libpq connection string or
// "service=NAME"; the password, when the server asks one, is the first line of PasswordFile,
// which only the station's account may read.
struct ResultsSettings {
    std::string Connection;
    std::filesystem::path PasswordFile;
    [[nodiscard]] bool Enabled() const { return !Connection.empty(); }
    bool operator==(const ResultsSettings&) const = default;
};
// section: "Results" on a station (the writing role), "ResultsReader" on a teacher's machine.
[[nodiscard]] ResultsSettings ReadResultsSettings(const IniFile& settings,
                                                  std::string_view section = "Results");

// The schemas this program reads and writes; the set-up script's migrations bring a database to
// the newest. Version 3 only added indexes, so a database still at 2 is served as well.
inline constexpr int OldestResultsSchema = 2;
inline constexpr int KnownResultsSchema = 3;

// A connection made with the settings (the password read from its file) whose schema is one
// this program knows; nullptr with reason set (windows-1251, for the teacher). The session
// speaks UTF-8, UTC and ISO dates whatever the server's defaults.
[[nodiscard]] pg_conn* ConnectToResults(const ResultsSettings& settings,
                                        const char* applicationName, std::string& reason);

// The server's or libpq's last message, on one line (windows-1251).
[[nodiscard]] std::string ResultsServerMessage(pg_conn* connection);

enum class WriteOutcome {
    Written,      // this call made the row
    AlreadyThere, // a row with this id was made before (a retry, another service)
    Failed,       // nothing written; Reason() tells why, the record must wait
    Refused,      // the server refuses this record's values: no retry will change that
};

// The points of a write where a test stops the program, as a kill would.
enum class WriteStep { BeforeInsert, BeforeCommit, AfterCommit };

class ResultsDatabase final {
public:
    explicit ResultsDatabase(ResultsSettings settings);
    ~ResultsDatabase();
    ResultsDatabase(const ResultsDatabase&) = delete;
    ResultsDatabase& operator=(const ResultsDatabase&) = delete;

    // Connects unless connected, and checks the schema's version; false with Reason() set.
    [[nodiscard]] bool Connect();
    [[nodiscard]] WriteOutcome Write(const AttemptResult& result);
    // Why the last Connect or Write failed (windows-1251, for the teacher).
    [[nodiscard]] const std::string& Reason() const { return reason_; }
    // Drops the connection (the server rolls back what it left open).
    void Disconnect();

    // Tests only: runs at each step of a write; a test throws from it to stop there.
    std::function<void(WriteStep)> OnStep;

private:
    [[nodiscard]] bool Run(const char* sql);
    [[nodiscard]] WriteOutcome Insert(const AttemptResult& result);
    [[nodiscard]] bool InsertAnswers(const AttemptResult& result);
    [[nodiscard]] bool InsertAnswerPart(const AttemptResult& result, std::size_t from,
                                        std::size_t to);
    WriteOutcome Fail(const std::string& what);
    void Step(WriteStep step) const;

    ResultsSettings settings_;
    pg_conn* connection_ = nullptr;
    std::string reason_;
    std::string failedState_; // the SQLSTATE of the statement that failed
};

} // namespace qv
