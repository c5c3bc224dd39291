// The results database against a real PostgreSQL server of the test's own: the schema and its
// migrations, the roles, each attempt written exactly once however a write is cut short, and the
// attempts that wait on the station while the server is away or unknown.

#include "print/ResultsDatabase.h"
#include "print/ResultsQueue.h"
#include "print/ResultsUploader.h"

#include "cipher/Blowfish.h"
#include "common/Cp1251.h"
#include "session/AttemptCommands.h"
#include "session/StationService.h"
#include "settings/SettingsSeal.h"
#include "support/ManualClock.h"
#include "support/PostgresServer.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace qv {
namespace {

// Each call makes a fresh attempt id, so tests can write several samples without their rows
// colliding. The texts carry a tab, a line feed and a backslash to test the text form and the
// store.
AttemptResult SampleAttempt() {
    AttemptResult r;
    r.AttemptId = NewAttemptId();
    r.Station = "lab-07";
    r.Account = "student3";
    r.Examinee = "Иванова Мария\tПетровна"; // a tab and a line break must survive the store
    r.Group = "ИС-21\n";
    r.BaseTitle = "Физика: механика";
    r.BaseHash = "sha256:0f1e";
    // Begin and end are 900 s apart, matching DurationSeconds.
    r.BeganAt = 1'765'000'000;
    r.EndedAt = 1'765'000'900;
    r.DurationSeconds = 900;
    r.ScoreHundredths = 8'333; // 83.33 %
    r.Mark = "4";
    r.Result = "Зачтено";
    r.Exam = true;
    r.OutageGivenBackSeconds = 35;
    // Each answer is the question number, its text, the ticked answers and the score in
    // hundredths. 6667 reads back as 66.67 in the join test; the second answer has no ticks and a
    // score of 0.
    r.Answers = {{1, "Что такое сила?", {1, 3}, 6'667}, {2, "Единица массы\\", {}, 0}};
    return r;
}

TEST(AttemptResultText, ComesBackAsItWasAndRefusesWhatIsNoWholeRecord) {
    const AttemptResult sample = SampleAttempt();
    const std::string text = FormatAttemptResult(sample);
    // Formatting and parsing must give back an equal record, tab, line feed and backslash
    // included.
    EXPECT_EQ(ParseAttemptResult(text), sample);

    // Cut mid-record, the text lacks whatever follows, so the parser must refuse it.
    const std::string torn = text.substr(0, text.size() / 2);
    std::string badTicks = text;
    // Ticks are written as a comma list between tabs; a non-number in the list must fail the whole
    // record.
    badTicks.replace(badTicks.find("\t1,3\t"), 5, "\t1,x\t");
    std::string badScore = text;
    // Scores are stored as whole hundredths, so a decimal point is refused.
    badScore.replace(badScore.find("\t6667\t"), 6, "\t66.6\t");
    std::string badId = text;
    // Changing the first character of the id to 'g' makes it no longer hex, so it is no longer an
    // attempt id.
    badId.replace(badId.find(sample.AttemptId), 1, "g");
    std::string unknownKey = text;
    // Records are key-tab-value lines; a key the parser does not know refuses the record.
    unknownKey.insert(0, "colour\tred\n");
    for (const std::string& damaged : {torn, badTicks, badScore, badId, unknownKey, std::string()})
        EXPECT_FALSE(ParseAttemptResult(damaged)) << damaged;
}

TEST(AttemptResultText, IdsAreFreshUuids) {
    const std::string a = NewAttemptId();
    EXPECT_TRUE(IsAttemptId(a)) << a;
    // In the 8-4-4-4-12 form, index 14 is the first digit of the third group, the UUID version; 4
    // means a random UUID.
    EXPECT_EQ(a[14], '4');
    EXPECT_NE(a, NewAttemptId());
}

class ResultsDatabaseTest : public ::testing::Test {
protected:
    // Every test of this fixture is skipped, not failed, when the test's own PostgreSQL server
    // could not be prepared.
    void SetUp() override {
        if (!server.Problem().empty())
            GTEST_SKIP() << server.Problem();
    }

    // A station's link, with its password file.
    std::unique_ptr<ResultsDatabase> Station(const std::string& database = "results") {
        // The password file is made owner-only, since a file that others can read is refused; see
        // the 0644 case in the bad settings test.
        const std::filesystem::path password = folder.Write("writer.password", "writer-secret\n");
        ::chmod(password.c_str(), 0600);
        return std::make_unique<ResultsDatabase>(
            ResultsSettings{server.Connection(database), password});
    }
    // A failed query yields "?", so a comparison with an expected count fails and shows the text.
    std::string Count(const std::string& sql) { return server.Sql("results", sql).value_or("?"); }
    // A station whose settings name the database, with a base of two questions.
    // adminKeys: more lines of the [Admin] section.
    StationFolders StationWithDatabase(int seconds, const std::string& adminKeys = {}) {
        // The settings give two questions at the given seconds each. The admin lines go into
        // [Admin] ahead of ResultFilePath, and the [Results] section points at the test server
        // with the writer's password file.
        const StationFolders folders{folder / "state", folder / "config"};
        std::filesystem::create_directories(folders.Config);
        std::filesystem::create_directories(folders.Bases());
        const std::filesystem::path password = folder.Write("writer.password", "writer-secret\n");
        ::chmod(password.c_str(), 0600);
        const std::filesystem::path settings = folder.Write(
            "config/quorvalen.ini",
            "[Settings]\r\nQwestCount=2\r\nSeconds=" + std::to_string(seconds) + "\r\n[Admin]\r\n" +
                adminKeys + "ResultFilePath=" + (folder / "protocol").string() +
                "\r\n[Results]\r\nConnection=" + server.Connection("results") +
                "\r\nPasswordFile=" + password.string() + "\r\n");
        ::chmod(settings.c_str(), 0600);
        std::filesystem::create_directories(folder / "protocol");
        folder.Write("protocol/.quorvalen-protocol", "");
        // A two-question base, each question with one right and one wrong answer. Its discipline,
        // "Physics", becomes the attempt's base_title in the database.
        folder.Write("state/bases/base.ask", "<DISCIPLINE>Physics\r\n"
                                             "/\\Q one\r\n+a1\r\n-a2\r\n\\/\r\n"
                                             "/\\Q two\r\n+b1\r\n-b2\r\n\\/\r\n");
        return folders;
    }
    // Sends a command as the account; the reply, which must have been accepted.
    static AttemptReply Send(StationService& service, uid_t uid, const AttemptCommand& command) {
        // EXPECT rather than ASSERT, so a refused command is reported while the test goes on with
        // an empty reply.
        const std::optional<AttemptReply> reply =
            DecodeReply(service.Handle(uid, Encode(command)).Reply);
        EXPECT_TRUE(reply && reply->Accepted) << (reply ? Cp1251ToUtf8(reply->Error) : "no reply");
        return reply.value_or(AttemptReply{});
    }
    std::string Rows(const std::string& id) {
        // The id is pasted into the SQL as it stands; the ids used here are UUIDs, which need no
        // quoting.
        return Count("SELECT count(*) FROM quorvalen.attempts WHERE attempt_id = '" + id + "'");
    }
    std::string Answers(const std::string& id) {
        return Count("SELECT count(*) FROM quorvalen.answers WHERE attempt_id = '" + id + "'");
    }

    // A server and a folder for each test, so no rows or waiting records carry over between tests.
    test::PostgresServer server;
    test::TempFolder folder{"qv_results"};
    // A clock the tests move by hand through clock.now, used where the timing of retries is
    // checked.
    test::ManualClock clock;
};

TEST_F(ResultsDatabaseTest, MigrationsApplyFromEmptyAndFromThePreviousVersionAndAgain) {
    // Migrating first to version 1 only sets up a database as an older release would have left it.
    ASSERT_EQ(server.SetUp("results", 1), 0) << server.Log();
    EXPECT_EQ(server.Sql("results", "SELECT max(version) FROM quorvalen.schema_version"), "1");
    // A row made at version 1 is still there once the schema moves on.
    ASSERT_TRUE(server.Sql("results", "INSERT INTO quorvalen.attempts (attempt_id, station, "
                                      "account, examinee, group_name, base_title, base_hash, "
                                      "began_at, exam, unfinished) VALUES ('" +
                                          NewAttemptId() +
                                          "', 's', 'a', 'e', 'g', 'b', 'h', now(), true, true)"));
    // Two later runs without a version both migrate to the latest, showing that a repeated run
    // changes nothing and does not fail.
    ASSERT_EQ(server.SetUp("results"), 0) << server.Log();
    ASSERT_EQ(server.SetUp("results"), 0) << server.Log();
    EXPECT_EQ(server.Sql("results", "SELECT string_agg(version::text, ',' ORDER BY version) "
                                    "FROM quorvalen.schema_version"),
              "1,2,3");
    // The row written under version 1 survives the later migrations.
    EXPECT_EQ(Count("SELECT count(*) FROM quorvalen.attempts WHERE unfinished"), "1");

    // A finished attempt needs its end; nothing else is filled in for it.
    EXPECT_FALSE(server.Sql("results", "INSERT INTO quorvalen.attempts (attempt_id, station, "
                                       "account, examinee, group_name, base_title, base_hash, "
                                       "began_at, exam) VALUES (gen_random_uuid(), 's', 'a', "
                                       "'e', 'g', 'b', 'h', now(), true)"));
}

TEST_F(ResultsDatabaseTest, TheWritingRoleOnlyInsertsAndTheReadingRoleOnlyReads) {
    server.SetUpFully("results");
    auto station = Station();
    const AttemptResult attempt = SampleAttempt();
    ASSERT_EQ(station->Write(attempt), WriteOutcome::Written) << station->Reason();
    const std::string id = "'" + attempt.AttemptId + "'";
    struct Case {
        const char* role;
        std::string sql;
        bool allowed;
    };
    // The writer may see ids and the schema version, so it can tell whether a write already
    // happened and which schema it faces. It may not read scores or answers, change or remove
    // anything, or touch the version table. The reader reads and never writes.
    const Case cases[] = {
        {"quorvalen_writer", "SELECT attempt_id FROM quorvalen.attempts", true},
        {"quorvalen_writer", "SELECT max(version) FROM quorvalen.schema_version", true},
        {"quorvalen_writer", "SELECT score FROM quorvalen.attempts", false},
        {"quorvalen_writer", "SELECT * FROM quorvalen.answers", false},
        {"quorvalen_writer", "UPDATE quorvalen.attempts SET score = 100", false},
        {"quorvalen_writer", "DELETE FROM quorvalen.attempts", false},
        {"quorvalen_writer", "DELETE FROM quorvalen.answers", false},
        {"quorvalen_writer", "UPDATE quorvalen.answers SET score = 100", false},
        {"quorvalen_writer", "TRUNCATE quorvalen.answers", false},
        {"quorvalen_writer", "INSERT INTO quorvalen.schema_version VALUES (9)", false},
        {"quorvalen_reader", "SELECT score, mark FROM quorvalen.attempts WHERE attempt_id = " + id,
         true},
        {"quorvalen_reader", "SELECT ticks FROM quorvalen.answers", true},
        {"quorvalen_reader", "DELETE FROM quorvalen.attempts", false},
        {"quorvalen_reader",
         "INSERT INTO quorvalen.attempts (attempt_id, station, account, examinee, group_name, "
         "base_title, base_hash, began_at, exam, unfinished) VALUES (gen_random_uuid(), 's', 'a', "
         "'e', 'g', 'b', 'h', now(), true, true)",
         false},
    };
    // Sql returns no value when the server refuses the statement for the role, so has_value() is
    // compared with whether the role may run it.
    for (const Case& c : cases)
        EXPECT_EQ(server.Sql("results", c.sql, c.role).has_value(), c.allowed)
            << c.role << ": " << c.sql;
    // The stored values as the database shows them: 8333 hundredths as 83.33, the tab in the name
    // kept, ticks as an array, and 6667 as 66.67.
    EXPECT_EQ(Count("SELECT a.score || ' ' || examinee || ' ' || array_to_string(ticks, ',') || "
                    "' ' || q.score FROM quorvalen.attempts a JOIN quorvalen.answers q "
                    "USING (attempt_id) WHERE question_no = 1"),
              "83.33 Иванова Мария\tПетровна 1,3 66.67");
}

TEST_F(ResultsDatabaseTest, AnAttemptWrittenTwiceMakesOneRow) {
    server.SetUpFully("results");
    auto station = Station();
    const AttemptResult attempt = SampleAttempt();
    EXPECT_EQ(station->Write(attempt), WriteOutcome::Written) << station->Reason();
    // A second write of the same id is told apart from a new one and adds no row, neither to
    // attempts nor to answers.
    EXPECT_EQ(station->Write(attempt), WriteOutcome::AlreadyThere) << station->Reason();
    EXPECT_EQ(Rows(attempt.AttemptId), "1");
    EXPECT_EQ(Answers(attempt.AttemptId), "2");

    // Two services replay the same waiting record at once.
    const AttemptResult twice = SampleAttempt();
    auto other = Station();
    test::TempFolder first{"qv_pending"}, second{"qv_pending"};
    // Two queues in separate folders over two links hold the same record, as after a record copied
    // to two stations.
    ResultsQueue a(first.Path(), *station, clock), b(second.Path(), *other, clock);
    ASSERT_TRUE(a.Add(twice));
    ASSERT_TRUE(b.Add(twice));
    // One queue flushes on another thread while the other flushes here, so both writes race for
    // the same id.
    std::thread replay([&] { a.FlushNow(); });
    b.FlushNow();
    replay.join();
    // Both queues end empty, so the write that loses the race also counts its record as done, and
    // only one row exists.
    EXPECT_EQ(a.Waiting() + b.Waiting(), 0U) << a.Reason() << b.Reason();
    EXPECT_EQ(Rows(twice.AttemptId), "1");
    EXPECT_EQ(Answers(twice.AttemptId), "2");
}

// An attempt of more answers than one statement carries: each answer once, with its own values.
TEST_F(ResultsDatabaseTest, EveryAnswerOfALongAttemptIsWrittenOnceWithItsOwnValues) {
    server.SetUpFully("results");
    auto station = Station();
    AttemptResult attempt = SampleAttempt();
    attempt.Answers.clear();
    // 2,345 answers, more than one statement carries, as the comment above says.
    for (int q = 1; q <= 2'345; ++q)
        attempt.Answers.push_back({q, "Вопрос " + std::to_string(q), {q % 7, q}, q % 10'001});
    EXPECT_EQ(station->Write(attempt), WriteOutcome::Written) << station->Reason();
    EXPECT_EQ(station->Write(attempt), WriteOutcome::AlreadyThere) << station->Reason();
    EXPECT_EQ(Answers(attempt.AttemptId), "2345");
    // A value carried under another question's number would show here.
    EXPECT_EQ(Count("SELECT count(*) FROM quorvalen.answers WHERE attempt_id = '" +
                    attempt.AttemptId +
                    "' AND question = 'Вопрос ' || question_no AND ticks = ARRAY[question_no % "
                    "7, question_no] AND score * 100 = question_no % 10001"),
              "2345");
}

// A service stopped at any step of a write (a kill, a lost reply) writes the row once later.
TEST_F(ResultsDatabaseTest, AWriteCutShortAtAnyStepIsWrittenOnceAfterRestart) {
    server.SetUpFully("results");
    // Thrown from the OnStep hook to stop a write at a chosen step, standing for a killed process
    // or a lost reply.
    struct StoppedThere {};
    for (WriteStep step :
         {WriteStep::BeforeInsert, WriteStep::BeforeCommit, WriteStep::AfterCommit}) {
        SCOPED_TRACE(static_cast<int>(step));
        const AttemptResult attempt = SampleAttempt();
        {
            auto station = Station();
            station->OnStep = [step](WriteStep now) {
                if (now == step)
                    throw StoppedThere{};
            };
            ResultsQueue queue(folder / "pending", *station, clock);
            ASSERT_TRUE(queue.Add(attempt));
            EXPECT_THROW(queue.FlushNow(), StoppedThere);
        }
        // A fresh link and queue over the same folder stand for the restarted service. They must
        // find the record still waiting and write it once, even when the first try had already
        // committed the row.
        auto restarted = Station();
        ResultsQueue queue(folder / "pending", *restarted, clock);
        EXPECT_EQ(queue.Waiting(), 1U);
        EXPECT_EQ(queue.Flush(), 0U) << queue.Reason();
        EXPECT_EQ(Rows(attempt.AttemptId), "1");
        EXPECT_EQ(Answers(attempt.AttemptId), "2");
    }
}

TEST_F(ResultsDatabaseTest, AttemptsWaitWhileTheServerIsAwayAndAreWrittenOnceItIsBack) {
    server.SetUpFully("results");
    auto station = Station();
    ResultsQueue queue(folder / "pending", *station, clock);
    const AttemptResult before = SampleAttempt();
    ASSERT_TRUE(queue.Add(before));
    // Flush returns how many records still wait, so 0 means the record before the outage is
    // written.
    ASSERT_EQ(queue.Flush(), 0U) << queue.Reason();

    ASSERT_TRUE(server.Stop());
    const AttemptResult during = SampleAttempt();
    ASSERT_TRUE(queue.Add(during));
    // Each failed round waits twice as long as the one before, never more than a minute.
    std::int64_t expected[] = {1'000, 2'000, 4'000, 8'000, 16'000, 32'000, 60'000, 60'000};
    for (std::int64_t delay : expected) {
        EXPECT_EQ(queue.Flush(), 1U);
        // NextTryMs is on the monotonic clock, so the delay is read as its distance from the
        // clock's current value.
        EXPECT_EQ(queue.NextTryMs() - clock.now.MonotonicMs, delay);
        // One millisecond short of the next try, Flush makes no attempt and the record still
        // waits; the extra millisecond then makes it due.
        clock.now.MonotonicMs += delay - 1;
        EXPECT_EQ(queue.Flush(), 1U); // not due yet: no round
        clock.now.MonotonicMs += 1;
    }
    EXPECT_NE(queue.Reason().find(Utf8ToCp1251("Нет связи с сервером результатов")),
              std::string::npos)
        << queue.Reason();

    // A restart of the station keeps what waits.
    station = Station();
    // A new queue over the same folder finds the record that waited through the outage.
    ResultsQueue restarted(folder / "pending", *station, clock);
    ASSERT_TRUE(server.Start());
    // With the server back, one round writes it and clears the reason.
    EXPECT_EQ(restarted.Flush(), 0U) << restarted.Reason();
    EXPECT_TRUE(restarted.Reason().empty());
    EXPECT_EQ(Rows(during.AttemptId), "1");
    // Two rows: the one written before the outage and the one that waited.
    EXPECT_EQ(Count("SELECT count(*) FROM quorvalen.attempts"), "2");

    // A connection the server ends: the next round connects again.
    ASSERT_TRUE(server.Sql("results", "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                      "WHERE usename = 'quorvalen_writer'"));
    const AttemptResult after = SampleAttempt();
    ASSERT_TRUE(restarted.Add(after));
    // The first round may fail on the ended connection; the second must connect again and write.
    if (restarted.FlushNow() != 0U) {
        EXPECT_EQ(restarted.FlushNow(), 0U) << restarted.Reason();
    }
    EXPECT_EQ(Rows(after.AttemptId), "1");
}

TEST_F(ResultsDatabaseTest, ASchemaOfAnUnknownVersionKeepsAttemptsWaiting) {
    server.SetUpFully("results");
    // The database now claims version 99, so the link must not write under a schema it does not
    // know.
    ASSERT_TRUE(server.Sql("results", "INSERT INTO quorvalen.schema_version VALUES (99)"));
    auto station = Station();
    ResultsQueue queue(folder / "pending", *station, clock);
    const AttemptResult attempt = SampleAttempt();
    ASSERT_TRUE(queue.Add(attempt));
    // The record waits, with a reason that names the version, and no row is written.
    EXPECT_EQ(queue.FlushNow(), 1U);
    EXPECT_NE(queue.Reason().find(Utf8ToCp1251("версии 99 неизвестна")), std::string::npos)
        << queue.Reason();
    EXPECT_EQ(Rows(attempt.AttemptId), "0");

    ASSERT_TRUE(server.Sql("results", "DELETE FROM quorvalen.schema_version WHERE version = 99"));
    // With the version gone again, the same queue writes the record without being rebuilt.
    EXPECT_EQ(queue.FlushNow(), 0U) << queue.Reason();
    EXPECT_EQ(Rows(attempt.AttemptId), "1");
}

// Settings that cannot work: a clear reason, and the attempt waits.
TEST_F(ResultsDatabaseTest, BadSettingsKeepAttemptsWaitingWithAReason) {
    server.SetUpFully("results");
    const std::filesystem::path wrong = folder.Write("wrong.password", "guess\n");
    ::chmod(wrong.c_str(), 0600);
    const std::filesystem::path open = folder.Write("open.password", "writer-secret\n");
    ::chmod(open.c_str(), 0644);
    struct Case {
        ResultsSettings settings;
        const char* reason;
    };
    // Cases: a wrong password; no password file while the server needs one; a file others can
    // read; a missing file; no server at the socket folder; an empty host; a database that does
    // not exist; a database without the schema.
    const Case cases[] = {
        {{server.Connection("results"), wrong}, "Сервер результатов не принял пароль: "},
        {{server.Connection("results"), {}}, "требует пароль, а файл пароля в настройках не"},
        {{server.Connection("results"), open}, "доступен не только владельцу"},
        {{server.Connection("results"), folder / "missing.password"}, "файл пароля"},
        {{"host=/nonexistent dbname=results", {}}, "Нет связи с сервером результатов: "},
        {{"dbname=results user=quorvalen_writer host=", {}}, "Нет связи с сервером результатов"},
        {{server.Connection("elsewhere", "quorvalen_reader"), {}}, "нет такой базы"},
        {{server.Connection("postgres", "quorvalen_reader"), {}}, "нет схемы Quorvalen"},
    };
    for (const Case& c : cases) {
        // Each case gets its own link and queue; the attempt must stay waiting with the case's
        // reason.
        ResultsDatabase station(c.settings);
        ResultsQueue queue(folder / "pending", station, clock);
        const AttemptResult attempt = SampleAttempt();
        ASSERT_TRUE(queue.Add(attempt));
        EXPECT_EQ(queue.FlushNow(), 1U);
        EXPECT_NE(queue.Reason().find(Utf8ToCp1251(c.reason)), std::string::npos)
            << Cp1251ToUtf8(queue.Reason());
        // The pending folder is emptied so the next case starts with one record, not with this
        // case's left over.
        std::filesystem::remove_all(folder / "pending");
    }
    // No case wrote a row at all.
    EXPECT_EQ(Count("SELECT count(*) FROM quorvalen.attempts"), "0");
}

// The service's thread: a record is kept at once and written without anyone waiting for it.
TEST_F(ResultsDatabaseTest, TheUploaderWritesInTheBackgroundOnceTheServerIsBack) {
    server.SetUpFully("results");
    // The server is down from the start, so every submitted record must wait.
    ASSERT_TRUE(server.Stop());
    // The uploader's own thread runs on real time, so a SystemClock is used here, not the manual
    // clock.
    SystemClock systemClock;
    const std::filesystem::path password = folder.Write("writer.password", "writer-secret\n");
    ::chmod(password.c_str(), 0600);
    const ResultsSettings settings{server.Connection("results"), password};
    std::vector<std::string> ids;
    {
        ResultsUploader uploader(settings, folder / "pending", systemClock);
        for (int i = 0; i < 3; ++i) {
            const AttemptResult attempt = SampleAttempt();
            ids.push_back(attempt.AttemptId);
            std::string reason;
            // Submit succeeds once the record is kept locally, while the server is still away.
            ASSERT_TRUE(uploader.Submit(attempt, reason)) << reason;
        }
        EXPECT_EQ(uploader.Status().Waiting, 3U);
        // A non-empty reason means at least one round has failed; all three records still wait.
        ASSERT_TRUE(uploader.WaitFor([](const ResultsStatus& s) { return !s.Reason.empty(); },
                                     std::chrono::seconds(60)));
        EXPECT_EQ(uploader.Status().Waiting, 3U);
    }
    // The station restarts with the server back: the first round writes what waits.
    ASSERT_TRUE(server.Start());
    // A new uploader over the same folder writes the three waiting records once the server
    // answers.
    ResultsUploader uploader(settings, folder / "pending", systemClock);
    ASSERT_TRUE(uploader.WaitFor([](const ResultsStatus& s) { return s.Waiting == 0; },
                                 std::chrono::seconds(60)))
        << Cp1251ToUtf8(uploader.Status().Reason);
    for (const std::string& id : ids)
        EXPECT_EQ(Rows(id), "1");
}

// The station service sends each finished attempt, under the id its journal keeps across a
// restart of the service in the middle of the attempt.
TEST_F(ResultsDatabaseTest, TheStationServiceSendsAFinishedAttemptUnderItsJournalsId) {
    server.SetUpFully("results");
    // Without the lock-down: a row from the station service is an exam's all the same.
    const StationFolders folders = StationWithDatabase(0, "ALT_F4=0\r\n");
    SystemClock systemClock;
    // The test's own account stands for the examinee's, and the journal is looked up under this
    // uid.
    const uid_t uid = ::getuid();
    auto send = [uid](StationService& service, const AttemptCommand& command) {
        static_cast<void>(Send(service, uid, command));
    };
    std::string id;
    {
        StationService service(folders, systemClock, 1);
        std::string error;
        ASSERT_TRUE(service.PrepareFolders(error)) << error;
        send(service, LoadBaseCommand{"base.ask", {}});
        send(service, BeginCommand{{"Ivanov", "G1"}, {}, {}});
        send(service, TickCommand{1, true});
        // After one tick the account's journal holds the attempt's identity; its id is kept to
        // compare with the stored row.
        const JournalContents journal = ReadJournal(AccountJournal(folders, uid));
        ASSERT_TRUE(journal.Identity);
        id = journal.Identity->AttemptId;
    }
    StationService service(folders, systemClock, 1);
    // The restarted service resumes from the journal, so the end it handles belongs to the same
    // attempt under the same id.
    service.ResumeJournals();
    send(service, EndCommand{});
    ASSERT_NE(service.Results(), nullptr);
    ASSERT_TRUE(service.Results()->WaitFor([](const ResultsStatus& s) { return s.Waiting == 0; },
                                           std::chrono::seconds(60)))
        << Cp1251ToUtf8(service.Results()->Status().Reason);
    // The row carries the journal's id and is marked as an exam even without the lock-down, and
    // not unfinished.
    EXPECT_EQ(Count("SELECT attempt_id || ' ' || examinee || ' ' || group_name || ' ' || "
                    "base_title || ' ' || exam || ' ' || unfinished FROM quorvalen.attempts"),
              id + " Ivanov G1 Physics true false");
    // The one answer ticked before the restart is stored with a single tick.
    EXPECT_EQ(Count("SELECT count(*) FROM quorvalen.answers WHERE attempt_id = '" + id +
                    "' AND array_length(ticks, 1) = 1"),
              "1");
}

// The teacher learns from the status how many results wait and why, and the examinee's result
// page says that the result waits, for as long as it does.
TEST_F(ResultsDatabaseTest, TheStatusAndTheResultPageSayWhileAResultWaits) {
    server.SetUpFully("results");
    // The server is stopped before the attempt, so its result can only wait.
    ASSERT_TRUE(server.Stop());
    const StationFolders folders = StationWithDatabase(0);
    SystemClock systemClock;
    const uid_t uid = ::getuid();
    StationService service(folders, systemClock, 1);
    std::string error;
    ASSERT_TRUE(service.PrepareFolders(error)) << error;
    Send(service, uid, LoadBaseCommand{"base.ask", {}});
    Send(service, uid, BeginCommand{{"Ivanov", "G1"}, {}, {}});
    Send(service, uid, EndCommand{});
    const ResultsUploader& results = *service.Results();
    // A non-empty reason means a round has already failed, so the status below reflects a known
    // outage.
    ASSERT_TRUE(results.WaitFor([](const ResultsStatus& s) { return !s.Reason.empty(); },
                                std::chrono::seconds(60)));
    const std::string waitingNote = Utf8ToCp1251("ждёт сервера результатов");
    const AttemptReply waiting = Send(service, uid, StatusCommand{});
    // The status gives the number of waiting results and a text that starts with the count and the
    // reason.
    EXPECT_EQ(waiting.ResultsWaiting, 1);
    EXPECT_EQ(waiting.ResultsWaitingText.find(Utf8ToCp1251("Ждут сервера результатов: 1. Нет "
                                                           "связи с сервером результатов")),
              0U)
        << Cp1251ToUtf8(waiting.ResultsWaitingText);
    EXPECT_EQ(service.WaitingResults().Waiting, 1U);
    // The examinee's page note says that the result waits.
    ASSERT_TRUE(waiting.RowSave);
    EXPECT_NE(waiting.RowSave->PageNote.find(waitingNote), std::string::npos);

    ASSERT_TRUE(server.Start());
    // After several failed rounds the next try may be up to a minute away, so the wait allows 120
    // s.
    ASSERT_TRUE(results.WaitFor([](const ResultsStatus& s) { return s.Waiting == 0; },
                                std::chrono::seconds(120)))
        << Cp1251ToUtf8(results.Status().Reason);
    const AttemptReply written = Send(service, uid, StatusCommand{});
    EXPECT_EQ(written.ResultsWaiting, 0);
    EXPECT_EQ(written.ResultsWaitingText, "");
    ASSERT_TRUE(written.RowSave);
    // Once the result is written, the note no longer mentions waiting.
    EXPECT_EQ(written.RowSave->PageNote.find(waitingNote), std::string::npos);
}

// An attempt its examinee did not finish is in the database all the same, marked unfinished:
// one whose time ran out with no window showing it (graded as it stood), and one the teacher
// set aside (no score).
TEST_F(ResultsDatabaseTest, AttemptsTheExamineeDidNotFinishAreMarkedUnfinished) {
    server.SetUpFully("results");
    const StationFolders folders = StationWithDatabase(30);
    // Two accounts other than the test's own, with no window behind either: one runs out of time,
    // the other is set aside later.
    const uid_t away = 4'001;
    const uid_t setAside = 4'002;
    {
        StationService service(folders, clock, 1);
        std::string error;
        ASSERT_TRUE(service.PrepareFolders(error)) << error;
        // Handled without a connection: no window is there.
        Send(service, away, LoadBaseCommand{"base.ask", {}});
        Send(service, away, BeginCommand{{"Away", "G1"}, {}, {}});
        // The clock moves while the service's writer waits for work, never under its feet.
        ASSERT_TRUE(service.Results()->WaitFor([](const ResultsStatus& s) { return s.Rounds > 0; },
                                               std::chrono::seconds(60)));
        // 61 s passes the 60 s the two questions allow together; both clocks move, so wall time
        // and timeouts agree.
        clock.now.WallMs += 61'000; // two questions, 30 s each
        clock.now.MonotonicMs += 61'000;
        // TickAll ends Away's attempt by time, graded as it stood; the service is not asked by any
        // window.
        service.TickAll();
        Send(service, setAside, LoadBaseCommand{"base.ask", {}});
        Send(service, setAside, BeginCommand{{"Aside", "G2"}, {}, {}});
        // Away's attempt is written, while Aside's attempt is left running when the service ends.
        ASSERT_TRUE(service.Results()->WaitFor(
            [](const ResultsStatus& s) { return s.Waiting == 0 && s.Rounds > 0; },
            std::chrono::seconds(60)));
    }
    // The next start finds the attempt cut off; the teacher sets it aside.
    StationService service(folders, clock, 1);
    // Setting it aside gives back a path and queues the attempt without a score.
    const AttemptReply aside = Send(service, setAside, SetAsideCommand{""});
    EXPECT_FALSE(aside.SetAsidePath.empty());
    ASSERT_TRUE(service.Results()->WaitFor([](const ResultsStatus& s) { return s.Waiting == 0; },
                                           std::chrono::seconds(60)))
        << Cp1251ToUtf8(service.Results()->Status().Reason);
    // Both rows are unfinished and both have an end; only Aside has no score.
    EXPECT_EQ(Count("SELECT string_agg(examinee || ' ' || unfinished || ' ' || (score IS NULL) || "
                    "' ' || (ended_at IS NOT NULL), ', ' ORDER BY examinee) "
                    "FROM quorvalen.attempts"),
              "Aside true true true, Away true false true");
}

TEST_F(ResultsDatabaseTest, ADamagedOrRefusedWaitingRecordIsSetAsideAlone) {
    server.SetUpFully("results");
    auto station = Station();
    ResultsQueue queue(folder / "pending", *station, clock);
    const AttemptResult good = SampleAttempt();
    ASSERT_TRUE(queue.Add(good));
    // A file named like a waiting record whose id field is not an id, so it cannot be parsed.
    const std::filesystem::path damaged = folder / "pending" / (NewAttemptId() + ".attempt");
    folder.Write(damaged, "id\tnot-an-id\n");
    // The damaged record is set aside rather than counted as waiting, so the good record is
    // written and nothing waits.
    EXPECT_EQ(queue.FlushNow(), 0U) << queue.Reason();
    // One the server refuses (no question 0) is set aside too, and holds back no other.
    AttemptResult refused = SampleAttempt();
    // Question number 0 makes the server refuse the insert.
    refused.Answers[0].QuestionNo = 0;
    refused.AttemptId = "00000000-0000-4000-8000-000000000000"; // tried first
    ASSERT_TRUE(queue.Add(refused));
    AttemptResult after = SampleAttempt();
    // This id sorts after the refused one, so the test shows that a refusal does not stop the
    // records tried after it.
    after.AttemptId = "ffffffff-ffff-4fff-bfff-ffffffffffff";
    ASSERT_TRUE(queue.Add(after));
    EXPECT_EQ(queue.FlushNow(), 0U) << queue.Reason();
    EXPECT_EQ(Rows(refused.AttemptId), "0");
    EXPECT_EQ(Rows(after.AttemptId), "1");
    // Returns the paths of the set-aside files, the damaged one and the refused one, which both
    // still exist on disk.
    const auto aside = queue.TakeSetAside();
    ASSERT_EQ(aside.size(), 2U);
    EXPECT_TRUE(std::filesystem::exists(aside[0]));
    EXPECT_TRUE(std::filesystem::exists(aside[1]));
    // The good record and the last one are the only rows.
    EXPECT_EQ(Count("SELECT count(*) FROM quorvalen.attempts"), "2");
}

// "Просмотр протокола" on a station reads the database through the service, after the password:
// the service reads on a thread of its own and answers "still reading" until the page is there,
// so its loop never waits for the server.
TEST_F(ResultsDatabaseTest, StationReadsTheDatabaseForTheTeacherOffItsLoop) {
    server.SetUpFully("results");
    // Three rows in group G1, one minute apart: "Студент 3" ended last.
    ASSERT_TRUE(server.Sql(
        "results",
        "INSERT INTO quorvalen.attempts (attempt_id, station, account, examinee, group_name, "
        "base_title, base_hash, began_at, ended_at, duration_s, score, mark, result, exam) "
        "SELECT gen_random_uuid(), 'lab', 'acc', 'Студент ' || n, 'G1', 'B', 'h', "
        "to_timestamp(1765000000 + n * 60 - 600), to_timestamp(1765000000 + n * 60), 600, n, "
        "'4', '', true FROM generate_series(1, 3) n"))
        << server.Log();
    TBlowfish cipher;
    // The cipher is set up as the settings expect, so the stored admin password is the enciphered
    // text of "admin".
    cipher.SetCipherMode(TCipherMode::CFB);
    const std::string enciphered = EncipherSettingsText(cipher, "admin");
    const StationFolders folders = StationWithDatabase(
        600, "Password=" + enciphered + "\r\nPassword2=" + MakeLockSeal(cipher, true, enciphered) +
                 "\r\n");
    {
        // A [ResultsReader] section with the reading role's connection is appended to the
        // settings, and the station reads through it.
        std::ofstream settings(folders.SettingsFile(), std::ios::app | std::ios::binary);
        settings << "[ResultsReader]\r\nConnection="
                 << server.Connection("results", "quorvalen_reader") << "\r\n";
    }
    StationService service(folders, clock, 7);
    service.SetFirstPasswordDelay(0); // the right password follows a wrong one at once
    const auto ask = [&](const AttemptCommand& command) {
        return DecodeReply(service.Handle(4242, Encode(command)).Reply).value_or(AttemptReply{});
    };
    // A wrong password is refused and returns no rows.
    const AttemptReply refused = ask(ResultsPageCommand{"guess", {}, {}});
    EXPECT_TRUE(refused.PasswordRefused);
    EXPECT_FALSE(refused.ResultsRows);
    // After the right password, the protocol page reports that results can be read.
    EXPECT_TRUE(ask(ProtocolPageCommand{"admin", "", {}}).ResultsReadable);

    // Asked again until the service's thread has read the page.
    const auto read = [&](const ResultsFilter& filter) {
        AttemptReply reply;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            reply = ask(ResultsPageCommand{"admin", filter, {}});
            if (reply.ResultsRows || !reply.Accepted)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return reply;
    };
    // The first request only starts the read on the service's thread, so it is accepted without
    // rows.
    const AttemptReply first = ask(ResultsPageCommand{"admin", {}, {}});
    EXPECT_TRUE(first.Accepted);
    EXPECT_FALSE(first.ResultsRows) << "a new page is never read on the loop";
    const AttemptReply all = read({});
    ASSERT_TRUE(all.ResultsRows) << Cp1251ToUtf8(all.Error);
    std::vector<std::string> names;
    for (const ResultsRow& row : *all.ResultsRows)
        names.push_back(row.Cells[0]);
    // Newest first: "Студент 3" ended latest.
    EXPECT_EQ(names, (std::vector<std::string>{"Студент 3", "Студент 2", "Студент 1"}));
    // Filtered on G2, which none of the rows carry, the read gives an empty page rather than none.
    const AttemptReply none = read({"G2", "", "", {}, {}});
    ASSERT_TRUE(none.ResultsRows);
    EXPECT_TRUE(none.ResultsRows->empty());

    ASSERT_TRUE(server.Stop());
    // With the server stopped, the read is refused with an error, which ends the polling at once.
    const AttemptReply away = read({"G1", "", "", {}, {}});
    EXPECT_FALSE(away.Accepted);
    EXPECT_FALSE(away.Error.empty()) << "the teacher hears why";
}

// Thirty stations finish a hundred attempts each while the server is stopped and started twice
// and their connections are ended by the server: every attempt is in the database once.
TEST(ResultsDatabaseStress, ThirtyStationsWriteEveryAttemptOnceThroughOutages) {
    test::PostgresServer server;
    if (!server.Problem().empty())
        GTEST_SKIP() << server.Problem();
    server.SetUpFully("results");
    test::TempFolder folder{"qv_results"};
    const std::filesystem::path password = folder.Write("writer.password", "writer-secret\n");
    ::chmod(password.c_str(), 0600);
    test::ManualClock clock;
    // Each station has its own link and its own pending folder, and all share one clock that never
    // moves. FlushNow is used throughout, so the retry schedule never holds a round back.
    constexpr int Stations = 30;
    struct Station {
        std::unique_ptr<ResultsDatabase> database;
        std::unique_ptr<ResultsQueue> queue;
    };
    std::vector<Station> stations(Stations);
    for (int s = 0; s < Stations; ++s) {
        stations[s].database = std::make_unique<ResultsDatabase>(
            ResultsSettings{server.Connection("results"), password});
        stations[s].queue = std::make_unique<ResultsQueue>(folder / ("station" + std::to_string(s)),
                                                           *stations[s].database, clock);
    }
    // Each station adds its attempts from..to and tries to write what waits, all at once.
    auto finish = [&](int from, int to) {
        std::vector<std::thread> threads;
        for (int s = 0; s < Stations; ++s)
            threads.emplace_back([&, s] {
                for (int a = from; a < to; ++a) {
                    AttemptResult attempt = SampleAttempt();
                    attempt.Station = "lab-" + std::to_string(s);
                    EXPECT_TRUE(stations[s].queue->Add(attempt));
                    stations[s].queue->FlushNow();
                }
                // A last flush after the loop, so records added while the server was down are
                // tried again once it is up.
                stations[s].queue->FlushNow();
            });
        for (std::thread& thread : threads)
            thread.join();
    };
    auto endConnections = [&] {
        ASSERT_TRUE(server.Sql("results", "SELECT pg_terminate_backend(pid) FROM "
                                          "pg_stat_activity WHERE usename = 'quorvalen_writer'"));
    };
    // 30 attempts per station with the server up, then 20 while it is down, all of which must
    // wait.
    finish(0, 30);
    ASSERT_TRUE(server.Stop());
    finish(30, 50);
    for (const Station& station : stations)
        EXPECT_EQ(station.queue->Waiting(), 20U);
    ASSERT_TRUE(server.Start());
    // With the server back, each flush also writes the 20 that waited.
    finish(50, 70);
    // Ending the writer's connections between batches makes every link reconnect.
    endConnections();
    finish(70, 85);
    ASSERT_TRUE(server.Stop());
    finish(85, 100);
    ASSERT_TRUE(server.Start());
    // Adds nothing; it only flushes the 15 per station that waited through the second outage.
    finish(100, 100);

    for (const Station& station : stations)
        EXPECT_EQ(station.queue->Waiting(), 0U) << station.queue->Reason();
    // 30 stations × 100 attempts, each exactly once.
    EXPECT_EQ(server.Sql("results", "SELECT count(*), count(DISTINCT attempt_id) FROM "
                                    "quorvalen.attempts"),
              "3000|3000");
    // Two answers per sample attempt, so 6000.
    EXPECT_EQ(server.Sql("results", "SELECT count(*) FROM quorvalen.answers"), "6000");
    // Every station has all 100 of its attempts; none is lost or written under another station.
    EXPECT_EQ(server.Sql("results", "SELECT count(*) FROM (SELECT station FROM quorvalen.attempts "
                                    "GROUP BY station HAVING count(*) = 100) full_stations"),
              "30");
}

} // namespace
} // namespace qv
