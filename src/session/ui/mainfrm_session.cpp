// The main window's handlers of a test session: start-up, opening a base, beginning, the
// question pages, navigation, the timer, finishing and the protocol.

#include "session/ui/mainfrm.h"

#include "cipher/ui/BasePas.h"
#include "common/Cp1251.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "htmlview/ui/THtmlView.h"
#include "platform/Clock.h"
#include "platform/Locale.h"
#include "platform/MessageBox.h"
#include "platform/QtText.h"
#include "platform/TaskSwitch.h"
#include "print/Protocol.h"
#include "print/ResultsDatabase.h"
#include "print/ui/GenProtocol.h"
#include "session/AttemptClock.h"
#include "session/Grading.h"
#include "session/Pages.h"
#include "session/StationClient.h"
#include "session/TestAssembly.h"
#include "session/ui/RegUser.h"
#include "session/ui/qwlist.h"
#include "session/vars.h"
#include "settings/FilePlaces.h"
#include "settings/IniFile.h"
#include "settings/SettingsSeal.h"
#include "settings/ui/PassDlg.h"
#include "settings/ui/setupunit.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace qv {
namespace {

// The stored pictures are written beside the page for the view to read, then removed again.
// Where the folder takes no file (or holds one we may not replace), the view reads the picture
// from the program's resources instead, so a false result needs nothing more than a note here.
bool WriteImageFile(std::string_view name) {
    const QString file = QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    if (QFile::exists(file) && !QFile::remove(file))
        return false;
    if (!QFile::copy(QStringLiteral(":/images/") + file, file))
        return false;
    // A copy of a resource is read-only; we must be able to remove it again.
    return QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
}

// A picture that cannot be removed does no harm: the next page replaces it or, failing that,
// reads the resource.
void RemoveImageFile(std::string_view name) {
    const QString file = QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    if (QFile::exists(file))
        static_cast<void>(QFile::remove(file));
}

std::string LocaleText(const QString& text) {
    return FromQString(text);
}

} // namespace

void TTestForm::FormCreate() {
    if (station_ != nullptr) {
        static_cast<void>(TakeStationSettings());
        mnuViewBase->setEnabled(true); // the viewer chooses its base from the service's
    } else
        LoadSettings(vars_.Settings, places_, Cipher);
    // On an exam station the protocol is the service's, and the window writes nothing of its own.
    if (station_ == nullptr) {
        LoadStartProtocol();
        if (places_.Installed) // the data folder is the default protocol folder and work folder
            QDir().mkpath(QString::fromStdString(places_.WorkFolder.string()));
        // The station's own default folder may start a protocol; any other folder must hold one
        // or be confirmed by the administrator. Best effort: a folder we may not write takes no
        // protocol.
        static_cast<void>(ConfirmProtocolFolder(places_.ProtocolFolder));
    }
    QDir::setCurrent(QString::fromStdString(places_.WorkFolder.string()));
    ApplySettings();
    if (vars_.Settings.ALT_TAB)
        taskSwitchBlocked_ = BlockTaskSwitch(this);
    ShowControls();
}

void TTestForm::FormActivate() {
    ShowWelcomePage();
    if (station_ != nullptr)
        ContinueWithService();
    else
        CheckStationJournal();
}

void TTestForm::OpenStartBase() {
    if (station_ != nullptr)
        ChooseStationBase();
    else if (CheckBaseArgument())
        LoadBase(baseArgument_.toStdString());
    else
        mnuOpenBaseClick();
}

void TTestForm::ShowWelcomePage() {
    if (!QFile::exists(QString::fromLatin1(BackgroundImageFile.data())))
        static_cast<void>(WriteImageFile(BackgroundImageFile));
    ShowPage(ComposeWelcomePage());
    RemoveImageFile(BackgroundImageFile);
}

bool TTestForm::CheckBaseArgument() {
    if (baseArgument_.isEmpty())
        return false;
    if (QFileInfo(baseArgument_).isFile())
        return true;
    ShowMessageBox(
        this,
        QString::fromUtf8("Файл не найден или параметр задан неверно. Пример:\r\n\r\nQuorvalen.exe "
                          "[файл с базой вопросов]\r\n\r\nНапример: Quorvalen.exe testbase.ask"),
        QString::fromUtf8("Ошибка в параметре"), MsgIcon::Information);
    return false;
}

void TTestForm::mnuOpenBaseClick() {
    // The service goes on with an attempt cut off once its base is loaded again.
    if (station_ != nullptr) {
        ChooseStationBase();
        return;
    }
    if (RefuseWhileUnfinished())
        return;
    QFileDialog dialog(this, QString::fromUtf8("Открытие файла базы данных..."),
                       QDir::currentPath());
    const QStringList filters = {QString::fromUtf8("Незакодированные базы (*.ask)"),
                                 QString::fromUtf8("Закодированные базы (*.csk)"),
                                 QString::fromUtf8("Все форматы (*.ask *.csk)"),
                                 QString::fromUtf8("Все файлы (*)")};
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters[2]);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    if (!chosen)
        return;
    const QString file = dialog.selectedFiles().front();
    QDir::setCurrent(QFileInfo(file).absolutePath());
    LoadBase(file.toStdString());
}

bool TTestForm::LoadBase(const std::filesystem::path& path) {
    // A service's base is named, never read here.
    if (station_ == nullptr && !std::filesystem::is_regular_file(path)) {
        ShowMessageBox(this,
                       QString::fromUtf8("Файл ") + QString::fromStdString(path.string()) +
                           QString::fromUtf8(" с базами вопросов не найден."),
                       QString::fromUtf8("Ошибка"), MsgIcon::Error);
        return false;
    }
    AttemptReply reply = Ask(LoadBaseCommand{path.string(), std::nullopt});
    if (reply.PasswordNeeded) {
        TBasePassDlg dialog(this, false);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        basePassword_.Assign(FromQString(dialog.Password->text()));
        reply = Ask(LoadBaseCommand{path.string(), basePassword_.Text()});
    }
    if (!reply.Accepted || !reply.Base)
        return false;
    const LoadedBaseInfo& base = *reply.Base;
    basePath_ = base.Path;
    baseDiscipline_ = base.Discipline;
    baseQuestionCount_ = base.QuestionCount;
    baseEncoding_ = base.Encoding;
    mnuViewBase->setEnabled(true);
    ShowControls(reply.Controls);
    if (base.ResultClosed)
        CloseResultPage();
    if (!base.Warning.empty())
        ShowMessageBox(this, ToQString(base.Warning), QString::fromUtf8("Внимание"),
                       MsgIcon::Warning);
    return true;
}

// The result page and the review of the last attempt belong to the base it was drawn from: a
// new base ends them and the welcome page comes back, so neither the arrows, nor the review
// image, nor the answer-fill gesture can reach a question of the old attempt.
void TTestForm::CloseResultPage() {
    ShowControls();
    ShowNoAttemptInStatusBar();
    ShowWelcomePage();
}

// An attempt that has ended leaves nothing behind: no countdown, no question counter, no note
// that it was continued after a failure.
void TTestForm::ShowNoAttemptInStatusBar() {
    StatusPanels[0]->setText(ToQString(InitialCountdownText()));
    StatusPanels[1]->setText(ToQString(InitialQuestionText()));
    StatusPanels[3]->setText(ToQString(TestModeText()));
}

void TTestForm::ToolBeginClick() {
    if (RefuseWhileUnfinished())
        return;
    const AttemptReply prepared = Ask(PrepareBeginCommand{});
    if (!prepared.Accepted) {
        if (prepared.Running)
            return;
        ShowMessageBox(this, ToQString(QuestionCountErrorText()),
                       ToQString(QuestionCountErrorCaption()), MsgIcon::Warning);
        ShowControls(prepared.Controls);
        return;
    }
    TUserRegFrm registration(this);
    const bool accepted = registration.exec() == QDialog::Accepted;
    if (!accepted)
        return;
    const QDateTime now = LocalWallTime(time_);
    const Examinee examinee{FromQStringWithReferences(registration.edtName->text()),
                            FromQStringWithReferences(registration.edtGroup->text())};
    const AttemptReply begun = Ask(BeginCommand{examinee, LocaleText(ShortDateText(now.date())),
                                                LocaleText(LongTimeText(now.time()))});
    if (!begun.Accepted)
        return;
    attemptShown_ = true;
    StatusPanels[3]->setText(ToQString(TestModeText()));
    ShowControls(begun.Controls);
    UpdateFrontWatch(begun.Running);
    StatusPanels[0]->setText(ToQString(begun.Countdown));
    if (begun.Page)
        ShowQuestionPage(*begun.Page);
}

void TTestForm::ShowPage(const std::vector<std::string>& lines) {
    resultNote_.reset();
    PP1 = lines;
    View->Clear();
    View->LoadFromString(PageBytes(PP1));
}

void TTestForm::ShowQuestionPage(const QuestionPageModel& page) {
    ShowPage(ComposeQuestionPage(page, vars_.Settings));
    StatusPanels[1]->setText(ToQString(QuestionCounterText(page.Current, page.Count)));
}

AttemptReply TTestForm::Ask(const AttemptCommand& command) {
    AttemptReply reply = Reach(command);
    if (!reply.Error.empty())
        throw Exception(reply.Error);
    return reply;
}

AttemptReply TTestForm::Reach(const AttemptCommand& command) {
    AttemptReply reply = attempt_.Send(command);
    if (station_ != nullptr && station_->Lost())
        ShowServiceLost(reply);
    return reply;
}

AttemptReply TTestForm::Status() {
    return Reach(StatusCommand{});
}

bool TTestForm::Send(const AttemptCommand& command) {
    const AttemptReply reply = Ask(command);
    if (!reply.Accepted)
        return false;
    ShowControls(reply.Controls);
    if (reply.Page)
        ShowQuestionPage(*reply.Page);
    return true;
}

void TTestForm::ViewObjectClick(const THtmlFormControl& control, const std::string& onClick) {
    View->setFocus();
    if (onClick != AnswerCheckBoxOnClick || control.kind != HtmlControlKind::CheckBox ||
        !Ask(StatusCommand{}).PagesOpen)
        return;
    // A value outside the question's answers (only HTML in a base can make one) changes nothing.
    // The page already shows the tick: it is not drawn again.
    static_cast<void>(Ask(TickCommand{ParseWholeNumber(control.value), control.checked}));
}

void TTestForm::ViewImageClick(const THtmlImage& image, Qt::MouseButton button) {
    if (button == Qt::LeftButton && image.alt == ReviewImageAlt)
        EnterReviewMode();
}

void TTestForm::EnterReviewMode() {
    if (Send(ReviewCommand{}))
        StatusPanels[3]->setText(ToQString(ReviewModeText()));
}

void TTestForm::ToolNextClick() {
    Send(NextCommand{});
}

void TTestForm::ToolPrevClick() {
    Send(PreviousCommand{});
}

void TTestForm::ToolListClick() {
    const AttemptReply listed = Ask(QuestionListCommand{});
    TQwestList list(this, listed.ListTexts, listed.CurrentQuestion);
    if (list.exec() == QDialog::Accepted)
        Send(ShowQuestionCommand{list.ChosenQuestion()});
}

void TTestForm::FillAnswers(bool forward) {
    QToolButton* button = forward ? ToolNext : ToolPrev;
    if (button->isEnabled() && Ask(FillAnswersCommand{}).Accepted)
        button->click();
}

void TTestForm::FormKeyDown(int key) {
    const AttemptReply status = Ask(StatusCommand{});
    if (!status.PagesOpen)
        return;
    const bool running = status.Running;
    if (key == Qt::Key_F1 && running)
        ShowKeys();
    else if (key == Qt::Key_Right && ToolNext->isEnabled())
        ToolNextClick();
    else if (key == Qt::Key_Left && ToolPrev->isEnabled())
        ToolPrevClick();
    // The remaining time on request, in a box a screen reader speaks.
    else if (key == Qt::Key_F2 && running)
        ShowMessageBox(this, StatusPanels[0]->text(), QString::fromUtf8("Время"),
                       MsgIcon::Information);
    // 1 to 9 tick the answers in the order the page shows them, 0 the tenth; a tick goes
    // through the view's click, so the page, the event and the answer stay one.
    else if (key >= Qt::Key_0 && key <= Qt::Key_9 && running)
        View->ToggleCheckBox(key == Qt::Key_0 ? 9 : key - Qt::Key_1);
}

// The examinee's keys, for one who has no mouse or prefers the keyboard.
void TTestForm::ShowKeys() {
    ShowMessageBox(this,
                   QString::fromUtf8("1 … 9, 0 — отметить ответ или снять отметку "
                                     "(по порядку на странице, 0 — десятый)\r\n"
                                     "Tab — перейти к следующему ответу\r\n"
                                     "Пробел — отметить ответ, выделенный рамкой\r\n"
                                     "→ — следующий вопрос\r\n"
                                     "← — предыдущий вопрос\r\n"
                                     "F2 — сколько осталось времени"),
                   QString::fromUtf8("Клавиши"), MsgIcon::Information);
}

void TTestForm::Timer1Timer() {
    RenewTaskSwitchBlock();
    const std::string longTime = LocaleText(LongTimeText(LocalWallTime(time_).time()));
    if (station_ != nullptr && station_->Lost()) {
        StatusPanels[2]->setText(ToQString(ClockText(longTime)));
        ReachServiceAgain();
        return;
    }
    const AttemptReply tick = Ask(ClockTickCommand{longTime});
    StatusPanels[2]->setText(ToQString(tick.ClockText));
    ShowPendingFlush(tick, false);
    if (tick.CountdownTicked)
        StatusPanels[0]->setText(ToQString(tick.Countdown));
    // The service ends an attempt whose time ran out, whether this tick or its own found it.
    if (station_ != nullptr) {
        ShowResultsWaiting(tick);
        if (attemptShown_ && !tick.Running)
            EndedByService(tick);
        else
            RenewResultPage(tick);
        return;
    }
    if (!tick.TimedOut)
        return;
    CloseOpenDialogs();
    ShowMessageBox(this, ToQString(TimeOutText()), ToQString(TimeOutCaption()), MsgIcon::Error);
    ToolEndClick();
}

// The End confirmation and the question list belong to the running attempt: when its time runs
// out they close themselves (a late answer in them is then ignored).
void TTestForm::CloseOpenDialogs() {
    for (QDialog* dialog : findChildren<QDialog*>())
        if (dialog->isVisible())
            dialog->reject();
}

void TTestForm::ToolEndClick() {
    if (Ask(StatusCommand{}).Running &&
        ShowMessageBox(this, QString::fromUtf8("Вы уверены, что хотите закончить тестирование?"),
                       QString::fromUtf8("Завершение тестирования"), MsgIcon::Warning,
                       MsgButtons::YesNo, MsgResult::No) != MsgResult::Yes)
        return;
    // A late "Yes" after the time-out finished the attempt does nothing.
    const AttemptReply ended =
        Reach(EndCommand{LocaleText(DecimalSeparator()), LocaleText(ThousandsSeparator())});
    if (station_ != nullptr && station_->Lost())
        throw Exception(ended.Error);
    if (!ended.Accepted)
        return;
    ShowEnded(ended);
}

void TTestForm::ShowEnded(const AttemptReply& ended) {
    attemptShown_ = false;
    frontWatch_.Stop();
    ShowControls(ended.Controls);
    ShowNoAttemptInStatusBar();
    // The engine has the row on disk before the examinee hears that the test is over.
    if (!ended.Error.empty())
        throw Exception(ended.Error);
    ShowMessageBox(
        this, QString::fromUtf8("Тест окончен. Пригласите преподавателя для фиксации результата."),
        QString::fromUtf8("Результат"), MsgIcon::Information);
    if (station_ != nullptr)
        ShowServiceRow(ended);
    else
        SaveFinishedRow();
}

void TTestForm::SaveFinishedRow() {
    ShowRowSaveStep(Ask(SaveRowCommand{protocolWait_.count()}));
}

// The protocol read at start; one that cannot be read is reported and the program goes on.
void TTestForm::LoadStartProtocol() {
    const AttemptReply loaded = attempt_.Send(LoadProtocolCommand{});
    if (!loaded.Error.empty())
        ShowMessageBox(this, ToQString(loaded.Error), QString::fromUtf8("Протокол"),
                       MsgIcon::Warning);
    protocolRetry_.setSingleShot(true);
    connect(&protocolRetry_, &QTimer::timeout, this,
            [this] { Guarded([this] { ShowRowSaveStep(Ask(RetryRowSaveCommand{})); }); });
}

void TTestForm::ShowRowSaveStep(const AttemptReply& reply) {
    if (!reply.RowSave)
        return;
    const RowSaveStep& step = *reply.RowSave;
    if (step.State == SaveState::Waiting) {
        ShowProtocolWait(true);
        protocolRetry_.start(50);
        return;
    }
    ShowProtocolWait(false);
    if (reply.Flushed)
        ShowPendingFlush(reply, false);
    // The examinee sees the result whatever became of the row.
    if (reply.Result)
        ShowResult(*reply.Result, step.PageNote);
    if (step.State != SaveState::Pending)
        return;
    ShowRowsWaiting(reply);
    ShowMessageBox(this, ToQString(step.PendingText), QString::fromUtf8("Протокол"),
                   MsgIcon::Warning);
}

void TTestForm::ShowResult(const FinishedResult& result, const std::string& pageNote) {
    static_cast<void>(WriteImageFile(BackgroundImageFile));
    static_cast<void>(WriteImageFile(ReviewButtonImageFile));
    ShowPage(ComposeResultPage(result.Examinee, result.PercentText, result.Mark,
                               vars_.Settings.ShowRAbutton, pageNote));
    resultNote_ = pageNote;
    RemoveImageFile(BackgroundImageFile);
    RemoveImageFile(ReviewButtonImageFile);
}

// The status bar says while rows wait on this station, and where they are kept.
void TTestForm::ShowRowsWaiting(const AttemptReply& reply) {
    const std::int64_t count = reply.RowsWaiting;
    const QString text = count > 0 ? ToQString(reply.RowsWaitingStatus) : QString();
    if (count == 0 && StatusPanels[3]->text() != rowsWaitingShown_)
        return; // the panel shows something else by now
    StatusPanels[3]->setText(text);
    StatusPanels[3]->setToolTip(text);
    rowsWaitingShown_ = text;
}

// While the row waits for the lock, the window says so and nothing new can begin.
void TTestForm::ShowProtocolWait(bool waiting) {
    const bool shown = !statusBeforeWait_.isNull();
    if (waiting == shown)
        return;
    if (waiting) {
        statusBeforeWait_ = StatusPanels[3]->text();
        StatusPanels[3]->setText(QString::fromUtf8("Ожидание доступа к файлу протокола..."));
        ShowControls();
        return;
    }
    StatusPanels[3]->setText(statusBeforeWait_);
    statusBeforeWait_ = QString();
    ShowControls();
}

void TTestForm::FlushPendingRows(bool tellWhenWaiting) {
    ShowPendingFlush(Ask(FlushPendingCommand{}), tellWhenWaiting);
}

void TTestForm::ShowPendingFlush(const AttemptReply& reply, bool tellWhenWaiting) {
    if (!reply.Flushed)
        return;
    const std::size_t waiting = reply.Flushed->Waiting;
    for (const std::filesystem::path& aside : reply.Flushed->SetAside)
        ShowMessageBox(
            this,
            QString::fromUtf8("В файле результатов, ожидающих записи в протокол, есть "
                              "повреждённые строки; их нельзя перенести в протокол. Файл сохранён "
                              "для преподавателя как ") +
                ToQString(PathText(aside)) +
                QString::fromUtf8(".\r\n\r\nОстальные результаты записываются как обычно."),
            QString::fromUtf8("Протокол"), MsgIcon::Warning);
    ShowRowsWaiting(reply);
    if (waiting > 0 && tellWhenWaiting)
        ShowMessageBox(this, ToQString(RowsWaitingText(waiting)), QString::fromUtf8("Протокол"),
                       MsgIcon::Warning);
}

// The program closes while a row waits for the lock: the row goes to the pending rows.
void TTestForm::EndProtocolWait() {
    protocolRetry_.stop();
    if (station_ == nullptr)
        static_cast<void>(attempt_.Send(GiveUpRowSaveCommand{}));
}

void TTestForm::ToolSetupClick() {
    // The exam station's settings are the service's, and only it checks the password.
    if (station_ != nullptr) {
        StationSetup();
        return;
    }
    Settings& settings = vars_.Settings;
    if (!AdministratorAllows(QString::fromUtf8("Доступ к настройкам закрыт администратором.")))
        return;
    TSetup setup(this, settings, Cipher,
                 [](const Settings& shown) { return PageBytes(ComposeSamplePage(shown)); });
    if (setup.exec() != QDialog::Accepted)
        return;
    // The dialog's values stay in memory when the file cannot be written; the window keeps its
    // look until a save succeeds.
    std::string message;
    if (!SaveSettings(settings, places_, message)) {
        ShowMessageBox(this, ToQString(message), QString::fromUtf8("Ошибка"), MsgIcon::Error);
        return;
    }
    ApplySettings();
}

std::optional<std::string> TTestForm::AskAdministratorPassword() {
    if (!vars_.Settings.LockOptions)
        return std::string();
    return TypedPassword();
}

// The service alone knows whether a password is set: on an exam station the dialog always comes.
std::optional<std::string> TTestForm::PasswordForAttempt() {
    return station_ != nullptr ? TypedPassword() : AskAdministratorPassword();
}

std::optional<std::string> TTestForm::TypedPassword() {
    TPasswordDlg password(this);
    if (password.exec() != QDialog::Accepted)
        return std::nullopt;
    return FromQString(password.Password->text());
}

void TTestForm::TellWrongPassword(const QString& refusal) {
    ShowMessageBox(this, refusal, QString::fromUtf8("Неверный пароль"), MsgIcon::Error);
}

bool TTestForm::AdministratorAllows(const QString& refusal) {
    const Settings& settings = vars_.Settings;
    const std::optional<std::string> typed = AskAdministratorPassword();
    if (!typed)
        return false;
    if (PasswordOpensSettings(Cipher, settings.LockOptions, settings.Password, *typed))
        return true;
    TellWrongPassword(refusal);
    return false;
}

// A row that neither the protocol nor the pending file took lives only in this process: the
// program does not close before a flush has put it somewhere safe.
bool TTestForm::RefuseCloseWhileRowInMemory() {
    if (station_ != nullptr) // the service keeps an exam station's rows
        return false;
    if (Ask(StatusCommand{}).RowsInMemory == 0)
        return false;
    const AttemptReply flushed = Ask(FlushPendingCommand{});
    ShowPendingFlush(flushed, false);
    if (flushed.RowsInMemory == 0)
        return false;
    ShowMessageBox(this, ToQString(flushed.RowsInMemoryText), QString::fromUtf8("Выход"),
                   MsgIcon::Error);
    return true;
}

bool TTestForm::FormCloseQuery() {
    const AttemptReply status = Status();
    if (status.Running) // an attempt not confirmed here runs on in the service
        return serviceAttemptRefused_ || !status.ClosingLocked;
    if (RefuseCloseWhileRowInMemory())
        return false;
    return ShowMessageBox(this, QString::fromUtf8("Вы уверены, что хотите выйти из программы?"),
                          QString::fromUtf8("Выход"), MsgIcon::Error, MsgButtons::YesNo,
                          MsgResult::Yes) == MsgResult::Yes;
}

// False, after telling so, when there is neither a protocol file nor a row waiting for one.
bool TTestForm::HasProtocolToShow(const std::vector<std::string>& waiting) {
    if (LocateProtocolFile(ProtocolPath(vars_.Settings)) || !waiting.empty())
        return true;
    ShowMessageBox(this, ToQString(ProtocolMissingText()), QString::fromUtf8("Ошибка"),
                   MsgIcon::Warning);
    return false;
}

// The teacher's own machine may name the results database for reading ([ResultsReader]); an
// exam station never reads it itself.
ResultsSettings TTestForm::ResultsReading() const {
    if (station_ != nullptr || places_.StationSettings)
        return {};
    try {
        return ReadResultsSettings(IniFile::Parse(ReadWholeFile(places_.SettingsFile)),
                                   "ResultsReader");
    } catch (const std::exception&) {
        return {};
    }
}

// Only the service reads an exam station's protocol; the typed password goes with each page.
void TTestForm::ShowStationProtocol(bool printOnly) {
    const std::optional<std::string> typed = TypedPassword();
    if (!typed ||
        !AdminPasswordTaken(Reach(AdminCheckCommand{*typed}),
                            QString::fromUtf8("Просмотр протокола закрыт администратором.")))
        return;
    const auto pages = [this, password = *typed](const std::string& nameFilter,
                                                 std::optional<ProtocolPagePosition> before) {
        StationProtocolPage page =
            StationProtocolPageOf(Reach(ProtocolPageCommand{password, nameFilter, before}));
        if (station_->Lost()) // the window has told so
            page.Error.clear();
        return page;
    };
    // The database's pages and the CSV table's are read off the window's thread, over
    // connections of their own.
    const auto database = [socket = places_.StationSocket, password = *typed] {
        return std::make_unique<StationResultsReader>(socket, password);
    };
    const auto csvPages = [socket = places_.StationSocket, password = *typed] {
        return StationProtocolPages(socket, password);
    };
    TGenerateFrm window(this, vars_.Settings, {}, {}, pages, database, csvPages);
    if (!printOnly) {
        window.exec();
        return;
    }
    // A first page the service refused is told before the window goes.
    QCoreApplication::sendPostedEvents(&window, QEvent::MetaCall);
    window.PrintWhenRead();
    if (window.PrintPending()) // the window shows the reading and closes once printed
        window.exec();
}

void TTestForm::mnuViewResultClick() {
    if (station_ != nullptr) {
        ShowStationProtocol(false);
        return;
    }
    const std::vector<std::string> waiting = Ask(WaitingRowsCommand{}).WaitingRows;
    const ResultsSettings database = ResultsReading();
    if (!database.Enabled() && !HasProtocolToShow(waiting))
        return;
    TGenerateFrm window(this, vars_.Settings, waiting, database);
    window.exec();
}

void TTestForm::mnuPrintResultClick() {
    if (station_ != nullptr) {
        ShowStationProtocol(true);
        return;
    }
    const std::vector<std::string> waiting = Ask(WaitingRowsCommand{}).WaitingRows;
    const ResultsSettings database = ResultsReading();
    if (!database.Enabled() && !HasProtocolToShow(waiting))
        return;
    TGenerateFrm window(this, vars_.Settings, waiting, database);
    window.PrintWhenRead();
    // The file's rows go straight to the print preview; the database's are read first, and the
    // window shows the reading meanwhile.
    if (window.PrintPending())
        window.exec();
}

} // namespace qv
