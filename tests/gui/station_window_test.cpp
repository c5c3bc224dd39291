// The window on an exam station: the real station service runs in a process of its own, with
// its socket, state and settings in the test's folders, and the window is its client.

#include "baseview/BaseFile.h"
#include "baseview/ui/QwView.h"
#include "cipher/Blowfish.h"
#include "common/Cp1251.h"
#include "common/FileIo.h"
#include "htmlview/HtmlTree.h"
#include "htmlview/PageText.h"
#include "htmlview/ui/THtmlView.h"
#include "platform/QtText.h"
#include "print/Protocol.h"
#include "print/ui/GenProtocol.h"
#include "print/ui/PreviewForm.h"
#include "print/ui/ResultsTableModel.h"
#include "session/AttemptClock.h"
#include "session/StationSocket.h"
#include "session/ui/mainfrm.h"
#include "session/vars.h"
#include "settings/SettingsSeal.h"
#include "settings/ui/setupunit.h"
#include "support/GuiSupport.h"
#include "support/MainFormAccess.h"
#include "support/ManualClock.h"
#include "support/OwnFoldersPerTest.h"
#include "support/PostgresServer.h"
#include "support/TempFolder.h"

#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace {

using test::MessageBoxRecorder;
using test::ModalDriver;

// Two questions; the first answer of each is the right one.
constexpr const char* BaseText = "<DISCIPLINE>Physics\r\n"
                                 "/\\Q one\r\n+R1\r\n-W1\r\n\\/\r\n"
                                 "/\\Q two\r\n+R2\r\n-W2\r\n\\/\r\n";

// Counts every place where `part` occurs in `text`, overlaps included: each search resumes one
// byte past the last hit, so "aa" is found twice in "aaa". The tests use it to check that a
// protocol row was written exactly once.
std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The service offers its bases by name, and only its bases.
void ChooseTheBase(QWidget* dialog) {
    // The base-choice dialog must be a QInputDialog, and its list must hold base.ask alone:
    // notes.txt, which SetUp places beside it, is not a base and must not be offered.
    auto* input = qobject_cast<QInputDialog*>(dialog);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->comboBoxItems(), QStringList{QStringLiteral("base.ask")});
    input->setTextValue(QStringLiteral("base.ask"));
    input->accept();
}

// Each test gets its own temporary root with config, protocol, state and stick folders. A station
// service is started from these folders only when a test asks for one, and the window under test
// is its client over this test's socket.
class StationWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Folders are created owner-only (0700) before anything is written into them, because
        // root.Write below puts files inside them.
        for (const char* folder : {"config", "protocol", "state", "state/bases", "stick"})
            ::mkdir((root / folder).c_str(), 0700);
        // The default station settings are two questions and ten minutes, with the protocol
        // written as RESULT in root/protocol. Tests that need other settings overwrite this file
        // before StartService.
        root.Write("config/quorvalen.ini",
                   "[Settings]\r\nQwestCount=2\r\nSeconds=600\r\n[Admin]\r\nResultFilePath=" +
                       (root / "protocol").string() + "\r\nResultFileName=RESULT\r\n");
        ::chmod((root / "config" / "quorvalen.ini").c_str(), 0600); // kept when written again
        // An empty file with this name is placed in the protocol folder before the service is
        // started.
        root.Write("protocol/.quorvalen-protocol", "");
        // Only this base is valid. The notes file beside it lets ChooseTheBase check that other
        // files in the folder are not listed.
        root.Write("state/bases/base.ask", BaseText);
        root.Write("state/bases/notes.txt", "not a base");
    }
    // The window goes first, while the service still answers. The service is then asked to end,
    // and its exit code must be 0.
    void TearDown() override {
        form.reset();
        // The window makes its folder the current one, and the folder goes with the test.
        std::filesystem::current_path(std::filesystem::temp_directory_path());
        // A service that was never started, or that has already ended, is left as it is.
        if (service.state() != QProcess::NotRunning) {
            service.terminate();
            EXPECT_TRUE(service.waitForFinished(30'000));
            EXPECT_EQ(service.exitCode(), 0);
        }
    }

    // Runs the station executable in the foreground, with every folder and the socket inside this
    // test's root, and forwards its output to the test's. It then waits up to 20 s until the
    // socket accepts a connection. A killed service can be started again through the same
    // QProcess.
    void StartService() {
        service.setProcessChannelMode(QProcess::ForwardedChannels);
        service.start(
            QStringLiteral(QV_STATION_PATH),
            {QStringLiteral("--foreground"), QStringLiteral("--socket"),
             QString::fromStdString(socket), QStringLiteral("--state"),
             QString::fromStdString((root / "state").string()), QStringLiteral("--config"),
             QString::fromStdString((root / "config").string()), QStringLiteral("--protocol-root"),
             QString::fromStdString((root / "protocol").string()),
             // tries one after another, a wrong password among them
             QStringLiteral("--password-delay"), QStringLiteral("0")});
        ASSERT_TRUE(service.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                // A negative descriptor means nothing listens yet. A probe that connects is closed
                // at once, so it does not count as a client that stays connected.
                const int fd = ConnectUnixSocket(socket);
                if (fd >= 0)
                    ::close(fd);
                return fd >= 0;
            },
            20'000))
            << "the service does not listen on " << socket;
    }

    // The window's own file places sit under stick/Quorvalen. Only the socket is pointed at this
    // test's service, so JournalFile and PendingRowsFile there show whether the window's process
    // kept any attempt of its own.
    [[nodiscard]] FilePlaces Places() const {
        FilePlaces places = test::OwnPlaces(root / "stick" / "Quorvalen");
        places.StationSocket = socket;
        return places;
    }

    // A new window; with the service there and no attempt of this account, the base is chosen
    // from the service's list.
    void OpenWindow() {
        // The window shares the fixture's vars and manual clock, so a test can read vars.Settings
        // afterwards to see what the window took over.
        form = std::make_unique<TTestForm>(vars, Places(), QString(), clock);
        form->show();
        // Activated: the welcome page, then whatever the service's state asks for.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !form->PageLines().empty(); }));
        // The test goes on only after the window has become the active one, because the later
        // clicks are sent to it.
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // The driver answers the base-choice dialog that comes up while the window opens, and it is
    // gone again once OpenWindow returns.
    void OpenWindowChoosingTheBase() {
        ModalDriver driver(ChooseTheBase);
        OpenWindow();
    }

    // Registers Иван of group 11-А, the names that RowStart looks for in the protocol. The window
    // is activated again after the registration dialog has closed.
    void Begin() {
        ModalDriver driver([](QWidget* dialog) {
            test::Register(dialog, QString::fromUtf8("Иван"), QString::fromUtf8("11-А"));
        });
        test::Ui(*form).ToolBegin->click();
        form->activateWindow();
    }

    // The check box of the page's answer with the given number in the base.
    [[nodiscard]] int AnswerBox(const std::string& number) const {
        const auto& controls = test::Ui(*form).View->Controls();
        for (std::size_t i = 0; i < controls.size(); ++i)
            if (controls[i].value == number)
                return static_cast<int>(i);
        ADD_FAILURE() << "no answer " << number << " on the page";
        return 0;
    }
    // Clicks the centre of answer "1". In BaseText the first answer of each question is the right
    // one.
    void TickRightAnswer() {
        QTest::mouseClick(test::Ui(*form).View->viewport(), Qt::LeftButton, {},
                          test::Ui(*form).View->ControlRect(AnswerBox("1")).center());
    }

    // The station's settings with the administrator password "admin".
    void SetAdminPassword() {
        TBlowfish cipher;
        cipher.SetCipherMode(TCipherMode::CFB);
        const std::string enciphered = EncipherSettingsText(cipher, "admin");
        root.Write("config/quorvalen.ini",
                   "[Settings]\r\nQwestCount=2\r\nSeconds=600\r\n[Admin]\r\nPassword=" +
                       enciphered + "\r\nPassword2=" + MakeLockSeal(cipher, true, enciphered) +
                       "\r\nResultFilePath=" + (root / "protocol").string() +
                       "\r\nResultFileName=RESULT\r\n");
    }
    // True if any recorded message box has the wrong-password caption. Callers clear the recorded
    // boxes first, so the answer concerns one action only.
    [[nodiscard]] bool PasswordRefused() const {
        return std::any_of(boxes.calls.begin(), boxes.calls.end(), [](const auto& call) {
            return call.Caption == QString::fromUtf8("Неверный пароль");
        });
    }

    // Reads RESULT.HTM byte for byte, still in its Cp1251 encoding. A missing file gives an empty
    // string, since the stream's buffer then yields nothing.
    [[nodiscard]] std::string Protocol() const {
        std::ifstream file(root / "protocol" / "RESULT.HTM", std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    // In these tests, panel 0 shows the countdown, panel 1 the question position, and panel 3 the
    // service connection or the mode.
    [[nodiscard]] QString Panel(int index) const {
        return test::Ui(*form).StatusPanels[index]->text();
    }

    // The root must be declared before the socket, because the socket path is built from it when
    // the fixture is constructed.
    test::TempFolder root{"qv_station_window"};
    std::string socket = (root / "run" / "station.sock").string();
    QProcess service;
    test::ManualClock clock;
    Vars vars;
    // The form is reset in TearDown, before the service is stopped, and some tests reset it
    // themselves to open a new window.
    std::unique_ptr<TTestForm> form;
    // Records each message box the window shows. A test can also set the answers the recorded
    // boxes give back.
    MessageBoxRecorder boxes;
};

// The start of the row for this examinee, in Cp1251 bytes as the protocol file stores it. Counting
// it shows whether the service wrote the row once.
const std::string RowStart = Utf8ToCp1251("<tr><td>Иван<td>11-А<td>Physics<td>");

TEST_F(StationWindowTest, AttemptRunsInTheServiceAndItsRowGoesIntoItsProtocol) {
    StartService();
    OpenWindowChoosingTheBase();
    // The base viewer stays enabled because it asks for the service's password rather than being
    // locked away.
    EXPECT_TRUE(test::Ui(*form).mnuViewBase->isEnabled()) << "behind the service's password";
    Begin();
    EXPECT_EQ(test::Ui(*form).Engine, nullptr) << "no attempt runs in the window's process";
    EXPECT_EQ(Panel(1), QString::fromUtf8("Вопрос 1 из 2"));
    TickRightAnswer();
    test::Ui(*form).ToolNext->click();
    EXPECT_EQ(Panel(1), QString::fromUtf8("Вопрос 2 из 2"));
    TickRightAnswer();

    boxes.calls.clear();
    test::Ui(*form).ToolEnd->click();
    // Ending the attempt shows two boxes, and the second tells the examinee to call the teacher.
    ASSERT_EQ(boxes.calls.size(), 2U);
    EXPECT_EQ(boxes.calls[1].Text,
              QString::fromUtf8("Тест окончен. Пригласите преподавателя для фиксации результата."));
    const std::vector<std::string>& page = form->PageLines();
    EXPECT_TRUE(std::any_of(page.begin(), page.end(), [](const std::string& line) {
        // Both answers were right, so the grade shown is 100, with a decimal comma.
        return line.find("100,00") != std::string::npos;
    })) << "the result page shows the service's grade";
    const std::string protocol = Protocol();
    EXPECT_EQ(Occurrences(protocol, RowStart), 1U) << protocol;
    EXPECT_EQ(Occurrences(protocol, "<td>100,00<td>"), 1U) << protocol;
    // The window's own journal and pending-rows files do not exist, so the attempt was kept only
    // in the service.
    EXPECT_FALSE(std::filesystem::exists(Places().JournalFile));
    EXPECT_FALSE(std::filesystem::exists(Places().PendingRowsFile));
}

TEST_F(StationWindowTest, NextWindowOfTheAccountGoesOnWithTheAttempt) {
    StartService();
    OpenWindowChoosingTheBase();
    Begin();
    TickRightAnswer();
    test::Ui(*form).ToolNext->click();
    form.reset(); // the window is gone, the attempt stays in the service

    boxes.calls.clear();
    OpenWindow();
    // Opening a new window shows two boxes: one naming whose attempt the service holds, then one
    // saying that it goes on.
    ASSERT_EQ(boxes.calls.size(), 2U);
    EXPECT_TRUE(boxes.calls[0].Text.contains(QString::fromUtf8("Ф.И.О.: Иван\nГруппа: 11-А")))
        << boxes.calls[0].Text.toStdString();
    EXPECT_TRUE(
        boxes.calls[1].Text.startsWith(QString::fromUtf8("Попытка (Иван, 11-А) продолжается")))
        << boxes.calls[1].Text.toStdString();
    EXPECT_EQ(Panel(1), QString::fromUtf8("Вопрос 2 из 2"));
    // The countdown no longer shows its initial text, so the service's clock kept running while no
    // window was open.
    EXPECT_NE(Panel(0), ToQString(InitialCountdownText())) << "the countdown runs on";
    EXPECT_TRUE(test::Ui(*form).ToolEnd->isEnabled());
    test::Ui(*form).ToolPrev->click();
    EXPECT_EQ(Panel(1), QString::fromUtf8("Вопрос 1 из 2"));
    EXPECT_TRUE(test::Ui(*form).View->Controls()[static_cast<std::size_t>(AnswerBox("1"))].checked)
        << "the tick made in the first window";

    test::Ui(*form).ToolEnd->click();
    const std::string protocol = Protocol();
    EXPECT_EQ(Occurrences(protocol, RowStart), 1U) << protocol;
    // One of the two questions was answered right, so the row carries 50,00.
    EXPECT_EQ(Occurrences(protocol, "<td>50,00<td>"), 1U) << protocol;
}

// The service's clock ends the attempt; the window, watching, shows the time-out and the result
// the service graded, and the row is written once.
TEST_F(StationWindowTest, TimeRunOutInTheServiceEndsTheAttemptInTheWindow) {
    // With one second per attempt, the service's clock ends the attempt shortly after it begins.
    root.Write("config/quorvalen.ini", "[Settings]\r\nQwestCount=2\r\nSeconds=1\r\n[Admin]\r\n"
                                       "ResultFilePath=" +
                                           (root / "protocol").string() +
                                           "\r\nResultFileName=RESULT\r\n");
    StartService();
    OpenWindowChoosingTheBase();
    Begin();
    TickRightAnswer();
    boxes.calls.clear();
    // Waits up to 30 s for the time-out box and the end box that the service's ending brings up in
    // the window.
    ASSERT_TRUE(QTest::qWaitFor([this] { return boxes.calls.size() >= 2; }, 30'000));
    EXPECT_EQ(boxes.calls[0].Text, ToQString(TimeOutText()));
    EXPECT_EQ(boxes.calls[1].Text,
              QString::fromUtf8("Тест окончен. Пригласите преподавателя для фиксации результата."));
    EXPECT_FALSE(test::Ui(*form).ToolEnd->isEnabled());
    const std::vector<std::string>& page = form->PageLines();
    EXPECT_TRUE(std::any_of(page.begin(), page.end(), [](const std::string& line) {
        return line.find("50,00") != std::string::npos;
    }));
    EXPECT_EQ(Occurrences(Protocol(), RowStart), 1U);
}

// The service stops mid-attempt: the window says so and offers nothing; started again, the
// service goes on with the attempt from its journal and the window with it.
TEST_F(StationWindowTest, WindowGoesOnWhenTheServiceIsBack) {
    StartService();
    OpenWindowChoosingTheBase();
    Begin();
    TickRightAnswer();
    // The service is killed rather than terminated, so it has no chance to end cleanly, and the
    // window's next request finds no service.
    service.kill();
    ASSERT_TRUE(service.waitForFinished(30'000));

    boxes.calls.clear();
    test::Ui(*form).ToolNext->click();
    // Exactly one box, saying the station service is not there. The end button is disabled and the
    // status panel reports the lost connection.
    ASSERT_EQ(boxes.calls.size(), 1U);
    EXPECT_TRUE(boxes.calls[0].Text.startsWith(QString::fromUtf8("Служба станции")))
        << boxes.calls[0].Text.toStdString();
    EXPECT_FALSE(test::Ui(*form).ToolEnd->isEnabled());
    EXPECT_EQ(Panel(3), QString::fromUtf8("Нет связи со службой станции"));

    // The same QProcess starts the service again. The window finds it on its own and the end
    // button comes back within 30 s. The position is still question 1, because the Next click
    // failed.
    StartService();
    ASSERT_TRUE(QTest::qWaitFor([this] { return test::Ui(*form).ToolEnd->isEnabled(); }, 30'000));
    EXPECT_EQ(Panel(1), QString::fromUtf8("Вопрос 1 из 2"));
    test::Ui(*form).ToolEnd->click();
    // The tick made before the kill still counts, so the row is written once with 50,00.
    EXPECT_EQ(Occurrences(Protocol(), RowStart), 1U);
    EXPECT_EQ(Occurrences(Protocol(), "<td>50,00<td>"), 1U);
}

// The window's look and lock-down are the service's: a settings file the examinee's account
// plants opens nothing, and no password or protocol place reaches the window.
TEST_F(StationWindowTest, WindowTakesTheServicesSettingsNotTheAccountsFile) {
    // The service's settings lock everything down: ALT_TAB, ALT_F4 and EXIT are set, the menu and
    // the RA button are hidden, the scale is 150 and there is a password. The planted file says
    // the opposite of each.
    root.Write("config/quorvalen.ini",
               "[Interface]\r\nPageScale=150\r\n[Settings]\r\nQwestCount=2\r\n[Admin]\r\n"
               "ALT_TAB=1\r\nALT_F4=1\r\nEXIT=1\r\nMenu=0\r\nShowRAbutton=0\r\n"
               "Password=admin-cipher\r\nPassword2=seal\r\nResultFilePath=" +
                   (root / "protocol").string() + "\r\nResultFileName=RESULT\r\n");
    // The planted file goes under XDG_CONFIG_HOME, which must be set when this test runs.
    const std::filesystem::path planted =
        std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "quorvalen" / "quorvalen.ini";
    std::filesystem::create_directories(planted.parent_path());
    std::ofstream(planted) << "[Interface]\r\nPageScale=100\r\n[Admin]\r\nALT_TAB=0\r\n"
                              "ALT_F4=0\r\nEXIT=0\r\nMenu=1\r\nShowRAbutton=1\r\nPassword=\r\n";
    StartService();
    FilePlaces places = Places();
    // The window is pointed at the planted file, yet every value it shows must still be the
    // service's.
    places.SettingsFile = planted;
    {
        ModalDriver driver(ChooseTheBase);
        form = std::make_unique<TTestForm>(vars, std::move(places), QString(), clock);
        form->show();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !form->PageLines().empty(); }));
    }
    const Settings& shown = vars.Settings;
    EXPECT_TRUE(shown.ALT_TAB && shown.ALT_F4 && shown.EXIT);
    EXPECT_FALSE(shown.Menu || shown.ShowRAbutton);
    EXPECT_EQ(shown.PageScale, 150);
    // Password, seal and protocol path stay empty in the window's settings, while the service's
    // file holds them.
    EXPECT_EQ(shown.Password, "");
    EXPECT_EQ(shown.Password2, "");
    EXPECT_EQ(shown.ResultFilePath, "");
    EXPECT_FALSE(test::Ui(*form).mnuFile->isEnabled());
    EXPECT_TRUE(test::Ui(*form).ToolSetup->isEnabled()) << "behind the service's password";
}

// One station account for a whole lab: a new window shows whose attempt the service holds and
// goes on with it only when confirmed, with the administrator password the service checks.
TEST_F(StationWindowTest, ContinuingTheServicesAttemptNeedsConfirmationAndThePassword) {
    SetAdminPassword();
    StartService();
    OpenWindowChoosingTheBase();
    Begin();
    TickRightAnswer();
    test::Ui(*form).ToolNext->click();
    form.reset();

    // A null password means no password dialog is expected. An empty password means the dialog is
    // cancelled.
    struct Case {
        const char* name;
        MsgResult confirmed;
        const char* password; // null: no password dialog
        bool continued;
    };
    const Case cases[] = {
        {"declined", MsgResult::No, nullptr, false},
        {"wrong password", MsgResult::Yes, "guess", false},
        {"password dialog cancelled", MsgResult::Yes, "", false},
        {"administrator's password", MsgResult::Yes, "admin", true},
    };
    // The cases run in order against the one attempt held by the service. Every case that does not
    // continue closes its window, so the next case opens a new one. The continuing case is last
    // because the lines after the loop use its form.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.calls.clear();
        // The confirmation box showing whose attempt it is gets the case's Yes or No.
        boxes.answers = {c.confirmed};
        {
            // The password driver exists only around OpenWindow, so no later dialog is answered by
            // it.
            std::optional<ModalDriver> passwordDialog;
            if (c.password != nullptr)
                passwordDialog.emplace([&c](QWidget* dialog) {
                    if (*c.password == '\0')
                        test::Reject(dialog);
                    else
                        test::AnswerPassword(dialog, QString::fromUtf8(c.password));
                });
            OpenWindow();
        }
        ASSERT_FALSE(boxes.calls.empty());
        EXPECT_TRUE(boxes.calls[0].Text.contains(QString::fromUtf8("Ф.И.О.: Иван")));
        const test::MainFormAccess ui = test::Ui(*form);
        EXPECT_EQ(ui.ToolEnd->isEnabled(), c.continued);
        EXPECT_EQ(ui.ToolPrev->isEnabled(), c.continued);
        EXPECT_EQ(Panel(1) == QString::fromUtf8("Вопрос 2 из 2"), c.continued);
        // Only a wrong password counts as refused. A cancelled dialog or a declined confirmation
        // shows no refusal box.
        EXPECT_EQ(PasswordRefused(), std::string(c.name) == "wrong password");
        if (!c.continued) {
            EXPECT_TRUE(ui.ToolExit->isEnabled()) << "leaving stays open";
            form->Timer1Timer(); // the service's tick changes nothing here
            EXPECT_FALSE(ui.ToolNext->isEnabled());
            form.reset();
        }
    }
    // None of the windows that did not continue wrote a row, so the protocol is still empty.
    EXPECT_TRUE(Protocol().empty()) << "the attempt ran on in the service";
    test::Ui(*form).ToolEnd->click();
    EXPECT_EQ(Occurrences(Protocol(), RowStart), 1U);
    EXPECT_EQ(Occurrences(Protocol(), "<td>50,00<td>"), 1U);
}

// "Настройки" on an exam station: the service checks the password, sends the settings and writes
// what the dialog gives back; a protocol folder outside its root is refused and the dialog opens
// again with what was typed.
TEST_F(StationWindowTest, SettingsDialogGoesThroughTheService) {
    SetAdminPassword();
    StartService();
    OpenWindowChoosingTheBase();
    const std::filesystem::path settingsFile = root / "config" / "quorvalen.ini";
    // The file as it was, kept to prove that a wrong password changes nothing in it.
    const std::string before = ReadWholeFile(settingsFile);
    {
        ModalDriver wrong(
            [](QWidget* dialog) { test::AnswerPassword(dialog, QStringLiteral("guess")); });
        boxes.calls.clear();
        test::Ui(*form).ToolSetup->click();
    }
    EXPECT_TRUE(PasswordRefused());
    EXPECT_EQ(ReadWholeFile(settingsFile), before);

    const QString outside = QString::fromStdString((root / "stick").string());
    const QString inside = QString::fromStdString((root / "protocol" / "class-9").string());
    std::filesystem::create_directories(root / "protocol" / "class-9");
    // Button1 is the setup dialog's confirming button.
    const auto confirm = [](QWidget* dialog) {
        auto* setup = qobject_cast<TSetup*>(dialog);
        ASSERT_NE(setup, nullptr);
        setup->Button1->click();
    };
    {
        // The three handlers answer the dialogs in the order they come up: the password, the setup
        // dialog, and the setup dialog reopened after the protocol folder was refused.
        ModalDriver driver({
            [](QWidget* dialog) { test::AnswerPassword(dialog, QStringLiteral("admin")); },
            [&](QWidget* dialog) {
                auto* setup = qobject_cast<TSetup*>(dialog);
                ASSERT_NE(setup, nullptr);
                EXPECT_EQ(setup->AdmPas->text(), QStringLiteral("admin"));
                setup->edtQwestCount->setText(QStringLiteral("3"));
                // root/stick lies outside the service's protocol root, so this path is refused.
                setup->edtResultFilePath->setText(outside);
                confirm(dialog);
            },
            [&](QWidget* dialog) {
                auto* setup = qobject_cast<TSetup*>(dialog);
                ASSERT_NE(setup, nullptr);
                EXPECT_EQ(setup->edtResultFilePath->text(), outside) << "nothing typed is lost";
                EXPECT_EQ(setup->edtQwestCount->text(), QStringLiteral("3"));
                setup->edtResultFilePath->setText(inside);
                confirm(dialog);
            },
        });
        boxes.calls.clear();
        test::Ui(*form).ToolSetup->click();
    }
    // The single box is the refusal of the first folder. The second, inside protocol/class-9, is
    // accepted.
    ASSERT_EQ(boxes.calls.size(), 1U);
    EXPECT_TRUE(boxes.calls[0].Text.startsWith(QString::fromUtf8("Папка протокола должна быть")))
        << boxes.calls[0].Text.toStdString();
    const std::string file = ReadWholeFile(settingsFile);
    EXPECT_NE(file.find("QwestCount=3\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("ResultFilePath=" + inside.toStdString() + "\r\n"), std::string::npos);
    // The 20 bytes from "Password=" onward hold the start of the enciphered password, which must
    // still be in the rewritten file.
    EXPECT_NE(file.find(before.substr(before.find("Password="), 20)), std::string::npos);
    struct stat status {};
    ASSERT_EQ(::stat(settingsFile.c_str(), &status), 0);
    // The service rewrote the file, and its owner-only mode 0600 from SetUp was kept.
    EXPECT_EQ(status.st_mode & 07777, 0600U);
    EXPECT_EQ(vars.Settings.QwestCount, 3) << "the window takes the saved settings";
}

// The viewer on an exam station shows a base of the service's folder only after the password;
// an encoded one is deciphered by the service, and nothing can be saved from it.
TEST_F(StationWindowTest, ViewerShowsTheServicesBaseAfterThePassword) {
    SetAdminPassword();
    TBlowfish fcr;
    // A second base, encoded with the key "secret", which only the service can decipher.
    root.Write("state/bases/exam.csk", EncodeBase(fcr, BaseText, "secret"));
    StartService();
    {
        // Unlike ChooseTheBase, this handler does not check the offered list, because the folder
        // now holds exam.csk as well.
        ModalDriver driver([](QWidget* dialog) {
            qobject_cast<QInputDialog*>(dialog)->setTextValue(QStringLiteral("base.ask"));
            qobject_cast<QInputDialog*>(dialog)->accept();
        });
        OpenWindow();
    }
    {
        ModalDriver wrong(
            [](QWidget* dialog) { test::AnswerPassword(dialog, QStringLiteral("guess")); });
        boxes.calls.clear();
        test::Ui(*form).mnuViewBase->trigger();
    }
    EXPECT_TRUE(PasswordRefused());

    QString shown;
    {
        // Four dialogs come up in turn: the administrator password, the choice of exam.csk, the
        // base's own key, and the viewer itself.
        ModalDriver driver({
            [](QWidget* dialog) { test::AnswerPassword(dialog, QStringLiteral("admin")); },
            [](QWidget* dialog) {
                auto* input = qobject_cast<QInputDialog*>(dialog);
                ASSERT_NE(input, nullptr);
                input->setTextValue(QStringLiteral("exam.csk"));
                input->accept();
            },
            [](QWidget* dialog) { test::AnswerPassword(dialog, QStringLiteral("secret")); },
            [&shown](QWidget* dialog) {
                auto* viewer = qobject_cast<TQwViewForm*>(dialog);
                ASSERT_NE(viewer, nullptr);
                shown = viewer->RichEdit1->toPlainText();
                EXPECT_TRUE(viewer->RichEdit1->isReadOnly());
                // Every save, export and import action is disabled, so nothing deciphered can
                // leave the viewer.
                for (const QAction* action : {viewer->N1, viewer->N4, viewer->mnuSaveASK,
                                              viewer->mnuSaveCSK, viewer->mnuImportBank})
                    EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
                EXPECT_EQ(viewer->lblQwestCount->text(), QStringLiteral("2"));
                viewer->btnOk->click();
            },
        });
        test::Ui(*form).mnuViewBase->trigger();
    }
    // The deciphered text contains the first right answer of the base.
    EXPECT_TRUE(shown.contains(QStringLiteral("+R1"))) << shown.toStdString();
}

// "Просмотр протокола" on an exam station: only after the password, the service's pages of its
// protocol, newest first, the next as the table scrolls, the name filter applied by the service.
TEST_F(StationWindowTest, ProtocolWindowShowsTheServicesPagesAfterThePassword) {
    SetAdminPassword();
    // 300 rows, and row k names an Иванов when k % 50 == 5. That gives six of them: 5, 55 and so
    // on up to 255.
    std::string protocol = PageBytes(ProtocolHeaderLines());
    for (int k = 0; k < 300; ++k)
        protocol += Utf8ToCp1251("<tr><td>" + std::string(k % 50 == 5 ? "Иванов " : "Петров ") +
                                 std::to_string(k) +
                                 "<td>11-А<td>Physics<td>12.12.2026<td>10:00:00\r\n"
                                 "<td>50,00<td>3\r\n");
    root.Write("protocol/RESULT.HTM", protocol + std::string(ProtocolClosingLine) + "\r\n");
    StartService();
    OpenWindowChoosingTheBase();
    {
        ModalDriver wrong(
            [](QWidget* dialog) { test::AnswerPassword(dialog, QStringLiteral("guess")); });
        boxes.calls.clear();
        test::Ui(*form).mnuViewResult->trigger();
    }
    EXPECT_TRUE(PasswordRefused());

    const auto name = [](const QAbstractItemModel* rows, int row) {
        return rows->index(row, 0).data().toString();
    };
    std::vector<QString> filtered;
    int firstPage = 0;
    int scrolled = 0;
    {
        ModalDriver driver({
            [](QWidget* dialog) { test::AnswerPassword(dialog, QStringLiteral("admin")); },
            [&](QWidget* dialog) {
                auto* window = qobject_cast<TGenerateFrm*>(dialog);
                ASSERT_NE(window, nullptr);
                ASSERT_NE(window->StationRows, nullptr);
                // The settings name no results database, so the database choice is absent from the
                // window.
                EXPECT_EQ(window->fromDatabase, nullptr) << "no database to read is named";
                const QAbstractItemModel* rows = window->Table->model();
                // Rows are shown newest first, so row r holds examinee k = 299 - r, and the first
                // row is Петров 299.
                EXPECT_EQ(name(rows, 0), QString::fromUtf8("Петров 299"));
                firstPage = rows->rowCount();
                EXPECT_FALSE(window->byGroups->isEnabled());
                if (const char* shot = std::getenv("QV_PROTOCOL_SHOT"))
                    window->grab().save(QString::fromUtf8(shot));
                // Scrolling to the bottom makes the window ask the service for its next page.
                window->Table->scrollToBottom();
                EXPECT_TRUE(QTest::qWaitFor([&] { return rows->rowCount() > firstPage; }));
                scrolled = rows->rowCount();
                EXPECT_TRUE(window->rowsLabel->text().contains(QString::number(scrolled)));
                // For example, with 200 rows read, the last one is k = 100.
                EXPECT_EQ(name(rows, scrolled - 1),
                          QString::fromUtf8("Петров %1").arg(300 - scrolled));
                window->nameFilter->setText(QString::fromUtf8("иванов"));
                window->generate->click();
                for (int row = 0; row < rows->rowCount(); ++row)
                    filtered.push_back(name(rows, row));
                // BitBtn3 closes the protocol window, which ends the modal dialog.
                window->BitBtn3->click();
            },
        });
        boxes.calls.clear();
        test::Ui(*form).mnuViewResult->trigger();
    }
    EXPECT_TRUE(boxes.calls.empty()) << boxes.calls.front().Text.toStdString();
    EXPECT_GT(firstPage, 0);
    EXPECT_LT(firstPage, 300) << "a page, not the whole file";
    EXPECT_GT(scrolled, firstPage);
    std::vector<QString> expected;
    // The expected filter result, newest first: Иванов 255, 205, 155, 105, 55 and 5.
    for (int k = 299; k >= 0; --k)
        if (k % 50 == 5)
            expected.push_back(QString::fromUtf8("Иванов %1").arg(k));
    EXPECT_EQ(filtered, expected);
}

// "Распечатка протокола" on a station prints every row, not only the service's first page, and the
// window goes once printed.
TEST_F(StationWindowTest, PrintMenuPrintsEveryRowOfTheServicesProtocol) {
    SetAdminPassword();
    std::string protocol = PageBytes(ProtocolHeaderLines());
    for (int k = 0; k < 300; ++k)
        protocol += Utf8ToCp1251("<tr><td>Петров " + std::to_string(k) +
                                 "<td>11-А<td>Physics<td>12.12.2026<td>10:00:00\r\n"
                                 "<td>50,00<td>3\r\n");
    root.Write("protocol/RESULT.HTM", protocol + std::string(ProtocolClosingLine) + "\r\n");
    StartService();
    OpenWindowChoosingTheBase();
    std::size_t printedRows = 0;
    {
        ModalDriver password(
            [](QWidget* dialog) { test::AnswerPassword(dialog, QStringLiteral("admin")); });
        ModalDriver preview(
            [&](QWidget* dialog) {
                // The printed page is the THtmlView in the preview's parent. Each table row is one
                // Tr, including the row of column titles.
                const auto* view = dialog->parentWidget()->findChild<THtmlView*>();
                printedRows = view->Document().FindAll(HtmlTag::Tr).size();
                static_cast<TPreviewForm*>(dialog)->reject();
            },
            &TPreviewForm::staticMetaObject);
        boxes.calls.clear();
        test::Ui(*form).mnuPrintResult->trigger(); // returns once printed: the window closes itself
    }
    EXPECT_TRUE(boxes.calls.empty()) << boxes.calls.front().Text.toStdString();
    EXPECT_EQ(printedRows, 1U + 300U); // the column titles and every row
}

// A station whose settings name the results database for reading: "Просмотр протокола" opens on
// the database, its pages read by the service after the password.
TEST_F(StationWindowTest, ProtocolWindowReadsTheResultsDatabaseThroughTheService) {
    test::PostgresServer server;
    if (!server.Problem().empty())
        GTEST_SKIP() << server.Problem();
    server.SetUpFully("results");
    // A single attempt inserted with its last value false. The table shows its mark as "3
    // (тренировка)".
    ASSERT_TRUE(server.InsertAttempts(
        "results",
        "VALUES (gen_random_uuid(), 'lab', 'acc', 'Петров', '11-А', 'Physics', 'h', now(), "
        "now(), 60, 50, '3', '', false)"));
    SetAdminPassword();
    // Appended after SetAdminPassword has rewritten the file, since that call would otherwise wipe
    // out the reader section.
    std::ofstream(root / "config" / "quorvalen.ini", std::ios::app | std::ios::binary)
        << "[ResultsReader]\r\nConnection=" << server.Connection("results", "quorvalen_reader")
        << "\r\n";
    StartService();
    OpenWindowChoosingTheBase();
    QString examinee;
    QString mark;
    {
        ModalDriver driver({
            [](QWidget* dialog) { test::AnswerPassword(dialog, QStringLiteral("admin")); },
            [&](QWidget* dialog) {
                auto* window = qobject_cast<TGenerateFrm*>(dialog);
                ASSERT_NE(window, nullptr);
                ASSERT_NE(window->fromDatabase, nullptr);
                EXPECT_TRUE(window->FromDatabase());
                EXPECT_TRUE(QTest::qWaitFor([&] { return !window->DatabaseRows->Reading(); }));
                examinee = window->DatabaseRows->index(0, 0).data().toString();
                mark = window->DatabaseRows->index(0, 6).data().toString();
                // Switching to the file protocol shows the station's rows model in the table.
                window->fromFile->click(); // the station's own protocol stays at hand
                EXPECT_EQ(window->Table->model(), window->StationRows);
                window->BitBtn3->click();
            },
        });
        test::Ui(*form).mnuViewResult->trigger();
    }
    EXPECT_TRUE(boxes.calls.empty()) << boxes.calls.front().Text.toStdString();
    EXPECT_EQ(examinee, QString::fromUtf8("Петров"));
    EXPECT_EQ(mark, QString::fromUtf8("3 (тренировка)"));
}

// Without its service an exam station runs no exam, not even in the window's own process; the
// window says why and comes to life once the service is there.
TEST_F(StationWindowTest, WithoutTheServiceTheWindowOffersNoExam) {
    // No service was started, so the window opens on its own and shows exactly one box.
    OpenWindow();
    ASSERT_EQ(boxes.calls.size(), 1U);
    EXPECT_TRUE(boxes.calls[0].Text.startsWith(QString::fromUtf8("Служба станции не запущена")))
        << boxes.calls[0].Text.toStdString();
    const Settings& locked = vars.Settings;
    EXPECT_TRUE(locked.ALT_TAB && locked.ALT_F4 && locked.EXIT && locked.OnTop && locked.FullScreen)
        << "every lock holds while the station's settings are unknown";
    // Checks that every exam button is disabled, the File menu is locked, the status panel reports
    // no service, and leaving the window still works.
    const auto offersNothing = [this] {
        const test::MainFormAccess ui = test::Ui(*form);
        EXPECT_EQ(Panel(3), QString::fromUtf8("Нет связи со службой станции"));
        for (const QToolButton* button :
             {ui.ToolBegin, ui.ToolSetup, ui.ToolEnd, ui.ToolNext, ui.ToolPrev, ui.ToolList})
            EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
        EXPECT_FALSE(ui.mnuFile->isEnabled());
        EXPECT_TRUE(ui.ToolExit->isEnabled());
    };
    offersNothing();
    form->Timer1Timer(); // tries the service again, quietly
    offersNothing();
    // The quiet retry adds no box.
    EXPECT_EQ(boxes.calls.size(), 1U);
    EXPECT_FALSE(std::filesystem::exists(Places().JournalFile));

    StartService();
    {
        ModalDriver driver(ChooseTheBase);
        // Once the service is running, the next tick connects to it, and the base choice it brings
        // up is answered here.
        form->Timer1Timer();
    }
    EXPECT_TRUE(test::Ui(*form).ToolBegin->isEnabled());
    EXPECT_TRUE(test::Ui(*form).mnuFile->isEnabled());
    EXPECT_EQ(Panel(3), ToQString(TestModeText()));
    // FullScreen comes from the service's settings now, replacing the all-locked defaults used
    // while the station's settings were unknown.
    EXPECT_FALSE(vars.Settings.FullScreen) << "the service's settings, once it answers";
}

// With the results server out of reach, the result page says that the result waits on the
// station, and the status bar tells the teacher how many wait and why.
TEST_F(StationWindowTest, AResultWaitingForTheResultsServerIsShownSo) {
    // The results connection names a host path under root that does not exist, so the results
    // server cannot be reached.
    root.Write("config/quorvalen.ini",
               "[Settings]\r\nQwestCount=2\r\nSeconds=600\r\n[Admin]\r\nResultFilePath=" +
                   (root / "protocol").string() +
                   "\r\nResultFileName=RESULT\r\n[Results]\r\nConnection=host=" +
                   (root / "no-server").string() + " dbname=results\r\n");
    StartService();
    OpenWindowChoosingTheBase();
    Begin();
    // The attempt is ended without any answer ticked, only so that a result waits to be sent.
    test::Ui(*form).ToolEnd->click();
    const std::string note =
        Utf8ToCp1251("Результат сохранён на станции и ждёт сервера результатов.");
    const QString status =
        QString::fromUtf8("Ждут сервера результатов: 1. Нет связи с сервером результатов");
    // Waits up to 30 s until the status panel counts one waiting result and the result page
    // carries the note, in Cp1251 as the page stores it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::vector<std::string>& page = form->PageLines();
            return Panel(3).startsWith(status) &&
                   std::any_of(page.begin(), page.end(), [&](const std::string& line) {
                       return line.find(note) != std::string::npos;
                   });
        },
        30'000))
        << Panel(3).toStdString();
    // The file protocol gets its row once, whether or not the results server can be reached.
    EXPECT_EQ(Occurrences(Protocol(), RowStart), 1U) << "the file protocol as always";
}

} // namespace
} // namespace qv
