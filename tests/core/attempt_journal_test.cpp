#include "session/AttemptJournal.h"

#include "common/FileIo.h"
#include "common/SystemFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qv {
namespace {

namespace fs = std::filesystem;

JournalBegin SampleBegin() {
    JournalBegin begin;
    begin.BasePath = "/srv/bases/phys\tics.ask";
    begin.BaseHash = BaseBytesHash("base bytes");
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
    const std::vector<JournalTick> ticks{{1, 2, true}, {3, 1, true}, {1, 2, false}};
    for (const JournalTick& tick : ticks)
        ASSERT_TRUE(journal.RecordTick(tick));
    JournalContents read = ReadJournal(file);
    EXPECT_EQ(read.Begin, SampleBegin());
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

TEST_F(AttemptJournalTest, AFlippedByteEndsTheReadingThere) {
    AttemptJournal journal(file);
    ASSERT_TRUE(journal.Begin(SampleBegin()));
    ASSERT_TRUE(journal.RecordTick({1, 1, true}));
    std::string bytes = ReadWholeFile(file);
    bytes[bytes.size() - 5] ^= 1; // inside the tick's checksum
    ASSERT_TRUE(SaveWholeFile(file, bytes));
    const JournalContents read = ReadJournal(file);
    EXPECT_TRUE(read.Begin);
    EXPECT_TRUE(read.Ticks.empty());
    EXPECT_TRUE(read.DamagedTail);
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
