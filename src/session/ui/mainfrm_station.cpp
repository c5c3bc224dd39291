// The main window as the station service's client on an exam station: the service owns the
// attempt, its time, its row and the bases; the window shows what it replies, continues the
// attempt the service holds for this account, and offers nothing while the service is away.

#include "session/ui/mainfrm.h"

#include "baseview/ui/QwView.h"
#include "cipher/ui/BasePas.h"
#include "common/Errors.h"
#include "htmlview/PageText.h"
#include "platform/MessageBox.h"
#include "platform/QtText.h"
#include "session/AttemptClock.h"
#include "session/Pages.h"
#include "session/vars.h"
#include "settings/ui/setupunit.h"

#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>

namespace qv {
namespace {

// Without the service nothing says how far the station may be opened: every lock holds.
Settings StrictestLockDown() {
    Settings settings;
    settings.LockOptions = settings.ALT_TAB = settings.ALT_F4 = settings.EXIT = true;
    settings.OnTop = settings.FullScreen = true;
    settings.Menu = settings.ShowRAbutton = false;
    return settings;
}

// A base the service read for the viewer: its text only, nothing to open or save here.
class StationBaseView final : public TBaseViewHost {
public:
    explicit StationBaseView(AttemptReply viewed)
        : path_(viewed.Base->Path), discipline_(viewed.Base->Discipline),
          questionCount_(viewed.Base->QuestionCount), text_(std::move(viewed.BaseText)) {}

    [[nodiscard]] const std::filesystem::path& BasePath() const override { return path_; }
    [[nodiscard]] int BaseQuestionCount() const override { return questionCount_; }
    [[nodiscard]] const std::string& BaseDiscipline() const override { return discipline_; }
    [[nodiscard]] const std::string& BasePassword() const override { return noPassword_; }
    void SetBasePassword(std::string_view) override {}
    void OpenAnotherBase() override {}
    [[nodiscard]] const std::string* StationBaseText() const override { return &text_; }

private:
    std::filesystem::path path_;
    std::string discipline_;
    int questionCount_;
    std::string text_;
    std::string noPassword_;
};

} // namespace

std::unique_ptr<AttemptChannel> TTestForm::MakeChannel() {
    if (!places_.StationSocket.empty())
        return std::make_unique<StationChannel>(places_.StationSocket);
    return std::make_unique<LocalAttemptChannel>(
        vars_.Settings, Random, time_, places_.JournalFile, places_.PendingRowsFile,
        PracticeProtocol{places_.ExamProtocolFolder, places_.DataFolder});
}

// The look and lock-down are the station's, as the service reads them; no file the examinee's
// account could choose or write is read. True when the service answered.
bool TTestForm::TakeStationSettings() {
    const AttemptReply reply = attempt_.Send(StationSettingsCommand{});
    stationSettingsTaken_ = !station_->Lost() && reply.StationSettings.has_value();
    vars_.Settings = stationSettingsTaken_ ? *reply.StationSettings : StrictestLockDown();
    return stationSettingsTaken_;
}

// At start: the attempt this account has in the service goes on where it was; otherwise a base
// is chosen. Without the service the window says so and offers nothing.
void TTestForm::ContinueWithService() {
    const AttemptReply status = Status();
    if (station_->Lost()) {
        ShowMessageBox(this, ToQString(status.Error), QString::fromUtf8("Служба станции"),
                       MsgIcon::Error);
        return;
    }
    if (status.Running)
        RestoreServiceAttempt(status);
    else
        OpenStartBase();
}

// Its page, ticks and countdown as the service kept them; the time ran on meanwhile. A window
// that did not show it yet asks first: a lab often logs every examinee in with one account.
void TTestForm::RestoreServiceAttempt(const AttemptReply& status) {
    const Examinee examinee = status.Page ? status.Page->Examinee : Examinee{};
    if (!attemptShown_ && !ConfirmServiceAttempt(examinee)) {
        serviceAttemptRefused_ = true;
        ShowControls(status.Controls);
        StatusPanels[3]->setText(QString::fromUtf8("Попытка не продолжена"));
        return;
    }
    serviceAttemptRefused_ = false;
    ShowContinuedAttempt(status, examinee, " (продолжение)", "продолжается");
}

// The examinee registered for the attempt confirms it; with an administrator password set, the
// teacher's password too, checked by the service.
bool TTestForm::ConfirmServiceAttempt(const Examinee& examinee) {
    const QString question =
        QString::fromUtf8("На этой станции идёт попытка тестируемого:\n\nФ.И.О.: ") +
        WithReferencesToQString(examinee.ExamineeName) + QString::fromUtf8("\nГруппа: ") +
        WithReferencesToQString(examinee.ExamineeGroup) +
        QString::fromUtf8("\n\nПродолжить эту попытку?");
    if (ShowMessageBox(this, question, QString::fromUtf8("Продолжение попытки"), MsgIcon::Question,
                       MsgButtons::YesNo, MsgResult::No) != MsgResult::Yes)
        return false;
    if (!vars_.Settings.LockOptions)
        return true;
    const std::optional<std::string> typed = TypedPassword();
    return typed && AdminPasswordTaken(Reach(AdminCheckCommand{*typed}),
                                       QString::fromUtf8("Попытку можно продолжить только с "
                                                         "паролем администратора."));
}

// True when the service took the password; a refusal or a lost service is told.
bool TTestForm::AdminPasswordTaken(const AttemptReply& reply, const QString& refusal) {
    if (reply.PasswordRefused) {
        TellWrongPassword(refusal);
        return false;
    }
    if (!reply.Accepted && !station_->Lost())
        ShowMessageBox(this, ToQString(reply.Error), QString::fromUtf8("Ошибка"), MsgIcon::Error);
    return reply.Accepted;
}

// The settings are the service's: it sends them after the password and writes what the dialog
// gives back. A refused save opens the dialog again with the values as they were typed.
void TTestForm::StationSetup() {
    const std::optional<std::string> typed = TypedPassword();
    if (!typed)
        return;
    const AttemptReply read = Reach(ReadSettingsCommand{*typed});
    if (!AdminPasswordTaken(read, QString::fromUtf8("Доступ к настройкам закрыт администратором.")))
        return;
    Settings edited = read.EditableSettings.value_or(Settings{});
    for (;;) {
        TSetup setup(this, edited, Cipher,
                     [](const Settings& shown) { return PageBytes(ComposeSamplePage(shown)); });
        setup.ConfirmsProtocolFolder = false; // the service's folder: it marks it itself
        if (setup.exec() != QDialog::Accepted)
            return;
        const AttemptReply saved = Reach(SaveSettingsCommand{*typed, edited});
        if (saved.Accepted)
            break;
        if (station_->Lost())
            return;
        ShowMessageBox(this, ToQString(saved.Error), QString::fromUtf8("Установка параметров"),
                       MsgIcon::Error);
    }
    if (TakeStationSettings())
        ApplySettings();
}

// The viewer on an exam station: after the password, a base of the service's folder as text that
// the service read; an encoded base never reaches this account.
void TTestForm::ViewStationBase() {
    const std::optional<std::string> typed = TypedPassword();
    if (!typed || !AdminPasswordTaken(Reach(AdminCheckCommand{*typed}),
                                      QString::fromUtf8("Просмотр баз закрыт администратором.")))
        return;
    const std::optional<std::string> name =
        ChooseStationBaseName(QString::fromUtf8("Просмотр базы"));
    if (!name)
        return;
    AttemptReply viewed = Reach(ViewBaseCommand{*typed, *name, std::nullopt});
    if (viewed.PasswordNeeded) {
        TBasePassDlg dialog(this, false);
        if (dialog.exec() != QDialog::Accepted)
            return;
        viewed = Reach(ViewBaseCommand{*typed, *name, FromQString(dialog.Password->text())});
    }
    if (!viewed.Accepted || !viewed.Base) {
        if (!station_->Lost())
            ShowMessageBox(this, ToQString(viewed.Error), QString::fromUtf8("Просмотр базы"),
                           MsgIcon::Error);
        return;
    }
    StationBaseView host(std::move(viewed));
    TQwViewForm viewer(host, this);
    viewer.exec();
}

// The bases are the service's: chosen by name from its list, never read by the window.
std::optional<std::string> TTestForm::ChooseStationBaseName(const QString& caption) {
    const AttemptReply listed = Ask(BaseListCommand{});
    if (listed.BaseNames.empty()) {
        ShowMessageBox(this,
                       QString::fromUtf8("В папке баз станции нет ни одной базы вопросов. "
                                         "Обратитесь к преподавателю."),
                       caption, MsgIcon::Warning);
        return std::nullopt;
    }
    QStringList names;
    for (const std::string& name : listed.BaseNames)
        names.push_back(ToQString(name));
    bool chosen = false;
    const QString name = QInputDialog::getItem(this, caption, QString::fromUtf8("База вопросов:"),
                                               names, 0, false, &chosen);
    if (!chosen)
        return std::nullopt;
    return FromQString(name);
}

void TTestForm::ChooseStationBase() {
    const std::optional<std::string> name =
        ChooseStationBaseName(QString::fromUtf8("Открытие базы"));
    if (!name || !LoadBase(*name))
        return;
    // A base whose attempt was cut off lets the service go on with it.
    const AttemptReply status = Status();
    if (status.Running && !attemptShown_)
        RestoreServiceAttempt(status);
}

// The service saved the row as the attempt ended: the result and what became of the row.
void TTestForm::ShowServiceRow(const AttemptReply& ended) {
    if (!ended.Result)
        return;
    const std::optional<RowSaveStep>& step = ended.RowSave;
    ShowResult(*ended.Result, step ? step->PageNote : std::string());
    if (step && step->State == SaveState::Pending)
        ShowMessageBox(this, ToQString(step->PendingText), QString::fromUtf8("Протокол"),
                       MsgIcon::Warning);
}

// The time ran out and the service ended the attempt.
void TTestForm::EndedByService(const AttemptReply& tick) {
    CloseOpenDialogs();
    const std::string text = tick.EndedByAdministrator ? EndedByAdministratorText() : TimeOutText();
    ShowMessageBox(this, ToQString(text), ToQString(TimeOutCaption()), MsgIcon::Error);
    ShowEnded(tick);
}

// The teacher sees how many results wait for the results server and why; the panel gets back
// what it showed once they are written.
void TTestForm::ShowResultsWaiting(const AttemptReply& reply) {
    const QString text = ToQString(reply.ResultsWaitingText);
    QLabel* panel = StatusPanels[3];
    const bool shown = !resultsWaitingShown_.isEmpty() && panel->text() == resultsWaitingShown_;
    if (text.isEmpty()) {
        if (shown)
            panel->setText(statusBeforeResults_);
        resultsWaitingShown_.clear();
        return;
    }
    if (!shown)
        statusBeforeResults_ = panel->text();
    panel->setText(text);
    panel->setToolTip(text);
    resultsWaitingShown_ = text;
}

// The result page on show says what the service says now of the result's way to the results
// server: waiting while the server is away, nothing once it has the result.
void TTestForm::RenewResultPage(const AttemptReply& tick) {
    if (!resultNote_ || tick.State != AttemptState::Finished || !tick.Result || !tick.RowSave ||
        tick.RowSave->PageNote == *resultNote_)
        return;
    ShowResult(*tick.Result, tick.RowSave->PageNote);
}

void TTestForm::ShowServiceLost(const AttemptReply& failed) {
    ShowControls(failed.Controls);
    StatusPanels[3]->setText(QString::fromUtf8("Нет связи со службой станции"));
}

// The timer tries the service again while it is away; the attempt goes on where the service
// has it, one it ended meanwhile shows its result, and a window that started without the
// service chooses its base now.
void TTestForm::ReachServiceAgain() {
    const AttemptReply status = attempt_.Send(StatusCommand{});
    if (station_->Lost())
        return;
    StatusPanels[3]->setText(ToQString(TestModeText()));
    if (!stationSettingsTaken_ && TakeStationSettings())
        ApplySettings();
    ShowControls(status.Controls);
    if (status.Running)
        RestoreServiceAttempt(status);
    else if (attemptShown_)
        ShowEnded(status);
    else if (basePath_.empty())
        OpenStartBase();
}

} // namespace qv
