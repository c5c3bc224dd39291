#include "common/Cp1251.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/SystemFile.h"
#include "session/Protocol.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

namespace fs = std::filesystem;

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

    test::TempFolder folder{"qv_protocol"};
    fs::path dir, path, fallback;
};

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
    EXPECT_EQ(EndProtocolRow(resultPage, "87,50", "4", path, fallback), path);
    EXPECT_EQ(ReadWholeFile(path), FirstAttemptFile);
    EXPECT_EQ(resultPage.size(), 18U);
    EXPECT_EQ(resultPage, SplitProtocolLines(FirstAttemptFile));

    BeginProtocolRow(resultPage, {"Sidorov", "B"}, "D", "13.12.2024", "09:00:00");
    EXPECT_EQ(resultPage.size(), 18U); // the closing line gave way to the new row
    EndProtocolRow(resultPage, "50,00", "3", path, fallback);
    const std::string expected =
        FirstAttemptFile.substr(0, FirstAttemptFile.size() - 24) +
        "<tr><td>Sidorov<td>B<td>D<td>13.12.2024<td>09:00:00\r\n<td>50,00<td>3\r\n" +
        "</table></body></html>\r\n";
    EXPECT_EQ(ReadWholeFile(path), expected);
    EXPECT_EQ(LoadProtocol(path, fallback), resultPage);
    EXPECT_FALSE(fs::exists(LockPathFor(path)));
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

TEST_F(ProtocolTest, RowsOfOtherStationsAreKept) {
    ProtocolLines stationA = Begun(LoadProtocol(path, fallback), "A");
    ProtocolLines stationB = Begun(LoadProtocol(path, fallback), "B");
    EndProtocolRow(stationA, "10,00", "2", path, fallback);
    EndProtocolRow(stationB, "20,00", "2", path, fallback);
    const ProtocolLines onDisk = SplitProtocolLines(ReadWholeFile(path));
    ASSERT_EQ(onDisk.size(), 20U);
    EXPECT_EQ(ProtocolLines(onDisk.begin() + 15, onDisk.end()),
              (ProtocolLines{"<tr><td>A<td>G<td>D<td>01.01.2025<td>10:00:00", "<td>10,00<td>2",
                             "<tr><td>B<td>G<td>D<td>01.01.2025<td>10:00:00", "<td>20,00<td>2",
                             "</table></body></html>"}));
    EXPECT_EQ(stationB, onDisk);
}

TEST_F(ProtocolTest, RowsGoBeforeTheClosingLineOrAtTheEnd) {
    Write(path, "<html>\r\n</table></body></html>\r\n<!-- kept -->\r\n");
    ProtocolLines resultPage = Begun(LoadProtocol(path, fallback), "A");
    EndProtocolRow(resultPage, "1", "2", path, fallback);
    EXPECT_EQ(resultPage, (ProtocolLines{"<html>", "<tr><td>A<td>G<td>D<td>01.01.2025<td>10:00:00",
                                         "<td>1<td>2", "</table></body></html>", "<!-- kept -->"}));
    Write(path, "<html>\r\n");
    resultPage = Begun(resultPage, "B");
    EndProtocolRow(resultPage, "3", "4", path, fallback);
    EXPECT_EQ(resultPage, (ProtocolLines{"<html>", "<tr><td>B<td>G<td>D<td>01.01.2025<td>10:00:00",
                                         "<td>3<td>4", "</table></body></html>"}));
}

TEST_F(ProtocolTest, FolderThatCannotTakeTheFileFallsBack) {
    const fs::path missing = dir / "no-such-folder" / "RESULT.HTM";
    ProtocolLines resultPage = Begun(LoadProtocol(missing, fallback), "A");
    EXPECT_EQ(EndProtocolRow(resultPage, "1", "2", missing, fallback), fallback);
    EXPECT_EQ(SplitProtocolLines(ReadWholeFile(fallback)), resultPage);
    EXPECT_EQ(LocateProtocolFile(missing, fallback), fallback);

    resultPage = Begun(resultPage, "B");
    const fs::path missingFallback = dir / "no-such-folder" / "Result.htm";
    try {
        EndProtocolRow(resultPage, "1", "2", missing, missingFallback);
        ADD_FAILURE() << "no error";
    } catch (const EFileError& error) {
        EXPECT_EQ(error.what(), "Cannot create file " + PathText(missingFallback));
    }
    EXPECT_EQ(resultPage.back(), ProtocolClosingLine); // the row stays in memory
}

TEST_F(ProtocolTest, FailedWriteKeepsTheOldFile) {
    Write(path, FirstAttemptFile);
    ProtocolLines resultPage = Begun(LoadProtocol(path, fallback), "A");
    {
        sys::ScopedFileFaults diskFull({.WriteLimit = 100});
        EXPECT_THROW(EndProtocolRow(resultPage, "1", "2", path, fallback), EFileError);
    }
    EXPECT_EQ(ReadWholeFile(path), FirstAttemptFile);
    EXPECT_FALSE(fs::exists(fallback));
    EXPECT_FALSE(fs::exists(LockPathFor(path)));
}

TEST_F(ProtocolTest, AbandonedLockIsBroken) {
    Write(LockPathFor(path), "crashed-station:1");
    const LockTiming timing{std::chrono::milliseconds(150), std::chrono::milliseconds(5),
                            std::chrono::milliseconds(5000)};
    ProtocolLines resultPage = Begun(LoadProtocol(path, fallback), "A");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(EndProtocolRow(resultPage, "1", "2", path, fallback, timing), path);
    EXPECT_GE(std::chrono::steady_clock::now() - start, timing.StaleAfter);
    EXPECT_FALSE(fs::exists(LockPathFor(path)));
}

TEST_F(ProtocolTest, LockHeldForTheWholeWaitIsReported) {
    Write(path, FirstAttemptFile);
    ProtocolLock other(LockPathFor(path));
    ASSERT_EQ(other.Acquire(), LockResult::Acquired);
    const LockTiming timing{std::chrono::milliseconds(10'000), std::chrono::milliseconds(5),
                            std::chrono::milliseconds(100)};
    ProtocolLines resultPage = Begun(LoadProtocol(path, fallback), "A");
    EXPECT_THROW(EndProtocolRow(resultPage, "1", "2", path, fallback, timing), EFileError);
    EXPECT_EQ(ReadWholeFile(path), FirstAttemptFile);
    EXPECT_FALSE(fs::exists(fallback));
}

TEST_F(ProtocolTest, LockReleaseLeavesAnotherHoldersLock) {
    const fs::path lockPath = LockPathFor(path);
    ProtocolLock lock(lockPath);
    ASSERT_EQ(lock.Acquire(), LockResult::Acquired);
    Write(lockPath, "another-station:2"); // ours was broken as stale and taken by another
    lock.Release();
    EXPECT_TRUE(fs::exists(lockPath));

    ProtocolLock nowhere(dir / "no-such-folder" / "x.lock");
    EXPECT_EQ(nowhere.Acquire(), LockResult::CannotCreate);
}

TEST_F(ProtocolTest, ConcurrentStationsLoseNoRow) {
    constexpr int Stations = 4;
    constexpr int AttemptsEach = 25;
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int station = 0; station < Stations; ++station) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(gate[1]);
            char go = 0;
            [[maybe_unused]] const ssize_t n = read(gate[0], &go, 1); // all start together
            int status = 0;
            try {
                const LockTiming timing{std::chrono::milliseconds(10'000),
                                        std::chrono::milliseconds(1),
                                        std::chrono::milliseconds(20'000)};
                ProtocolLines resultPage = LoadProtocol(path, fallback);
                for (int attempt = 0; attempt < AttemptsEach; ++attempt) {
                    BeginProtocolRow(resultPage,
                                     {"s" + std::to_string(station), std::to_string(attempt)}, "D",
                                     "d", "t");
                    if (EndProtocolRow(resultPage, "1", "2", path, fallback, timing) != path)
                        status = 2;
                }
            } catch (...) {
                status = 1;
            }
            _exit(status);
        }
        children.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);
    for (const pid_t pid : children) {
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "station failed: " << status;
    }

    const ProtocolLines lines = SplitProtocolLines(ReadWholeFile(path));
    ASSERT_EQ(lines.size(), 15U + 2 * Stations * AttemptsEach + 1);
    EXPECT_EQ(ProtocolLines(lines.begin(), lines.begin() + 15), ProtocolHeaderLines());
    std::set<std::string> rows;
    for (size_t i = 15; i + 1 < lines.size(); i += 2) {
        rows.insert(lines[i]);
        EXPECT_EQ(lines[i + 1], "<td>1<td>2");
    }
    EXPECT_EQ(rows.size(), static_cast<size_t>(Stations * AttemptsEach));
    EXPECT_EQ(lines.back(), ProtocolClosingLine);
    EXPECT_FALSE(fs::exists(LockPathFor(path)));
    EXPECT_FALSE(fs::exists(fallback));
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
