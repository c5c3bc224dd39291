// The main window driven as an examinee and a teacher would, on the offscreen platform. Message
// boxes are answered through the platform layer; modal dialogs are driven when they come up.

#include "cipher/Blowfish.h"
#include "cipher/EncodedBase.h"
#include "common/Cp1251.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/MemoryStream.h"
#include "common/SystemFile.h"
#include "htmlview/ui/PageLayout.h"
#include "htmlview/ui/THtmlView.h"
#include "platform/Locale.h"
#include "platform/MessageBox.h"
#include "platform/QtText.h"
#include "print/ui/PreviewForm.h"
#include "session/AttemptJournal.h"
#include "session/ProtocolSave.h"
#include "session/ui/mainfrm.h"
#include "session/vars.h"
#include "settings/FilePlaces.h"
#include "settings/SettingsSeal.h"
#include "support/GuiSupport.h"
#include "support/MainFormAccess.h"
#include "support/ManualClock.h"
#include "support/OwnFoldersPerTest.h"
#include "support/PostgresServer.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>

namespace qv {
namespace {

using test::AnswerPassword;
using test::MessageBoxRecorder;
using test::ModalDriver;
using test::Register;

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        previousDir = QDir::currentPath();
        executable = std::filesystem::path(folder.path().toStdString()) / "Quorvalen";
    }
    void TearDown() override {
        form.reset();
        QDir::setCurrent(previousDir);
    }

    void WriteFile(const std::string& name, const std::string& bytes) {
        std::ofstream(executable.parent_path() / name, std::ios::binary) << bytes;
    }

    // A base of `count` questions: question k has the right answer "R k" and the wrong "W k".
    void WriteBase(int count) {
        std::string base = "<DISCIPLINE>Test\r\n";
        for (int k = 1; k <= count; ++k)
            base += "/\\Q" + std::to_string(k) + "\r\n+R" + std::to_string(k) + "\r\n-W" +
                    std::to_string(k) + "\r\n\\/\r\n";
        WriteFile("base.ask", base);
    }

    void WriteSettings(const std::string& body) { WriteFile("Quorvalen.ini", body); }

    void Start(const QString& argument = QStringLiteral("base.ask")) {
        form = std::make_unique<TTestForm>(vars, Places(), argument, clock);
        form->show();
        Reactivate();
        QCoreApplication::processEvents(); // the first activation opens the base
    }

    void Begin(const QString& name = QString::fromUtf8("Иван Петров"),
               const QString& group = QString::fromUtf8("11-А")) {
        ModalDriver driver([&](QWidget* dialog) { Register(dialog, name, group); });
        test::Ui(*form).ToolBegin->click();
        Reactivate();
    }

    // The offscreen platform gives no window the focus back when a modal dialog closes.
    void Reactivate() {
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    QString Panel(int index) const { return test::Ui(*form).StatusPanels[index]->text(); }
    FilePlaces Places() const { return test::OwnPlaces(executable); }

    QTemporaryDir folder;
    QString previousDir;
    std::filesystem::path executable;
    test::ManualClock clock;
    Vars vars;
    std::unique_ptr<TTestForm> form;
    MessageBoxRecorder boxes;
};

struct EnableRow {
    const char* State;
    bool Prev, Next, List, Setup, Begin, End, Exit, Menus;
};

void ExpectEnableState(const TTestForm& form, const EnableRow& row) {
    SCOPED_TRACE(row.State);
    EXPECT_EQ(test::Ui(form).ToolPrev->isEnabled(), row.Prev);
    EXPECT_EQ(test::Ui(form).ToolNext->isEnabled(), row.Next);
    EXPECT_EQ(test::Ui(form).ToolList->isEnabled(), row.List);
    EXPECT_EQ(test::Ui(form).ToolSetup->isEnabled(), row.Setup);
    EXPECT_EQ(test::Ui(form).ToolBegin->isEnabled(), row.Begin);
    EXPECT_EQ(test::Ui(form).ToolEnd->isEnabled(), row.End);
    EXPECT_EQ(test::Ui(form).ToolExit->isEnabled(), row.Exit);
    EXPECT_EQ(test::Ui(form).mnuFile->isEnabled(), row.Menus);
    EXPECT_EQ(test::Ui(form).mnuProtocol->isEnabled(), row.Menus);
}

// The four states of the window, with EXIT and Menu both on and both off.
TEST_F(MainWindowTest, EnableStatesFollowTheStateTable) {
    for (const bool restricted : {true, false}) {
        SCOPED_TRACE(restricted ? "EXIT and Menu on" : "EXIT and Menu off");
        const std::string flag = restricted ? "1" : "0";
        WriteSettings("[Settings]\r\nQwestCount=3\r\n[Admin]\r\nEXIT=" + flag + "\r\nMenu=" + flag +
                      "\r\n");
        WriteBase(3);
        vars = Vars{};
        Start();
        const bool menus = restricted;
        ExpectEnableState(*form, {"start", false, false, false, true, true, false, true, menus});
        EXPECT_EQ(Panel(3), QString::fromUtf8("Режим: тест"));
        Begin();
        ExpectEnableState(*form,
                          {"running", false, true, true, false, false, true, !restricted, false});
        form->ToolEndClick();
        ExpectEnableState(*form, {"finished", false, false, false, true, true, false, true, menus});
        form->ViewImageClick(THtmlImage{"file://333.gif", "wencwewvdbmy", true}, Qt::LeftButton);
        ExpectEnableState(*form, {"review", true, true, false, true, true, false, true, menus});
        EXPECT_EQ(Panel(3), QString::fromUtf8("Режим: просмотр"));
        form.reset();
    }
}

TEST_F(MainWindowTest, BeginRefusesAQuestionCountTheBaseCannotSupply) {
    WriteSettings("[Settings]\r\nQwestCount=5\r\n");
    WriteBase(3);
    Start();
    test::Ui(*form).ToolBegin->click();
    ASSERT_EQ(boxes.calls.size(), 1U);
    EXPECT_EQ(boxes.calls[0].Caption, QString::fromUtf8("Ошибка"));
    EXPECT_EQ(boxes.calls[0].Icon, MsgIcon::Warning);
    EXPECT_TRUE(
        boxes.calls[0].Text.startsWith(QString::fromUtf8("Возможные варианты ошибки:\r\n")));
    EXPECT_FALSE(test::Attempt(*form).TestRunning);
    ExpectEnableState(*form, {"refused", false, false, false, true, true, false, true, true});
}

// 20 questions of 60 seconds: 00:19:59 on the first tick, the time-out on the tick showing
// 00:00:01.
TEST_F(MainWindowTest, CountdownEndsTheAttemptOnTheTickShowingOneSecond) {
    const QDateTime begun(QDate(2026, 3, 5), QTime(9, 7, 3));
    clock.now.WallMs = begun.toMSecsSinceEpoch();
    WriteBase(20);
    Start();
    Begin();
    form->Timer1Timer();
    EXPECT_EQ(Panel(0), QString::fromUtf8("Осталось до конца 00:19:59"));
    EXPECT_TRUE(Panel(2).endsWith(LongTimeText(begun.time()))) << Panel(2).toStdString();
    for (int tick = 2; tick < 1199; ++tick)
        form->Timer1Timer();
    EXPECT_TRUE(test::Attempt(*form).TestRunning);
    EXPECT_EQ(Panel(0), QString::fromUtf8("Осталось до конца 00:00:02"));
    // The last second stays on show while the time-out box is up; the result page keeps no
    // countdown.
    QStringList panelsAtBoxes;
    SetMessageBoxResponder([&](const MessageBoxCall& call) {
        boxes.calls.push_back(call);
        panelsAtBoxes.push_back(Panel(0) + QLatin1Char('|') + Panel(1) + QLatin1Char('|') +
                                Panel(3));
        return MsgResult::Ok;
    });
    form->Timer1Timer();
    EXPECT_EQ(panelsAtBoxes.value(0),
              QString::fromUtf8("Осталось до конца 00:00:01|Вопрос 1 из 20|Режим: тест"));
    EXPECT_EQ(panelsAtBoxes.value(1),
              QString::fromUtf8("Осталось времени: 00:00:00|Вопрос: 00 из 00|Режим: тест"));
    EXPECT_FALSE(test::Attempt(*form).TestRunning);
    ASSERT_GE(boxes.calls.size(), 2U);
    EXPECT_EQ(boxes.calls[0].Text, QString::fromUtf8("Тест завершен: закончилось время"));
    EXPECT_EQ(boxes.calls[0].Caption, QString::fromUtf8("Time is out"));
    EXPECT_EQ(boxes.calls[0].Icon, MsgIcon::Error);
    EXPECT_EQ(boxes.calls[1].Caption, QString::fromUtf8("Результат"));
    EXPECT_TRUE(test::Ui(*form).ToolBegin->isEnabled());
    // The protocol row carries the moment the attempt began.
    const std::string protocol = ReadWholeFile(executable.parent_path() / "RESULT.HTM");
    EXPECT_NE(protocol.find(FromQString(ShortDateText(begun.date()))), std::string::npos);
    EXPECT_NE(protocol.find(FromQString(LongTimeText(begun.time()))), std::string::npos);
}

TEST_F(MainWindowTest, ClosingFollowsAltF4DuringATestAndAsksOtherwise) {
    for (const bool altF4 : {true, false}) {
        SCOPED_TRACE(altF4 ? "ALT_F4 on" : "ALT_F4 off");
        WriteSettings(std::string("[Admin]\r\nALT_F4=") + (altF4 ? "1" : "0") +
                      "\r\n[Settings]\r\nQwestCount=2\r\n");
        WriteBase(2);
        vars = Vars{};
        Start();
        Begin();
        boxes.calls.clear();
        EXPECT_EQ(form->close(), !altF4);
        EXPECT_TRUE(boxes.calls.empty()) << "closing during a test asks nothing";
        form.reset();
        // A window destroyed during the attempt left its journal, as a killed program does.
        std::filesystem::remove(Places().JournalFile);
    }
    WriteBase(2);
    vars = Vars{};
    Start();
    boxes.answers = {MsgResult::No};
    EXPECT_FALSE(form->close());
    ASSERT_EQ(boxes.calls.size(), 1U);
    EXPECT_EQ(boxes.calls[0].Text, QString::fromUtf8("Вы уверены, что хотите выйти из программы?"));
    EXPECT_EQ(boxes.calls[0].Caption, QString::fromUtf8("Выход"));
    EXPECT_EQ(boxes.calls[0].DefaultButton, MsgResult::Yes);
    EXPECT_TRUE(form->close());
}

// Shift+Alt+right-click on Next ticks the current question's right answers during an attempt only
// on a practice station; on an exam station (a password, ALT+TAB or ALT+F4 locked) it does
// nothing then. The review keeps it on both.
TEST_F(MainWindowTest, AnswerFillGestureWorksDuringAnAttemptOnlyOnAPracticeStation) {
    TBlowfish cipher;
    cipher.SetCipherMode(TCipherMode::CFB);
    const std::string enciphered = EncipherSettingsText(cipher, "admin");
    const std::string password =
        "Password=" + enciphered + "\r\nPassword2=" + MakeLockSeal(cipher, true, enciphered);
    const struct {
        const char* name;
        std::string admin; // the [Admin] section's lines
        bool exam;
    } cases[] = {
        {"practice", "ALT_TAB=0\r\nALT_F4=0", false},
        {"password", "ALT_TAB=0\r\nALT_F4=0\r\n" + password, true},
        {"ALT_TAB", "ALT_TAB=1\r\nALT_F4=0", true},
        {"ALT_F4", "ALT_TAB=0\r\nALT_F4=1", true},
    };
    const auto gesture = [this] {
        QTest::mouseClick(test::Ui(*form).ToolNext, Qt::RightButton,
                          Qt::ShiftModifier | Qt::AltModifier);
    };
    const auto firstChosen = [this] { return test::Base(*form).Questions[0].Answers[0].Chosen; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings("[Settings]\r\nQwestCount=2\r\n[Admin]\r\n" + c.admin + "\r\n");
        WriteBase(2);
        vars = Vars{};
        Start();
        Begin();
        gesture();
        EXPECT_EQ(firstChosen(), !c.exam);
        EXPECT_EQ(test::Attempt(*form).CurrentQuestion, c.exam ? 1 : 2);
        test::Ui(*form).ToolEnd->click();
        EXPECT_DOUBLE_EQ(test::Attempt(*form).Percent, c.exam ? 0.0 : 50.0);

        QTest::mouseClick(test::Ui(*form).View->viewport(), Qt::LeftButton, {},
                          test::Ui(*form).View->ImageRect(0).center());
        ASSERT_TRUE(test::Attempt(*form).ReviewMode);
        test::Base(*form).Questions[0].Answers[0].Chosen = false;
        gesture();
        EXPECT_TRUE(firstChosen()) << "the review keeps the gesture";
        EXPECT_EQ(test::Attempt(*form).CurrentQuestion, 2);
        form.reset();
    }
}

// Clicks the check box of the current question's right (or wrong) answer where the page shows it.
void TickAnswer(TTestForm& form, bool right) {
    const Question& question = test::Base(form).Questions[test::Attempt(form).CurrentQuestion - 1];
    const auto& controls = test::Ui(form).View->Controls();
    for (size_t i = 0; i < controls.size(); ++i) {
        const int number = std::stoi(controls[i].value);
        if (question.Answers[number - 1].Right != right)
            continue;
        QTest::mouseClick(test::Ui(form).View->viewport(), Qt::LeftButton, {},
                          test::Ui(form).View->ControlRect(static_cast<int>(i)).center());
        return;
    }
    FAIL() << "no such answer on the page";
}

enum class AnswerWay { DigitKeys, TabAndSpace, ClickOnText };

// Ticks the current question's right (or wrong) answer without touching its check box: by its
// digit key, by Tab to its box and Space, or by a click on the answer's text.
void TickAnswerBy(TTestForm& form, bool right, AnswerWay way) {
    const Question& question = test::Base(form).Questions[test::Attempt(form).CurrentQuestion - 1];
    const auto& controls = test::Ui(form).View->Controls();
    for (size_t i = 0; i < controls.size(); ++i) {
        if (question.Answers[std::stoi(controls[i].value) - 1].Right != right)
            continue;
        const QRect box = test::Ui(form).View->ControlRect(static_cast<int>(i));
        switch (way) {
        case AnswerWay::DigitKeys:
            QTest::keyClick(test::Ui(form).View,
                            static_cast<Qt::Key>(Qt::Key_1 + static_cast<int>(i)));
            break;
        case AnswerWay::TabAndSpace:
            for (size_t tabs = 0; tabs < controls.size() * 2; ++tabs) {
                QTest::keyClick(test::Ui(form).View, Qt::Key_Tab);
                const auto focused = test::Ui(form).View->FocusedObject();
                if (focused && focused->index == static_cast<int>(i))
                    break;
            }
            QTest::keyClick(test::Ui(form).View, Qt::Key_Space);
            break;
        case AnswerWay::ClickOnText:
            QTest::mouseClick(test::Ui(form).View->viewport(), Qt::LeftButton, {},
                              QPoint(box.right() + 16, box.center().y()));
            break;
        }
        return;
    }
    FAIL() << "no such answer on the page";
}

// Each way of answering without the mouse on a box scores what its ticks are worth: right,
// wrong, right of three questions.
TEST_F(MainWindowTest, AnswersByDigitKeysTabAndSpaceOrTheirTextsScoreAsClicks) {
    WriteSettings("[Settings]\r\nQwestCount=3\r\n");
    WriteBase(3);
    Start();
    for (const AnswerWay way :
         {AnswerWay::DigitKeys, AnswerWay::TabAndSpace, AnswerWay::ClickOnText}) {
        SCOPED_TRACE(static_cast<int>(way));
        Begin();
        ASSERT_TRUE(test::Attempt(*form).TestRunning);
        for (const bool right : {true, false, true}) {
            TickAnswerBy(*form, right, way);
            const Question& question =
                test::Base(*form).Questions[test::Attempt(*form).CurrentQuestion - 1];
            EXPECT_EQ(std::count_if(question.Answers.begin(), question.Answers.end(),
                                    [](const Answer& a) { return a.Chosen; }),
                      1);
            QTest::keyClick(test::Ui(*form).View, Qt::Key_Right);
        }
        test::Ui(*form).ToolEnd->click();
        EXPECT_DOUBLE_EQ(test::Attempt(*form).Percent, 66.66);
        // The digit keys do nothing on the result page.
        QTest::keyClick(test::Ui(*form).View, Qt::Key_1);
        EXPECT_FALSE(test::Attempt(*form).TestRunning);
    }
}

// A question wider than the window (a table of 30 columns) can be scrolled to its last column;
// a question that fits shows no horizontal scroll bar.
TEST_F(MainWindowTest, WideQuestionScrollsSideways) {
    std::string table = "<table border><tr>";
    for (int column = 1; column <= 30; ++column)
        table += "<td>Column" + std::to_string(column) + "</td>";
    table += "</tr></table>";
    WriteSettings("[Settings]\r\nQwestCount=2\r\n");
    WriteFile("base.ask", "<DISCIPLINE>Test\r\n/\\" + table + "\r\n+R\r\n-W\r\n\\/\r\n" +
                              "/\\Narrow\r\n+R\r\n-W\r\n\\/\r\n");
    Start();
    form->resize(800, 600);
    Begin();
    for (int page = 0; page < 2; ++page) {
        const bool wide = test::Base(*form)
                              .Questions[test::Attempt(*form).CurrentQuestion - 1]
                              .Text.View()
                              .starts_with("<table");
        SCOPED_TRACE(wide ? "wide" : "narrow");
        QApplication::processEvents();
        EXPECT_EQ(test::Ui(*form).View->horizontalScrollBar()->isVisible(), wide);
        EXPECT_EQ(test::Ui(*form).View->horizontalScrollBar()->maximum() > 0, wide);
        if (page == 0)
            form->ToolNextClick();
    }
}

// F1 during an attempt lists the keys; outside one it shows nothing.
TEST_F(MainWindowTest, F1ListsTheKeysDuringAnAttempt) {
    WriteSettings("[Settings]\r\nQwestCount=2\r\n");
    WriteBase(2);
    Start();
    QTest::keyClick(test::Ui(*form).View, Qt::Key_F1);
    EXPECT_TRUE(boxes.calls.empty());
    Begin();
    QTest::keyClick(test::Ui(*form).View, Qt::Key_F1);
    ASSERT_EQ(boxes.calls.size(), 1U);
    const QString text = boxes.calls[0].Text;
    for (const char* key : {"1 … 9, 0", "Tab", "Пробел", "→", "←"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(key))) << key;
    EXPECT_EQ(test::Attempt(*form).CurrentQuestion, 1);
}

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    for (size_t start = 0; start < bytes.size();) {
        const size_t end = bytes.find("\r\n", start);
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// One examinee's whole attempt through the real window, the review, then a second attempt.
// A practice copy given the exam stations' settings never writes into the exam protocol's folder:
// it says so once at start and keeps its rows in the user's data folder, marked as practice.
TEST_F(MainWindowTest, PracticeCopyKeepsItsRowsOutOfTheExamProtocolsFolder) {
    const std::filesystem::path exam = executable.parent_path() / "exam";
    std::filesystem::create_directory(exam);
    ASSERT_TRUE(ConfirmProtocolFolder(exam));
    WriteSettings("[Settings]\r\nQwestCount=1\r\n[Admin]\r\nResultFilePath=" + exam.string() +
                  "\r\n");
    WriteBase(1);
    FilePlaces places = Places();
    places.ExamProtocolFolder = exam;
    const std::filesystem::path practice = places.DataFolder / "RESULT.HTM";
    form = std::make_unique<TTestForm>(vars, places, QStringLiteral("base.ask"), clock);
    form->show();
    Reactivate();
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.calls.size(), 1U);
    EXPECT_EQ(boxes.calls[0].Caption, QString::fromUtf8("Протокол"));
    EXPECT_TRUE(boxes.calls[0].Text.contains(QString::fromUtf8("проводит тренировку")))
        << boxes.calls[0].Text.toStdString();
    EXPECT_TRUE(boxes.calls[0].Text.contains(QString::fromStdString(practice.string())));

    Begin();
    test::Ui(*form).ToolEnd->click();
    EXPECT_FALSE(std::filesystem::exists(exam / "RESULT.HTM"));
    ASSERT_TRUE(std::filesystem::exists(practice));
    EXPECT_NE(ReadWholeFile(practice).find(Utf8ToCp1251("<td>2 (тренировка)")), std::string::npos);
}

TEST_F(MainWindowTest, WholeAttemptReviewAndSecondAttempt) {
    WriteSettings("[Settings]\r\nQwestCount=3\r\n");
    WriteBase(4);
    Start();
    EXPECT_TRUE(boxes.calls.empty());
    ASSERT_EQ(test::Base(*form).QuestionCount(), 4);
    EXPECT_TRUE(test::Ui(*form).mnuViewBase->isEnabled());

    Begin(QString::fromUtf8("<b>Иван</b> ≤ 𝑥"), QString::fromUtf8("11&А"));
    ASSERT_TRUE(test::Attempt(*form).TestRunning);
    EXPECT_EQ(Panel(1), QString::fromUtf8("Вопрос 1 из 3"));
    TickAnswer(*form, true);
    const Question& first = test::Base(*form).Questions[0];
    EXPECT_TRUE(first.Answers[0].Chosen != first.Answers[1].Chosen);
    EXPECT_TRUE(first.Answers[first.Answers[0].Right ? 0 : 1].Chosen);

    test::Ui(*form).ToolNext->click();
    TickAnswer(*form, false);
    QTest::keyClick(test::Ui(*form).View, Qt::Key_Right);
    EXPECT_EQ(test::Attempt(*form).CurrentQuestion, 3);
    EXPECT_FALSE(test::Ui(*form).ToolNext->isEnabled());
    QTest::keyClick(test::Ui(*form).View, Qt::Key_Left);
    EXPECT_EQ(test::Attempt(*form).CurrentQuestion, 2);
    {
        ModalDriver driver([](QWidget* dialog) {
            auto* list = dialog->findChild<QListWidget*>();
            ASSERT_EQ(list->count(), 3);
            list->setCurrentRow(2);
            for (auto* button : dialog->findChildren<QPushButton*>())
                if (button->text() == QString::fromUtf8("Выбрать"))
                    button->click();
        });
        test::Ui(*form).ToolList->click();
    }
    EXPECT_EQ(test::Attempt(*form).CurrentQuestion, 3);
    EXPECT_EQ(Panel(1), QString::fromUtf8("Вопрос 3 из 3"));
    TickAnswer(*form, true);

    boxes.calls.clear();
    test::Ui(*form).ToolEnd->click();
    ASSERT_EQ(boxes.calls.size(), 2U);
    EXPECT_EQ(boxes.calls[0].Text,
              QString::fromUtf8("Вы уверены, что хотите закончить тестирование?"));
    EXPECT_EQ(boxes.calls[0].Caption, QString::fromUtf8("Завершение тестирования"));
    EXPECT_EQ(boxes.calls[0].Icon, MsgIcon::Warning);
    EXPECT_EQ(boxes.calls[0].Buttons, MsgButtons::YesNo);
    EXPECT_EQ(boxes.calls[0].DefaultButton, MsgResult::No);
    EXPECT_EQ(boxes.calls[1].Text,
              QString::fromUtf8("Тест окончен. Пригласите преподавателя для фиксации результата."));
    EXPECT_EQ(boxes.calls[1].Caption, QString::fromUtf8("Результат"));
    EXPECT_EQ(boxes.calls[1].Icon, MsgIcon::Information);
    EXPECT_DOUBLE_EQ(test::Attempt(*form).Percent, 66.66);

    // The result page read its images before they were removed again.
    const auto& images = test::Ui(*form).View->Images();
    ASSERT_EQ(images.size(), 1U);
    EXPECT_EQ(images[0].info.alt, "wencwewvdbmy");
    EXPECT_TRUE(images[0].info.loaded);
    EXPECT_FALSE(QFile::exists(QStringLiteral("gray2.jpg")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("333.gif")));

    const auto protocol = executable.parent_path() / "RESULT.HTM";
    auto lines = ReadLines(protocol);
    ASSERT_EQ(lines.size(), 18U);
    const std::string separator = FromQString(QString(DecimalSeparator()));
    EXPECT_TRUE(lines[15].starts_with(
        Utf8ToCp1251("<tr><td>&lt;b&gt;Иван&lt;/b&gt; &#8804; &#119909;<td>11&amp;А<td>Test<td>")))
        << lines[15];
    // A copy that is no exam station's runs practice, and its rows say so.
    const std::string practice = Utf8ToCp1251(" (тренировка)");
    EXPECT_EQ(lines[16], "<td>66" + separator + "66<td>4" + practice);
    EXPECT_EQ(lines[17], "</table></body></html>");

    QTest::mouseClick(test::Ui(*form).View->viewport(), Qt::LeftButton, {},
                      test::Ui(*form).View->ImageRect(0).center());
    EXPECT_TRUE(test::Attempt(*form).ReviewMode);
    EXPECT_EQ(Panel(3), QString::fromUtf8("Режим: просмотр"));
    const Question& reviewed = test::Base(*form).Questions[0];
    const std::string rightText = reviewed.Answers[reviewed.Answers[0].Right ? 0 : 1].Text.Str();
    EXPECT_NE(std::find(form->PageLines().begin(), form->PageLines().end(),
                        "<b><i>" + rightText + "</i></b>"),
              form->PageLines().end());

    Begin(QString::fromUtf8("Пётр"), QString::fromUtf8("11-Б"));
    EXPECT_FALSE(test::Attempt(*form).ReviewMode);
    for (const Question& question : test::Base(*form).Questions)
        for (const Answer& answer : question.Answers)
            EXPECT_FALSE(answer.Chosen);
    test::Ui(*form).ToolEnd->click();
    lines = ReadLines(protocol);
    ASSERT_EQ(lines.size(), 20U);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "</table></body></html>"), 1);
    EXPECT_EQ(lines[19], "</table></body></html>");
    EXPECT_EQ(lines[18], "<td>0" + separator + "00<td>2" + practice);
}

// The time runs out while the End confirmation is open: the time-out finishes the attempt, and
// the late "Yes" neither grades it again nor writes a second row.
TEST_F(MainWindowTest, TimeOutDuringTheEndConfirmationFinishesOnce) {
    WriteSettings("[Settings]\r\nQwestCount=1\r\nSeconds=3\r\n");
    WriteBase(1);
    Start();
    Begin();
    SetMessageBoxResponder([this](const MessageBoxCall& call) {
        boxes.calls.push_back(call);
        if (call.Caption == QString::fromUtf8("Завершение тестирования")) {
            form->Timer1Timer();
            form->Timer1Timer();
            return MsgResult::Yes;
        }
        return MsgResult::Ok;
    });
    boxes.calls.clear();
    test::Ui(*form).ToolEnd->click();
    std::vector<QString> captions;
    for (const auto& call : boxes.calls)
        captions.push_back(call.Caption);
    EXPECT_EQ(captions, (std::vector<QString>{QString::fromUtf8("Завершение тестирования"),
                                              QString::fromUtf8("Time is out"),
                                              QString::fromUtf8("Результат")}));
    EXPECT_EQ(ReadLines(executable.parent_path() / "RESULT.HTM").size(), 18U);
    EXPECT_TRUE(test::Ui(*form).ToolBegin->isEnabled());
}

// The time runs out while the real End confirmation is on screen: the box closes itself and the
// result page follows; the boxes of the time-out and of the result are answered as they come.
TEST_F(MainWindowTest, TimeOutClosesTheEndConfirmation) {
    WriteSettings("[Settings]\r\nQwestCount=1\r\nSeconds=3\r\n");
    WriteBase(1);
    Start();
    Begin();
    SetMessageBoxResponder({}); // real boxes from here on
    const QString confirmation =
        QString::fromUtf8("Вы уверены, что хотите закончить тестирование?");
    bool timedOut = false;
    bool confirmationStayed = false;
    QObject pollTimers; // ends the polling with the test
    std::function<void()> poll = [&] {
        if (!timedOut || QApplication::activeModalWidget() != nullptr)
            QTimer::singleShot(10, &pollTimers, poll);
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        if (box->text() != confirmation) {
            box->done(QMessageBox::Ok);
            return;
        }
        if (timedOut) { // still there after the time-out
            confirmationStayed = true;
            box->done(QMessageBox::No);
            return;
        }
        timedOut = true;
        form->Timer1Timer();
        form->Timer1Timer();
        confirmationStayed = box->isVisible();
    };
    QTimer::singleShot(0, &pollTimers, poll);
    test::Ui(*form).ToolEnd->click();
    EXPECT_TRUE(timedOut);
    EXPECT_FALSE(confirmationStayed);
    EXPECT_FALSE(test::Attempt(*form).TestRunning);
    EXPECT_NE(std::find(form->PageLines().begin(), form->PageLines().end(), "</body></html>"),
              form->PageLines().end());
    EXPECT_TRUE(test::Ui(*form).ToolBegin->isEnabled());
}

// The time runs out behind the open question list: a late choice brings no question page back.
TEST_F(MainWindowTest, LateChoiceInTheQuestionListShowsNoQuestion) {
    WriteSettings("[Settings]\r\nQwestCount=2\r\nSeconds=1\r\n");
    WriteBase(2);
    Start();
    Begin();
    {
        ModalDriver driver([this](QWidget* dialog) {
            form->Timer1Timer();
            form->Timer1Timer();
            EXPECT_FALSE(dialog->isVisible()) << "the list closes itself at the time-out";
            dialog->findChild<QListWidget*>()->setCurrentRow(1);
            static_cast<QDialog*>(dialog)->accept();
        });
        test::Ui(*form).ToolList->click();
    }
    EXPECT_FALSE(test::Attempt(*form).TestRunning);
    EXPECT_FALSE(test::Attempt(*form).ReviewMode);
    EXPECT_EQ(test::Attempt(*form).CurrentQuestion, 1);
    EXPECT_NE(std::find(form->PageLines().begin(), form->PageLines().end(), "</body></html>"),
              form->PageLines().end())
        << "the result page stays";
}

// The window modes follow the settings: tool bar place, stay on top, full screen, view font.
TEST_F(MainWindowTest, ApplySettingsPutsTheWindowModesIntoEffect) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "all on" : "defaults");
        const std::string flag = on ? "1" : "0";
        WriteSettings("[Interface]\r\nToolBarOnTop=" + flag +
                      "\r\nFontName=Courier New\r\nFontSize=14\r\n[Admin]\r\nOnTop=" + flag +
                      "\r\nFullScreen=" + flag + "\r\n");
        WriteBase(1);
        vars = Vars{};
        Start();
        form->centralWidget()->layout()->activate();
        EXPECT_EQ(test::Ui(*form).ToolBar1->y() < test::Ui(*form).View->y(), on);
        EXPECT_EQ(test::Ui(*form).ToolBar1->height(), 54);
        EXPECT_EQ(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint), on);
        EXPECT_EQ(form->windowFlags().testFlag(Qt::FramelessWindowHint), on);
        EXPECT_EQ(form->isFullScreen(), on);
        if (!on) {
            EXPECT_TRUE(form->isMaximized());
        }
        EXPECT_EQ(test::Ui(*form).View->DefFontName(), QStringLiteral("Courier New"));
        EXPECT_EQ(test::Ui(*form).View->DefFontSize(), 14);
        form.reset();
    }
}

// An encoded base opens through the password dialog; a wrong password or a cancel keeps the base
// already loaded, and nothing deciphered is left in the folder.
TEST_F(MainWindowTest, EncodedBaseOpensOnlyWithItsPassword) {
    WriteBase(2);
    Start();
    ASSERT_EQ(test::Base(*form).QuestionCount(), 2);
    WriteBase(5);
    TBlowfish cipher;
    MemoryStream plain(ReadWholeFile(executable.parent_path() / "base.ask"));
    MemoryStream encoded;
    EncodeBaseStream(cipher, plain, encoded, Utf8ToCp1251("пароль"));
    WriteFile("base.CSK", encoded.Bytes());
    const auto path = executable.parent_path() / "base.CSK";

    {
        ModalDriver driver([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
        form->LoadBase(path);
    }
    EXPECT_EQ(test::Base(*form).QuestionCount(), 2);
    EXPECT_TRUE(boxes.calls.empty());
    {
        ModalDriver driver([](QWidget* dialog) {
            EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("Расшифровка базы"));
            AnswerPassword(dialog, QString::fromUtf8("Пароль"));
        });
        // The refusal travels up to the window's general error handler.
        EXPECT_THROW(form->LoadBase(path), Exception);
    }
    EXPECT_EQ(test::Base(*form).QuestionCount(), 2);
    {
        ModalDriver driver(
            [](QWidget* dialog) { AnswerPassword(dialog, QString::fromUtf8("пароль")); });
        form->LoadBase(path);
    }
    EXPECT_EQ(test::Base(*form).QuestionCount(), 5);
    EXPECT_EQ(form->BasePassword(), Utf8ToCp1251("пароль"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files),
              QStringList({QStringLiteral("base.ask"), QStringLiteral("base.CSK")}));
}

TEST_F(MainWindowTest, ProtocolWindowShowsTheFileOrSaysItIsMissing) {
    WriteSettings("[Settings]\r\nQwestCount=1\r\n");
    WriteBase(1);
    Start();
    form->mnuViewResultClick();
    ASSERT_EQ(boxes.calls.size(), 1U);
    EXPECT_EQ(boxes.calls[0].Text,
              QString::fromUtf8("Файл с результатами тестирования еще не создан или путь к "
                                "файлу указан неверно."));
    EXPECT_EQ(boxes.calls[0].Icon, MsgIcon::Warning);

    Begin();
    test::Ui(*form).ToolEnd->click();
    bool shown = false;
    {
        ModalDriver driver([&](QWidget* window) {
            shown = true;
            EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Протокол тестирования"));
            auto* table = window->findChild<QTableView*>();
            ASSERT_NE(table, nullptr);
            EXPECT_EQ(table->model()->rowCount(), 1);
            static_cast<QDialog*>(window)->accept();
        });
        form->mnuViewResultClick();
    }
    EXPECT_TRUE(shown);
}

// The protocol folder is an empty mount point (a share not mounted at start): no protocol is
// started on the station's own disk. The row waits, the result page and the status bar say so
// and where, the teacher sees it marked in the protocol window, and it goes into the protocol
// once the share, with the administrator's marker, is there.
TEST_F(MainWindowTest, RowForAnUnconfirmedFolderWaitsInSight) {
    const QString mountPoint = folder.path() + QStringLiteral("/mnt");
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    WriteSettings("[Admin]\r\nResultFilePath=" + mountPoint.toStdString() +
                  "\r\n[Settings]\r\nQwestCount=1\r\n");
    WriteBase(1);
    Start();
    Begin(QString::fromUtf8("Ждущий"));
    boxes.calls.clear();
    test::Ui(*form).ToolEnd->click();
    ASSERT_EQ(boxes.calls.size(), 3U);
    EXPECT_TRUE(boxes.calls[2].Text.contains(QStringLiteral(".quorvalen-protocol")))
        << boxes.calls[2].Text.toStdString();
    EXPECT_TRUE(QDir(mountPoint).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    const std::string protocol = (mountPoint + QStringLiteral("/RESULT.HTM")).toStdString();
    const auto& page = form->PageLines();
    EXPECT_TRUE(std::any_of(page.begin(), page.end(), [&](const std::string& line) {
        return line.find(Utf8ToCp1251("ждет записи в протокол ") + protocol) != std::string::npos;
    })) << "the result page says that the row waits, and where";
    EXPECT_TRUE(Panel(3).startsWith(QString::fromUtf8("Ждут записи в протокол: 1")))
        << Panel(3).toStdString();
    EXPECT_TRUE(Panel(3).contains(ToQString(PathText(Places().PendingRowsFile))));

    boxes.calls.clear();
    std::string shown;
    {
        ModalDriver driver([&](QWidget* window) {
            const QAbstractItemModel* rows = window->findChild<QTableView*>()->model();
            for (int row = 0; row < rows->rowCount(); ++row)
                for (int column = 0; column < rows->columnCount(); ++column)
                    shown += rows->index(row, column).data().toString().toStdString() + "|";
            static_cast<QDialog*>(window)->accept();
        });
        form->mnuViewResultClick();
    }
    EXPECT_TRUE(boxes.calls.empty()) << "no \"not created yet\" message while a row waits";
    EXPECT_NE(shown.find("Ждущий"), std::string::npos) << shown;
    EXPECT_NE(shown.find("ожидает записи в протокол"), std::string::npos) << shown;

    ASSERT_TRUE(ConfirmProtocolFolder(mountPoint.toStdString())); // the share is mounted
    Begin(QString::fromUtf8("Второй"));
    test::Ui(*form).ToolEnd->click();
    const auto lines = ReadLines(protocol);
    ASSERT_EQ(lines.size(), 20U);
    EXPECT_TRUE(lines[15].starts_with(Utf8ToCp1251("<tr><td>Второй"))) << lines[15];
    EXPECT_TRUE(lines[17].starts_with(Utf8ToCp1251("<tr><td>Ждущий"))) << lines[17];
    EXPECT_FALSE(Panel(3).contains(QString::fromUtf8("Ждут записи")));

    // The teacher archives the protocol: in the confirmed folder the next row starts a new one.
    std::filesystem::rename(protocol, protocol + ".term1");
    Begin(QString::fromUtf8("Третий"));
    test::Ui(*form).ToolEnd->click();
    ASSERT_EQ(ReadLines(protocol).size(), 18U);
    EXPECT_TRUE(ReadLines(protocol)[15].starts_with(Utf8ToCp1251("<tr><td>Третий")));
}

// The data folder is full and the protocol refuses the row: it is held only in memory, and
// Exit is refused with the reason until a flush can put it somewhere safe.
TEST_F(MainWindowTest, ExitIsRefusedWhileARowIsHeldOnlyInMemory) {
    WriteSettings("[Settings]\r\nQwestCount=1\r\n");
    WriteBase(1);
    Start();
    Begin();
    boxes.calls.clear();
    {
        sys::ScopedFileFaults diskFull({.WriteLimit = 0});
        test::Ui(*form).ToolEnd->click();
        ASSERT_EQ(boxes.calls.size(), 3U);
        EXPECT_TRUE(boxes.calls[2].Text.contains(QString::fromUtf8("Не закрывайте программу")));
        boxes.calls.clear();
        EXPECT_FALSE(form->close());
        ASSERT_EQ(boxes.calls.size(), 1U) << "no \"are you sure\" before the refusal";
        EXPECT_EQ(boxes.calls[0].Caption, QString::fromUtf8("Выход"));
        EXPECT_EQ(boxes.calls[0].Icon, MsgIcon::Error);
        EXPECT_TRUE(boxes.calls[0].Text.startsWith(QString::fromUtf8("Выход невозможен")));
        EXPECT_TRUE(boxes.calls[0].Text.contains(QString::fromUtf8("Освободите место на диске")));
        EXPECT_TRUE(form->isVisible());
    }
    boxes.calls.clear();
    EXPECT_TRUE(form->close()) << "room again: the row is written first, then the usual question";
    ASSERT_EQ(boxes.calls.size(), 1U);
    EXPECT_EQ(boxes.calls[0].Text, QString::fromUtf8("Вы уверены, что хотите выйти из программы?"));
    EXPECT_EQ(ReadLines(executable.parent_path() / "RESULT.HTM").size(), 18U);
}

TEST_F(MainWindowTest, PrintMenuGoesStraightToThePreview) {
    WriteSettings("[Settings]\r\nQwestCount=1\r\n");
    WriteBase(1);
    Start();
    EXPECT_TRUE(test::Ui(*form).mnuPrintResult->isEnabled());
    form->mnuPrintResultClick();
    ASSERT_EQ(boxes.calls.size(), 1U);
    EXPECT_EQ(boxes.calls[0].Icon, MsgIcon::Warning);

    Begin();
    test::Ui(*form).ToolEnd->click();
    QString shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* preview = qobject_cast<TPreviewForm*>(QApplication::activeModalWidget())) {
            shown = preview->lblPage->text();
            preview->reject();
        }
    });
    poll.start(5);
    form->mnuPrintResultClick();
    EXPECT_EQ(shown, QString::fromUtf8("Страница 1 из 1"));
}

// On a teacher's machine that reads the results database, the menu prints the database's rows
// (there is no protocol file here at all).
TEST_F(MainWindowTest, PrintMenuPrintsTheResultsDatabase) {
    test::PostgresServer server;
    if (!server.Problem().empty())
        GTEST_SKIP() << server.Problem();
    server.SetUpFully("results");
    ASSERT_TRUE(server.InsertAttempts(
        "results",
        "VALUES (gen_random_uuid(), 'st', 'acc', 'Петров', 'G', 'Физика', 'h', now(), now(), 60, "
        "50, '3', '', true)"));
    WriteSettings("[Settings]\r\nQwestCount=1\r\n[ResultsReader]\r\nConnection=" +
                  server.Connection("results", "quorvalen_reader") + "\r\n");
    WriteBase(1);
    Start();
    QString shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* preview = qobject_cast<TPreviewForm*>(QApplication::activeModalWidget())) {
            shown = preview->lblPage->text();
            preview->reject();
        }
    });
    poll.start(5);
    form->mnuPrintResultClick(); // returns once printed: the window closes itself
    EXPECT_EQ(shown, QString::fromUtf8("Страница 1 из 1"));
    EXPECT_TRUE(boxes.calls.empty());
}

// A protocol that cannot be read at start (here a folder in its place) is reported once and the
// program goes on; the attempt's save reports its own failure, the row waits, and the examinee
// still sees the result.
TEST_F(MainWindowTest, StartsWithAProtocolItCannotRead) {
    const QByteArray runData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", (folder.path() + QStringLiteral("/data")).toUtf8());
    WriteSettings("[Settings]\r\nQwestCount=1\r\n");
    WriteBase(1);
    std::filesystem::create_directory(executable.parent_path() / "RESULT.HTM");
    Start();
    ASSERT_EQ(boxes.calls.size(), 1U);
    EXPECT_EQ(boxes.calls[0].Caption, QString::fromUtf8("Протокол"));
    EXPECT_EQ(boxes.calls[0].Icon, MsgIcon::Warning);
    EXPECT_TRUE(boxes.calls[0].Text.contains(QStringLiteral("RESULT.HTM")))
        << boxes.calls[0].Text.toStdString();
    EXPECT_TRUE(boxes.calls[0].Text.contains(QString::fromUtf8("Работа продолжается")));

    Begin();
    boxes.calls.clear();
    test::Ui(*form).ToolEnd->click();
    ASSERT_EQ(boxes.calls.size(), 3U);
    EXPECT_EQ(boxes.calls[2].Caption, QString::fromUtf8("Протокол"));
    EXPECT_TRUE(boxes.calls[2].Text.contains(QString::fromUtf8("на месте файла находится папка")));
    EXPECT_TRUE(boxes.calls[2].Text.contains(QString::fromUtf8("Пригласите преподавателя")));
    EXPECT_NE(std::find(form->PageLines().begin(), form->PageLines().end(), "</body></html>"),
              form->PageLines().end())
        << "the result page is shown";
    EXPECT_EQ(PendingRows(Places().PendingRowsFile, clock).List().size(), 1U);
    form.reset();
    qputenv("XDG_DATA_HOME", runData);
}

// Another station holds the protocol: the window stays alive and says that it waits, nothing new
// can begin, and the row is written once the lock is free. Past the bound the row waits in the
// pending rows, the examinee sees the result and is asked to call the teacher, and the next save
// writes it.
TEST_F(MainWindowTest, FinishedRowWaitsForTheProtocolWithoutFreezing) {
    const QByteArray runData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", (folder.path() + QStringLiteral("/data")).toUtf8());
    WriteSettings("[Settings]\r\nQwestCount=1\r\n");
    WriteBase(1);
    const auto protocol = executable.parent_path() / "RESULT.HTM";
    Start();
    Begin();
    test::Ui(*form).ToolEnd->click();
    ASSERT_EQ(ReadLines(protocol).size(), 18U);

    const auto holdLock = [&] {
        const int fd = sys::OpenFile(protocol, sys::OpenMode::WriteExisting);
        EXPECT_EQ(sys::TryLockFile(fd), sys::LockTry::Locked);
        return fd;
    };
    int holder = holdLock();
    Begin(QString::fromUtf8("Второй"));
    int lockTries = 0;
    {
        // The window goes on trying from its event loop while another station holds the lock.
        const sys::ScopedFileFaults counted({.BeforeLock = [&] { ++lockTries; }});
        test::Ui(*form).ToolEnd->click();
        EXPECT_EQ(Panel(3), QString::fromUtf8("Ожидание доступа к файлу протокола..."));
        EXPECT_FALSE(test::Ui(*form).ToolBegin->isEnabled());
        QTRY_VERIFY(lockTries >= 4);
    }
    EXPECT_EQ(Panel(3), QString::fromUtf8("Ожидание доступа к файлу протокола..."));
    EXPECT_EQ(ReadLines(protocol).size(), 18U);
    ASSERT_TRUE(sys::CloseFile(holder));
    QTRY_VERIFY(test::Ui(*form).ToolBegin->isEnabled());
    EXPECT_EQ(Panel(3), QString::fromUtf8("Режим: тест"));
    EXPECT_EQ(ReadLines(protocol).size(), 20U);

    holder = holdLock();
    Begin(QString::fromUtf8("Третий"));
    boxes.calls.clear();
    test::Ui(*form).ToolEnd->click();
    EXPECT_EQ(Panel(3), QString::fromUtf8("Ожидание доступа к файлу протокола..."));
    clock.now.MonotonicMs += ProtocolLockWait.count(); // the bound has passed
    QTRY_COMPARE(boxes.calls.size(), 3U);
    EXPECT_TRUE(boxes.calls[2].Text.contains(QString::fromUtf8("занят другой станцией")));
    EXPECT_TRUE(boxes.calls[2].Text.contains(QString::fromUtf8("Пригласите преподавателя")));
    EXPECT_NE(std::find(form->PageLines().begin(), form->PageLines().end(), "</body></html>"),
              form->PageLines().end());
    ASSERT_TRUE(sys::CloseFile(holder));
    EXPECT_EQ(ReadLines(protocol).size(), 20U);

    Begin(QString::fromUtf8("Четвёртый"));
    test::Ui(*form).ToolEnd->click();
    const auto lines = ReadLines(protocol);
    ASSERT_EQ(lines.size(), 24U) << "the waiting row came with the next save";
    EXPECT_TRUE(lines[19].starts_with(Utf8ToCp1251("<tr><td>Четвёртый"))) << lines[19];
    EXPECT_TRUE(lines[21].starts_with(Utf8ToCp1251("<tr><td>Третий"))) << lines[21];
    form.reset();
    qputenv("XDG_DATA_HOME", runData);
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// A base opened on the result page, or in the review, ends that attempt's pages: the welcome page
// comes back, and neither the arrows, nor the review image, nor the answer-fill gesture reach the
// old attempt, whose questions the new base may not even have.
TEST_F(MainWindowTest, AnotherBaseEndsTheResultPageAndTheReview) {
    WriteSettings("[Settings]\r\nQwestCount=3\r\n");
    WriteFile("empty.ask", "");
    WriteFile("small.ask", "/\\New question\r\n+New right\r\n-New wrong\r\n\\/\r\n");
    const struct {
        const char* base;
        bool inReview;
        std::vector<QString> captions; // of the boxes after the load
    } cases[] = {
        {"empty.ask", false, {QString::fromUtf8("Внимание")}},
        {"empty.ask", true, {QString::fromUtf8("Внимание")}},
        {"small.ask", false, {}},
        {"small.ask", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + (c.inReview ? " in the review" : " on the result page"));
        WriteBase(3);
        vars = Vars{};
        Start();
        Begin();
        test::Ui(*form).ToolEnd->click();
        ASSERT_EQ(test::Ui(*form).View->Images().size(), 1U);
        const THtmlImage reviewImage = test::Ui(*form).View->Images()[0].info;
        const QPoint imageCentre = test::Ui(*form).View->ImageRect(0).center();
        if (c.inReview) {
            QTest::mouseClick(test::Ui(*form).View->viewport(), Qt::LeftButton, {}, imageCentre);
            ASSERT_TRUE(test::Attempt(*form).ReviewMode);
        }
        boxes.calls.clear();
        form->LoadBase(executable.parent_path() / c.base);
        EXPECT_NE(std::find(form->PageLines().begin(), form->PageLines().end(),
                            R"(<h1 align="center">Quorvalen version 1.0b</h1><center>)"),
                  form->PageLines().end())
            << "the welcome page is back";
        ExpectEnableState(*form,
                          {"after the load", false, false, false, true, true, false, true, true});

        QTest::keyClick(test::Ui(*form).View, Qt::Key_Right);
        QTest::keyClick(test::Ui(*form).View, Qt::Key_Left);
        QTest::mouseClick(test::Ui(*form).View->viewport(), Qt::LeftButton, {}, imageCentre);
        form->ViewImageClick(reviewImage, Qt::LeftButton); // a click already under way
        QTest::mouseClick(test::Ui(*form).ToolNext, Qt::RightButton,
                          Qt::ShiftModifier | Qt::AltModifier);
        QTest::mouseClick(test::Ui(*form).ToolPrev, Qt::RightButton,
                          Qt::ShiftModifier | Qt::AltModifier);

        EXPECT_FALSE(test::Attempt(*form).ReviewMode);
        std::vector<QString> captions;
        for (const auto& call : boxes.calls)
            captions.push_back(call.Caption);
        EXPECT_EQ(captions, c.captions) << "no error box";
        for (const std::string& line : form->PageLines())
            EXPECT_EQ(line.find("New"), std::string::npos) << line;
        for (const Question& question : test::Base(*form).Questions)
            for (const Answer& answer : question.Answers)
                EXPECT_FALSE(answer.Chosen) << "the gesture ticked an answer of the new base";
        form.reset();
    }
}

// The four status bar panels stay inside the window and apart from each other down to the
// window's minimum size, whatever text they carry; with room they have their usual widths.
TEST_F(MainWindowTest, StatusPanelsFitDownToTheMinimumSize) {
    WriteBase(1);
    Start();
    form->showNormal();
    test::Ui(*form).StatusPanels[3]->setText(QString::fromUtf8("Режим: просмотр ").repeated(20));
    for (const QSize size : {QSize(600, 400), QSize(1280, 800)}) {
        SCOPED_TRACE(size.width());
        form->resize(size);
        QCoreApplication::processEvents();
        const int width = form->statusBar()->width();
        EXPECT_LE(width, size.width());
        int previousRight = -1;
        for (const QLabel* panel : test::Ui(*form).StatusPanels) {
            const QRect area = panel->geometry();
            EXPECT_GT(area.left(), previousRight);
            EXPECT_LE(area.right(), width);
            EXPECT_GT(area.width(), 40) << panel->text().toStdString();
            previousRight = area.right();
        }
        if (size.width() == 1280) {
            EXPECT_EQ(test::Ui(*form).StatusPanels[0]->width(), 180);
        }
    }
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// Where the pictures can be neither written nor read (folders of their names stand in the way,
// as in a folder the station may not write), the pages take them from the program's resources:
// the tile shows and the review button is a button, not an empty box.
TEST_F(MainWindowTest, PagesShowTheirPicturesWhereNoFileCanBeWritten) {
    WriteSettings("[Settings]\r\nQwestCount=1\r\n");
    WriteBase(1);
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("gray2.jpg")));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("333.gif")));
    Start();
    EXPECT_FALSE(test::Ui(*form).View->Layout().BackgroundImage().isNull())
        << "the welcome page's tile";
    Begin();
    test::Ui(*form).ToolEnd->click();
    EXPECT_FALSE(test::Ui(*form).View->Layout().BackgroundImage().isNull())
        << "the result page's tile";
    ASSERT_EQ(test::Ui(*form).View->Images().size(), 1U);
    EXPECT_EQ(test::Ui(*form).View->Images()[0].image.size(), QSize(358, 45));
    QTest::mouseClick(test::Ui(*form).View->viewport(), Qt::LeftButton, {},
                      test::Ui(*form).View->ImageRect(0).center());
    EXPECT_TRUE(test::Attempt(*form).ReviewMode);
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("333.gif"))).isDir()) << "left alone";
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// The cipher refuses an empty base password in English; the window says it in Russian.
TEST_F(MainWindowTest, RefusedBasePasswordIsExplainedInRussian) {
    WriteFile("base.csk", "12345678");
    ModalDriver driver([](QWidget* dialog) { AnswerPassword(dialog, QString()); });
    form = std::make_unique<TTestForm>(vars, Places(), QStringLiteral("base.csk"), clock);
    form->show(); // the first activation opens the base
    ASSERT_TRUE(QTest::qWaitFor([this] { return !boxes.calls.empty(); }, 5000));
    ASSERT_EQ(boxes.calls.size(), 1U);
    EXPECT_TRUE(boxes.calls[0].Text.startsWith(
        QString::fromUtf8("Пароль должен быть длиной от 1 до 56 знаков.")))
        << boxes.calls[0].Text.toStdString();
}

} // namespace
} // namespace qv
