#include "common/Cp1251.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/SystemFile.h"
#include "print/Protocol.h"
#include "session/Pages.h"
#include "session/PendingRows.h"
#include "session/ProtocolSave.h"
#include "settings/FilePlaces.h"

#include "support/ManualClock.h"
#include "support/OwnFoldersPerTest.h"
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
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
    // The folder is a confirmed protocol folder, as the administrator's dialog leaves it.
    ProtocolTest() : dir(folder.Path()), path(dir / "RESULT.HTM") {
        EXPECT_TRUE(ConfirmProtocolFolder(dir));
    }

    static void Write(const fs::path& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    static ProtocolLines Begun(ProtocolLines lines, const std::string& name) {
        BeginProtocolRow(lines, name, "G", "D", "01.01.2025", "10:00:00");
        return lines;
    }
    AppendResult Append(const std::string& row, bool mayCreate = true) const {
        return AppendRow({path, row, mayCreate, HeaderBytes(), std::nullopt});
    }
    // Saves as a station does, waiting at most `bound` for the lock.
    SaveState Save(PendingRows& pending, const std::string& row,
                   std::chrono::milliseconds bound = std::chrono::milliseconds(30'000)) const {
        RowSave save({path, true, HeaderBytes()}, row, pending, clock, bound);
        while (save.Try() == SaveState::Waiting)
            sys::PauseBriefly();
        return save.State();
    }

    test::TempFolder folder{"qv_protocol"};
    fs::path dir, path;
    const SystemClock clock; // other processes hold the lock in real time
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
    ProtocolLines resultPage = LoadProtocol(path);
    EXPECT_EQ(resultPage, ProtocolHeaderLines());
    EXPECT_FALSE(fs::exists(path)); // loading writes nothing

    BeginProtocolRow(resultPage, Utf8ToCp1251("Петров <Пётр>"), Utf8ToCp1251("А&Б"),
                     Utf8ToCp1251("<i>Химия</i>"), "12.12.2024", "13:05:09");
    const mode_t oldMask = umask(077); // a station's account may have a strict umask
    EXPECT_EQ(Append(EndProtocolRow(resultPage, "87,50", "4")).Status, AppendStatus::Written);
    umask(oldMask);
    EXPECT_EQ(ReadWholeFile(path), FirstAttemptFile);
    EXPECT_EQ(resultPage, SplitProtocolLines(FirstAttemptFile));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660U) << "shared through the folder's group";

    BeginProtocolRow(resultPage, "Sidorov", "B", "D", "13.12.2024", "09:00:00");
    EXPECT_EQ(resultPage.size(), 18U); // the closing line gave way to the new row
    EXPECT_EQ(Append(EndProtocolRow(resultPage, "50,00", "3")).Status, AppendStatus::Written);
    const std::string expected =
        FirstAttemptFile.substr(0, FirstAttemptFile.size() - Closing.size()) +
        "<tr><td>Sidorov<td>B<td>D<td>13.12.2024<td>09:00:00\r\n<td>50,00<td>3\r\n" + Closing;
    EXPECT_EQ(ReadWholeFile(path), expected);
    EXPECT_EQ(LoadProtocol(path), resultPage);
    std::set<fs::path> beside;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        beside.insert(entry.path());
    EXPECT_EQ(beside, (std::set<fs::path>{path, dir / ProtocolFolderMarker}))
        << "no lock or temporary file beside it";
}

TEST_F(ProtocolTest, LoadReadsTheFileOrStartsANewProtocol) {
    Write(dir / "Result.htm", "a local file of old\r\n");
    EXPECT_EQ(LoadProtocol(path), ProtocolHeaderLines()) << "no local fallback is read";
    Write(path, "a\r\nb\nc\rd");
    EXPECT_EQ(LoadProtocol(path), (ProtocolLines{"a", "b", "c", "d"}));
    Write(path, ""); // an empty file is a new protocol, not an empty one
    EXPECT_EQ(LoadProtocol(path), ProtocolHeaderLines());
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
    PendingTest() : pending(dir / "data" / "pending.txt", clock) {}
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

// The station stops (a kill) right after waiting rows reached the protocol, before the pending
// file was rewritten: the next start finds them at the places they were sent to and writes
// nothing twice, whichever row the stop came after.
TEST_F(PendingTest, StopAfterSendingWritesNothingTwiceAtTheNextStart) {
    struct Killed : std::exception {};
    for (const int stopAfter : {1, 2}) {
        SCOPED_TRACE(stopAfter);
        Write(path, HeaderBytes() + Row(1) + Closing);
        fs::remove(pending.File());
        PendingRows first(pending.File(), clock);
        ASSERT_TRUE(first.Add({path, true, Row(2), std::nullopt, "x"}));
        ASSERT_TRUE(first.Add({path, true, Row(3), std::nullopt, "x"}));
        sys::FileIdentity protocol;
        ASSERT_TRUE(sys::IdentityOf(path, protocol));
        int writes = 0;
        {
            sys::FileFaults faults;
            faults.AfterWrite = [&](int fd) {
                sys::FileIdentity written;
                if (sys::IdentityOf(fd, written) && written == protocol && ++writes == stopAfter)
                    throw Killed();
            };
            sys::ScopedFileFaults stop(faults);
            EXPECT_THROW(first.Flush(), Killed);
        }
        EXPECT_EQ(ParsePendingRows(ReadWholeFile(pending.File())).size(), 2U)
            << "the stop came before the rewrite";
        PendingRows nextStart(pending.File(), clock);
        EXPECT_EQ(nextStart.Flush(), 0U);
        EXPECT_EQ(ReadWholeFile(path), HeaderBytes() + Row(1) + Row(2) + Row(3) + Closing);
        EXPECT_TRUE(nextStart.List().empty());
    }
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

// A data folder on a disk filled to its last block: the room kept beside the pending file takes
// the row, whether the file system allocates it ahead (fallocate) or a reserve file of real
// bytes has to be given back. Without either the row would be held only in memory.
class FullDiskTest : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0 || mount("tmpfs", disk.Path().c_str(), "tmpfs", 0, "size=1M") != 0)
            GTEST_SKIP() << "needs root to mount a small tmpfs";
        mounted = true;
    }
    void TearDown() override {
        if (mounted)
            umount2(disk.Path().c_str(), MNT_DETACH);
    }
    // Writes a file until the disk takes no more; true when not one byte more fits.
    bool FillDisk() const {
        const int fd = open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string block(4096, 'x');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        while (write(fd, block.data(), 1) > 0) { // the last page's remainder
        }
        close(fd);
        const int probe = open((disk / "probe").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const bool full = write(probe, "x", 1) < 0 && errno == ENOSPC;
        close(probe);
        return full;
    }
    test::TempFolder disk{"qv_disk"};
    bool mounted = false;
    const SystemClock clock;
};

TEST_F(FullDiskTest, KeptRoomTakesTheRow) {
    const PendingRow row{"/srv/lab/RESULT.HTM", true, Row(1), std::nullopt, "x"};
    struct Case {
        const char* What;
        bool FailReserve;
        bool Kept;
    };
    for (const Case c :
         {Case{"room allocated ahead", false, true}, Case{"reserve file given back", true, true},
          Case{"no room kept", true, false}}) {
        SCOPED_TRACE(c.What);
        PendingRows pending(disk / "data" / "pending.txt", clock);
        {
            sys::ScopedFileFaults refused({.FailReserve = c.FailReserve});
            pending.KeepRoom();
        }
        if (!c.Kept)
            fs::remove(pending.ReserveFile());
        ASSERT_TRUE(FillDisk());
        EXPECT_EQ(pending.Add(row), c.Kept);
        EXPECT_EQ(pending.HeldInMemory(), c.Kept ? 0U : 1U);
        EXPECT_EQ(PendingRows(pending.File(), clock).List().size(), c.Kept ? 1U : 0U);
        fs::remove_all(disk / "data");
        fs::remove(disk / "filler");
        fs::remove(disk / "probe");
    }
}

// A lock held by another: the station waits within its bound, however often it tries, then keeps
// the row pending; once the holder lets go, the flush writes it. The bound runs on the monotonic
// clock: a wall clock set forward does not cut the wait short.
TEST_F(PendingTest, HeldLockMakesTheRowWaitThenPending) {
    Write(path, HeaderBytes() + Closing);
    const int holder = sys::OpenFile(path, sys::OpenMode::WriteExisting);
    ASSERT_EQ(sys::TryLockFile(holder), sys::LockTry::Locked);
    EXPECT_EQ(Append(Row(1)).Status, AppendStatus::Busy);
    test::ManualClock time;
    RowSave save({path, true, HeaderBytes()}, Row(1), pending, time, std::chrono::milliseconds(50));
    EXPECT_EQ(save.Try(), SaveState::Waiting);
    time.now.WallMs += 3'600'000;
    time.now.MonotonicMs += 49;
    EXPECT_EQ(save.Try(), SaveState::Waiting);
    EXPECT_EQ(save.Try(), SaveState::Waiting);
    time.now.MonotonicMs += 1;
    EXPECT_EQ(save.Try(), SaveState::Pending);
    EXPECT_EQ(save.Reason(), Utf8ToCp1251("файл протокола занят другой станцией"));
    EXPECT_EQ(pending.Flush(), 1U) << "still held";
    ASSERT_TRUE(sys::CloseFile(holder));
    EXPECT_EQ(pending.Flush(), 0U);
    EXPECT_EQ(ReadWholeFile(path), HeaderBytes() + Row(1) + Closing);
}

// A protocol is started only in a folder that holds the administrator's marker: an empty mount
// point (a share not mounted) or a missing folder gets no file of its own, and its row waits
// until the share is there. A protocol this station knows and that is now missing (an unmounted
// share, a file moved away) is not made again, not even in a confirmed folder.
TEST_F(PendingTest, RowWaitsUnlessTheFolderHoldsTheProtocolOrTheMarker) {
    const fs::path mountPoint = dir / "mnt";
    fs::create_directory(mountPoint);
    struct Case {
        const char* What;
        fs::path Protocol;
        bool MayCreate;
    };
    const Case cases[] = {
        {"empty mount point", mountPoint / "RESULT.HTM", true},
        {"missing folder", dir / "no-such-folder" / "RESULT.HTM", true},
        {"known protocol gone", path, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        RowSave save({c.Protocol, c.MayCreate, HeaderBytes()}, Row(1), pending, clock);
        EXPECT_EQ(save.Try(), SaveState::Pending);
        EXPECT_FALSE(fs::exists(c.Protocol));
        EXPECT_NE(RowPendingText(save, pending).find(PathText(c.Protocol)), std::string::npos)
            << "the station says where the row waits to go";
    }
    EXPECT_EQ(pending.Flush(), 3U);
    EXPECT_EQ(std::distance(fs::directory_iterator(mountPoint), fs::directory_iterator()), 0)
        << "a flush makes nothing on the empty mount point either";
    EXPECT_FALSE(fs::exists(dir / "Result.htm"));

    ASSERT_TRUE(ConfirmProtocolFolder(mountPoint)); // the share, mounted, holds the marker
    Write(path, "");                                // the teacher puts the protocol back
    EXPECT_EQ(pending.Flush(), 1U) << "the missing folder still waits";
    EXPECT_EQ(ReadWholeFile(mountPoint / "RESULT.HTM"), HeaderBytes() + Row(1) + Closing);
    EXPECT_EQ(ReadWholeFile(path), HeaderBytes() + Row(1) + Closing);

    fs::create_directory(dir / "folder.HTM");
    RowSave folderInItsPlace({dir / "folder.HTM", true, HeaderBytes()}, Row(3), pending, clock);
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
    EXPECT_EQ(PendingRows(pending.File(), clock).List(), std::vector<PendingRow>{plain});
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

// Many processes and long runs: a suite whose name ends in Stress gets the ctest label stress.
using PendingStress = PendingTest;

TEST_F(PendingStress, ThirtyStationsLoseNoRow) {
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
            PendingRows own(dir / ("pending-" + std::to_string(station)), clock);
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
}

// Writers killed at random moments, holding the lock or not: the next append gets the lock at
// once, the file stays well-formed and every row reported saved is in it.
TEST_F(PendingStress, KilledWritersLeaveNoLockAndLoseNoSavedRow) {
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

// A holder stopped (a paused virtual machine) keeps the lock however long it sleeps: the lock is
// the kernel's and has no age, so the others keep their rows pending, a later flush does not break
// in either, and when the holder goes on every row is written.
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
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(Save(pending, Row(k), std::chrono::milliseconds(100)), SaveState::Pending);
    EXPECT_EQ(ReadWholeFile(path), HeaderBytes() + Closing);
    EXPECT_EQ(pending.Flush(), 3U);
    EXPECT_EQ(ReadWholeFile(path), HeaderBytes() + Closing);
    EXPECT_EQ(waitpid(holder, &status, WNOHANG), 0) << "the holder must still be stopped";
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
    const SystemClock clock;
    PendingRows pending(test::OwnPlaces("quorvalen").PendingRowsFile, clock);
    if (std::string_view(action) == "flush")
        _exit(pending.Flush() == 0 ? 12 : 11);
    RowSave save({std::getenv("QV_CHILD_PROTOCOL"), false, HeaderBytes()},
                 std::getenv("QV_CHILD_ROW"), pending, clock, std::chrono::milliseconds(2000));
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
}

// The teacher's view: rows that wait follow the file's rows, marked, before one closing line; with
// no file yet they follow a new protocol's header.
TEST(ProtocolView, WaitingRowsFollowTheFileRowsMarked) {
    const std::string marked = "<tr bgcolor=\"#FFE8A0\"><td>s2<td>G<td>D<td>d<td>t\r\n<td>1<td>2" +
                               Utf8ToCp1251("<td><i>ожидает записи в протокол</i>") + "\r\n";
    EXPECT_EQ(ProtocolWithWaitingRows("", {Row(2)}), HeaderBytes() + marked + Closing);
    EXPECT_EQ(ProtocolWithWaitingRows(HeaderBytes() + Row(1) + Closing, {Row(2)}),
              HeaderBytes() + Row(1) + marked + Closing);
}

TEST_F(ProtocolTest, LocateForViewing) {
    Write(dir / "Result.htm", "x");
    EXPECT_EQ(LocateProtocolFile(path), std::nullopt);
    Write(path, "x");
    EXPECT_EQ(LocateProtocolFile(path), path);
}

} // namespace
} // namespace qv
