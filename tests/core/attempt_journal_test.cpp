#include "session/AttemptJournal.h"

#include "common/FileIo.h"
#include "common/SystemFile.h"
#include "settings/FilePlaces.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace qv {
namespace {

namespace fs = std::filesystem;

JournalBegin SampleBegin() {
    JournalBegin begin;
    begin.BasePath = "/srv/bases/phys\tics.ask";
    begin.BaseHash = BaseFileHash("base bytes");
    begin.Examinee = {"Name with \\ and\nbreak", "10-\xC0"};
    begin.RowStart = "<tr><td>Name<td>10<td>D<td>01.01.2026<td>10:00:00";
    begin.Deadline = 1'800'000'000;
    begin.QuestionNumbers = {4, 2, 5};
    return begin;
}

QuestionBase NumberedBase(int count) {
    QuestionBase base;
    for (int k = 1; k <= count; ++k)
        base.Questions.push_back({"Q" + std::to_string(k), {{"A", true}, {"B", false}}, 1, 1});
    NumberQuestions(base);
    return base;
}

class AttemptJournalTest : public testing::Test {
protected:
    test::TempFolder folder{"qv_journal"};
    fs::path file = JournalPath(folder.Path());
};

TEST_F(AttemptJournalTest, RecordsReadBackWithAnyTextInTheirFields) {
    AttemptJournal journal(file);
    ASSERT_TRUE(journal.Begin(SampleBegin()));
    const JournalIdentity identity{"0b6c3d1e-7f2a-4c5b-9d8e-1a2b3c4d5e6f", 1'799'990'000,
                                   1'800'000'000};
    ASSERT_TRUE(journal.RecordIdentity(identity));
    const std::vector<JournalTick> ticks{{1, 2, true}, {3, 1, true}, {1, 2, false}};
    for (const JournalTick& tick : ticks)
        ASSERT_TRUE(journal.RecordTick(tick));
    JournalContents read = ReadJournal(file);
    EXPECT_EQ(read.Begin, SampleBegin());
    EXPECT_EQ(read.Identity, identity);
    EXPECT_EQ(read.Ticks, ticks);
    EXPECT_FALSE(read.EndRow);
    EXPECT_FALSE(read.DamagedTail);

    const std::vector<std::string> row{"<tr><td>Name", "<td>66,67<td>4"};
    ASSERT_TRUE(journal.RecordEnd(row));
    read = ReadJournal(file);
    EXPECT_EQ(read.EndRow, row);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    journal.Remove();
    EXPECT_FALSE(fs::exists(file));
}

// A power cut can stop a write anywhere: every cut leaves the whole records before it, and a
// continued journal drops the broken rest before appending.
TEST_F(AttemptJournalTest, ACutAnywhereKeepsTheWholeRecordsBeforeIt) {
    {
        AttemptJournal journal(file);
        ASSERT_TRUE(journal.Begin(SampleBegin()));
        ASSERT_TRUE(journal.RecordTick({1, 1, true}));
        ASSERT_TRUE(journal.RecordTick({2, 2, true}));
    }
    const std::string whole = ReadWholeFile(file);
    const size_t secondTickStart = whole.rfind("T\t");
    for (size_t cut = secondTickStart; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        ASSERT_TRUE(SaveWholeFile(file, whole.substr(0, cut)));
        const JournalContents read = ReadJournal(file);
        ASSERT_TRUE(read.Begin);
        EXPECT_EQ(read.Ticks, (std::vector<JournalTick>{{1, 1, true}}));
        EXPECT_EQ(read.DamagedTail, cut > secondTickStart);
    }
    AttemptJournal continued(file);
    ASSERT_TRUE(continued.Continue());
    ASSERT_TRUE(continued.RecordTick({3, 2, true}));
    const JournalContents read = ReadJournal(file);
    EXPECT_FALSE(read.DamagedTail);
    EXPECT_EQ(read.Ticks, (std::vector<JournalTick>{{1, 1, true}, {3, 2, true}}));
}

// A record of a kind this program does not know, with a right checksum (a newer program's).
std::string ForeignRecord() {
    const std::string body = "Z\tfrom a newer program";
    char checksum[17] = {};
    std::snprintf(checksum, sizeof checksum, "%016llx",
                  static_cast<unsigned long long>(BaseBytesHash(body)));
    return body + "\t#" + checksum + "\n";
}

// Each record stands alone: damage drops the record it hits and nothing after it; a file that
// names no attempt is unusable (to be set aside, never read as "no journal").
TEST_F(AttemptJournalTest, DamageDropsOnlyTheRecordItHits) {
    {
        AttemptJournal journal(file);
        ASSERT_TRUE(journal.Begin(SampleBegin()));
        for (const JournalTick& tick :
             {JournalTick{1, 1, true}, JournalTick{2, 2, true}, JournalTick{3, 1, true}})
            ASSERT_TRUE(journal.RecordTick(tick));
    }
    const std::string whole = ReadWholeFile(file);
    const size_t firstTick = whole.find("\nT\t") + 1;
    const size_t secondTick = whole.find("\nT\t", firstTick) + 1;
    const size_t thirdTick = whole.find("\nT\t", secondTick) + 1;
    const auto flipped = [&](size_t at) {
        std::string bytes = whole;
        bytes[at] ^= 0x20;
        return bytes;
    };
    using Ticks = std::vector<JournalTick>;
    struct Case {
        const char* name;
        std::string bytes;
        bool unusable;
        Ticks ticks;
        int dropped;
        bool damagedTail;
    };
    const std::vector<Case> cases{
        {"damaged first record", flipped(3), true, {}, 4, false},
        {"damaged middle tick",
         flipped(secondTick + 2),
         false,
         {{1, 1, true}, {3, 1, true}},
         1,
         false},
        {"damaged checksum", flipped(thirdTick - 3), false, {{1, 1, true}, {3, 1, true}}, 1, false},
        {"lost line end joins two ticks",
         whole.substr(0, secondTick - 1) + whole.substr(secondTick),
         false,
         {{3, 1, true}},
         1,
         false},
        {"truncated last record",
         whole.substr(0, whole.size() - 4),
         false,
         {{1, 1, true}, {2, 2, true}},
         0,
         true},
        {"record of an unknown kind",
         whole.substr(0, secondTick) + ForeignRecord() + whole.substr(secondTick),
         false,
         {{1, 1, true}, {2, 2, true}, {3, 1, true}},
         1,
         false},
        {"begin of a newer journal version", "B3" + whole.substr(1), true, {}, 4, false},
        {"garbage", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), true, {}, 2, true},
        {"empty", "", false, {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SaveWholeFile(file, c.bytes));
        const JournalContents read = ReadJournal(file);
        EXPECT_EQ(read.Unusable, c.unusable);
        EXPECT_EQ(read.Begin.has_value(), !c.unusable && !c.bytes.empty());
        EXPECT_EQ(read.Ticks, c.ticks);
        EXPECT_EQ(read.DroppedRecords, c.dropped);
        EXPECT_EQ(read.DamagedTail, c.damagedTail);
    }
    EXPECT_FALSE(ReadJournal(folder.Path() / "none").Unusable) << "no file is no damage";

    // A continued journal keeps the damaged record where it is and appends after it.
    ASSERT_TRUE(SaveWholeFile(file, flipped(secondTick + 2)));
    AttemptJournal continued(file);
    ASSERT_TRUE(continued.Continue());
    ASSERT_TRUE(continued.RecordTick({2, 1, true}));
    EXPECT_EQ(ReadJournal(file).Ticks, (Ticks{{1, 1, true}, {3, 1, true}, {2, 1, true}}));
}

// A journal of an older program names its base by the byte-at-a-time hash; it still reads back
// as such, and a begin written with that hash reads back the same.
TEST_F(AttemptJournalTest, OlderJournalsKeepTheirKindOfBaseHash) {
    const std::string body = "B\t/srv/a.ask\t" + std::string("0123456789abcdef") +
                             "\tName\tGroup\t<tr><td>Name\t0\t2\t1";
    char checksum[17] = {};
    std::snprintf(checksum, sizeof checksum, "%016llx",
                  static_cast<unsigned long long>(BaseBytesHash(body)));
    ASSERT_TRUE(SaveWholeFile(file, body + "\t#" + checksum + "\n"));
    const JournalContents old = ReadJournal(file);
    ASSERT_TRUE(old.Begin);
    EXPECT_EQ(old.Begin->HashKind, BaseHashKind::ByteFnv1a);
    EXPECT_EQ(old.Begin->BaseHash, 0x0123456789abcdefULL);
    EXPECT_EQ(old.Begin->QuestionNumbers, (std::vector<int>{2, 1}));

    for (const BaseHashKind kind : {BaseHashKind::ByteFnv1a, BaseHashKind::WordMix}) {
        JournalBegin begin = SampleBegin();
        begin.HashKind = kind;
        AttemptJournal journal(file);
        ASSERT_TRUE(journal.Begin(begin));
        EXPECT_EQ(ReadJournal(file).Begin, begin);
    }
}

// Any changed, added or removed byte changes the hash, wherever it falls among the words
// hashed in lanes, the whole words after them and the bytes left over.
// Journals keep the hash: the same bytes must give the same value in every version of the
// program, whatever way a load makes it.
TEST(BaseFileHash, KeepsTheValuesJournalsHold) {
    const std::pair<size_t, std::uint64_t> cases[] = {
        {0, 0x9a596f5690e664bdULL},   {1, 0x95e7c5d095c21b9fULL},   {7, 0xea41f4102e491cb5ULL},
        {8, 0xf268ab0d524aa546ULL},   {31, 0xfabc2e7460d5f030ULL},  {32, 0xac5d3b542ec65bd8ULL},
        {63, 0x2c73bde9e559909aULL},  {64, 0xa21d61bcb0b0a550ULL},  {65, 0x32e2411442e47debULL},
        {100, 0x45b397b868b6ea04ULL}, {200, 0x6b8fb6581dbe1398ULL},
    };
    for (const auto& [size, expected] : cases) {
        std::string bytes;
        for (size_t i = 0; i < size; ++i)
            bytes += static_cast<char>(i * 37 + 11);
        EXPECT_EQ(BaseFileHash(bytes), expected) << size;
    }
}

TEST(BaseFileHash, SeesEveryChangedByte) {
    std::string bytes;
    for (size_t size = 0; size <= 72; ++size) {
        const std::uint64_t hash = BaseFileHash(bytes);
        EXPECT_NE(BaseFileHash(bytes + '\0'), hash) << size;
        for (size_t at = 0; at < size; ++at) {
            std::string changed = bytes;
            changed[at] ^= 0x01;
            EXPECT_NE(BaseFileHash(changed), hash) << size << " at " << at;
        }
        bytes += static_cast<char>('a' + size % 26);
    }
}

// An unusable file is renamed beside itself, never over an earlier one; a refused rename leaves
// it where it was.
TEST_F(AttemptJournalTest, UnusableFileIsSetAsideUnderAFreeName) {
    ASSERT_TRUE(SaveWholeFile(file, "first"));
    const fs::path aside = SetDamagedFileAside(file, 1'800'000'000).Path;
    EXPECT_EQ(aside, fs::path(file.string() + ".damaged-1800000000"));
    ASSERT_TRUE(SaveWholeFile(file, "second"));
    {
        sys::ScopedFileFaults refused({.FailRename = true});
        const SetAsideResult refusedRename = SetDamagedFileAside(file, 1'800'000'000);
        EXPECT_TRUE(refusedRename.Path.empty());
        EXPECT_EQ(refusedRename.Error, EACCES);
    }
    EXPECT_EQ(ReadWholeFile(file), "second");
    const fs::path again = SetDamagedFileAside(file, 1'800'000'000).Path;
    EXPECT_EQ(again, fs::path(aside.string() + "-2"));
    EXPECT_EQ(ReadWholeFile(aside), "first");
    EXPECT_EQ(ReadWholeFile(again), "second");
    EXPECT_FALSE(fs::exists(file));
}

// A record that failed half way (a full disk) is reported and cut off again, so the records
// written once the disk has room are read back.
TEST_F(AttemptJournalTest, AFailedWriteIsReportedAndHidesNothingAfterIt) {
    AttemptJournal journal(file);
    ASSERT_TRUE(journal.Begin(SampleBegin()));
    {
        sys::ScopedFileFaults diskFull({.WriteLimit = 3});
        EXPECT_FALSE(journal.RecordTick({1, 1, true}));
    }
    ASSERT_TRUE(journal.RecordTick({2, 1, true}));
    const JournalContents read = ReadJournal(file);
    EXPECT_FALSE(read.DamagedTail);
    EXPECT_EQ(read.Ticks, (std::vector<JournalTick>{{2, 1, true}}));
}

TEST(AttemptJournalRestore, PutsTheDrawnQuestionsFirstWithTheirTicks) {
    QuestionBase base = NumberedBase(5);
    JournalContents journal;
    journal.Begin = SampleBegin(); // questions 4, 2, 5
    journal.Ticks = {{1, 2, true}, {3, 1, true}, {3, 1, false}, {2, 1, true}};
    ASSERT_TRUE(RestoreDrawnQuestions(base, journal));
    EXPECT_EQ(base.Questions[0].Text, "Q4");
    EXPECT_EQ(base.Questions[1].Text, "Q2");
    EXPECT_EQ(base.Questions[2].Text, "Q5");
    EXPECT_TRUE(base.Questions[0].Answers[1].Chosen);
    EXPECT_TRUE(base.Questions[1].Answers[0].Chosen);
    EXPECT_FALSE(base.Questions[2].Answers[0].Chosen);

    for (const std::vector<int>& numbers : {std::vector<int>{6}, std::vector<int>{0}}) {
        QuestionBase smaller = NumberedBase(5);
        journal.Begin->QuestionNumbers = numbers;
        journal.Ticks.clear();
        EXPECT_FALSE(RestoreDrawnQuestions(smaller, journal));
    }
    journal.Begin->QuestionNumbers = {1};
    journal.Ticks = {{1, 3, true}}; // no answer 3
    QuestionBase again = NumberedBase(5);
    EXPECT_FALSE(RestoreDrawnQuestions(again, journal));
}

} // namespace
} // namespace qv
