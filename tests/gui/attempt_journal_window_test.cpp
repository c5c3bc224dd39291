// The main window's attempt journal: an attempt cut off by a crash goes on at the next start with
// the same questions, ticks and deadline; a finished one only has its row kept; an unfinished one
// bars every other base and attempt until the teacher sets it aside.

#include "cipher/Blowfish.h"
#include "common/Cp1251.h"
#include "common/FileIo.h"
#include "htmlview/ui/THtmlView.h"
#include "platform/MessageBox.h"
#include "session/AttemptJournal.h"
#include "session/PendingRows.h"
#include "session/ui/mainfrm.h"
#include "session/vars.h"
#include "settings/FilePlaces.h"
#include "settings/SettingsSeal.h"
#include "support/GuiSupport.h"
#include "support/MainFormAccess.h"
#include "support/ManualClock.h"
#include "support/OwnFoldersPerTest.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::MessageBoxRecorder;
using test::ModalDriver;

const QDateTime Begun(QDate(2026, 3, 5), QTime(9, 0, 0));

class AttemptJournalWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        previousDir = QDir::currentPath();
        executable = fs::path(folder.path().toStdString()) / "Quorvalen";
        SetNow(Begun);
        WriteFile("Quorvalen.ini", "[Settings]\r\nQwestCount=3\r\nSeconds=60\r\n");
        WriteBase("base.ask", 5);
    }
    void TearDown() override {
        form.reset();
        QDir::setCurrent(previousDir);
    }

    void WriteFile(const std::string& name, const std::string& bytes) {
        std::ofstream(executable.parent_path() / name, std::ios::binary) << bytes;
    }

    // Question k has the right answer "R k" and the wrong "W k".
    void WriteBase(const std::string& name, int count) {
        std::string base = "<DISCIPLINE>Test\r\n";
        for (int k = 1; k <= count; ++k)
            base += "/\\Q" + std::to_string(k) + "\r\n+R" + std::to_string(k) + "\r\n-W" +
                    std::to_string(k) + "\r\n\\/\r\n";
        WriteFile(name, base);
    }

    // A new start of the program: fresh state, a new window.
    void Start(const QString& argument = QStringLiteral("base.ask")) {
        form.reset();
        vars = Vars{};
        form = std::make_unique<TTestForm>(vars, Places(), argument, clock);
        form->show();
        Reactivate();
        QCoreApplication::processEvents(); // the first activation opens the base
    }

    void Begin() {
        ModalDriver driver([](QWidget* dialog) {
            const auto edits = dialog->findChildren<QLineEdit*>();
            edits[0]->setText(QString::fromUtf8("Иван Петров"));
            edits[1]->setText(QString::fromUtf8("11-А"));
            for (auto* button : dialog->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("Ok"))
                    button->click();
        });
        test::Ui(*form).ToolBegin->click();
        Reactivate();
    }

    void Reactivate() {
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // Clicks the check box of the current question's right or wrong answer on the page.
    void Tick(bool right) {
        const Question& question =
            test::Base(*form).Questions[test::Attempt(*form).CurrentQuestion - 1];
        const auto& controls = test::Ui(*form).View->Controls();
        for (size_t i = 0; i < controls.size(); ++i)
            if (question.Answers[std::stoi(controls[i].value) - 1].Right == right) {
                QTest::mouseClick(test::Ui(*form).View->viewport(), Qt::LeftButton, {},
                                  test::Ui(*form).View->ControlRect(static_cast<int>(i)).center());
                return;
            }
        FAIL() << "no such answer on the page";
    }

    // The asked questions' texts and ticks, in attempt order.
    std::vector<std::pair<std::string, std::vector<bool>>> AttemptState() const {
        std::vector<std::pair<std::string, std::vector<bool>>> state;
        for (int k = 0; k < test::Attempt(*form).AskedCount; ++k) {
            const Question& question = test::Base(*form).Questions[k];
            std::vector<bool> ticks;
            for (const Answer& answer : question.Answers)
                ticks.push_back(answer.Chosen);
            state.emplace_back(question.Text, ticks);
        }
        return state;
    }

    bool BoxSaid(const char* words) const {
        for (const MessageBoxCall& call : boxes.calls)
            if (call.Text.contains(QString::fromUtf8(words)))
                return true;
        return false;
    }

    // How often the protocol holds a row of the examinee.
    int ProtocolRows() const {
        std::string protocol;
        try {
            protocol = ReadWholeFile(executable.parent_path() / "RESULT.HTM");
        } catch (const std::exception&) {
            return 0;
        }
        int rows = 0;
        for (size_t at = protocol.find("<tr><td>"); at != std::string::npos;
             at = protocol.find("<tr><td>", at + 1))
            ++rows;
        return rows;
    }

    FilePlaces Places() const { return test::OwnPlaces(executable); }
    fs::path Journal() const { return Places().JournalFile; }
    // The wall clock the station reads; it moves only when a test moves it.
    void SetNow(const QDateTime& moment) { clock.now.WallMs = moment.toMSecsSinceEpoch(); }
    QDateTime Now() const { return QDateTime::fromMSecsSinceEpoch(clock.now.WallMs); }

    QTemporaryDir folder;
    QString previousDir;
    fs::path executable;
    test::ManualClock clock;
    Vars vars;
    std::unique_ptr<TTestForm> form;
    MessageBoxRecorder boxes;
};

// Ticks on several questions, then the program dies (the window is destroyed without closing):
// the next start continues the same questions with the same ticks, counts the time it was down,
// ends at the original deadline and writes one row with the grade of all the ticks.
TEST_F(AttemptJournalWindowTest, KilledAttemptContinuesAndEndsAtItsDeadline) {
    WriteBase("other.ask", 4);
    Start();
    Begin();
    Tick(true);
    Tick(false);
    Tick(false); // the wrong answer unticked again
    form->ToolNextClick();
    Tick(true);
    const auto before = AttemptState();
    form.reset();
    ASSERT_TRUE(fs::exists(Journal()));

    SetNow(Begun.addSecs(100)); // down for 100 of the 180 seconds
    boxes.calls.clear();
    Start(QStringLiteral("other.ask"));
    ASSERT_TRUE(test::Attempt(*form).TestRunning);
    EXPECT_TRUE(BoxSaid("продолжается после сбоя"));
    EXPECT_EQ(form->BasePath().filename(), "base.ask") << "the journal's base, not the argument's";
    EXPECT_EQ(AttemptState(), before);
    EXPECT_EQ(test::ExamineeOf(*form).ExamineeName, Utf8ToCp1251("Иван Петров"));
    EXPECT_EQ(test::Ui(*form).StatusPanels[0]->text(),
              QString::fromUtf8("Осталось до конца 00:01:20"));
    EXPECT_EQ(test::Ui(*form).StatusPanels[3]->text(),
              QString::fromUtf8("Режим: тест (продолжение после сбоя)"));
    EXPECT_FALSE(test::Ui(*form).ToolBegin->isEnabled());

    // One more tick after the restart counts too.
    form->ToolNextClick();
    form->ToolNextClick();
    Tick(true);
    for (int tick = 1; tick < 79; ++tick)
        form->Timer1Timer();
    EXPECT_TRUE(test::Attempt(*form).TestRunning);
    form->Timer1Timer(); // the tick that leaves one second: 179 seconds after the begin
    EXPECT_FALSE(test::Attempt(*form).TestRunning);
    EXPECT_DOUBLE_EQ(test::Attempt(*form).Percent, 99.99); // three thirds, each rounded
    EXPECT_EQ(ProtocolRows(), 1);
    EXPECT_FALSE(fs::exists(Journal()));
    // The note and the countdown end with the continued attempt.
    EXPECT_EQ(test::Ui(*form).StatusPanels[3]->text(), QString::fromUtf8("Режим: тест"));
    EXPECT_EQ(test::Ui(*form).StatusPanels[0]->text(),
              QString::fromUtf8("Осталось времени: 00:00:00"));
}

// The window went away before the station crashed: the continued attempt's row and result page
// still say so.
TEST_F(AttemptJournalWindowTest, WindowEventsBeforeACrashCountInTheRow) {
    Start();
    Begin();
    form.reset();
    {
        AttemptJournal journal(Journal());
        ASSERT_TRUE(journal.Continue());
        const std::int64_t at = Begun.toMSecsSinceEpoch();
        ASSERT_TRUE(journal.RecordWindowEvent({at + 1000, WindowEvent::Minimised}));
        ASSERT_TRUE(journal.RecordWindowEvent({at + 3500, WindowEvent::Restored}));
    }
    Start();
    ASSERT_TRUE(test::Attempt(*form).TestRunning);
    form->ToolEndClick();
    ASSERT_FALSE(test::Attempt(*form).TestRunning);
    const std::string note =
        Utf8ToCp1251("окно теста перекрывали или сворачивали: 1 раз, всего 3 с");
    // A practice copy: its rows say so first.
    EXPECT_NE(ReadWholeFile(executable.parent_path() / "RESULT.HTM")
                  .find(Utf8ToCp1251(" (тренировка; ") + note + ")\r\n"),
              std::string::npos);
    const auto& page = form->PageLines();
    EXPECT_TRUE(std::any_of(page.begin(), page.end(), [&](const std::string& line) {
        return line.find(note) != std::string::npos;
    }));
}

// The power was off for a while: the teacher gives the lost time back, with the administrator
// password when one is set; a wrong password gives nothing.
TEST_F(AttemptJournalWindowTest, TeacherGivesTheLostTimeBack) {
    TBlowfish cipher;
    cipher.SetCipherMode(TCipherMode::CFB);
    const std::string enciphered = EncipherSettingsText(cipher, "admin");
    WriteFile("Quorvalen.ini",
              "[Settings]\r\nQwestCount=3\r\nSeconds=60\r\n[Admin]\r\nPassword=" + enciphered +
                  "\r\nPassword2=" + MakeLockSeal(cipher, true, enciphered) + "\r\n");
    for (const char* password : {"x", "admin"}) {
        SCOPED_TRACE(password);
        Start();
        Begin();
        Tick(true);
        form.reset();
        // The journal was last written when the attempt began; the station comes back 100 s later.
        const timespec written[2] = {{Begun.toSecsSinceEpoch(), 0}, {Begun.toSecsSinceEpoch(), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, Journal().c_str(), written, 0), 0);
        SetNow(Begun.addSecs(100));
        boxes.calls.clear();
        boxes.answers = {MsgResult::Ok, MsgResult::Yes};
        ModalDriver passwordDialog(
            [&](QWidget* dialog) { test::AnswerPassword(dialog, QString::fromLatin1(password)); });
        vars = Vars{};
        form = std::make_unique<TTestForm>(vars, Places(), QStringLiteral("base.ask"), clock);
        form->show();
        // The continuation, the question and the password dialog all run in the first activation.
        QTRY_VERIFY(test::Attempt(*form).TestRunning && BoxSaid("не работала"));
        EXPECT_TRUE(BoxSaid("не работала около 2 мин"));
        const bool right = std::string(password) == "admin";
        // The window's own one-second timer may have ticked meanwhile.
        EXPECT_NEAR(test::Attempt(*form).TimeLeft, right ? 180 : 80, 2);
        EXPECT_EQ(ReadJournal(Journal()).Begin->Deadline,
                  Begun.toSecsSinceEpoch() + 180 + (right ? 100 : 0));
        form.reset();
        fs::remove(Journal());
        SetNow(Begun);
    }
}

// Killed after the end record but before (or after) the row reached the protocol: each start
// writes the row once at most and continues nothing.
TEST_F(AttemptJournalWindowTest, FinishedJournalOnlyKeepsItsRowOnce) {
    JournalBegin begin{(executable.parent_path() / "base.ask").string(),   0, {"A", "B"},
                       "<tr><td>A<td>B<td>Test<td>05.03.2026<td>09:00:00", 0, {1}};
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "row missing" : "row already written");
        {
            AttemptJournal journal(Journal());
            ASSERT_TRUE(journal.Begin(begin));
            ASSERT_TRUE(journal.RecordEnd({begin.RowStart, "<td>50,00<td>3"}));
        }
        Start();
        EXPECT_FALSE(test::Attempt(*form).TestRunning);
        EXPECT_EQ(ProtocolRows(), 1);
        EXPECT_FALSE(fs::exists(Journal()));
        EXPECT_EQ(form->BasePath().filename(), "base.ask") << "the start goes on as usual";
    }
}

// A journal whose base is gone bars opening a base and beginning; setting it aside takes the
// administrator password when one is set, else a confirmation.
TEST_F(AttemptJournalWindowTest, UnfinishedJournalBarsOthersUntilSetAside) {
    for (const bool password : {true, false}) {
        SCOPED_TRACE(password ? "password set" : "no password");
        TBlowfish cipher;
        cipher.SetCipherMode(TCipherMode::CFB);
        const std::string enciphered = password ? EncipherSettingsText(cipher, "admin") : "";
        WriteFile("Quorvalen.ini",
                  "[Settings]\r\nQwestCount=1\r\n[Admin]\r\nPassword=" + enciphered +
                      "\r\nPassword2=" + MakeLockSeal(cipher, password, enciphered) + "\r\n");
        {
            AttemptJournal journal(Journal());
            ASSERT_TRUE(journal.Begin({"/nonexistent/base.ask", 1, {"A", "B"}, "<tr>", 0, {1}}));
        }
        boxes.calls.clear();
        Start();
        EXPECT_TRUE(BoxSaid("нельзя продолжить")) << "the teacher is told at start";
        EXPECT_EQ(test::Base(*form).QuestionCount(), 0) << "no other base was opened";

        boxes.calls.clear();
        form->mnuOpenBaseClick();
        form->ToolBeginClick();
        ASSERT_EQ(boxes.calls.size(), 2U);
        for (const MessageBoxCall& call : boxes.calls)
            EXPECT_TRUE(call.Text.contains(QString::fromUtf8("незавершённая попытка")));

        // Refused first: a wrong password, or No to the confirmation.
        if (password) {
            ModalDriver wrong(
                [](QWidget* dialog) { test::AnswerPassword(dialog, QStringLiteral("x")); });
            test::Ui(*form).mnuSetAside->trigger();
        } else {
            boxes.answers = {MsgResult::No};
            test::Ui(*form).mnuSetAside->trigger();
        }
        EXPECT_TRUE(fs::exists(Journal()));
        if (password) {
            ModalDriver right(
                [](QWidget* dialog) { test::AnswerPassword(dialog, QStringLiteral("admin")); });
            test::Ui(*form).mnuSetAside->trigger();
        } else {
            test::Ui(*form).mnuSetAside->trigger();
        }
        EXPECT_FALSE(fs::exists(Journal()));
        EXPECT_TRUE(BoxSaid("Попытка отложена"));
        bool kept = false;
        for (const auto& entry : fs::directory_iterator(Places().DataFolder))
            kept = kept || entry.path().extension() == ".aside";
        EXPECT_TRUE(kept) << "the journal is kept for the teacher";
        ASSERT_TRUE(form->LoadBase(executable.parent_path() / "base.ask"));
        Begin();
        EXPECT_TRUE(test::Attempt(*form).TestRunning);
        form.reset();
        fs::remove(Journal());
    }
}

// The power went while a record was written: the attempt continues from the last whole record.
TEST_F(AttemptJournalWindowTest, HalfWrittenLastRecordIsDropped) {
    Start();
    Begin();
    Tick(true);
    form->ToolNextClick();
    Tick(true);
    const auto before = AttemptState();
    form.reset();
    std::ofstream(Journal(), std::ios::binary | std::ios::app) << "T\t3\t1";

    Start();
    ASSERT_TRUE(test::Attempt(*form).TestRunning);
    EXPECT_EQ(AttemptState(), before);
    form->ToolNextClick();
    form->ToolNextClick();
    Tick(true);
    const JournalContents journal = ReadJournal(Journal());
    EXPECT_FALSE(journal.DamagedTail);
    EXPECT_EQ(journal.Ticks.size(), 3U);
}

// A journal that names no attempt is set aside with its bytes, the teacher is told once where it
// is, and the station starts as usual.
TEST_F(AttemptJournalWindowTest, UnusableJournalIsSetAsideAndTheTeacherToldOnce) {
    {
        AttemptJournal journal(Journal());
        ASSERT_TRUE(journal.Begin({"/srv/base.ask", 1, {"A", "B"}, "<tr>", 0, {1}}));
        ASSERT_TRUE(journal.RecordTick({1, 1, true}));
    }
    std::string firstDamaged = ReadWholeFile(Journal());
    firstDamaged[3] ^= 0x20;
    for (const std::string& bytes : {firstDamaged, std::string("\x89PNG\r\n\x1a\n\0\0", 10)}) {
        SCOPED_TRACE(bytes.size());
        ASSERT_TRUE(SaveWholeFile(Journal(), bytes));
        SetNow(Now().addSecs(1));
        boxes.calls.clear();
        Start();
        const fs::path aside =
            Journal().string() + ".damaged-" + std::to_string(Now().toSecsSinceEpoch());
        ASSERT_TRUE(BoxSaid("повреждён"));
        EXPECT_TRUE(BoxSaid(aside.c_str()));
        EXPECT_EQ(ReadWholeFile(aside), bytes);
        EXPECT_FALSE(fs::exists(Journal()));
        EXPECT_EQ(test::Base(*form).QuestionCount(), 5) << "the start goes on as usual";

        boxes.calls.clear();
        Start();
        EXPECT_FALSE(BoxSaid("повреждён"));
    }
}

// One damaged tick costs that tick only: the ticks after it still count in the grade.
TEST_F(AttemptJournalWindowTest, DamagedTickDropsOnlyItself) {
    WriteFile("Quorvalen.ini", "[Settings]\r\nQwestCount=2\r\n");
    Start();
    Begin();
    Tick(true);
    form->ToolNextClick();
    Tick(true);
    form.reset();
    std::string bytes = ReadWholeFile(Journal());
    bytes[bytes.find("\nT\t") + 3] ^= 0x20; // the first tick's question number
    ASSERT_TRUE(SaveWholeFile(Journal(), bytes));

    Start();
    ASSERT_TRUE(test::Attempt(*form).TestRunning);
    form->ToolEndClick();
    EXPECT_DOUBLE_EQ(test::Attempt(*form).Percent, 50.0);
    EXPECT_EQ(ProtocolRows(), 1);
}

// A waiting row with a broken character is kept aside for the teacher, who is told once; the
// readable rows reach the protocol.
TEST_F(AttemptJournalWindowTest, DamagedWaitingRowIsSetAsideAndTheTeacherToldOnce) {
    const fs::path protocol = executable.parent_path() / "RESULT.HTM";
    WriteFile("RESULT.HTM", "");
    const std::string row =
        "<tr><td>A<td>B<td>Test<td>05.03.2026<td>09:00:00\r\n<td>50,00<td>3\r\n";
    std::string broken =
        FormatPendingRow({protocol, true, "<tr><td>C" + row.substr(9), std::nullopt, "x"});
    broken.replace(broken.find("%0D"), 3, "%0G");
    const std::string bytes = FormatPendingRow({protocol, true, row, std::nullopt, "x"}) + broken;
    fs::create_directories(Places().PendingRowsFile.parent_path());
    ASSERT_TRUE(SaveWholeFile(Places().PendingRowsFile, bytes));

    Start();
    ASSERT_TRUE(BoxSaid("повреждённые строки"));
    EXPECT_TRUE(BoxSaid((Places().PendingRowsFile.string() + ".damaged-").c_str()));
    EXPECT_EQ(ProtocolRows(), 1);
    boxes.calls.clear();
    Start();
    EXPECT_FALSE(BoxSaid("повреждённые строки"));
    EXPECT_EQ(ProtocolRows(), 1);
}

// A base changed since the attempt began is not used to continue it: the teacher is told, the
// journal is kept aside, and the station starts as usual.
TEST_F(AttemptJournalWindowTest, ChangedBaseIsNotContinued) {
    Start();
    Begin();
    Tick(true);
    form.reset();
    WriteBase("base.ask", 6);

    boxes.calls.clear();
    Start();
    EXPECT_FALSE(test::Attempt(*form).TestRunning);
    EXPECT_TRUE(BoxSaid("изменён после её начала"));
    EXPECT_FALSE(fs::exists(Journal()));
    EXPECT_EQ(test::Base(*form).QuestionCount(), 6);
    Begin();
    EXPECT_TRUE(test::Attempt(*form).TestRunning);
}

// Closing during an attempt as the settings allow abandons it: nothing continues next time.
TEST_F(AttemptJournalWindowTest, AttemptClosedAsAllowedIsNotContinued) {
    WriteFile("Quorvalen.ini", "[Settings]\r\nQwestCount=3\r\n[Admin]\r\nALT_F4=0\r\n");
    Start();
    Begin();
    ASSERT_TRUE(fs::exists(Journal()));
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(fs::exists(Journal()));
    Start();
    EXPECT_FALSE(test::Attempt(*form).TestRunning);
}

} // namespace
} // namespace qv
