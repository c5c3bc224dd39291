/*
 * Checks the encoded form that carries attempt commands and replies, and that an engine reached
 * only through that form keeps right answers hidden. EveryCommand and SomeReplies supply the
 * samples, which are packed with separators, line ends, a NUL and extreme numbers. Each test
 * either encodes a sample and expects decoding to give back an equal value, or damages the bytes
 * and expects them to be refused. The malformed-input test edits known encodings by hand, so it
 * depends on their exact layout: a version line, then fields written as a decimal length, a colon
 * and that many bytes. The last test runs a real engine on an exam station through Send, so every
 * command and reply crosses the encoding.
 */
#include "session/AttemptCommands.h"

#include "common/FileIo.h"
#include "settings/FilePlaces.h"
#include "support/ManualClock.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace qv {
namespace {

using namespace std::string_literals;

// Field values that a careless encoding would break: separators, line ends, a NUL, windows-1251.
const std::string Awkward = "1:2\n\r\n:\0x\xCF\xF0\xE8"s;

// Every key the settings file holds, the passwords and the protocol's place among them.
Settings AllKeys() {
    Settings settings;
    // The passwords and the protocol place get awkward values because this Settings travels whole
    // in SaveSettingsCommand and in a reply's EditableSettings. The round-trip tests expect both
    // back unchanged; only StationSettings loses these keys.
    settings.Password = Awkward;
    settings.Password2 = "seal";
    settings.ResultFilePath = "/srv/" + Awkward;
    settings.ResultFileName = Awkward;
    settings.LockOptions = true;
    return settings;
}

const std::vector<AttemptCommand>& EveryCommand() {
    // A function-local static, built once and shared by the round-trip, truncation and engine
    // tests. Every alternative of AttemptCommand needs at least one sample here, because the first
    // test counts the distinct indices against the variant's size. Several kinds appear twice, to
    // cover an empty or absent field as well as a present or extreme one: nullopt against a value,
    // INT_MIN against INT_MAX.
    static const std::vector<AttemptCommand> commands = {
        LoadBaseCommand{"/srv/bases/" + Awkward, Awkward},
        LoadBaseCommand{"", ""},
        LoadBaseCommand{"b.csk", std::nullopt},
        BeginCommand{{Awkward, "11-" + Awkward}, Awkward, ""},
        ShowQuestionCommand{INT_MIN},
        ShowQuestionCommand{INT_MAX},
        TickCommand{-7, true},
        TickCommand{20, false},
        NextCommand{},
        PreviousCommand{},
        FillAnswersCommand{},
        ClockTickCommand{"10:00:00"},
        EndCommand{",", Awkward},
        ReviewCommand{},
        GiveTimeBackCommand{Awkward},
        SetAsideCommand{""},
        StatusCommand{},
        LoadProtocolCommand{},
        CheckJournalCommand{},
        ResumeCommand{},
        ExpireCommand{},
        FindUnfinishedCommand{},
        PrepareBeginCommand{},
        SaveRowCommand{INT64_MIN},
        SaveRowCommand{INT64_MAX},
        RetryRowSaveCommand{},
        GiveUpRowSaveCommand{},
        FlushPendingCommand{},
        WaitingRowsCommand{},
        QuestionListCommand{},
        WindowEventCommand{WindowEvent::Restored},
        AbandonCommand{},
        BaseListCommand{},
        StationSettingsCommand{},
        StationStatusCommand{},
        AccountTimeBackCommand{Awkward},
        AccountSetAsideCommand{"65534"},
        EndExamCommand{},
        AdminCheckCommand{Awkward},
        ReadSettingsCommand{""},
        SaveSettingsCommand{Awkward, AllKeys()},
        ViewBaseCommand{Awkward, "exam.csk", std::nullopt},
        ViewBaseCommand{"", Awkward, Awkward},
        ProtocolPageCommand{Awkward, Awkward, ProtocolPagePosition{INT64_MAX, UINT32_MAX}},
        ProtocolPageCommand{"", "", std::nullopt},
        ResultsPageCommand{
            Awkward, {Awkward, "", Awkward, INT64_MIN, 0}, ResultsPageStart{Awkward, ""}},
        ResultsPageCommand{"", {}, std::nullopt},
    };
    return commands;
}

std::vector<AttemptReply> SomeReplies() {
    AttemptReply full;
    full.Accepted = true;
    full.Error = Awkward;
    full.State = AttemptState::Review;
    // The flags alternate, so two controls swapped on the way would show.
    full.Controls = {true, false, true, false, true, false, true, false};
    full.Page = QuestionPageModel{Awkward, {Awkward, ""}, "<H2>" + Awkward, {}, 3, 512, true};
    full.Page->Answers = {{1, Awkward, true, false}, {20, "", false, true}, {-1, "x", true, true}};
    full.Countdown = Awkward;
    full.TimedOut = true;
    full.Grade = AttemptGrade{33.33, Awkward};
    full.SetAsidePath = "/var/" + Awkward;
    full.PasswordRefused = full.PasswordNeeded = full.Running = full.PagesOpen =
        full.RowBeingSaved = true;
    full.ClockText = Awkward;
    full.Result = FinishedResult{{Awkward, ""}, "66,66", Awkward, Awkward};
    full.RowSave = RowSaveStep{SaveState::Pending, Awkward, Awkward, PendingFlush{3, {"/a", ""}}};
    full.Flushed = PendingFlush{INT64_MAX, {}};
    // A negative count must still come back as written; the round trip expects it to be encoded,
    // not refused.
    full.RowsWaiting = -1;
    full.RowsWaitingStatus = full.RowsInMemoryText = full.ResultsWaitingText = Awkward;
    full.ResultsWaiting = 7;
    full.WaitingRows = {Awkward, "", Awkward};
    full.ListTexts = {"<P>" + Awkward};
    full.BaseNames = {Awkward, "exam.csk"};
    full.CurrentQuestion = 512;
    // Starts from the default settings, so the passwords, the protocol path and the file name keep
    // their defaults. The next test shows those keys are blanked or reset on encoding; with
    // defaults in place, the decoded copy still equals this one.
    full.StationSettings = Settings{};
    full.StationSettings->FontName = Awkward;
    full.StationSettings->PageScale = INT32_MIN;
    full.StationSettings->ALT_TAB = full.StationSettings->OnTop = true;
    full.StationSettings->Menu = full.StationSettings->ShowRAbutton = false;
    full.StationSettings->MarkDesc = {Awkward};
    // One mark description and one lowest percentage, as a pair; the malformed-input test shows
    // that lists of unequal length are refused.
    full.StationSettings->MarkProc = {"0"};
    full.EditableSettings = AllKeys();
    full.BaseText = Awkward;
    full.Base = LoadedBaseInfo{Awkward, Awkward, 512, BaseEncoding::Utf16BE, Awkward, true};
    full.Unfinished = UnfinishedInfo{{Awkward, Awkward}, Awkward, JournalBaseCheck::Changed};
    full.Damaged = DamagedJournalInfo{Awkward, "", Awkward};
    full.LostSeconds = INT64_MIN;
    full.JournalFile = Awkward;
    full.ProtocolPage = ProtocolRowsPage{{Awkward, ""}, {INT64_MIN, 7}, true};
    full.ResultsReadable = true;
    // One default row, filled in through front() below.
    full.ResultsRows.emplace(1);
    full.ResultsRows->front().Key = {Awkward, ""};
    full.ResultsRows->front().Cells = {Awkward, "", "", "", "", "", Awkward};
    full.Accounts = {{Awkward, {Awkward, ""}, Awkward, true, -1, true, false, INT64_MAX},
                     {"65534", {}, "", false, 0, false, true, 0}};
    AttemptReply emptyPage;
    emptyPage.State = AttemptState::Running;
    emptyPage.Page = QuestionPageModel{};
    AttemptReply oddPercent;
    oddPercent.State = AttemptState::Finished;
    oddPercent.Grade = AttemptGrade{0.1 + 0.2, ""};
    return {AttemptReply{}, full, emptyPage, oddPercent};
}

TEST(AttemptCommands, EveryCommandSurvivesTheRoundTrip) {
    std::set<size_t> kinds;
    for (const AttemptCommand& command : EveryCommand()) {
        // The variant's index names the kind; the set counts how many distinct kinds the samples
        // cover.
        kinds.insert(command.index());
        // The decoder gives nullopt for bytes it refuses. The ASSERT stops the test at the first
        // refused sample, before the dereference below.
        const std::optional<AttemptCommand> decoded = DecodeCommand(Encode(command));
        ASSERT_TRUE(decoded) << "kind " << command.index();
        EXPECT_EQ(*decoded, command) << "kind " << command.index();
    }
    // Fails as soon as AttemptCommand gains an alternative that EveryCommand has no sample of.
    EXPECT_EQ(kinds.size(), std::variant_size_v<AttemptCommand>) << "a kind of command is missing";
}

TEST(AttemptCommands, RepliesSurviveTheRoundTrip) {
    for (const AttemptReply& reply : SomeReplies()) {
        const std::optional<AttemptReply> decoded = DecodeReply(Encode(reply));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, reply);
    }
}

// The window is the examinee's: what it gets of the station's settings names no password and
// not where the protocol lies.
TEST(AttemptCommands, StationSettingsTravelWithoutPasswordsOrProtocolPlace) {
    AttemptReply reply;
    reply.StationSettings = Settings{};
    Settings& sent = *reply.StationSettings;
    sent.Password = "enciphered-admin";
    sent.Password2 = "lock-seal";
    sent.ResultFilePath = "/srv/quorvalen/protocol/secret";
    sent.ResultFileName = "HIDDEN";
    sent.ALT_F4 = sent.FullScreen = true;
    // Searching the raw bytes for each secret checks that none is sent at all, not only that the
    // decoder drops it.
    const std::string bytes = Encode(reply);
    for (const char* secret : {"enciphered-admin", "lock-seal", "/srv/quorvalen", "HIDDEN"})
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
    const std::optional<AttemptReply> decoded = DecodeReply(bytes);
    ASSERT_TRUE(decoded && decoded->StationSettings);
    Settings expected = sent;
    // Every other key comes back as sent. The passwords and the path come back empty, and the file
    // name comes back as a default Settings has it.
    expected.Password = expected.Password2 = expected.ResultFilePath = "";
    expected.ResultFileName = Settings{}.ResultFileName;
    EXPECT_EQ(*decoded->StationSettings, expected);
}

TEST(AttemptCommands, InputCutShortOrWithBytesLeftOverIsRefused) {
    // Every strict prefix, from the empty string to one byte short, must be refused, so the
    // decoder cannot report success at any field boundary before the end.
    for (const AttemptCommand& command : EveryCommand()) {
        const std::string bytes = Encode(command);
        for (size_t size = 0; size < bytes.size(); ++size)
            EXPECT_FALSE(DecodeCommand(bytes.substr(0, size))) << bytes.substr(0, size);
        // "0:" is a whole empty field, so this checks that one field too many is refused; for
        // replies, a single stray byte is enough.
        EXPECT_FALSE(DecodeCommand(bytes + "0:")) << "a field too many";
    }
    for (const AttemptReply& reply : SomeReplies()) {
        const std::string bytes = Encode(reply);
        for (size_t size = 0; size < bytes.size(); ++size)
            EXPECT_FALSE(DecodeReply(bytes.substr(0, size))) << size;
        EXPECT_FALSE(DecodeReply(bytes + "x"));
    }
}

TEST(AttemptCommands, MalformedInputIsRefused) {
    const std::string tick = Encode(TickCommand{3, true}); // "QVA5\n1:3" "1:3" "1:1"
    // After the version line come the kind 3, the answer 3 and the flag 1, each written as length
    // 1, a colon and one digit; every case below edits this string.
    ASSERT_EQ(tick, "QVA5\n1:31:31:1");
    const struct {
        const char* why;
        std::string bytes;
    } cases[] = {
        {"another version", "QVA1\n1:31:31:1"},
        {"no version line", "1:31:31:1"},
        {"unknown kind", "QVA5\n2:991:31:1"},
        {"negative kind", "QVA5\n2:-11:31:1"},
        {"a sign before a length", "QVA5\n+1:31:31:1"},
        {"a negative length", "QVA5\n-1:31:31:1"},
        {"a length past the end", "QVA5\n1:31:399:1"},
        {"no colon", "QVA5\n1:31:31"},
        {"a number that is no number", "QVA5\n1:31:x1:1"},
        {"a number too big for its field", "QVA5\n1:310:99999999991:1"},
        {"a flag neither 0 nor 1", "QVA5\n1:31:31:2"},
        {"an absurd length", "QVA5\n1:31:399999999999999999999:1"},
        {"over the size limit",
         "QVA5\n1:7" + std::to_string(EncodedSizeLimit) + ":" + std::string(EncodedSizeLimit, 'x')},
    };
    // Each case changes one thing. In "a length past the end", the third field reads "99:1": a
    // length of 99 with only one byte left. In "a number too big", the answer becomes 9999999999,
    // beyond an int.
    for (const auto& c : cases)
        EXPECT_FALSE(DecodeCommand(c.bytes)) << c.why;

    // A protocol page's row check holds 32 bits: a wider one is refused, not cut.
    const std::string page = Encode(ProtocolPageCommand{"", "", ProtocolPagePosition{5, 7}});
    ASSERT_TRUE(page.ends_with("1:51:7"));
    // Dropping the last three bytes removes the check field "1:7". 4294967303 is 2^32 + 7, which a
    // cut to 32 bits would turn back into the 7 that was sent, and "-1" is negative. 4294967295,
    // the largest 32-bit value, is accepted.
    for (const char* check : {"10:4294967303", "2:-1"})
        EXPECT_FALSE(DecodeCommand(page.substr(0, page.size() - 3) + check)) << check;
    EXPECT_TRUE(DecodeCommand(page.substr(0, page.size() - 3) + "10:4294967295"));

    // A reply naming a state that does not exist, or more answers than bytes.
    AttemptReply reply;
    reply.Page = QuestionPageModel{};
    std::string bytes = Encode(reply);
    std::string flags; // the ten flags lead, then Error "0:" and the state
    for (int flag = 0; flag < 10; ++flag)
        flags += "1:0";
    // The state field starts after the five-byte version line, the ten three-byte flags and the
    // two bytes of the empty Error: 5 + 30 + 2 = 37. It takes three bytes, "1:0".
    const size_t state = 5 + flags.size() + 2;
    ASSERT_EQ(bytes.substr(5, state + 3 - 5), flags + "0:1:0");
    // Splices "1:7" in place of the state; the test expects no state numbered 7 to exist.
    EXPECT_FALSE(DecodeReply(bytes.substr(0, state) + "1:7" + bytes.substr(state + 3)))
        << "state 7";
    const std::string noAnswers = "1:0"; // the page's answer count, after its four texts
    // Four empty texts "0:" followed by the count "1:0" locate the empty page's answer count;
    // count + 8 skips the four texts.
    const size_t count = bytes.find("0:0:0:0:" + noAnswers);
    ASSERT_NE(count, std::string::npos);
    // The count becomes 9999 with no answer bytes after it, and the decoder must refuse the reply.
    bytes.replace(count + 8, 3, "4:9999");
    EXPECT_FALSE(DecodeReply(bytes)) << "more answers than bytes";

    AttemptReply uneven;
    uneven.StationSettings = Settings{};
    // A default Settings has at least one lowest percentage to drop here; the decoder must then
    // refuse the uneven pair of lists.
    uneven.StationSettings->MarkProc.pop_back();
    EXPECT_FALSE(DecodeReply(Encode(uneven))) << "a mark without its lowest percentage";
}

// A small base file: question k has answer 1 right and answer 2 wrong.
std::string PlainBase(int questions) {
    // Lines end in CRLF throughout; the engine test below expects each question page built from
    // this base to show its two answers.
    std::string base;
    for (int q = 1; q <= questions; ++q)
        base += "/\\Q" + std::to_string(q) + "\r\n+right\r\n-wrong\r\n\\/\r\n";
    return base;
}

class CountingRandom final : public RandomSource {
public:
    // Returns 1, 2, ... up to n, then starts again. next_ keeps counting across calls, so a draw
    // with another n starts where the count stands: n = 3 after two draws gives 3.
    int Draw(int n) override { return next_++ % n + 1; }

private:
    int next_ = 0;
};

// Every command as it would travel: encoded, decoded, run, and its reply encoded and decoded.
AttemptReply Send(AttemptEngine& engine, const AttemptCommand& command) {
    // EXPECT rather than ASSERT, because ASSERT cannot return from a function that yields a value.
    // A failed decode is reported and the default reply is returned, so the caller's checks still
    // run.
    const std::optional<AttemptCommand> received = DecodeCommand(Encode(command));
    EXPECT_TRUE(received);
    const std::optional<AttemptReply> reply = DecodeReply(Encode(Execute(engine, *received)));
    EXPECT_TRUE(reply);
    return reply.value_or(AttemptReply{});
}

TEST(AttemptCommands, ExamStationRepliesCarryNoRightAnswerWhileTheAttemptRuns) {
    test::TempFolder folder{"qv_commands"};
    const std::filesystem::path base = folder.Path() / "base.ask";
    ASSERT_TRUE(SaveWholeFile(base, PlainBase(3)));
    Vars vars;
    vars.Settings.QwestCount = 3;
    vars.Settings.ALT_F4 = true; // an exam station
    CountingRandom random;
    test::ManualClock time;
    // The engine gets the station's settings, the draw and clock sources, the journal file in the
    // folder and a file for pending rows.
    AttemptEngine engine(vars.Settings, random, time, JournalPath(folder.Path()),
                         folder.Path() / "pending.txt");

    // Counts the answers that the page marks as right; a reply without a page counts zero.
    const auto rightMarks = [](const AttemptReply& reply) {
        int marks = 0;
        if (reply.Page)
            for (const ShownAnswer& answer : reply.Page->Answers)
                marks += answer.MarkedRight ? 1 : 0;
        return marks;
    };
    EXPECT_TRUE(Send(engine, LoadBaseCommand{base.string(), ""}).Accepted);
    const AttemptReply begun =
        Send(engine, BeginCommand{{"Name", "Group"}, "13.12.2026", "10:00:00"});
    ASSERT_TRUE(begun.Accepted);
    ASSERT_TRUE(begun.Page);
    EXPECT_EQ(begun.Page->Answers.size(), 2u);
    // Every other sample command is sent mid-attempt. The test expects each one to leave the
    // attempt running and to show no right answer, and expects the four kinds listed below to be
    // refused outright.
    for (const AttemptCommand& command : EveryCommand()) {
        if (std::holds_alternative<EndCommand>(command))
            continue; // the end comes last
        const AttemptReply reply = Send(engine, command);
        EXPECT_EQ(reply.State, AttemptState::Running) << "kind " << command.index();
        EXPECT_EQ(rightMarks(reply), 0) << "kind " << command.index();
        if (std::holds_alternative<FillAnswersCommand>(command) ||
            std::holds_alternative<ReviewCommand>(command) ||
            std::holds_alternative<LoadBaseCommand>(command) ||
            std::holds_alternative<BeginCommand>(command)) {
            EXPECT_FALSE(reply.Accepted) << "kind " << command.index();
        }
    }
    // An End with default fields grades the attempt; a second End must find it already graded and
    // be refused.
    const AttemptReply ended = Send(engine, EndCommand{});
    ASSERT_TRUE(ended.Grade);
    EXPECT_EQ(ended.State, AttemptState::Finished);
    EXPECT_FALSE(Send(engine, EndCommand{}).Accepted) << "graded once";
    // Only after the end may a review show marks; the first question of PlainBase has exactly one
    // right answer.
    const AttemptReply review = Send(engine, ReviewCommand{});
    ASSERT_TRUE(review.Accepted);
    EXPECT_EQ(rightMarks(review), 1) << "the review shows the right answer";
}

} // namespace
} // namespace qv
