// The main window as the station service's client on an exam station: the service owns the
// attempt, its time, its row and the bases; the window shows what it replies, continues the
// attempt the service holds for this account, and offers nothing while the service is away.

#include "session/ui/mainfrm.h"

#include "common/Errors.h"
#include "platform/MessageBox.h"
#include "platform/QtText.h"
#include "session/AttemptClock.h"
#include "session/vars.h"

#include <QInputDialog>
#include <QLabel>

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

// Its page, ticks and countdown as the service kept them; the time ran on meanwhile.
void TTestForm::RestoreServiceAttempt(const AttemptReply& status) {
    const Examinee examinee = status.Page ? status.Page->Examinee : Examinee{};
    ShowContinuedAttempt(status, examinee, " (продолжение)", "продолжается");
}

// The bases are the service's: chosen by name from its list, never read by the window.
void TTestForm::ChooseStationBase() {
    const AttemptReply listed = Ask(BaseListCommand{});
    if (listed.BaseNames.empty()) {
        ShowMessageBox(this,
                       QString::fromUtf8("В папке баз станции нет ни одной базы вопросов. "
                                         "Обратитесь к преподавателю."),
                       QString::fromUtf8("Открытие базы"), MsgIcon::Warning);
        return;
    }
    QStringList names;
    for (const std::string& name : listed.BaseNames)
        names.push_back(ToQString(name));
    bool chosen = false;
    const QString name =
        QInputDialog::getItem(this, QString::fromUtf8("Открытие базы"),
                              QString::fromUtf8("База вопросов:"), names, 0, false, &chosen);
    if (!chosen || !LoadBase(FromQString(name)))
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
    ShowMessageBox(this, ToQString(TimeOutText()), ToQString(TimeOutCaption()), MsgIcon::Error);
    ShowEnded(tick);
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
