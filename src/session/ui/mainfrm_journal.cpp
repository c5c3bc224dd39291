// The main window's side of the attempt journal: each change of the running attempt is recorded
// as it happens, and at start an attempt cut off by a crash or a power cut goes on where it was.

#include "session/ui/mainfrm.h"

#include "common/Cp1251.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/QtText.h"
#include "session/AttemptClock.h"
#include "session/vars.h"

#include <QLabel>

#include <algorithm>
#include <climits>

namespace qv {
namespace {

const char* const JournalCaption = "Незавершённая попытка";

QString Who(const Examinee& examinee) {
    return WithReferencesToQString(examinee.ExamineeName) + QStringLiteral(", ") +
           WithReferencesToQString(examinee.ExamineeGroup);
}

QString Who(const UnfinishedInfo& unfinished) {
    return Who(unfinished.Examinee);
}

QString ShownPath(const std::filesystem::path& path) {
    return ToQString(PathText(path));
}

// The station service says why it refused (a delay after wrong tries, no password set); the
// engine in the window's own process gives no reason.
QString RefusalText(const AttemptReply& refused, const char* wrongPasswordUtf8) {
    return refused.Error.empty() ? QString::fromUtf8(wrongPasswordUtf8) : ToQString(refused.Error);
}

} // namespace

// Only a running attempt's window kept on top or covering the screen is kept in front; a window
// among others may be covered by them.
void TTestForm::UpdateFrontWatch(bool running) {
    const Settings& settings = vars_.Settings;
    if (running && (settings.OnTop || settings.FullScreen))
        frontWatch_.Start(settings.OnTop, settings.FullScreen);
    else
        frontWatch_.Stop();
}

// An attempt cut off by a crash: the engine keeps a finished one's row and sets a damaged journal
// aside; an unfinished one goes on instead of any other.
void TTestForm::CheckStationJournal() {
    const AttemptReply checked = Ask(CheckJournalCommand{});
    if (checked.Damaged)
        TellDamagedJournalAside(*checked.Damaged);
    ShowPendingFlush(checked, true);
    if (checked.Unfinished && ContinueAttempt(*checked.Unfinished, checked.SetAsidePath))
        return;
    OpenStartBase();
}

bool TTestForm::ContinueAttempt(const UnfinishedInfo& unfinished, const std::string& setAside) {
    const std::filesystem::path path(unfinished.BasePath);
    if (unfinished.Base == JournalBaseCheck::Unreadable) {
        TellUnfinished(unfinished, QString::fromUtf8("файл базы вопросов ") + ShownPath(path) +
                                       QString::fromUtf8(" не найден или не читается."));
        return true;
    }
    if (unfinished.Base == JournalBaseCheck::Changed) {
        TellChangedJournalAside(unfinished, setAside);
        return false;
    }
    bool loaded = false;
    try {
        loaded = LoadBase(path);
    } catch (const Exception& error) {
        TellUnfinished(unfinished, ToQString(error.UserText()));
        return true;
    }
    if (!loaded) {
        TellUnfinished(unfinished, QString::fromUtf8("база вопросов ") + ShownPath(path) +
                                       QString::fromUtf8(" не загружена."));
        return true;
    }
    const AttemptReply resumed = Ask(ResumeCommand{});
    if (!resumed.Accepted) {
        TellChangedJournalAside(unfinished, resumed.SetAsidePath);
        return false;
    }
    RestoreAttempt(resumed);
    return true;
}

void TTestForm::RestoreAttempt(const AttemptReply& resumed) {
    // The time the station was down counts: the attempt ends at the deadline it began with.
    ShowContinuedAttempt(resumed, resumed.Unfinished->Examinee, " (продолжение после сбоя)",
                         "продолжается после сбоя станции");
    if (!Ask(ExpireCommand{}).TimedOut)
        return;
    ShowMessageBox(this, ToQString(TimeOutText()), ToQString(TimeOutCaption()), MsgIcon::Error);
    ToolEndClick();
}

// The station was down from the journal's last record until the resume. Only the teacher may
// give that time back: with the administrator password when one is set, else by a confirmation.
// The engine gives back what it measured.
void TTestForm::ShowContinuedAttempt(const AttemptReply& continued, const Examinee& examinee,
                                     const char* statusNote, const char* howUtf8) {
    attemptShown_ = true;
    ShowControls(continued.Controls);
    UpdateFrontWatch(continued.Running);
    StatusPanels[3]->setText(ToQString(TestModeText()) + QString::fromUtf8(statusNote));
    StatusPanels[0]->setText(ToQString(continued.Countdown));
    if (continued.Page)
        ShowQuestionPage(*continued.Page);
    ShowMessageBox(this,
                   QString::fromUtf8("Попытка (") + Who(examinee) + QString::fromUtf8(") ") +
                       QString::fromUtf8(howUtf8) +
                       QString::fromUtf8(": те же вопросы и отмеченные ответы, время идёт до "
                                         "прежнего срока."),
                   QString::fromUtf8("Продолжение попытки"), MsgIcon::Information);
    if (continued.LostSeconds)
        OfferLostTimeBack(*continued.LostSeconds);
}

void TTestForm::OfferLostTimeBack(std::int64_t lost) {
    const QString minutes = QString::number((lost + 59) / 60);
    if (ShowMessageBox(this,
                       QString::fromUtf8("Станция не работала около ") + minutes +
                           QString::fromUtf8(" мин. Вернуть это время тестируемому? Это может "
                                             "сделать только преподаватель."),
                       QString::fromUtf8("Продолжение попытки"), MsgIcon::Question,
                       MsgButtons::YesNo, MsgResult::No) != MsgResult::Yes)
        return;
    const std::optional<std::string> password = PasswordForAttempt();
    if (!password)
        return;
    const AttemptReply given = Ask(GiveTimeBackCommand{*password});
    if (given.PasswordRefused) {
        TellWrongPassword(
            RefusalText(given, "Неверный пароль администратора. Время не возвращено."));
        return;
    }
    StatusPanels[0]->setText(ToQString(given.Countdown));
}

void TTestForm::TellUnfinished(const UnfinishedInfo& unfinished, const QString& reason) {
    ShowMessageBox(
        this,
        QString::fromUtf8("Незавершённую попытку (") + Who(unfinished) +
            QString::fromUtf8(") нельзя продолжить: ") + reason +
            QString::fromUtf8("\r\n\r\nПока она не завершена, другую базу открыть и новую попытку "
                              "начать нельзя. Чтобы продолжить её, запустите программу снова, "
                              "когда файл базы будет доступен; преподаватель может и отложить "
                              "её: меню «Файл» — «Отложить незавершённую попытку...»."),
        QString::fromUtf8(JournalCaption), MsgIcon::Warning);
}

// The engine kept the journal of an attempt whose base changed for the teacher.
void TTestForm::TellChangedJournalAside(const UnfinishedInfo& unfinished,
                                        const std::string& aside) {
    ShowMessageBox(this,
                   QString::fromUtf8("Незавершённую попытку (") + Who(unfinished) +
                       QString::fromUtf8(") нельзя продолжить: файл базы вопросов ") +
                       ShownPath(unfinished.BasePath) +
                       QString::fromUtf8(" изменён после её начала.\r\n\r\nЖурнал попытки "
                                         "сохранён для преподавателя в файле ") +
                       ShownPath(aside) + QStringLiteral("."),
                   QString::fromUtf8(JournalCaption), MsgIcon::Warning);
}

// A journal that names no attempt (its first record damaged, or the file unreadable) is kept for
// the teacher, never deleted, and the start goes on as usual.
void TTestForm::TellDamagedJournalAside(const DamagedJournalInfo& damaged) {
    const QString text = QString::fromUtf8("Журнал незавершённой попытки ") +
                         ShownPath(damaged.JournalFile) +
                         QString::fromUtf8(" повреждён: из него не удаётся прочитать, кто и по "
                                           "какой базе проходил тестирование. Попытка не "
                                           "будет продолжена.\r\n\r\n");
    if (damaged.AsidePath.empty()) {
        ShowMessageBox(this,
                       text + QString::fromUtf8("Отложить журнал не удалось (") +
                           ToQString(damaged.ErrorReason) +
                           QString::fromUtf8("); он оставлен на месте. Проверьте права на папку."),
                       QString::fromUtf8(JournalCaption), MsgIcon::Error);
        return;
    }
    ShowMessageBox(this,
                   text + QString::fromUtf8("Журнал сохранён для преподавателя в файле ") +
                       ShownPath(damaged.AsidePath) + QStringLiteral("."),
                   QString::fromUtf8(JournalCaption), MsgIcon::Warning);
}

bool TTestForm::RefuseWhileUnfinished() {
    const std::optional<UnfinishedInfo> unfinished = Ask(FindUnfinishedCommand{}).Unfinished;
    if (!unfinished)
        return false;
    ShowMessageBox(
        this,
        QString::fromUtf8("На станции есть незавершённая попытка (") + Who(*unfinished) +
            QString::fromUtf8(") по базе ") + ShownPath(unfinished->BasePath) +
            QString::fromUtf8(".\r\n\r\nПока она не завершена, другую базу открыть и новую "
                              "попытку начать нельзя. Преподаватель может отложить её: меню "
                              "«Файл» — «Отложить незавершённую попытку...»."),
        QString::fromUtf8(JournalCaption), MsgIcon::Warning);
    return true;
}

void TTestForm::mnuSetAsideClick() {
    const std::optional<UnfinishedInfo> unfinished = Ask(FindUnfinishedCommand{}).Unfinished;
    if (!unfinished) {
        ShowMessageBox(this, QString::fromUtf8("Незавершённой попытки на станции нет."),
                       QString::fromUtf8(JournalCaption), MsgIcon::Information);
        return;
    }
    std::optional<std::string> password;
    if (station_ != nullptr || vars_.Settings.LockOptions)
        password = PasswordForAttempt();
    else if (ShowMessageBox(this,
                            QString::fromUtf8("Отложить незавершённую попытку (") +
                                Who(*unfinished) +
                                QString::fromUtf8(")? Она не будет продолжена; её журнал "
                                                  "сохранится для преподавателя."),
                            QString::fromUtf8(JournalCaption), MsgIcon::Warning, MsgButtons::YesNo,
                            MsgResult::No) == MsgResult::Yes)
        password = std::string();
    if (!password)
        return;
    const AttemptReply aside = Ask(SetAsideCommand{*password});
    if (aside.PasswordRefused) {
        TellWrongPassword(
            RefusalText(aside, "Неверный пароль администратора. Попытка не отложена."));
        return;
    }
    if (!aside.Accepted) {
        ShowMessageBox(this,
                       QString::fromUtf8("Не удалось отложить попытку: файл ") +
                           ShownPath(aside.JournalFile) +
                           QString::fromUtf8(" не переименован. Проверьте права на папку."),
                       QString::fromUtf8("Ошибка"), MsgIcon::Error);
        return;
    }
    ShowMessageBox(this,
                   QString::fromUtf8("Попытка отложена. Её журнал сохранён для преподавателя в "
                                     "файле ") +
                       ShownPath(aside.SetAsidePath) + QStringLiteral("."),
                   QString::fromUtf8(JournalCaption), MsgIcon::Information);
}

} // namespace qv
