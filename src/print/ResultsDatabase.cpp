/*
 * Connects a station to the PostgreSQL results database and writes attempt records into it.
 * ConnectToResults reads the optional password file, starts a non-blocking connection, waits at
 * most ten seconds for it, checks the schema version and fixes the session's time zone and date
 * style; any failure yields a windows-1251 reason. ResultsDatabase keeps one connection and makes
 * a new one when the old one is no longer OK. Write runs BEGIN, the attempt's insert, its answers
 * in parts, then COMMIT. Fail rolls back and sorts the failure by the SQLSTATE that Insert or
 * InsertAnswerPart stored in failedState_.
 */
#include "print/ResultsDatabase.h"

#include "common/Cp1251.h"
#include "common/FileIo.h"
#include "common/SystemFile.h"
#include "settings/IniFile.h"

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace qv {

namespace {

// Closes a result on every path out.
using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

Result Exec(PGconn* connection, const char* sql) {
    return {PQexec(connection, sql), &PQclear};
}

// Only command and row results count as success; every other status, an empty query included, is a
// failure.
bool Succeeded(const Result& result) {
    ExecStatusType status = PQresultStatus(result.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// The SQLSTATE of a failed statement ("23514": a check refused the values).
std::string StateOf(const Result& result) {
    // PQresultErrorField gives null when the result carries no SQLSTATE, and that becomes an empty
    // string, so Fail sees no refusal class in it.
    const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
    return state != nullptr ? state : "";
}

std::string Text(const char* utf8) {
    return Utf8ToCp1251(utf8);
}

// A message of the server or libpq on one line.
std::string OneLine(std::string message) {
    // Trailing newlines and spaces go first, then inner newlines become spaces: "a\nb\n" gives "a
    // b".
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    for (char& c : message)
        if (c == '\n')
            c = ' ';
    return Utf8ToCp1251(message);
}

// The server's or libpq's message about the last failure.
std::string ServerMessage(PGconn* connection) {
    return OneLine(PQerrorMessage(connection));
}

// Builds a PostgreSQL array literal: ticks 1, 3, 4 give "{1,3,4}", and no ticks give "{}", an
// empty array.
std::string TicksArray(const std::vector<int>& ticks) {
    std::string out = "{";
    for (std::size_t i = 0; i < ticks.size(); ++i)
        out += (i > 0 ? "," : "") + std::to_string(ticks[i]);
    return out + "}";
}

// How long a connection may take before the server counts as unreachable.
constexpr int ConnectTimeoutMs = 10'000;

// Waits for a connection started with PQconnectStartParams. The error messages carry the
// SQLSTATE meanwhile, so that a refused password is told from a server that is away.
bool AwaitConnection(PGconn* connection) {
    // Verbose messages carry the SQLSTATE that ConnectFailureState reads. ConnectToResults sets
    // the default back once connected.
    PQsetErrorVerbosity(connection, PQERRORS_VERBOSE);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ConnectTimeoutMs);
    // libpq's rule after PQconnectStartParams is to wait first for the socket to become writable,
    // so the loop starts as if told WRITING.
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (PQstatus(connection) != CONNECTION_BAD) {
        if (polling == PGRES_POLLING_OK)
            return true;
        if (polling == PGRES_POLLING_FAILED)
            return false;
        // The time left is measured again on each pass, so the ten seconds bound the whole
        // handshake, not each wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd socket{PQsocket(connection),
                      static_cast<short>(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        // A poll result of 0 means the deadline passed. An error result of -1 still goes on to
        // PQconnectPoll, which reports the connection's state.
        if (left.count() <= 0 || ::poll(&socket, 1, static_cast<int>(left.count())) == 0)
            return false;
        polling = PQconnectPoll(connection);
    }
    return false;
}

// The SQLSTATE in a verbose connection error ("FATAL:  28P01: password ..."), or empty.
std::string ConnectFailureState(const std::string& message) {
    // For "FATAL:  28P01: password ..." the six characters after ":  " are "28P01:": five digits
    // or capitals and then a colon, so "28P01" is returned. A ":  " followed by ordinary text is
    // skipped and the search goes on.
    for (std::size_t at = message.find(":  "); at != std::string::npos;
         at = message.find(":  ", at + 1)) {
        const std::string code = message.substr(at + 3, 6);
        const bool codeLike = code.size() == 6 && code[5] == ':' &&
                              std::all_of(code.begin(), code.end() - 1, [](char c) {
                                  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
                              });
        if (codeLike)
            return code.substr(0, 5);
    }
    return {};
}

// What the teacher is told when the station cannot log in, first in plain words, then the
// server's or libpq's own message.
std::string ConnectFailureText(PGconn* connection) {
    if (connection == nullptr)
        return Text("Нет связи с сервером результатов: не хватило памяти.");
    std::string raw = PQerrorMessage(connection);
    const std::string state = ConnectFailureState(raw);
    // The verbose parts are for the failure's kind; the teacher reads the message alone.
    if (const std::size_t location = raw.find("\nLOCATION:"); location != std::string::npos)
        raw.erase(location, raw.find('\n', location + 1) - location);
    // Turns "FATAL:  28P01: password" into "FATAL:  password" by removing the code and its ": "
    // after the double space.
    if (const std::size_t code = raw.find(":  " + state + ": ");
        !state.empty() && code != std::string::npos)
        raw.erase(code + 3, state.size() + 2);
    const std::string message = OneLine(raw);
    const char* headline = "Нет связи с сервером результатов";
    // Checked before the SQLSTATE: the server asked for a password and none was sent.
    if (PQconnectionNeedsPassword(connection))
        headline = "Сервер результатов требует пароль, а файл пароля в настройках не назван";
    else if (state == "28P01")
        headline = "Сервер результатов не принял пароль";
    else if (state == "28000")
        headline = "Сервер результатов не пускает эту станцию или её роль";
    else if (state == "3D000")
        headline = "На сервере результатов нет такой базы";
    return Text(headline) + ": " + message;
}

// An empty text is a value the attempt does not have.
const char* OrNull(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

// RETURNING gives one row only when the insert happened. A conflict on attempt_id gives zero rows,
// and Insert turns that into AlreadyThere.
constexpr const char* InsertAttempt =
    "INSERT INTO quorvalen.attempts (attempt_id, station, account, examinee, group_name, "
    "base_title, base_hash, began_at, ended_at, duration_s, score, mark, result, exam, "
    "outage_given_back_s, unfinished) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, "
    "$13, $14, $15, $16) ON CONFLICT (attempt_id) DO NOTHING RETURNING attempt_id";

// Answers go in many to a statement, one round trip for a whole attempt; a part holds at most
// this many, far below the 65535 parameters a statement may have.
constexpr std::size_t AnswersPerStatement = 1'000;

// The statement for `count` answers: $1 the attempt's id, then four parameters per answer.
std::string InsertAnswersSql(std::size_t count) {
    // For count 2 this gives "($1::uuid, $2::integer, $3::text, $4::integer[], $5::numeric),
    // ($1::uuid, $6::integer, ... $9::numeric)". The casts are written out because PQexecParams is
    // given no parameter types.
    std::string sql = "INSERT INTO quorvalen.answers (attempt_id, question_no, question, ticks, "
                      "score) VALUES ";
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t first = 2 + 4 * i;
        sql += (i > 0 ? ", ($1::uuid, $" : "($1::uuid, $") + std::to_string(first) +
               "::integer, $" + std::to_string(first + 1) + "::text, $" +
               std::to_string(first + 2) + "::integer[], $" + std::to_string(first + 3) +
               "::numeric)";
    }
    return sql;
}

// Calls stat before reading, so a file that others may open is refused before the password is read
// into memory.
bool ReadPassword(const std::filesystem::path& file, std::string& password, std::string& reason) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        reason = Text("Не удается прочитать файл пароля базы результатов ") + PathText(file) +
                 ": " + sys::ErrorReason(errno) + ".";
        return false;
    }
    // A password others may read is one an examinee may read.
    if ((status.st_mode & 077) != 0) {
        reason = Text("Файл пароля базы результатов ") + PathText(file) +
                 Text(" доступен не только владельцу: нужен режим 0600.");
        return false;
    }
    try {
        password = ReadWholeFile(file);
    } catch (const std::exception& error) {
        reason = error.what();
        return false;
    }
    // Keeps the first line only: "secret\r\n" gives "secret". A file with no line break is kept
    // whole.
    password = password.substr(0, password.find_first_of("\r\n"));
    return true;
}

bool CheckSchema(PGconn* connection, std::string& reason) {
    Result result = Exec(connection, "SELECT max(version) FROM quorvalen.schema_version");
    if (!Succeeded(result)) {
        reason = Text("В базе результатов нет схемы Quorvalen или она недоступна: ") +
                 ServerMessage(connection);
        return false;
    }
    // max() over an empty table still gives one row, holding NULL, which PQgetvalue returns as "",
    // so the message shows "?". The version is compared as text with each known number, 2 and 3.
    const std::string version = PQntuples(result.get()) == 1 ? PQgetvalue(result.get(), 0, 0) : "";
    for (int known = OldestResultsSchema; known <= KnownResultsSchema; ++known)
        if (version == std::to_string(known))
            return true;
    reason = Text("Схема базы результатов версии ") + (version.empty() ? "?" : version) +
             Text(" неизвестна этой программе (она знает версию ") +
             std::to_string(KnownResultsSchema) + ").";
    return false;
}

} // namespace

ResultsSettings ReadResultsSettings(const IniFile& settings, std::string_view section) {
    return {settings.ReadString(section, "Connection", ""),
            settings.ReadString(section, "PasswordFile", "")};
}

std::string ResultsServerMessage(PGconn* connection) {
    return ServerMessage(connection);
}

pg_conn* ConnectToResults(const ResultsSettings& settings, const char* applicationName,
                          std::string& reason) {
    std::string password;
    const bool withPassword = !settings.PasswordFile.empty();
    if (withPassword && !ReadPassword(settings.PasswordFile, password, reason))
        return nullptr;
    // Later keywords win over earlier ones, the connection string's over the defaults before it.
    std::array<const char*, 5> keys{"application_name", "client_encoding", "dbname",
                                    withPassword ? "password" : nullptr, nullptr};
    std::array<const char*, 5> values{applicationName, "UTF8", settings.Connection.c_str(),
                                      password.c_str(), nullptr};
    PGconn* connection = PQconnectStartParams(keys.data(), values.data(), 1);
    if (connection == nullptr || !AwaitConnection(connection)) {
        reason = ConnectFailureText(connection);
        PQfinish(connection);
        return nullptr;
    }
    // Back to the default, so later messages shown through ServerMessage carry no SQLSTATE or
    // location lines.
    PQsetErrorVerbosity(connection, PQERRORS_DEFAULT);
    if (!CheckSchema(connection, reason)) {
        PQfinish(connection);
        return nullptr;
    }
    if (!Succeeded(Exec(connection, "SET TimeZone = 'UTC'; SET DateStyle = 'ISO'"))) {
        reason = Text("Сервер результатов отказал: ") + ServerMessage(connection);
        PQfinish(connection);
        return nullptr;
    }
    return connection;
}

ResultsDatabase::ResultsDatabase(ResultsSettings settings) : settings_(std::move(settings)) {}

ResultsDatabase::~ResultsDatabase() {
    Disconnect();
}

void ResultsDatabase::Disconnect() {
    if (connection_ != nullptr)
        PQfinish(connection_);
    connection_ = nullptr;
}

// A live connection is reused. A broken one is finished first, and a failed attempt leaves the
// reason in reason_.
bool ResultsDatabase::Connect() {
    if (connection_ != nullptr && PQstatus(connection_) == CONNECTION_OK)
        return true;
    Disconnect();
    connection_ = ConnectToResults(settings_, "quorvalen-station", reason_);
    return connection_ != nullptr;
}

bool ResultsDatabase::Run(const char* sql) {
    return Succeeded(Exec(connection_, sql));
}

void ResultsDatabase::Step(WriteStep step) const {
    if (OnStep)
        OnStep(step);
}

WriteOutcome ResultsDatabase::Fail(const std::string& what) {
    // The message is read before ROLLBACK, whose own outcome would replace it.
    reason_ = what + ServerMessage(connection_);
    if (PQstatus(connection_) != CONNECTION_OK) {
        // The connection is dropped, so the next Write starts a new one through Connect.
        Disconnect();
        return WriteOutcome::Failed;
    }
    (void)Run("ROLLBACK");
    // Data exceptions and broken constraints belong to the record, not to the server's state.
    const bool refused = failedState_.starts_with("22") || failedState_.starts_with("23");
    return refused ? WriteOutcome::Refused : WriteOutcome::Failed;
}

WriteOutcome ResultsDatabase::Write(const AttemptResult& result) {
    if (!Connect())
        return WriteOutcome::Failed;
    // Cleared so that a SQLSTATE left from an earlier write cannot make this one look refused.
    failedState_.clear();
    Step(WriteStep::BeforeInsert);
    if (!Run("BEGIN"))
        return Fail(Text("Сервер результатов не начал запись: "));
    WriteOutcome outcome = Insert(result);
    if (outcome == WriteOutcome::Failed)
        return Fail(Text("Сервер результатов не принял попытку: "));
    // An AlreadyThere outcome skips the answers but still commits the empty transaction and
    // returns AlreadyThere.
    if (outcome == WriteOutcome::Written && !InsertAnswers(result))
        return Fail(Text("Сервер результатов не принял ответы попытки: "));
    Step(WriteStep::BeforeCommit);
    // A commit whose reply is lost may have gone through: the retry then finds the row.
    if (!Run("COMMIT"))
        return Fail(Text("Сервер результатов не подтвердил запись: "));
    Step(WriteStep::AfterCommit);
    return outcome;
}

// The parameters follow $1 to $16 of InsertAttempt in order. A score equal to NoScore goes in as
// NULL, and the two flags are sent as "true" or "false" text.
WriteOutcome ResultsDatabase::Insert(const AttemptResult& r) {
    const std::string began = UtcTimestampText(r.BeganAt);
    const std::string ended = UtcTimestampText(r.EndedAt);
    const std::string duration = std::to_string(r.DurationSeconds);
    const std::string score = HundredthsText(r.ScoreHundredths);
    const std::string outage = std::to_string(r.OutageGivenBackSeconds);
    const std::array<const char*, 16> params{r.AttemptId.c_str(),
                                             r.Station.c_str(),
                                             r.Account.c_str(),
                                             r.Examinee.c_str(),
                                             r.Group.c_str(),
                                             r.BaseTitle.c_str(),
                                             r.BaseHash.c_str(),
                                             began.c_str(),
                                             ended.c_str(),
                                             duration.c_str(),
                                             r.ScoreHundredths == NoScore ? nullptr : score.c_str(),
                                             OrNull(r.Mark),
                                             OrNull(r.Result),
                                             r.Exam ? "true" : "false",
                                             outage.c_str(),
                                             r.Unfinished ? "true" : "false"};
    Result inserted{PQexecParams(connection_, InsertAttempt, static_cast<int>(params.size()),
                                 nullptr, params.data(), nullptr, nullptr, 0),
                    &PQclear};
    if (!Succeeded(inserted)) {
        failedState_ = StateOf(inserted);
        return WriteOutcome::Failed;
    }
    return PQntuples(inserted.get()) == 1 ? WriteOutcome::Written : WriteOutcome::AlreadyThere;
}

bool ResultsDatabase::InsertAnswers(const AttemptResult& r) {
    // 2500 answers give parts [0,1000), [1000,2000) and [2000,2500). With no answers no statement
    // runs and the result is true.
    for (std::size_t from = 0; from < r.Answers.size(); from += AnswersPerStatement)
        if (!InsertAnswerPart(r, from, std::min(r.Answers.size(), from + AnswersPerStatement)))
            return false;
    return true;
}

bool ResultsDatabase::InsertAnswerPart(const AttemptResult& r, std::size_t from, std::size_t to) {
    // Each answer's three texts are all built before any pointer is taken. A push_back can move
    // the strings, and with them their c_str buffers.
    std::vector<std::string> texts; // numbers, ticks and scores, kept while the statement runs
    texts.reserve(3 * (to - from));
    std::vector<const char*> params{r.AttemptId.c_str()};
    params.reserve(1 + 4 * (to - from));
    for (std::size_t i = from; i < to; ++i) {
        const AnswerResult& answer = r.Answers[i];
        texts.push_back(std::to_string(answer.QuestionNo));
        texts.push_back(TicksArray(answer.Ticks));
        texts.push_back(HundredthsText(answer.ScoreHundredths));
    }
    for (std::size_t i = from; i < to; ++i) {
        // Each answer owns three texts, its number, ticks and score, starting at 3 * (i - from).
        const std::size_t at = 3 * (i - from);
        params.insert(params.end(), {texts[at].c_str(), r.Answers[i].Question.c_str(),
                                     texts[at + 1].c_str(), texts[at + 2].c_str()});
    }
    // The parameter count is 1 + 4 * n: 4001 for a full part of a thousand answers.
    Result inserted{PQexecParams(connection_, InsertAnswersSql(to - from).c_str(),
                                 static_cast<int>(params.size()), nullptr, params.data(), nullptr,
                                 nullptr, 0),
                    &PQclear};
    if (!Succeeded(inserted)) {
        failedState_ = StateOf(inserted);
        return false;
    }
    return true;
}

} // namespace qv
