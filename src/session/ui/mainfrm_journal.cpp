// The main window's side of the attempt journal: each change of the running attempt is recorded
// as it happens, and at start an attempt cut off by a crash or a power cut goes on where it was.

#include "session/ui/mainfrm.h"

#include "common/Cp1251.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/SystemFile.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/QtText.h"
#include "print/Protocol.h"
#include "session/AttemptClock.h"
#include "session/vars.h"

#include <QLabel>

#include <algorithm>
#include <climits>

namespace qv {
namespace {

const char* const JournalCaption = "Незавершённая попытка";

QString Who(const JournalBegin& begin) {
    return WithReferencesToQString(begin.Examinee.ExamineeName) + QStringLiteral(", ") +
           WithReferencesToQString(begin.Examinee.ExamineeGroup);
}

QString ShownPath(const std::filesystem::path& path) {
    return ToQString(PathText(path));
}

} // namespace

// Only a running attempt's window kept on top or covering the screen is kept in front; a window
// among others may be covered by them.
void TTestForm::UpdateFrontWatch() {
    const Settings& settings = vars_.Settings;
    if (engine_.AttemptRunning() && (settings.OnTop || settings.FullScreen))
        frontWatch_.Start(settings.OnTop, settings.FullScreen);
    else
        frontWatch_.Stop();
}

bool TTestForm::ContinueAttempt(const JournalContents& journal) {
    const JournalBegin& begin = *journal.Begin;
    const std::filesystem::path path(begin.BasePath);
    const JournalBaseCheck check = AttemptEngine::CheckJournalBase(begin);
    if (check == JournalBaseCheck::Unreadable) {
        TellUnfinished(begin, QString::fromUtf8("файл базы вопросов ") + ShownPath(path) +
                                  QString::fromUtf8(" не найден или не читается."));
        return true;
    }
    if (check == JournalBaseCheck::Changed) {
        SetChangedJournalAside(begin);
        return false;
    }
    bool loaded = false;
    try {
        loaded = LoadBase(path);
    } catch (const Exception& error) {
        TellUnfinished(begin, ToQString(error.what()));
        return true;
    }
    if (!loaded) {
        TellUnfinished(begin, QString::fromUtf8("база вопросов ") + ShownPath(path) +
                                  QString::fromUtf8(" не загружена."));
        return true;
    }
    if (!engine_.Resume(journal)) {
        SetChangedJournalAside(begin);
        return false;
    }
    RestoreAttempt(journal);
    return true;
}

void TTestForm::RestoreAttempt(const JournalContents& journal) {
    const JournalBegin& begin = *journal.Begin;

    // The time the station was down counts: the attempt ends at the deadline it began with.
    ShowControls();
    UpdateFrontWatch();
    StatusPanels[3]->setText(ToQString(TestModeText()) +
                             QString::fromUtf8(" (продолжение после сбоя)"));
    StatusPanels[0]->setText(ToQString(engine_.CountdownNow()));
    ShowQuestionPage();
    ShowMessageBox(this,
                   QString::fromUtf8("Попытка (") + Who(begin) +
                       QString::fromUtf8(") продолжается после сбоя станции: те же вопросы и "
                                         "отмеченные ответы, время идёт до прежнего срока."),
                   QString::fromUtf8("Продолжение попытки"), MsgIcon::Information);
    if (engine_.TimeLimited())
        OfferLostTimeBack(journal);
    if (!engine_.ExpireIfOutOfTime())
        return;
    ShowMessageBox(this, ToQString(TimeOutText()), ToQString(TimeOutCaption()), MsgIcon::Error);
    ToolEndClick();
}

// The station was down from the journal's last record until now. Only the teacher may give that
// time back: with the administrator password when one is set, else by a confirmation.
void TTestForm::OfferLostTimeBack(const JournalContents& journal) {
    const std::optional<std::int64_t> lost = engine_.LostTime(journal);
    if (!lost)
        return;
    const QString minutes = QString::number((*lost + 59) / 60);
    if (ShowMessageBox(this,
                       QString::fromUtf8("Станция не работала около ") + minutes +
                           QString::fromUtf8(" мин. Вернуть это время тестируемому? Это может "
                                             "сделать только преподаватель."),
                       QString::fromUtf8("Продолжение попытки"), MsgIcon::Question,
                       MsgButtons::YesNo, MsgResult::No) != MsgResult::Yes)
        return;
    if (!AdministratorAllows(
            QString::fromUtf8("Неверный пароль администратора. Время не возвращено.")))
        return;
    engine_.GiveTimeBack(*lost);
    StatusPanels[0]->setText(ToQString(engine_.CountdownNow()));
}

void TTestForm::TellUnfinished(const JournalBegin& begin, const QString& reason) {
    ShowMessageBox(
        this,
        QString::fromUtf8("Незавершённую попытку (") + Who(begin) +
            QString::fromUtf8(") нельзя продолжить: ") + reason +
            QString::fromUtf8("\r\n\r\nПока она не завершена, другую базу открыть и новую попытку "
                              "начать нельзя. Чтобы продолжить её, запустите программу снова, "
                              "когда файл базы будет доступен; преподаватель может и отложить "
                              "её: меню «Файл» — «Отложить незавершённую попытку...»."),
        QString::fromUtf8(JournalCaption), MsgIcon::Warning);
}

// Going on with other questions than those drawn would be no continuation: the journal is kept
// for the teacher and the station starts as usual.
void TTestForm::SetChangedJournalAside(const JournalBegin& begin) {
    // A journal that cannot be renamed stays where it is, kept all the same.
    const std::filesystem::path aside = engine_.SetJournalAside().value_or(engine_.JournalFile());
    ShowMessageBox(this,
                   QString::fromUtf8("Незавершённую попытку (") + Who(begin) +
                       QString::fromUtf8(") нельзя продолжить: файл базы вопросов ") +
                       ShownPath(begin.BasePath) +
                       QString::fromUtf8(" изменён после её начала.\r\n\r\nЖурнал попытки "
                                         "сохранён для преподавателя в файле ") +
                       ShownPath(aside) + QStringLiteral("."),
                   QString::fromUtf8(JournalCaption), MsgIcon::Warning);
}

// A journal that names no attempt (its first record damaged, or the file unreadable) is kept for
// the teacher, never deleted, and the start goes on as usual.
void TTestForm::SetDamagedJournalAside() {
    const SetAsideResult aside = engine_.SetDamagedJournalAside();
    const QString damaged = QString::fromUtf8("Журнал незавершённой попытки ") +
                            ShownPath(engine_.JournalFile()) +
                            QString::fromUtf8(" повреждён: из него не удаётся прочитать, кто и по "
                                              "какой базе проходил тестирование. Попытка не "
                                              "будет продолжена.\r\n\r\n");
    if (aside.Path.empty()) {
        ShowMessageBox(this,
                       damaged + QString::fromUtf8("Отложить журнал не удалось (") +
                           ToQString(sys::ErrorReason(aside.Error)) +
                           QString::fromUtf8("); он оставлен на месте. Проверьте права на папку."),
                       QString::fromUtf8(JournalCaption), MsgIcon::Error);
        return;
    }
    ShowMessageBox(this,
                   damaged + QString::fromUtf8("Журнал сохранён для преподавателя в файле ") +
                       ShownPath(aside.Path) + QStringLiteral("."),
                   QString::fromUtf8(JournalCaption), MsgIcon::Warning);
}

bool TTestForm::RefuseWhileUnfinished() {
    const std::optional<JournalBegin> unfinished = engine_.UnfinishedAttempt();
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
    const std::optional<JournalBegin> unfinished = engine_.UnfinishedAttempt();
    if (!unfinished) {
        ShowMessageBox(this, QString::fromUtf8("Незавершённой попытки на станции нет."),
                       QString::fromUtf8(JournalCaption), MsgIcon::Information);
        return;
    }
    if (vars_.Settings.LockOptions) {
        if (!AdministratorAllows(
                QString::fromUtf8("Неверный пароль администратора. Попытка не отложена.")))
            return;
    } else if (ShowMessageBox(this,
                              QString::fromUtf8("Отложить незавершённую попытку (") +
                                  Who(*unfinished) +
                                  QString::fromUtf8(")? Она не будет продолжена; её журнал "
                                                    "сохранится для преподавателя."),
                              QString::fromUtf8(JournalCaption), MsgIcon::Warning,
                              MsgButtons::YesNo, MsgResult::No) != MsgResult::Yes) {
        return;
    }
    const std::optional<std::filesystem::path> aside = engine_.SetJournalAside();
    if (!aside) {
        ShowMessageBox(this,
                       QString::fromUtf8("Не удалось отложить попытку: файл ") +
                           ShownPath(engine_.JournalFile()) +
                           QString::fromUtf8(" не переименован. Проверьте права на папку."),
                       QString::fromUtf8("Ошибка"), MsgIcon::Error);
        return;
    }
    ShowMessageBox(this,
                   QString::fromUtf8("Попытка отложена. Её журнал сохранён для преподавателя в "
                                     "файле ") +
                       ShownPath(*aside) + QStringLiteral("."),
                   QString::fromUtf8(JournalCaption), MsgIcon::Information);
}

} // namespace qv
