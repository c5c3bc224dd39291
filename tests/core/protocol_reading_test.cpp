// Reading a protocol without holding it: the start-up tail, the row index read from the end,
// rows arranged by a column or a name, a file cut under its reader, a protocol moved in a run.

#include "common/Cp1251.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/SystemFile.h"
#include "exchange/ProtocolCsv.h"
#include "print/Protocol.h"
#include "print/ProtocolIndex.h"
#include "session/Pages.h"
#include "settings/FilePlaces.h"

#include "../data/html/protocol_fixture.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv {
namespace {

namespace fs = std::filesystem;

// The header as bytes, built from ProtocolHeaderLines joined with CRLF, so offsets taken from its
// size match the files written here.
std::string Header() {
    return PageBytes(ProtocolHeaderLines());
}
// The file's last line. Rows go before it, and some cases leave it out to imitate a cut write.
const std::string Closing = "</table></body></html>\r\n";

// One row over two CRLF-ended lines, with seven cells. Rows whose parts have equal lengths, such
// as names "n0" to "n9", have equal byte lengths, which row6Name relies on.
std::string Row(const std::string& name, const std::string& group, const std::string& discipline) {
    return Utf8ToCp1251("<tr><td>" + name + "<td>" + group + "<td>" + discipline +
                        "<td>12.12.2026<td>10:00:00\r\n<td>50,00<td>3\r\n");
}

// The first cell of each row, or "(damaged)" where ProtocolRowCells cannot split the row's bytes,
// so expectations list damaged rows in their place.
std::vector<std::string> Names(const ProtocolReader& reader, const ProtocolIndex& index,
                               const std::vector<std::uint32_t>& rows) {
    std::vector<std::string> names;
    for (const std::uint32_t row : rows) {
        const auto cells = ProtocolRowCells(ProtocolRowBytes(reader, index, row));
        names.push_back(cells ? cells->front() : "(damaged)");
    }
    return names;
}

// Positions 0 to count - 1 in index order; the index holds rows newest first, so this lists them
// newest first.
std::vector<std::uint32_t> AllRows(const ProtocolIndex& index) {
    std::vector<std::uint32_t> rows(index.RowCount());
    for (std::uint32_t k = 0; k < rows.size(); ++k)
        rows[k] = k;
    return rows;
}

TEST(ProtocolReading, StartUpReadsABoundedTailOfAMillionRows) {
    test::TempFolder folder("qv_protocol_big");
    const fs::path path = folder / "RESULT.HTM";
    fixture::WriteBigProtocol(path, 1'000'000);
    std::int64_t bytesRead = 0;
    ProtocolLines lines;
    {
        // The hooks hold only for this block. AfterRead adds up the bytes each read returned, so
        // the count covers LoadProtocol alone.
        sys::ScopedFileFaults counting({.AfterRead = [&](std::size_t n) { bytesRead += n; }});
        lines = LoadProtocol(path);
    }
    EXPECT_GT(fs::file_size(path), 90'000'000U);
    // The file passes 90 MB, yet loading must read no more than 4 KB from it.
    EXPECT_LE(bytesRead, 4 * 1024);
    ASSERT_GE(lines.size(), 2U);
    EXPECT_EQ(lines.back(), ProtocolClosingLine);
    // The tail starts in mid-file, yet its first line must be a whole row line, either a row's
    // opening or its second line.
    EXPECT_TRUE(lines.front().starts_with("<tr><td>") || lines.front().starts_with("<td>"))
        << "whole lines only: " << lines.front();
    // The last row's two lines, joined by CRLF as in the file, must be found in the tail.
    EXPECT_TRUE(ProtocolTailHolds(path, lines.end()[-3] + "\r\n" + lines.end()[-2]));
    EXPECT_FALSE(ProtocolTailHolds(path, Utf8ToCp1251("Результаты тестирования")))
        << "the header lies far before the tail";
}

TEST(ProtocolReading, IndexFindsEveryRowNewestFirstAcrossBlocks) {
    test::TempFolder folder("qv_protocol_index");
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> newestFirst;
    };
    std::string manyRows = Header();
    std::vector<std::string> manyNames;
    for (int k = 0; k < 30'000; ++k) { // about 2.5 MB: rows cut by the 1 MB blocks
        manyRows += Row("n" + std::to_string(k), "G", "D");
        manyNames.push_back("n" + std::to_string(k));
    }
    manyRows += Closing;
    // Row 29999 is written last, so a newest-first index starts with it.
    std::reverse(manyNames.begin(), manyNames.end());
    // A row with only its first line is a damaged row in its place. Bytes after the last row with
    // no line end give no row at all. Row tags match in any letter case.
    const std::vector<Case> cases = {
        {"no rows", Header() + Closing, {}},
        {"two rows",
         Header() + Row("Первый", "1", "D") + Row("Второй", "2", "D") + Closing,
         {"Второй", "Первый"}},
        {"a row's first half alone",
         Header() + Row("a", "1", "D") + "<tr><td>cut\r\n" + Closing,
         {"(damaged)", "a"}},
        {"no closing line, a cut write", Header() + Row("a", "1", "D") + "<tr><td>b<td>", {"a"}},
        {"upper-case row tags",
         Header() + "<TR><TD>x<TD>g<TD>d<TD>1<TD>2\r\n<TD>5<TD>6\r\n" + Closing,
         {"x"}},
        {"thousands of rows", manyRows, manyNames},
    };
    for (const Case& c : cases) {
        const fs::path path = folder.Write("RESULT.HTM", c.bytes);
        const ProtocolReader reader(path);
        const ProtocolIndex index = BuildProtocolIndex(reader);
        EXPECT_EQ(Names(reader, index, AllRows(index)), c.newestFirst) << c.name;
    }

    // Built a step at a time, the newest rows are there before the rest is read.
    const fs::path path = folder.Write("RESULT.HTM", manyRows);
    const ProtocolReader reader(path);
    ProtocolIndexBuilder builder(reader);
    // One Step(4096) leaves the builder unfinished and under 10 permille, yet with more than ten
    // rows, the newest first: rows are found from the end backward. Permille reaches exactly 1000
    // when done.
    builder.Step(4096);
    EXPECT_FALSE(builder.Done());
    EXPECT_LT(builder.Permille(), 10);
    ASSERT_GT(builder.Index().RowCount(), 10U);
    EXPECT_EQ(ProtocolRowBytes(reader, builder.Index(), 0), Row("n29999", "G", "D"));
    while (!builder.Done())
        builder.Step(300'000);
    EXPECT_EQ(builder.Permille(), 1000);
    EXPECT_EQ(builder.Index().RowCount(), 30'000U);
}

TEST(ProtocolReading, RowsArrangedByColumnAndName) {
    test::TempFolder folder("qv_protocol_arrange");
    // Oldest first in the file.
    const fs::path path = folder.Write(
        "RESULT.HTM", Header() + Row("Петров", "11Б", "Физика") + Row("Иванова", "10А", "Химия") +
                          Row("ПЕТРОВА", "10А", "Физика") + "<tr><td>damaged\r\n" +
                          Row("Сидоров", "9В", "Алгебра") + Closing);
    const ProtocolReader reader(path);
    const ProtocolIndex index = BuildProtocolIndex(reader);
    struct Case {
        RowArrangement arrangement;
        std::vector<std::string> names;
    };
    // Rows with no cells sort first, and equal keys keep newest first. Groups compare as text, so
    // "10А" and "11Б" come before "9В". The name filter matches "ПЕТРОВА" as well as "Петров",
    // whatever the letter case, drops the damaged row, and keeps the chosen order.
    const std::vector<Case> cases = {
        {{ProtocolOrder::Newest, ""}, {"Сидоров", "(damaged)", "ПЕТРОВА", "Иванова", "Петров"}},
        {{ProtocolOrder::ByGroup, ""}, {"(damaged)", "ПЕТРОВА", "Иванова", "Петров", "Сидоров"}},
        {{ProtocolOrder::ByDiscipline, ""},
         {"(damaged)", "Сидоров", "ПЕТРОВА", "Петров", "Иванова"}},
        {{ProtocolOrder::Newest, "петров"}, {"ПЕТРОВА", "Петров"}},
        {{ProtocolOrder::ByGroup, "Петров"}, {"ПЕТРОВА", "Петров"}},
        {{ProtocolOrder::Newest, "нет такого"}, {}},
    };
    for (const Case& c : cases) {
        std::atomic<int> progress{0};
        const auto rows = ArrangeRows(reader, index, c.arrangement, {}, progress);
        ASSERT_TRUE(rows);
        EXPECT_EQ(Names(reader, index, *rows), c.names) << c.arrangement.NameFilter;
        // Each finished arrangement leaves progress at 1000.
        EXPECT_EQ(progress, 1000);
    }
    std::stop_source stopped;
    stopped.request_stop();
    std::atomic<int> progress{0};
    // With a stop already requested, ArrangeRows gives no rows instead of a partial list.
    EXPECT_FALSE(ArrangeRows(reader, index, {}, stopped.get_token(), progress));
}

// Cut on this machine, or on a share's server while this client's cache still gives the old
// bytes (only the size the server reports is cut).
TEST(ProtocolReading, FileCutOrEmptiedUnderTheReaderIsAClearError) {
    test::TempFolder folder("qv_protocol_cut");
    std::string bytes = Header();
    for (int k = 0; k < 100; ++k)
        bytes += Row("n" + std::to_string(k), "G", "D");
    for (const bool onServer : {false, true})
        for (const std::size_t keep : {std::size_t{0}, Header().size() + 10}) {
            const fs::path path = folder.Write("RESULT.HTM", bytes + Closing);
            const ProtocolReader reader(path);
            const ProtocolIndex index = BuildProtocolIndex(reader);
            ASSERT_EQ(index.RowCount(), 100U);
            sys::FileFaults serverSize;
            // Only the reported size changes; the bytes still read stay whole.
            serverSize.AfterIdentity = [keep](sys::FileIdentity& identity) {
                identity.Size = static_cast<std::int64_t>(keep);
            };
            const sys::ScopedFileFaults cut(onServer ? serverSize : sys::FileFaults{});
            if (!onServer)
                fs::resize_file(path, keep);
            // The read must throw EFileError carrying ProtocolChangedText; any return means bytes
            // past the reported end were handed out.
            try {
                static_cast<void>(ProtocolRowBytes(reader, index, 0));
                ADD_FAILURE() << "a read past the end succeeded, keep " << keep << " on server "
                              << onServer;
            } catch (const EFileError& error) {
                EXPECT_EQ(error.what(), ProtocolChangedText());
            }
            std::atomic<int> progress{0};
            EXPECT_THROW(static_cast<void>(ArrangeRows(reader, index, {}, {}, progress)),
                         EFileError);
            ProtocolIndexBuilder builder(reader);
            // A new builder on the cut file fails in its first step as well.
            EXPECT_THROW(builder.Step(1 << 20), EFileError);
        }
    // A missing file throws when the reader is made, not at its first read.
    EXPECT_THROW(ProtocolReader(folder.Path() / "absent.htm"), EFileError);
}

// Emptied and written again past the same offsets, or a row rewritten in place: the index's
// offsets no longer start the rows it saw, and every reader says so instead of showing, sorting,
// saving or paging other bytes as those rows. Rows only appended are read as before.
TEST(ProtocolReading, RowsRewrittenUnderAnOpenIndexAreAClearError) {
    test::TempFolder folder("qv_protocol_rewritten");
    const auto rows = [](const std::string& prefix, int count) {
        std::string bytes;
        for (int k = 0; k < count; ++k)
            bytes += Row(prefix + std::to_string(k), "G", "D");
        return bytes;
    };
    const std::string original = Header() + rows("n", 10);
    const ProtocolPageLimits limits{4, 64 * 1024, 16 * 1024};
    // The first page ends at row 6 (the newest four: 9 to 6), where the next one goes on.
    const std::size_t row6Name = Header().size() + 6 * Row("n0", "G", "D").size() + 8;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        bool changed;
    };
    // Names "m0" and on are as long as "n0" and on, so after that rewrite every old offset still
    // starts a row, and the change must be caught by content. Appending keeps the seen rows'
    // bytes, so reads go on as before.
    const std::vector<Case> cases = {
        {"unchanged", [](const fs::path&) {}, false},
        {"rows appended",
         [&](const fs::path& path) { folder.Write(path, original + rows("a", 5) + Closing); },
         false},
        {"emptied, written again, rows at the same offsets",
         [&](const fs::path& path) { folder.Write(path, Header() + rows("m", 20) + Closing); },
         true},
        {"emptied, written again, rows elsewhere",
         [&](const fs::path& path) {
             folder.Write(path, Header() + rows("другой ", 20) + Closing);
         },
         true},
        {"a row rewritten in place, same length",
         [&](const fs::path& path) {
             std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(static_cast<std::streamoff>(row6Name));
             // Overwrites the "n" of row 6's name with "x": same length, only one byte differs.
             file.put('x');
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder.Write("RESULT.HTM", original + Closing);
        const ProtocolReader reader(path);
        const ProtocolIndex index = BuildProtocolIndex(reader);
        // The first page is read before the change, so its Next position belongs to the old file.
        const ProtocolRowsPage first = ReadProtocolPage(reader, std::nullopt, "", limits);
        ASSERT_EQ(first.Rows.size(), 4U);
        ASSERT_EQ(first.Next.Offset, static_cast<std::int64_t>(row6Name - 8));
        c.change(path);

        // Runs a read and reports whether it threw EFileError. Such an error must carry
        // ProtocolChangedText; other exception types are not caught here.
        const auto saysChanged = [](const char* what, const std::function<void()>& read) {
            SCOPED_TRACE(what);
            try {
                read();
                return false;
            } catch (const EFileError& error) {
                EXPECT_EQ(error.what(), ProtocolChangedText());
                return true;
            }
        };
        // Every indexed row is read, so a change to any one of them, row 6 included, is reached.
        EXPECT_EQ(saysChanged("rows shown or printed",
                              [&] {
                                  for (std::size_t row = 0; row < index.RowCount(); ++row)
                                      static_cast<void>(ProtocolRowBytes(reader, index, row));
                              }),
                  c.changed);
        EXPECT_EQ(saysChanged("sorted",
                              [&] {
                                  std::atomic<int> progress{0};
                                  static_cast<void>(ArrangeRows(
                                      reader, index, {ProtocolOrder::ByGroup, ""}, {}, progress));
                              }),
                  c.changed);
        EXPECT_EQ(saysChanged("saved as CSV",
                              [&] {
                                  static_cast<void>(WriteProtocolCsv(
                                      reader, index, [](std::string_view) { return true; }));
                              }),
                  c.changed);
        // A fresh reader opens the file, as a later page would, and starts from the old Next.
        // Unchanged, the page begins with n5, just older than the four already shown.
        EXPECT_EQ(saysChanged("the next page",
                              [&] {
                                  const ProtocolRowsPage next = ReadProtocolPage(
                                      ProtocolReader(path), first.Next, "", limits);
                                  EXPECT_EQ(next.Rows.front(), Row("n5", "G", "D"));
                              }),
                  c.changed);
    }
}

// Pages read backward from the position the last one returned: every row once, newest first,
// each page reading a bounded piece of the file whatever the filter finds.
TEST(ProtocolReading, PagesBackwardFromAPositionAreBoundedAndFiltered) {
    test::TempFolder folder("qv_protocol_pages");
    std::string bytes = Header();
    for (int k = 0; k < 2000; ++k)
        bytes += Row((k % 100 == 7 ? "Иванов " : "Петров ") + std::to_string(k), "G", "D");
    const fs::path path = folder.Write("RESULT.HTM", bytes + Closing);
    const ProtocolReader reader(path);
    const ProtocolPageLimits limits{7, 64 * 1024, 16 * 1024};
    struct Case {
        const char* filter;
        int every; // rows whose number leaves 7 by this are the ones picked
    };
    // The mixed-case filter is folded by FoldedText before the search. It matches 20 of the 2000
    // rows, those numbered 7, 107, ..., 1907.
    for (const Case c : {Case{"", 1}, Case{"иВАНОВ", 100}}) {
        SCOPED_TRACE(c.filter);
        std::vector<std::string> names;
        std::optional<ProtocolPagePosition> before;
        std::size_t pages = 0;
        for (;;) {
            std::int64_t bytesRead = 0;
            ProtocolRowsPage page;
            {
                sys::ScopedFileFaults counting(
                    {.AfterRead = [&](std::size_t n) { bytesRead += n; }});
                page = ReadProtocolPage(reader, before, FoldedText(c.filter), limits);
            }
            // The bound must hold whatever the filter finds, even when few rows match and a page
            // must scan far for them.
            EXPECT_LE(bytesRead, 2 * limits.ScanBytes + 128 * 1024);
            EXPECT_LE(page.Rows.size(), limits.MaxRows);
            for (const std::string& row : page.Rows)
                names.push_back(ProtocolRowCells(row).value().front());
            // 2000 rows at seven a page need about 286 pages; reaching a thousand means the
            // position stopped moving.
            ASSERT_LT(++pages, 1000U) << "no progress";
            // AtStart marks the page that reached the header, after which there is nothing older
            // to read.
            if (page.AtStart)
                break;
            before = page.Next;
        }
        std::vector<std::string> expected;
        for (int k = 1999; k >= 0; --k)
            if (k % c.every == 7 % c.every)
                expected.push_back((k % 100 == 7 ? "Иванов " : "Петров ") + std::to_string(k));
        EXPECT_EQ(names, expected);
    }
    // The file cut or emptied between two pages: the next one says so.
    const ProtocolRowsPage first = ReadProtocolPage(reader, std::nullopt, "", limits);
    for (const std::size_t keep : {std::size_t{0}, Header().size() + 10}) {
        // The file is cut after the first page, to nothing or to just past its header. Reading
        // from the old position must report the change rather than read past the end.
        fs::resize_file(path, keep);
        try {
            static_cast<void>(ReadProtocolPage(ProtocolReader(path), first.Next, "", limits));
            ADD_FAILURE() << "a page past the end was read, keep " << keep;
        } catch (const EFileError& error) {
            EXPECT_EQ(error.what(), ProtocolChangedText());
        }
    }
}

// The CSV table made from the file a block at a time is the one made from the whole file, damaged
// rows on the same lines, with no read or piece larger than a block.
TEST(ProtocolReading, CsvStreamedInBlocksIsTheWholeFilesTable) {
    test::TempFolder folder("qv_protocol_csv");
    std::string manyRows = Header();
    for (int k = 0; k < 30'000; ++k) // about 2.5 MB: three blocks and more
        manyRows += Row(k % 1000 == 7 ? "=cut" : "n" + std::to_string(k), "G", "D");
    manyRows += "<tr><td>damaged\r\n" + Row("after", "G", "D") + Closing;
    // A 3 MB cell makes a row longer than a 1 MB block; reads and pieces must still stay within a
    // block.
    const std::string giantRow = "<tr><td>" + std::string(3 << 20, 'x') + "\r\n\r\n";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no rows", Header() + Closing},
        {"two rows", Header() + Row("Первый", "1", "D") + Row("Второй", "2", "D") + Closing},
        {"two rows on one line",
         Header() +
             "<tr><td>a<td>1<td>d<td>1.2.26<td>t<td>5<td>m</tr><tr><td>b<td>2<td>d<td>x<td>t<td>"
             "6<td>m\r\n" +
             Row("c", "3", "D") + Closing},
        {"a row larger than a block", Header() + Row("a", "1", "D") + giantRow +
                                          Row("b", "2", "D") + "<tr><td>cut\r\n" + Closing},
        {"thousands of rows", manyRows},
    };
    for (const auto& [name, bytes] : cases) {
        const fs::path path = folder.Write("RESULT.HTM", bytes);
        // ProtocolToCsv converts the whole file in memory. The streamed output must equal it byte
        // for byte, with the same row count and damaged lines.
        const ProtocolCsv whole = ProtocolToCsv(bytes);
        const ProtocolReader reader(path);
        const ProtocolIndex index = BuildProtocolIndex(reader);
        std::string streamed;
        std::size_t largestPiece = 0;
        std::size_t largestRead = 0;
        ProtocolCsvStream csv;
        {
            sys::ScopedFileFaults counting(
                {.AfterRead = [&](std::size_t n) { largestRead = std::max(largestRead, n); }});
            csv = WriteProtocolCsv(reader, index, [&](std::string_view piece) {
                largestPiece = std::max(largestPiece, piece.size());
                streamed += piece;
                return true;
            });
        }
        EXPECT_TRUE(csv.Written) << name;
        EXPECT_EQ(streamed, whole.Bytes) << name;
        EXPECT_EQ(csv.RowCount, whole.RowCount) << name;
        EXPECT_EQ(csv.DamagedLines, whole.DamagedLines) << name;
        EXPECT_LE(largestRead, std::size_t{1} << 20) << name;
        EXPECT_LE(largestPiece, std::size_t{1} << 20) << name;
    }

    // A sink that refuses a piece (a full disk) stops the writing.
    const fs::path path = folder.Write("RESULT.HTM", manyRows);
    const ProtocolReader reader(path);
    int pieces = 0;
    // Refusing the first piece ends the writing at once: one call, and Written false.
    const ProtocolCsvStream refused =
        WriteProtocolCsv(reader, BuildProtocolIndex(reader), [&](std::string_view) {
            ++pieces;
            return false;
        });
    EXPECT_FALSE(refused.Written);
    EXPECT_EQ(pieces, 1);
    // A file with no protocol table throws Exception rather than giving an empty table.
    const ProtocolReader noTable(folder.Write("RESULT.HTM", "<html>no table</html>"));
    EXPECT_THROW(static_cast<void>(WriteProtocolCsv(noTable, BuildProtocolIndex(noTable),
                                                    [](std::string_view) { return true; })),
                 Exception);
}

// A teacher points the station at a new protocol during a run: the new file starts with the old
// one's rows, copied when it is made; a new place that already holds rows keeps its own.
TEST(ProtocolReading, NewProtocolPlaceStartsWithTheOldRows) {
    test::TempFolder folder("qv_protocol_moved");
    // ASSERT stops the test if the folder cannot be confirmed for protocols.
    ASSERT_TRUE(ConfirmProtocolFolder(folder.Path()));
    const std::string oldRows = Header() + Row("a", "1", "D") + Row("b", "2", "D");
    const fs::path old = folder.Write("OLD.HTM", oldRows + Closing);
    const fs::path moved = folder.Path() / "NEW.HTM";
    // Appends one row to NEW.HTM, naming from as the protocol it replaces. The header given is
    // used when the new file is made.
    const auto append = [&](const std::string& row, const fs::path& from) {
        return AppendRow({moved, row, true, Header(), std::nullopt, nullptr, from}).Status;
    };
    // The first append makes NEW.HTM from the old rows without their closing line, then adds the
    // new row and the closing line.
    EXPECT_EQ(append(Row("c", "3", "D"), old), AppendStatus::Written);
    EXPECT_EQ(ReadWholeFile(moved), oldRows + Row("c", "3", "D") + Closing);
    // NEW.HTM now holds rows, so this append adds only its own row and copies nothing again.
    EXPECT_EQ(append(Row("d", "4", "D"), old), AppendStatus::Written);
    EXPECT_EQ(ReadWholeFile(moved), oldRows + Row("c", "3", "D") + Row("d", "4", "D") + Closing);

    fs::remove(moved);
    // With no old protocol at that path, the new file starts from the given header.
    EXPECT_EQ(append(Row("e", "5", "D"), folder.Path() / "absent.htm"), AppendStatus::Written);
    EXPECT_EQ(ReadWholeFile(moved), Header() + Row("e", "5", "D") + Closing)
        << "no old protocol: a new one's header";
}

} // namespace
} // namespace qv
