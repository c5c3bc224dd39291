#include "common/Cp1251.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/SystemFile.h"
#include "session/Pages.h"
#include "session/PendingRows.h"
#include "session/Protocol.h"
#include "session/ProtocolSave.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

namespace fs = std::filesystem;

// The header lines as a new protocol starts with them (made on first use: the page texts are
// other translation units' globals).
const std::string& HeaderBytes() {
    static const std::string header = PageBytes(ProtocolHeaderLines());
    return header;
}
const std::string Closing = "</table></body></html>\r\n";

// A row as a station writes it; the number tells rows apart.
std::string Row(int number) {
    return "<tr><td>s" + std::to_string(number) + "<td>G<td>D<td>d<td>t\r\n<td>1<td>2\r\n";
}

class ProtocolTest : public testing::Test {
protected:
    ProtocolTest() : dir(folder.Path()), path(dir / "RESULT.HTM"), fallback(dir / "Result.htm") {}

    static void Write(const fs::path& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    static ProtocolLines Begun(ProtocolLines lines, const std::string& name) {
        BeginProtocolRow(lines, {name, "G"}, "D", "01.01.2025", "10:00:00");
        return lines;
    }
    AppendResult Append(const std::string& row, bool mayCreate = true) const {
        return AppendRow({path, row, mayCreate, HeaderBytes(), std::nullopt});
    }
    // Saves as a station does, waiting at most `bound` for the lock.
    SaveState Save(PendingRows& pending, const std::string& row,
                   std::chrono::milliseconds bound = std::chrono::milliseconds(30'000)) const {
        RowSave save({path, fallback, true, HeaderBytes()}, row, pending, bound);
        while (save.Try() == SaveState::Waiting)
            sys::PauseBriefly();
        return save.State();
    }

    test::TempFolder folder{"qv_protocol"};
    fs::path dir, path, fallback;
};

// The rows of a well-formed protocol (header, whole rows, one closing line at the end); fails the
// test on anything else.
std::multiset<std::string> RowsOf(const std::string& bytes) {
    std::multiset<std::string> rows;
    EXPECT_TRUE(bytes.starts_with(HeaderBytes()));
    EXPECT_TRUE(bytes.ends_with("\r\n" + Closing));
    if (!bytes.starts_with(HeaderBytes()) || !bytes.ends_with(Closing))
        return rows;
    const ProtocolLines lines = SplitProtocolLines(
        bytes.substr(HeaderBytes().size(), bytes.size() - HeaderBytes().size() - Closing.size()));
    EXPECT_EQ(lines.size() % 2, 0U);
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        EXPECT_TRUE(lines[i].starts_with("<tr><td>")) << lines[i];
        EXPECT_TRUE(lines[i + 1].starts_with("<td>")) << lines[i + 1];
        rows.insert(lines[i] + "\r\n" + lines[i + 1] + "\r\n");
    }
    return rows;
}

const std::string FirstAttemptFile = Utf8ToCp1251(
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\r\n"
    "<html><head><title>Untitled</title>\r\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">\r\n"
    "</head>\r\n"
    "<body bgcolor=\"DDDDDD\" text=\"black\" background=\"file://gray2.jpg\">\r\n"
    "<H1 align=\"center\">Результаты тестирования:</H1>\r\n"
    "<TABLE BORDER BORDERCOLOR=Black>\r\n"
    "<TR BGCOLOR=\"#EEEEFF\">\r\n"
    "<TD><b>Тестируемый(ая)</b></TD>\r\n"
    "<TD><b>Группа</b></TD>\r\n"
    "<TD><b>Дисциплина</b></TD>\r\n"
    "<TD><b>Дата сдачи</b></TD>\r\n"
    "<TD><b>Время сдачи</b></TD>\r\n"
    "<TD><b>Набрано процентов</b></TD>\r\n"
    "<TD><b>Оценка</b></TD>\r\n"
    "<tr><td>Петров &lt;Пётр&gt;<td>А&amp;Б<td><i>Химия</i><td>12.12.2024<td>13:05:09\r\n"
    "<td>87,50<td>4\r\n"
    "</table></body></html>\r\n");

TEST_F(ProtocolTest, FirstAndSecondAttempt) {
    ProtocolLines resultPage = LoadProtocol(path, fallback);
    EXPECT_EQ(resultPage, ProtocolHeaderLines());
    EXPECT_FALSE(fs::exists(path)); // loading writes nothing

    BeginProtocolRow(resultPage, {Utf8ToCp1251("Петров <Пётр>"), Utf8ToCp1251("А&Б")},
                     Utf8ToCp1251("<i>Химия</i>"), "12.12.2024", "13:05:09");
    const mode_t oldMask = umask(077); // a station's account may have a strict umask
    EXPECT_EQ(Append(EndProtocolRow(resultPage, "87,50", "4")).Status, AppendStatus::Written);
    umask(oldMask);
    EXPECT_EQ(ReadWholeFile(path), FirstAttemptFile);
    EXPECT_EQ(resultPage, SplitProtocolLines(FirstAttemptFile));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660U) << "shared through the folder's group";

    BeginProtocolRow(resultPage, {"Sidorov", "B"}, "D", "13.12.2024", "09:00:00");
    EXPECT_EQ(resultPage.size(), 18U); // the closing line gave way to the new row
    EXPECT_EQ(Append(EndProtocolRow(resultPage, "50,00", "3")).Status, AppendStatus::Written);
    const std::string expected =
        FirstAttemptFile.substr(0, FirstAttemptFile.size() - Closing.size()) +
        "<tr><td>Sidorov<td>B<td>D<td>13.12.2024<td>09:00:00\r\n<td>50,00<td>3\r\n" + Closing;
    EXPECT_EQ(ReadWholeFile(path), expected);
    EXPECT_EQ(LoadProtocol(path, fallback), resultPage);
    EXPECT_EQ(fs::directory_iterator(dir)->path(), path) << "no lock or temporary file beside it";
}

TEST_F(ProtocolTest, LoadPrefersThePathThenTheFallback) {
    Write(fallback, "fallback\r\n");
    EXPECT_EQ(LoadProtocol(path, fallback), ProtocolLines{"fallback"});
    Write(path, "a\r\nb\nc\rd");
    EXPECT_EQ(LoadProtocol(path, fallback), (ProtocolLines{"a", "b", "c", "d"}));
    Write(path, ""); // an empty file is a new protocol, not an empty one
    EXPECT_EQ(LoadProtocol(path, fallback), ProtocolHeaderLines());
    EXPECT_EQ(SplitProtocolLines("x\r\n\r\ny\r\n"), (ProtocolLines{"x", "", "y"}));
}

// What a crash, a cut write or another program can leave at the end of a protocol, and what the
// next append makes of it: no complete row is lost, the file ends with one closing line.
TEST_F(ProtocolTest, DamagedTailsAreRepairedByTheNextWriter) {
    const std::string rowA = Row(1);
    const std::string rowB = Row(2);
    const std::string zeros(300, '\0');
    struct Case {
        const char* Name;
        std::string Before;
        std::string After;
    };
    const Case cases[] = {
        {"empty file prepared by the teacher", "", HeaderBytes() + rowB + Closing},
        {"zeros only (a crash while the file was made)", zeros, HeaderBytes() + rowB + Closing},
        {"whole", HeaderBytes() + rowA + Closing, HeaderBytes() + rowA + rowB + Closing},
        {"bare line feeds", "<html>\n<tr><td>x\n<td>y\n</table></body></html>\n",
         "<html>\n<tr><td>x\n<td>y\n" + rowB + Closing},
        {"closing line without a line end", HeaderBytes() + rowA + "</table></body></html>",
         HeaderBytes() + rowA + rowB + Closing},
        {"text after the closing line", HeaderBytes() + rowA + Closing + "<p>notes\r\n",
         HeaderBytes() + rowA + rowB + Closing},
        {"zeros after the closing line", HeaderBytes() + rowA + Closing + zeros,
         HeaderBytes() + rowA + rowB + Closing},
        {"no closing line", HeaderBytes() + rowA, HeaderBytes() + rowA + rowB + Closing},
        {"no closing line, zeros", HeaderBytes() + rowA + zeros,
         HeaderBytes() + rowA + rowB + Closing},
        {"half a row", HeaderBytes() + rowA + "<tr><td>cut<td>G<td>D<td>d<td>t\r\n",
         HeaderBytes() + rowA + rowB + Closing},
        {"half a row cut in its second line", HeaderBytes() + rowA + "<tr><td>cut<td>G\r\n<td>1<t",
         HeaderBytes() + rowA + rowB + Closing},
        {"unfinished line, then zeros", HeaderBytes() + rowA + "<tr><td>cu" + zeros,
         HeaderBytes() + rowA + rowB + Closing},
        {"closing line only as a cell's text",
         HeaderBytes() + rowA + "<td></table></body></html>\r\n",
         HeaderBytes() + rowA + "<td></table></body></html>\r\n" + rowB + Closing},
        {"header only, last line unended", "<html>", "<html>\r\n" + rowB + Closing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Write(path, c.Before);
        EXPECT_EQ(Append(rowB).Status, AppendStatus::Written);
        EXPECT_EQ(ReadWholeFile(path), c.After);
    }
}

// Only the tail of a long protocol is read: a closing line far back is no place for a row.
TEST_F(ProtocolTest, LongProtocolIsAppendedAtItsEnd) {
    std::string bytes = HeaderBytes();
    for (int k = 0; k < 3000; ++k)
        bytes += Row(k);
    Write(path, bytes + Closing);
    ASSERT_GT(fs::file_size(path), 100'000U);
    EXPECT_EQ(Append(Row(-1)).Status, AppendStatus::Written);
    EXPECT_EQ(ReadWholeFile(path), bytes + Row(-1) + Closing);
}

// A spreadsheet or an older station replaces the protocol between a station's open and its lock:
// the row goes into the file that now stands at the path.
TEST_F(ProtocolTest, FileReplacedBeforeTheLockGetsTheRow) {
    Write(path, HeaderBytes() + Row(1) + Closing);
    const fs::path replacement = dir / "new.htm";
    Write(replacement, HeaderBytes() + Row(2) + Closing);
    const fs::path oldFile = dir / "old.htm";
    fs::create_hard_link(path, oldFile);
    bool replaced = false;
    sys::FileFaults faults;
    faults.BeforeLock = [&] {
        if (!std::exchange(replaced, true))
            fs::rename(replacement, path);
    };
    {
        sys::ScopedFileFaults scoped(faults);
        EXPECT_EQ(Append(Row(3)).Status, AppendStatus::Written);
    }
    EXPECT_TRUE(replaced);
    EXPECT_EQ(ReadWholeFile(path), HeaderBytes() + Row(2) + Row(3) + Closing);
    EXPECT_EQ(ReadWholeFile(oldFile), HeaderBytes() + Row(1) + Closing);
}

class PendingTest : public ProtocolTest {
protected:
    PendingTest() : pending(dir / "data" / "pending.txt") {}
    size_t Count(const std::string& row) const {
        const std::multiset<std::string> rows = RowsOf(ReadWholeFile(path));
        return rows.count(row);
    }
    PendingRows pending;
};

// A write whose outcome is unknown (the data written, then fsync or close failed) is recorded
// with its place, and the row is written exactly once however often it is tried again.
TEST_F(PendingTest, RowOfUnknownOutcomeIsWrittenOnce) {
    for (const bool failClose : {false, true}) {
        SCOPED_TRACE(failClose ? "close failed" : "fsync failed");
        Write(path, HeaderBytes() + Row(1) + Closing);
        {
            sys::ScopedFileFaults faults({.FailSync = !failClose, .FailClose = failClose});
            EXPECT_EQ(Save(pending, Row(2)), SaveState::Pending);
        }
        const std::vector<PendingRow> waiting = pending.List();
        ASSERT_EQ(waiting.size(), 1U);
        ASSERT_TRUE(waiting[0].Unknown.has_value());
        EXPECT_EQ(waiting[0].Unknown->Offset,
                  static_cast<std::int64_t>((HeaderBytes() + Row(1)).size()));
        EXPECT_EQ(pending.Flush(), 0U);
        EXPECT_EQ(pending.Flush(), 0U);
        EXPECT_EQ(ReadWholeFile(path), HeaderBytes() + Row(1) + Row(2) + Closing);
        EXPECT_TRUE(pending.List().empty());
    }
    // Another station's row landed where the unknown one was meant to be: it is written after.
    Write(path, HeaderBytes() + Row(1) + Closing);
    {
        sys::ScopedFileFaults faults({.FailSync = true});
        EXPECT_EQ(Save(pending, Row(2)), SaveState::Pending);
    }
    Write(path, HeaderBytes() + Row(1) + Row(3) + Closing);
    EXPECT_EQ(pending.Flush(), 0U);
    EXPECT_EQ(ReadWholeFile(path), HeaderBytes() + Row(1) + Row(3) + Row(2) + Closing);
}

// A full disk: the row waits (in memory when the pending file is on the same full disk), the
// protocol keeps every row, and the flush once there is room writes the row once.
TEST_F(PendingTest, FullDiskKeepsTheFileAndTheRow) {
    struct Case {
        std::int64_t Limit;
        bool ShortWrites;
    };
    for (const Case c : {Case{0, false}, Case{30, false}, Case{30, true}, Case{50, false}}) {
        SCOPED_TRACE(c.Limit);
        Write(path, HeaderBytes() + Row(1) + Closing);
        {
            sys::ScopedFileFaults diskFull({.WriteLimit = c.Limit, .ShortWrites = c.ShortWrites});
            EXPECT_EQ(Save(pending, Row(2)), SaveState::Pending);
        }
        if (c.Limit == 0) {
            EXPECT_EQ(ReadWholeFile(path), HeaderBytes() + Row(1) + Closing);
        }
        EXPECT_EQ(pending.List().size(), 1U);
        EXPECT_EQ(pending.Flush(), 0U);
        EXPECT_EQ(ReadWholeFile(path), HeaderBytes() + Row(1) + Row(2) + Closing);
    }
}

// A lock held by another: the station waits within its bound, then keeps the row pending; once
// the holder lets go, the flush writes it.
TEST_F(PendingTest, HeldLockMakesTheRowWaitThenPending) {
    Write(path, HeaderBytes() + Closing);
    const int holder = sys::OpenFile(path, sys::OpenMode::WriteExisting);
    ASSERT_EQ(sys::TryLockFile(holder), sys::LockTry::Locked);
    EXPECT_EQ(Append(Row(1)).Status, AppendStatus::Busy);
    RowSave save({path, fallback, true, HeaderBytes()}, Row(1), pending,
                 std::chrono::milliseconds(50));
    EXPECT_EQ(save.Try(), SaveState::Waiting);
    while (save.Try() == SaveState::Waiting)
        sys::PauseBriefly();
    EXPECT_EQ(save.State(), SaveState::Pending);
    EXPECT_EQ(save.Reason(), Utf8ToCp1251("файл протокола занят другой станцией"));
    EXPECT_EQ(pending.Flush(), 1U) << "still held";
    ASSERT_TRUE(sys::CloseFile(holder));
    EXPECT_EQ(pending.Flush(), 0U);
    EXPECT_EQ(ReadWholeFile(path), HeaderBytes() + Row(1) + Closing);
}

// The fallback file takes the row only when the protocol's folder does not exist; a protocol
// this station knows and that is now missing (an unmounted share) is not made again.
TEST_F(PendingTest, MissingFolderFallsBackMissingKnownFileWaits) {
    RowSave toFallback({dir / "no-such-folder" / "RESULT.HTM", fallback, true, HeaderBytes()},
                       Row(1), pending);
    EXPECT_EQ(toFallback.Try(), SaveState::Written);
    EXPECT_EQ(toFallback.File(), fallback);
    EXPECT_EQ(ReadWholeFile(fallback), HeaderBytes() + Row(1) + Closing);

    RowSave knownInMissingFolder({dir / "unmounted" / "RESULT.HTM", fallback, false, HeaderBytes()},
                                 Row(9), pending);
    EXPECT_EQ(knownInMissingFolder.Try(), SaveState::Pending);
    EXPECT_EQ(ReadWholeFile(fallback), HeaderBytes() + Row(1) + Closing);
    RowSave known({path, fallback, false, HeaderBytes()}, Row(2), pending);
    EXPECT_EQ(known.Try(), SaveState::Pending);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(pending.Flush(), 2U);
    EXPECT_FALSE(fs::exists(path)) << "a flush does not make it either";
    Write(path, ""); // the teacher puts the protocol back
    EXPECT_EQ(pending.Flush(), 1U);
    EXPECT_EQ(ReadWholeFile(path), HeaderBytes() + Row(2) + Closing);

    fs::create_directory(dir / "folder.HTM");
    RowSave folderInItsPlace({dir / "folder.HTM", fallback, true, HeaderBytes()}, Row(3), pending);
    EXPECT_EQ(folderInItsPlace.Try(), SaveState::Pending);
    EXPECT_EQ(pending.List().size(), 2U);
    EXPECT_NE(RowPendingText(folderInItsPlace, pending).find(Utf8ToCp1251("Пригласите")),
              std::string::npos);
}

TEST_F(PendingTest, EntriesSurviveTheirFileOddBytesAndATornLine) {
    const PendingRow odd{dir / "a\tb%c.HTM", false, "<tr><td>\t%\r\n<td>1\r\n", RowPlace{7, 8, 9},
                         Utf8ToCp1251("причина")};
    const PendingRow plain{path, true, Row(1), std::nullopt, "x"};
    const std::string bytes = FormatPendingRow(odd) + FormatPendingRow(plain);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 2);
    EXPECT_EQ(ParsePendingRows(bytes), (std::vector<PendingRow>{odd, plain}));
    const std::string torn = FormatPendingRow(plain);
    EXPECT_EQ(ParsePendingRows(bytes + torn.substr(0, torn.size() / 2)),
              (std::vector<PendingRow>{odd, plain}));
    EXPECT_TRUE(ParsePendingRows("row1\tgarbage\n").empty());

    Write(pending.File(), "");
    EXPECT_FALSE(fs::exists(pending.File())) << "its folder is made on the first row";
    ASSERT_TRUE(pending.Add(plain));
    EXPECT_EQ(PendingRows(pending.File()).List(), std::vector<PendingRow>{plain});
}

// The files beside the pending file that keep damaged copies for the teacher.
std::vector<fs::path> DamagedCopies(const fs::path& pendingFile) {
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(pendingFile.parent_path()))
        if (entry.path().filename().string().starts_with(pendingFile.filename().string() +
                                                         ".damaged-"))
            copies.push_back(entry.path());
    return copies;
}

// A damaged entry drops only itself: the others are written, and the file's bytes are kept
// aside once, before the rewrite leaves the damaged entry out. A crash's torn line is no damage.
TEST_F(PendingTest, DamagedEntryIsKeptAsideAndTheOthersWritten) {
    const auto entry = [this](int number) {
        return FormatPendingRow({path, true, Row(number), std::nullopt, "x"});
    };
    const std::string second = entry(2);
    const auto broken = [&](const std::string& from, const std::string& to) {
        std::string line = second;
        line.replace(line.find(from), from.size(), to);
        return entry(1) + line + entry(3);
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::multiset<std::string> written;
        bool keptAside;
    };
    const std::vector<Case> cases{
        {"broken escape in the row", broken("%0D", "%0G"), {Row(1), Row(3)}, true},
        {"lost field separator", broken("\t1\t", "\t1 "), {Row(1), Row(3)}, true},
        {"letter in a number", broken("\t-1\t", "\t-l\t"), {Row(1), Row(3)}, true},
        {"garbage file", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\n", 17), {}, true},
        {"garbage without a line end", entry(1) + "\x89PNG\r", {Row(1)}, true},
        {"damaged start before an entry", "\x89PNG\r" + entry(1), {Row(1)}, true},
        {"torn last line", entry(1) + second.substr(0, 30), {Row(1)}, false},
        {"torn tag", entry(1) + "ro", {Row(1)}, false},
        {"torn line with the next entry after it",
         entry(1) + second.substr(0, 30) + entry(3),
         {Row(1), Row(3)},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path);
        fs::create_directories(pending.File().parent_path());
        for (const fs::path& copy : DamagedCopies(pending.File()))
            fs::remove(copy);
        Write(pending.File(), c.bytes);

        EXPECT_EQ(pending.Flush(), 0U);
        EXPECT_EQ(fs::exists(path) ? RowsOf(ReadWholeFile(path)) : std::multiset<std::string>{},
                  c.written);
        EXPECT_TRUE(pending.List().empty());
        const std::vector<fs::path> copies = DamagedCopies(pending.File());
        ASSERT_EQ(copies.size(), c.keptAside ? 1U : 0U);
        EXPECT_EQ(pending.TakeSetAside(), copies);
        if (c.keptAside) {
            EXPECT_EQ(ReadWholeFile(copies[0]), c.bytes);
        }
        EXPECT_EQ(pending.Flush(), 0U);
        EXPECT_EQ(DamagedCopies(pending.File()).size(), copies.size()) << "kept aside once";
        EXPECT_TRUE(pending.TakeSetAside().empty());
    }
}

// Where no copy can be made, the damaged entry stays in the file rather than be dropped; the
// readable rows are written once all the same, and the copy is made when the folder lets it.
TEST_F(PendingTest, DamagedEntryStaysWhileNoCopyCanBeMade) {
    std::string damaged = FormatPendingRow({path, true, Row(2), std::nullopt, "x"});
    damaged.replace(damaged.find("%0D"), 3, "%0G");
    fs::create_directories(pending.File().parent_path());
    Write(pending.File(), FormatPendingRow({path, true, Row(1), std::nullopt, "x"}) + damaged);
    {
        sys::ScopedFileFaults refused({.FailRename = true});
        EXPECT_EQ(pending.Flush(), 0U);
        EXPECT_EQ(pending.Flush(), 0U);
    }
    EXPECT_TRUE(DamagedCopies(pending.File()).empty());
    EXPECT_NE(ReadWholeFile(pending.File()).find(damaged), std::string::npos);
    EXPECT_EQ(RowsOf(ReadWholeFile(path)), std::multiset<std::string>{Row(1)});

    EXPECT_EQ(pending.Flush(), 0U);
    EXPECT_EQ(RowsOf(ReadWholeFile(path)), std::multiset<std::string>{Row(1)});
    ASSERT_EQ(DamagedCopies(pending.File()).size(), 1U);
    EXPECT_NE(ReadWholeFile(DamagedCopies(pending.File())[0]).find(damaged), std::string::npos);
    EXPECT_EQ(ReadWholeFile(pending.File()), "");
}

TEST(PendingRowsPath, UserDataFolderNamedWithTheHost) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string previous = saved != nullptr ? saved : "";
    setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(PendingRowsPath(),
              fs::path("/srv/data/quorvalen/pending-" + sys::HostName() + ".txt"));
    setenv("XDG_DATA_HOME", "relative", 1); // not absolute: ignored
    EXPECT_EQ(PendingRowsPath().parent_path(),
              fs::path(std::getenv("HOME")) / ".local/share/quorvalen");
    if (saved != nullptr)
        setenv("XDG_DATA_HOME", previous.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

// Runs `station` in a child process; returns its pid.
template <typename Station> pid_t Fork(Station station) {
    const pid_t pid = fork();
    if (pid == 0) {
        int status = 1;
        try {
            status = station();
        } catch (...) {
        }
        _exit(status);
    }
    return pid;
}

int ExitStatus(pid_t pid) {
    int status = -1;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(PendingTest, ThirtyStationsLoseNoRow) {
    constexpr int Stations = 30;
    constexpr int AttemptsEach = 100;
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int station = 0; station < Stations; ++station)
        children.push_back(Fork([&, station] {
            close(gate[1]);
            char go = 0;
            [[maybe_unused]] const ssize_t n = read(gate[0], &go, 1); // all start together
            PendingRows own(dir / ("pending-" + std::to_string(station)));
            for (int attempt = 0; attempt < AttemptsEach; ++attempt)
                if (Save(own, Row(station * 1000 + attempt)) != SaveState::Written)
                    return 2;
            return 0;
        }));
    close(gate[0]);
    close(gate[1]);
    for (const pid_t pid : children)
        EXPECT_EQ(ExitStatus(pid), 0);

    std::multiset<std::string> expected;
    for (int station = 0; station < Stations; ++station)
        for (int attempt = 0; attempt < AttemptsEach; ++attempt)
            expected.insert(Row(station * 1000 + attempt));
    EXPECT_EQ(RowsOf(ReadWholeFile(path)), expected);
    EXPECT_FALSE(fs::exists(fallback));
}

// Writers killed at random moments, holding the lock or not: the next append gets the lock at
// once, the file stays well-formed and every row reported saved is in it.
TEST_F(PendingTest, KilledWritersLeaveNoLockAndLoseNoSavedRow) {
    constexpr int Kills = 500;
    std::mt19937 random(12345);
    std::set<std::string> reported;
    for (int kill = 0; kill < Kills; ++kill) {
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t pid = Fork([&, kill] {
            close(report[0]);
            for (int k = 0;; ++k) {
                const int number = kill * 1000 + k;
                if (Append(Row(number)).Status == AppendStatus::Written) [[maybe_unused]]
                    const ssize_t n = write(report[1], &number, sizeof number);
            }
            return 0;
        });
        close(report[1]);
        usleep(std::uniform_int_distribution<unsigned>(0, 3000)(random));
        ::kill(pid, SIGKILL);
        ASSERT_EQ(ExitStatus(pid), 128 + SIGKILL);
        int number = 0;
        while (read(report[0], &number, sizeof number) == sizeof number)
            reported.insert(Row(number));
        close(report[0]);
        ASSERT_EQ(Append(Row(-kill - 1)).Status, AppendStatus::Written) << "after kill " << kill;
        reported.insert(Row(-kill - 1));
        if (kill % 50 == 49 || kill == Kills - 1) {
            const std::multiset<std::string> rows = RowsOf(ReadWholeFile(path));
            for (const std::string& row : reported)
                ASSERT_EQ(rows.count(row), 1U) << row;
        }
    }
}

// A holder stopped for 15 s (a paused virtual machine) keeps the lock all that time; the others
// keep their rows pending, nobody breaks in, and when it goes on every row is written.
TEST_F(PendingTest, StoppedHolderLosesNoRow) {
    Write(path, HeaderBytes() + Closing);
    const pid_t holder = Fork([&] {
        sys::FileFaults faults;
        faults.WhileLocked = [] { raise(SIGSTOP); };
        sys::SetFileFaults(faults);
        return Append(Row(0)).Status == AppendStatus::Written ? 0 : 2;
    });
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, WUNTRACED), holder);
    ASSERT_TRUE(WIFSTOPPED(status));
    const auto stoppedAt = std::chrono::steady_clock::now();
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(Save(pending, Row(k), std::chrono::milliseconds(100)), SaveState::Pending);
    EXPECT_EQ(ReadWholeFile(path), HeaderBytes() + Closing);
    std::this_thread::sleep_until(stoppedAt + std::chrono::seconds(15));
    EXPECT_EQ(pending.Flush(), 3U);
    kill(holder, SIGCONT);
    EXPECT_EQ(ExitStatus(holder), 0);
    EXPECT_EQ(pending.Flush(), 0U);
    EXPECT_EQ(RowsOf(ReadWholeFile(path)),
              (std::multiset<std::string>{Row(0), Row(1), Row(2), Row(3)}));
}

// Another account's station, run as `nobody` through runuser: this test program again, told
// by its environment what to do. Exit status: 10 written, 11 pending, 12 nothing waits any more.
TEST(ProtocolAccountChild, Run) {
    const char* action = std::getenv("QV_CHILD_ACTION");
    if (action == nullptr)
        GTEST_SKIP() << "runs only as another account's station";
    if (std::string_view(action) == "probe")
        _exit(0);
    PendingRows pending(PendingRowsPath());
    if (std::string_view(action) == "flush")
        _exit(pending.Flush() == 0 ? 12 : 11);
    RowSave save({std::getenv("QV_CHILD_PROTOCOL"), "Result.htm", false, HeaderBytes()},
                 std::getenv("QV_CHILD_ROW"), pending, std::chrono::milliseconds(2000));
    while (save.Try() == SaveState::Waiting)
        sys::PauseBriefly();
    _exit(save.State() == SaveState::Written ? 10 : 11);
}

class AccountTest : public ProtocolTest {
protected:
    void SetUp() override {
        if (geteuid() != 0 || system("command -v runuser >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "needs root and runuser";
        char self[4096] = {};
        ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
        program = self;
        fs::permissions(dir, fs::perms(0755));
        data = dir / "nobody-data";
        fs::create_directory(data);
        fs::permissions(data, fs::perms(0777));
        if (RunAsNobody("probe", "", "") != 0)
            GTEST_SKIP() << "nobody cannot run this test program from its folder";
    }
    // The exit status of this program's child test run as nobody.
    int RunAsNobody(const std::string& action, const fs::path& protocol, const std::string& row) {
        const std::string command = "runuser -u nobody -- env XDG_DATA_HOME='" + data.string() +
                                    "' QV_CHILD_ACTION=" + action + " QV_CHILD_PROTOCOL='" +
                                    protocol.string() + "' QV_CHILD_ROW='" + row + "' '" +
                                    program.string() +
                                    "' --gtest_filter=ProtocolAccountChild.Run >/dev/null 2>&1";
        const int status = system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A protocol the teacher (root) made, with one row, in a folder of the given mode.
    fs::path TeacherProtocol(const std::string& folderName, unsigned folderMode,
                             unsigned fileMode) {
        const fs::path lab = dir / folderName;
        fs::create_directory(lab);
        const fs::path file = lab / "RESULT.HTM";
        Write(file, HeaderBytes() + Row(1) + Closing);
        fs::permissions(file, fs::perms(fileMode));
        fs::permissions(lab, fs::perms(folderMode));
        return file;
    }
    fs::path program, data;
};

// Every station needs the right to write the file, not the folder: a sticky shared folder and a
// read-only folder both take the other account's row; the file keeps its owner and mode.
TEST_F(AccountTest, OtherAccountAppendsWhereItMayWriteTheFile) {
    for (const auto& [lab, mode] : {std::pair{"sticky", 01777U}, std::pair{"readonly", 0555U}}) {
        SCOPED_TRACE(lab);
        const fs::path file = TeacherProtocol(lab, mode, 0666);
        EXPECT_EQ(RunAsNobody("save", file, Row(2)), 10);
        EXPECT_EQ(AppendRow({file, Row(3), false, HeaderBytes(), std::nullopt}).Status,
                  AppendStatus::Written);
        EXPECT_EQ(ReadWholeFile(file), HeaderBytes() + Row(1) + Row(2) + Row(3) + Closing);
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0U);
        EXPECT_EQ(st.st_mode & 07777, 0666U);
        fs::permissions(dir / lab, fs::perms(0755));
    }
}

// A protocol the station may not write at all: the row waits in that account's pending file and
// is written once, when the rights are back.
TEST_F(AccountTest, RowWaitsUntilTheRightsAreBack) {
    const fs::path file = TeacherProtocol("lab", 0755, 0644);
    EXPECT_EQ(RunAsNobody("save", file, Row(2)), 11);
    EXPECT_EQ(ReadWholeFile(file), HeaderBytes() + Row(1) + Closing);
    EXPECT_EQ(RunAsNobody("flush", "", ""), 11);
    fs::permissions(file, fs::perms(0666));
    EXPECT_EQ(RunAsNobody("flush", "", ""), 12);
    EXPECT_EQ(RunAsNobody("flush", "", ""), 12);
    EXPECT_EQ(ReadWholeFile(file), HeaderBytes() + Row(1) + Row(2) + Closing);
}

TEST(ProtocolPaths, FolderNameAndExtension) {
    EXPECT_EQ(ProtocolPath("/srv/lab", "RESULT"), fs::path("/srv/lab/RESULT.HTM"));
    EXPECT_EQ(ProtocolPath(Utf8ToCp1251("/srv/Класс"), Utf8ToCp1251("Итоги")).string(),
              "/srv/Класс/Итоги.HTM");
    Settings settings;
    settings.ResultFilePath = "/opt/quorvalen";
    EXPECT_EQ(ProtocolPath(settings), fs::path("/opt/quorvalen/RESULT.HTM"));
    EXPECT_EQ(FallbackProtocolPath(), fs::path("Result.htm"));
}

TEST_F(ProtocolTest, LocateForViewing) {
    EXPECT_EQ(LocateProtocolFile(path, fallback), std::nullopt);
    Write(fallback, "x");
    EXPECT_EQ(LocateProtocolFile(path, fallback), fallback);
    Write(path, "x");
    EXPECT_EQ(LocateProtocolFile(path, fallback), path);
}

} // namespace
} // namespace qv
