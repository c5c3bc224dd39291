#pragma once
// The main window: every page of a test session is shown in its view, driven by its tool bar,
// menu, status bar and one-second timer. It is a view of the attempt: it sends the attempt engine
// commands through one channel and shows what the replies say; it keeps no attempt of its own
// and never holds the base's right answers.

#include "baseview/ui/BaseViewHost.h"
#include "cipher/Blowfish.h"
#include "common/BaseEncoding.h"
#include "common/SecretText.h"
#include "htmlview/HtmlObjects.h"
#include "platform/FrontWatch.h"
#include "print/ResultsDatabase.h"
#include "session/AttemptChannel.h"
#include "session/ProtocolSave.h"
#include "session/Random.h"
#include "session/StationChannel.h"
#include "settings/FilePlaces.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QSessionManager;
class QToolButton;
class QVBoxLayout;

namespace qv {

struct Vars;
class THtmlView;

namespace test {
struct MainFormAccess;
}

class TTestForm final : public QMainWindow, public TBaseViewHost {
    Q_OBJECT
public:
    // places: where the station's files are; baseArgument: the first command-line argument;
    // time: the clock of the attempts and of the dates and times the window shows.
    TTestForm(Vars& vars, FilePlaces places, QString baseArgument, const TimeSource& time);
    ~TTestForm() override;

    // Handlers, named after their controls and events.
    void FormCreate();
    void FormActivate();
    bool CheckBaseArgument();
    void Timer1Timer();
    void ToolPrevClick();
    void ToolNextClick();
    void ToolListClick();
    void ToolSetupClick();
    void ToolBeginClick();
    void ToolEndClick();
    void ToolExitClick();
    void mnuOpenBaseClick();
    void mnuViewResultClick();
    void mnuPrintResultClick();
    void mnuViewBaseClick();
    void mnuAboutClick();
    void mnuSetAsideClick();
    // False when the base was not loaded (the user has been told why).
    bool LoadBase(const std::filesystem::path& path);
    // The view's events: a click on a form control and a click on an image.
    void ViewObjectClick(const THtmlFormControl& control, const std::string& onClick);
    void ViewImageClick(const THtmlImage& image, Qt::MouseButton button);
    void ApplySettings();
    // Whether the task-switch block was set at start-up (and not yet lifted).
    [[nodiscard]] bool TaskSwitchBlocked() const { return taskSwitchBlocked_; }

    // The password last entered for an encoded base; the base viewer re-saves with it.
    [[nodiscard]] const std::string& BasePassword() const override { return basePassword_.Text(); }
    void SetBasePassword(std::string_view password) override { basePassword_.Assign(password); }
    // The file of the loaded base: the path the loader was given, made absolute.
    [[nodiscard]] const std::filesystem::path& BasePath() const override { return basePath_; }
    [[nodiscard]] int BaseQuestionCount() const override { return baseQuestionCount_; }
    [[nodiscard]] const std::string& BaseDiscipline() const override { return baseDiscipline_; }
    void OpenAnotherBase() override { mnuOpenBaseClick(); }
    // The lines of the page on show.
    [[nodiscard]] const std::vector<std::string>& PageLines() const { return PP1; }
    // The loaded base file's own encoding: the base viewer saves the base back in it.
    [[nodiscard]] BaseEncoding BaseFileEncoding() const { return baseEncoding_; }
    // How long a finished row waits for a protocol that another station holds.
    void SetProtocolWait(std::chrono::milliseconds wait) { protocolWait_ = wait; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct test::MainFormAccess;

    THtmlView* View = nullptr;
    QFrame* ToolBar1 = nullptr;
    std::array<QLabel*, 4> StatusPanels{};
    QToolButton* ToolPrev = nullptr;
    QToolButton* ToolNext = nullptr;
    QToolButton* ToolList = nullptr;
    QToolButton* ToolSetup = nullptr;
    QToolButton* ToolBegin = nullptr;
    QToolButton* ToolEnd = nullptr;
    QToolButton* ToolExit = nullptr;
    QMenu* mnuFile = nullptr;
    QMenu* mnuProtocol = nullptr;
    QAction* mnuOpenBase = nullptr;
    QAction* mnuViewBase = nullptr;
    QAction* mnuSetAside = nullptr;
    QAction* mnuExit = nullptr;
    QAction* mnuViewResult = nullptr;
    QAction* mnuPrintResult = nullptr;
    QAction* mnuAbout = nullptr;
    QTimer Timer1;

    void CreateToolBar();
    void CreateMenu();
    void CreateStatusBar();
    bool IsNewKeyPress(QObject* watched, QEvent* event);
    void ApplyWindowMode(bool onTop, bool fullScreen);
    // The tool bar and the two menus as the engine's state enables them.
    void ShowControls();
    void ShowControls(const ControlStates& controls);
    // Sends one command to the attempt; a reply with an error raises it as the user's text.
    AttemptReply Ask(const AttemptCommand& command);
    // Sends one command; a station service that cannot be reached is shown in the window.
    AttemptReply Reach(const AttemptCommand& command);
    // Where the attempt stands, never raising: a service that cannot be reached gives a state
    // that offers nothing but leaving.
    AttemptReply Status();
    // Sends one command; a command the engine takes shows the page and the controls it returns.
    // False when the engine refused it.
    bool Send(const AttemptCommand& command);
    void ShowPage(const std::vector<std::string>& lines);
    void ShowWelcomePage();
    void ShowQuestionPage(const QuestionPageModel& page);
    void ShowResult(const FinishedResult& result, const std::string& pageNote);
    void CloseResultPage();
    void CloseOpenDialogs();
    void LoadStartProtocol();
    // The attempt has ended: the result, and the row's way into the protocol.
    void ShowEnded(const AttemptReply& ended);
    void SaveFinishedRow();
    void ShowRowSaveStep(const AttemptReply& reply);
    void ShowProtocolWait(bool waiting);
    void FlushPendingRows(bool tellWhenWaiting);
    void ShowPendingFlush(const AttemptReply& reply, bool tellWhenWaiting);
    void ShowRowsWaiting(const AttemptReply& reply);
    [[nodiscard]] bool RefuseCloseWhileRowInMemory();
    [[nodiscard]] bool HasProtocolToShow(const std::vector<std::string>& waiting);
    [[nodiscard]] ResultsSettings ResultsReading() const;
    void EndProtocolWait();
    void EnterReviewMode();
    void FillAnswers(bool forward);
    void FormKeyDown(int key);
    void ShowKeys();
    void ShowNoAttemptInStatusBar();
    bool FormCloseQuery();
    void SessionEndQuery(QSessionManager& manager);
    // The typed administrator password: empty when the settings are not locked, nullopt when the
    // dialog was cancelled.
    [[nodiscard]] std::optional<std::string> AskAdministratorPassword();
    [[nodiscard]] std::optional<std::string> TypedPassword();
    // The password for the attempt's engine to check, or nullopt when the dialog was cancelled.
    [[nodiscard]] std::optional<std::string> PasswordForAttempt();
    // True when the lock is off or the typed password is right; a wrong one is told with
    // refusal, a cancelled dialog says nothing.
    [[nodiscard]] bool AdministratorAllows(const QString& refusal);
    void TellWrongPassword(const QString& refusal);
    // The journal of the running attempt (mainfrm_journal.cpp).
    void UpdateFrontWatch(bool running);
    void CheckStationJournal();
    // False when the journal was set aside and the start goes on as usual.
    [[nodiscard]] bool ContinueAttempt(const UnfinishedInfo& unfinished,
                                       const std::string& setAside);
    void TellChangedJournalAside(const UnfinishedInfo& unfinished, const std::string& aside);
    void TellDamagedJournalAside(const DamagedJournalInfo& damaged);
    void OpenStartBase();
    void OfferLostTimeBack(std::int64_t lost);
    void RestoreAttempt(const AttemptReply& resumed);
    // Shows a continued attempt where it was and tells who goes on with it.
    void ShowContinuedAttempt(const AttemptReply& continued, const Examinee& examinee,
                              const char* statusNote, const char* howUtf8);
    // The window as the station service's client (mainfrm_station.cpp).
    [[nodiscard]] std::unique_ptr<AttemptChannel> MakeChannel();
    void ContinueWithService();
    void RestoreServiceAttempt(const AttemptReply& status);
    void ChooseStationBase();
    [[nodiscard]] std::optional<std::string> ChooseStationBaseName(const QString& caption);
    // The administrator's dialogs on an exam station: the service checks the password.
    void StationSetup();
    void ViewStationBase();
    // "Просмотр протокола" and "Печать протокола" on an exam station: after the password, the
    // service's pages of the protocol.
    void ShowStationProtocol(bool printOnly);
    [[nodiscard]] bool AdminPasswordTaken(const AttemptReply& reply, const QString& refusal);
    [[nodiscard]] bool ConfirmServiceAttempt(const Examinee& examinee);
    void ShowServiceRow(const AttemptReply& ended);
    void EndedByService(const AttemptReply& tick);
    void ShowServiceLost(const AttemptReply& failed);
    void ShowResultsWaiting(const AttemptReply& reply);
    void RenewResultPage(const AttemptReply& tick);
    void ReachServiceAgain();
    bool TakeStationSettings();
    void TellUnfinished(const UnfinishedInfo& unfinished, const QString& reason);
    [[nodiscard]] bool RefuseWhileUnfinished();
    // Runs a handler; an error raised below the windows is shown and the program goes on.
    void Guarded(const std::function<void()>& handler);

    TBlowfish Cipher;             // the settings passwords
    std::vector<std::string> PP1; // the page being composed
    ClockRandom Random;           // the one generator of the questions and answer orders
    SecretText basePassword_;
    BaseEncoding baseEncoding_ = BaseEncoding::Windows1251;
    bool taskSwitchBlocked_ = false;

    Vars& vars_;
    const FilePlaces places_;
    const TimeSource& time_;
    // The attempt, which the window shows as it replies: in the station service on an exam
    // station, else in this process (practice).
    const std::unique_ptr<AttemptChannel> channel_ = MakeChannel();
    StationChannel* const station_ = dynamic_cast<StationChannel*>(channel_.get());
    AttemptChannel& attempt_ = *channel_;
    // A running attempt is on show (the service may end it when its time runs out).
    bool attemptShown_ = false;
    // The attempt this account has in the service was not confirmed here: the window offers
    // nothing of it, and the attempt runs on in the service.
    bool serviceAttemptRefused_ = false;
    // The service gave the station's settings; until then every lock holds.
    bool stationSettingsTaken_ = false;
    // After the channel, so that it goes first: no window event reaches an engine that is gone.
    FrontWatch frontWatch_{this, [this](WindowEvent event) {
                               static_cast<void>(attempt_.Send(WindowEventCommand{event}));
                           }};
    // The loaded base as the engine described it, for the base viewer.
    std::filesystem::path basePath_;
    std::string baseDiscipline_;
    int baseQuestionCount_ = 0;
    QString baseArgument_;
    QVBoxLayout* clientLayout_ = nullptr;
    bool activated_ = false;
    const QEvent* lastKeyEvent_ = nullptr;
    QPointer<QWidget> lastKeyReceiver_;
    QTimer protocolRetry_;
    QString statusBeforeWait_;
    QString rowsWaitingShown_;    // the status bar's text about rows that wait, while shown
    QString resultsWaitingShown_; // the status bar's text about the results server, while shown
    QString statusBeforeResults_; // what that text covers
    std::optional<std::string> resultNote_; // the note of the result page, while it is on show
    std::chrono::milliseconds protocolWait_ = ProtocolLockWait;
};

} // namespace qv
