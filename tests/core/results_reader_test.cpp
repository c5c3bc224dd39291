// The teacher's reading of the results database against a real PostgreSQL server of the test's
// own: pages by key through rows that ended in the same second, each filter, the reading role
// only, and the CSV export read a page at a time.

#include "print/ResultsReader.h"

#include "common/Cp1251.h"
#include "print/Protocol.h"
#include "support/PostgresServer.h"
#include "support/TempFolder.h"

#include "htmlview/PageText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace qv {
namespace {

// Each test gets its own PostgreSQL server and its own temporary folder. SetUp skips the test with
// the server's stated problem when it cannot run; otherwise it prepares the "results" database
// before any test body touches it.
class ResultsReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.Problem().empty())
            GTEST_SKIP() << server.Problem();
        server.SetUpFully("results");
    }

    // count attempts: five at a time end in the same second, a minute apart; groups, bases and
    // stations take turns. One more attempt is unfinished.
    void Fill(int count) {
        // The ended_at second is 1765000000 + (n / 5) * 60, using integer division. So n = 1..4
        // share the first second, n = 5..9 the next, and so on, which makes the reader page
        // through ties. The trailing row has no ended_at, so every Expected query, which keeps
        // only ended_at IS NOT NULL, leaves it out.
        ASSERT_TRUE(server.InsertAttempts(
            "results",
            "SELECT gen_random_uuid(), 'st-' || (n % 3), 'acc', 'Студент ' || n, 'G' || (n % 2), "
            "'B' || (n % 4), 'h', to_timestamp(1765000000 + (n / 5) * 60 - 600), "
            "to_timestamp(1765000000 + (n / 5) * 60), 600, n % 101, '4', '', true "
            "FROM generate_series(1, " +
                std::to_string(count) +
                ") n; INSERT INTO quorvalen.attempts (attempt_id, station, account, examinee, "
                "group_name, base_title, base_hash, began_at, exam, unfinished) VALUES "
                "(gen_random_uuid(), 'st-0', 'acc', 'Ушёл', 'G0', 'B0', 'h', now(), true, true)"))
            << server.Log();
    }

    // The ids the filter should give, in the reading's order, as the server orders them.
    std::string Expected(const std::string& where) {
        // The server orders by ended_at descending and breaks ties by attempt_id. coalesce turns a
        // filter that matches nothing into "". A failed query becomes "?", which no ReadAll result
        // can equal.
        return server
            .Sql("results", "SELECT coalesce(string_agg(attempt_id::text, ',' ORDER BY ended_at "
                            "DESC, attempt_id), '') FROM quorvalen.attempts WHERE ended_at IS "
                            "NOT NULL AND " +
                                where)
            .value_or("?");
    }

    // Every id the reader gives, page after page.
    static std::string ReadAll(ResultsReader& reader, const ResultsFilter& filter, int pageRows) {
        // Keyset paging: each request after the first starts from the key of the previous page's
        // last row. A page shorter than pageRows is the last one. When the rows divide evenly, one
        // further read returns an empty page and ends the loop.
        std::string ids;
        std::optional<ResultsPageStart> start;
        for (;;) {
            const auto page = reader.Page(filter, start, pageRows);
            if (!page)
                return "failed: " + Cp1251ToUtf8(reader.Reason());
            for (const ResultsRow& row : *page)
                ids += (ids.empty() ? "" : ",") + row.Key.AttemptId;
            if (page->size() < static_cast<std::size_t>(pageRows))
                return ids;
            start = page->back().Key;
        }
    }

    ResultsSettings Reading() const {
        // Connects as the reading role with no password file.
        return {server.Connection("results", "quorvalen_reader"), {}};
    }

    test::PostgresServer server;
    test::TempFolder folder{"qv_reader"};
};

TEST_F(ResultsReaderTest, PagesGoThroughTiesAndEachFilterOnceInOrder) {
    Fill(40);
    ResultsReader reader(Reading());
    struct Case {
        const char* name;
        ResultsFilter filter;
        std::string where;
    };
    // ended_at = 1765000000 + (n / 5) * 60, so the range [from, before) keeps n / 5 from 2 to 5,
    // that is n = 10..29: twenty rows, four whole ties.
    const std::int64_t from = 1765000000 + 2 * 60;
    const std::int64_t before = 1765000000 + 6 * 60;
    const std::string range = "ended_at >= to_timestamp(" + std::to_string(from) +
                              ") AND ended_at < to_timestamp(" + std::to_string(before) + ")";
    // Each filter is written twice: once as the reader's ResultsFilter and once as the SQL
    // condition the server uses to compute the expected ids. "none" must give an empty list.
    const Case cases[] = {
        {"all", {}, "true"},
        {"group", {"G1", "", "", {}, {}}, "group_name = 'G1'"},
        {"base", {"", "B2", "", {}, {}}, "base_title = 'B2'"},
        {"station", {"", "", "st-0", {}, {}}, "station = 'st-0'"},
        {"period", {"", "", "", from, before}, range},
        {"all at once",
         {"G0", "", "st-1", from, before},
         "group_name = 'G0' AND station = 'st-1' AND " + range},
        {"none", {"nobody's", "", "", {}, {}}, "false"},
    };
    for (const Case& c : cases)
        for (const int pageRows : {3, 5, 100}) // a page ends inside a tie, at its end, after all
            EXPECT_EQ(ReadAll(reader, c.filter, pageRows), Expected(c.where))
                << c.name << ", pages of " << pageRows;
}

// The mark's cell carries the notes the station writes after the mark into the file.
TEST_F(ResultsReaderTest, ARowReadsAsTheFileProtocolShowsIt) {
    // The ended_at values fall by 100 seconds from row to row, so the page order matches the
    // insertion order. exam false marks a training attempt and unfinished true marks one the
    // examinee left. Row 4 has NULL score, mark and result.
    ASSERT_TRUE(server.Sql(
        "results",
        "INSERT INTO quorvalen.attempts (attempt_id, station, account, examinee, group_name, "
        "base_title, base_hash, began_at, ended_at, duration_s, score, mark, result, exam, "
        "unfinished) VALUES "
        "('00000000-0000-0000-0000-000000000001', 'lab-07', 'student3', 'Иванова Мария', 'ИС-21', "
        "'<b>Физика</b> &amp; механика', 'h', to_timestamp(1765000000), "
        "to_timestamp(1765000900), 900, 83.3, '<font color=red>4</font>', '83,30', true, false), "
        "('00000000-0000-0000-0000-000000000002', 'lab-07', 's', 'Тренирующийся', 'ИС-21', "
        "'Физика', 'h', to_timestamp(1765000000), to_timestamp(1765000800), 800, 50, '3', "
        "'50,00', false, false), "
        "('00000000-0000-0000-0000-000000000003', 'lab-07', 's', 'Ушедший', 'ИС-21', "
        "'Физика', 'h', to_timestamp(1765000000), to_timestamp(1765000700), 700, 20, '2', "
        "'20,00', true, true), "
        "('00000000-0000-0000-0000-000000000004', 'lab-07', 's', 'Отложенный', 'ИС-21', "
        "'Физика', 'h', to_timestamp(1765000000), to_timestamp(1765000600), 600, NULL, NULL, "
        "NULL, true, true), "
        "('00000000-0000-0000-0000-000000000005', 'lab-07', 's', 'Бросивший тренировку', "
        "'ИС-21', 'Физика', 'h', to_timestamp(1765000000), to_timestamp(1765000500), 500, 10, "
        "'2', '10,00', false, true)"));
    // The time cell is rendered in local time, so TZ is set before the reader reads and is
    // restored right after the read.
    setenv("TZ", "Europe/Moscow", 1);
    tzset();
    ResultsReader reader(Reading());
    const auto page = reader.Page({}, {}, 10);
    unsetenv("TZ");
    tzset();
    ASSERT_TRUE(page) << reader.Reason();
    ASSERT_EQ(page->size(), 5U);
    // The title cell has its markup stripped and its entity decoded, and the mark cell shows only
    // the text inside the font tag. The percent cell is the stored result '83,30', not the score
    // 83.3.
    const ProtocolCells expected{
        "Иванова Мария", "ИС-21", "Физика & механика", "06.12.2025", "08:46:40", "83,30", "4"};
    EXPECT_EQ(page->front().Cells, expected);
    // Training and "left by the examinee" notes follow the mark, joined by "; " when both apply. A
    // NULL mark leaves only the note, and a NULL result leaves the percent cell empty.
    const std::pair<const char*, const char*> percentAndMark[] = {
        {"83,30", "4"},
        {"50,00", "3 (тренировка)"},
        {"20,00", "2 (не завершена тестируемым)"},
        {"", "(не завершена тестируемым)"},
        {"10,00", "2 (тренировка; не завершена тестируемым)"},
    };
    for (std::size_t row = 0; row < page->size(); ++row) {
        EXPECT_EQ((*page)[row].Cells[5], percentAndMark[row].first) << (*page)[row].Cells[0];
        EXPECT_EQ((*page)[row].Cells[6], percentAndMark[row].second) << (*page)[row].Cells[0];
    }

    // The base is picked by its title as the table shows it, whole.
    const std::pair<const char*, std::size_t> bases[] = {
        {"Физика & механика", 1},
        {"Физика", 4},
        {"<b>Физика</b> &amp; механика", 0}, // as stored, not as shown
        {"механика", 0},
        {"Химия", 0},
    };
    // The base filter matches the whole shown title. A partial title, or the stored text with its
    // markup, picks nothing.
    for (const auto& [base, count] : bases) {
        const auto picked = reader.Page({"", base, "", {}, {}}, {}, 10);
        ASSERT_TRUE(picked) << reader.Reason();
        EXPECT_EQ(picked->size(), count) << base;
    }
}

TEST_F(ResultsReaderTest, OnlyTheReadingRoleReadsAndABrokenLinkIsSaid) {
    Fill(5);
    // The password file is limited to its owner's read and write (0600) before the reader is given
    // it.
    const std::filesystem::path password = folder.Write("writer.password", "writer-secret\n");
    ::chmod(password.c_str(), 0600);
    // A connection that is not the reading role's must be refused, with the reason in Cp1251
    // containing the fixed message.
    ResultsReader writer({server.Connection("results"), password});
    EXPECT_FALSE(writer.Page({}, {}, 10));
    EXPECT_NE(writer.Reason().find(Utf8ToCp1251("Не удается прочитать базу результатов")),
              std::string::npos)
        << writer.Reason();

    ResultsReader reader(Reading());
    ASSERT_TRUE(reader.Page({}, {}, 10));
    // With the server stopped the read fails with a reason, and once the server is back the same
    // reader reads again.
    ASSERT_TRUE(server.Stop());
    EXPECT_FALSE(reader.Page({}, {}, 10));
    EXPECT_FALSE(reader.Reason().empty());
    ASSERT_TRUE(server.Start());
    EXPECT_TRUE(reader.Page({}, {}, 10)) << reader.Reason(); // made again
}

TEST_F(ResultsReaderTest, CsvComesPageByPageInTheFileExportsColumns) {
    // 5003 finished attempts plus the one unfinished row that Fill adds.
    Fill(5003); // more than one page of the export
    ResultsReader reader(Reading());
    std::vector<std::string> chunks;
    // The sink receives each chunk of bytes as it is produced; returning true asks the export to
    // continue.
    const ResultsCsvOutcome outcome = WriteResultsCsv(reader, {}, [&](std::string_view bytes) {
        chunks.emplace_back(bytes);
        return true;
    });
    ASSERT_TRUE(outcome.Complete) << outcome.Reason;
    // RowCount must equal the number of finished attempts, so the unfinished row is not exported.
    EXPECT_EQ(std::to_string(outcome.RowCount),
              server.Sql("results", "SELECT count(*) FROM quorvalen.attempts WHERE "
                                    "ended_at IS NOT NULL"));
    EXPECT_GE(chunks.size(), 3U); // the titles, then each page as it was read

    // The first chunk is the CSV of an empty protocol: the header lines followed by the closing
    // line.
    std::string empty = PageBytes(ProtocolHeaderLines());
    empty += std::string(ProtocolClosingLine) + "\r\n";
    EXPECT_EQ(chunks.front(), ProtocolToCsv(empty).Bytes);
    std::string all;
    for (const std::string& chunk : chunks)
        all += chunk;
    // One newline per exported row plus one for the column titles.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), outcome.RowCount + 1);
    const auto first = reader.Page({}, {}, 1);
    ASSERT_TRUE(first && !first->empty());
    // The first exported row matches the reader's first row, so the export follows the same order
    // and uses the same cells.
    EXPECT_EQ(chunks[1].substr(0, chunks[1].find('\n') + 1), ProtocolCsvRow(first->front().Cells));

    // A sink that refuses, and a server that went away, end the export as incomplete.
    EXPECT_FALSE(WriteResultsCsv(reader, {}, [](std::string_view) { return false; }).Complete);
    // After the refusing sink, the server is stopped to check that a lost connection also leaves
    // the export incomplete and says why.
    ASSERT_TRUE(server.Stop());
    const ResultsCsvOutcome away =
        WriteResultsCsv(reader, {}, [](std::string_view) { return true; });
    EXPECT_FALSE(away.Complete);
    EXPECT_FALSE(away.Reason.empty());
}

} // namespace
} // namespace qv
