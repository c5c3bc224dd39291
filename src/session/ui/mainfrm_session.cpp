// The main window's handlers of a test session: start-up, opening a base, beginning, the
// question pages, navigation, the timer, finishing and the protocol.

#include "session/ui/mainfrm.h"

#include "cipher/ui/BasePas.h"
#include "common/Cp1251.h"
#include "common/FileIo.h"
#include "htmlview/ui/THtmlView.h"
#include "platform/Locale.h"
#include "platform/MessageBox.h"
#include "platform/QtText.h"
#include "platform/TaskSwitch.h"
#include "print/ui/GenProtocol.h"
#include "session/AttemptClock.h"
#include "session/BaseLoader.h"
#include "session/Grading.h"
#include "session/Pages.h"
#include "session/Protocol.h"
#include "session/TestAssembly.h"
#include "session/ui/RegUser.h"
#include "session/ui/qwlist.h"
#include "session/vars.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace qv {
namespace {

// The stored images are written beside the page for the view to read, then removed again.
void WriteImageFile(std::string_view name) {
    const QString file = QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    QFile::remove(file);
    QFile::copy(QStringLiteral(":/images/") + file, file);
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
}

void RemoveImageFile(std::string_view name) {
    QFile::remove(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
}

std::string LocaleText(const QString& text) {
    return FromQString(text);
}

} // namespace

void TTestForm::FormCreate() {
    LoadSettings(vars_.Settings, executable_, Cipher);
    ResultPage = LoadProtocol(ProtocolPath(vars_.Settings), FallbackProtocolPath());
    QDir::setCurrent(QString::fromStdString(executable_.parent_path().string()));
    ApplySettings();
    if (vars_.Settings.ALT_TAB)
        TaskSwitchBlocked = BlockTaskSwitch(this);
    SetWindowState(WindowState::Start);
}

void TTestForm::FormActivate() {
    const bool wroteBackground = !QFile::exists(QString::fromLatin1(BackgroundImageFile.data()));
    if (wroteBackground)
        WriteImageFile(BackgroundImageFile);
    ShowPage(ComposeWelcomePage());
    RemoveImageFile(BackgroundImageFile);
    if (CheckBaseArgument())
        LoadBase(baseArgument_.toStdString());
    else
        mnuOpenBaseClick();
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

void TTestForm::LoadBase(const std::filesystem::path& path) {
    if (!std::filesystem::is_regular_file(path)) {
        ShowMessageBox(this,
                       QString::fromUtf8("Файл ") + QString::fromStdString(path.string()) +
                           QString::fromUtf8(" с базами вопросов не найден."),
                       QString::fromUtf8("Ошибка"), MsgIcon::Error);
        return;
    }
    const auto askPassword = [this]() -> std::optional<std::string> {
        TBasePassDlg dialog(this, false);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        BasePassword = FromQString(dialog.Password->text());
        return BasePassword;
    };
    std::optional<QuestionBase> base = ReadBaseFile(path, FCr, askPassword);
    if (!base)
        return;
    vars_.QuestionBase = std::move(*base);
    BasePath = path;
    mnuViewBase->setEnabled(true);
    ToolEnd->setEnabled(false);
}

void TTestForm::ToolBeginClick() {
    const Settings& settings = vars_.Settings;
    if (!QuestionCountFits(settings.QwestCount, vars_.QuestionBase.QuestionCount())) {
        ShowMessageBox(this, ToQString(QuestionCountErrorText()),
                       ToQString(QuestionCountErrorCaption()), MsgIcon::Warning);
        SetWindowState(WindowState::Finished);
        vars_.TestAttempt.TestRunning = false;
        return;
    }
    TUserRegFrm registration(this);
    const bool accepted = registration.exec() == QDialog::Accepted;
    if (!accepted)
        return;
    vars_.Examinee.ExamineeName = FromQString(registration.edtName->text());
    vars_.Examinee.ExamineeGroup = FromQString(registration.edtGroup->text());
    const QDateTime now = QDateTime::currentDateTime();
    BeginProtocolRow(ResultPage, vars_.Examinee, vars_.QuestionBase.Discipline,
                     LocaleText(ShortDateText(now.date())), LocaleText(LongTimeText(now.time())));
    StatusPanels[3]->setText(ToQString(TestModeText()));
    StartAttempt(vars_.QuestionBase, vars_.TestAttempt, settings.QwestCount, settings.Seconds,
                 Random);
    SetWindowState(WindowState::Running);
    StatusPanels[0]->setText(ToQString(vars_.TestAttempt.TimeLimited
                                           ? CountdownText(vars_.TestAttempt.TimeLeft)
                                           : NoTimeLimitText()));
    ShowQuestionPage();
}

void TTestForm::ShowPage(const std::vector<std::string>& lines) {
    PP1 = lines;
    View->Clear();
    View->LoadFromString(PageBytes(PP1));
}

void TTestForm::ShowQuestionPage() {
    const TestAttempt& attempt = vars_.TestAttempt;
    const Question& question = vars_.QuestionBase.Questions[attempt.CurrentQuestion - 1];
    ShowPage(ComposeQuestionPage(vars_.QuestionBase, vars_.Examinee, attempt, vars_.Settings,
                                 DrawAnswerOrder(Random, question.AnswerCount())));
    StatusPanels[1]->setText(
        ToQString(QuestionCounterText(attempt.CurrentQuestion, attempt.AskedCount)));
}

void TTestForm::ViewObjectClick(const THtmlFormControl& control, const std::string& onClick) {
    TestAttempt& attempt = vars_.TestAttempt;
    View->setFocus();
    if (onClick != AnswerCheckBoxOnClick || control.kind != HtmlControlKind::CheckBox ||
        !QuestionPagesAllowed(attempt))
        return;
    // A value outside the question's answers (only HTML in a base can make one) changes nothing.
    Question& question = vars_.QuestionBase.Questions[attempt.CurrentQuestion - 1];
    static_cast<void>(RecordTick(question, control.value, control.checked));
}

void TTestForm::ViewImageClick(const THtmlImage& image, Qt::MouseButton button) {
    if (button == Qt::LeftButton && image.alt == ReviewImageAlt)
        EnterReviewMode();
}

void TTestForm::EnterReviewMode() {
    TestAttempt& attempt = vars_.TestAttempt;
    if (attempt.TestRunning || attempt.AskedCount < 1)
        return;
    attempt.ReviewMode = true;
    StatusPanels[3]->setText(ToQString(ReviewModeText()));
    attempt.CurrentQuestion = 1;
    SetWindowState(WindowState::Review);
    ShowQuestionPage();
}

void TTestForm::ToolNextClick() {
    TestAttempt& attempt = vars_.TestAttempt;
    if (attempt.CurrentQuestion >= attempt.AskedCount)
        return;
    ++attempt.CurrentQuestion;
    ShowQuestionPage();
    if (attempt.CurrentQuestion == 2)
        ToolPrev->setEnabled(true);
    if (attempt.CurrentQuestion == attempt.AskedCount)
        ToolNext->setEnabled(false);
}

void TTestForm::ToolPrevClick() {
    TestAttempt& attempt = vars_.TestAttempt;
    if (attempt.CurrentQuestion <= 1)
        return;
    --attempt.CurrentQuestion;
    ShowQuestionPage();
    if (attempt.CurrentQuestion == attempt.AskedCount - 1)
        ToolNext->setEnabled(true);
    if (attempt.CurrentQuestion == 1)
        ToolPrev->setEnabled(false);
}

void TTestForm::ToolListClick() {
    TestAttempt& attempt = vars_.TestAttempt;
    std::vector<std::string> texts;
    for (int k = 0; k < attempt.AskedCount; ++k)
        texts.push_back(vars_.QuestionBase.Questions[k].Text);
    TQwestList list(this, texts, attempt.CurrentQuestion);
    const bool chosen = list.exec() == QDialog::Accepted;
    // The time may have run out behind the open list: then no question page comes back.
    if (!chosen || !QuestionPagesAllowed(attempt))
        return;
    attempt.CurrentQuestion = list.ChosenQuestion();
    ToolPrev->setEnabled(attempt.CurrentQuestion != 1);
    ToolNext->setEnabled(attempt.CurrentQuestion != attempt.AskedCount);
    ShowQuestionPage();
}

void TTestForm::FillAnswers(bool forward) {
    QToolButton* button = forward ? ToolNext : ToolPrev;
    TestAttempt& attempt = vars_.TestAttempt;
    if (!button->isEnabled() || !QuestionPagesAllowed(attempt))
        return;
    FillRightAnswers(vars_.QuestionBase.Questions[attempt.CurrentQuestion - 1]);
    button->click();
}

void TTestForm::FormKeyDown(int key) {
    const TestAttempt& attempt = vars_.TestAttempt;
    if (!attempt.TestRunning && !attempt.ReviewMode)
        return;
    if (key == Qt::Key_Right && ToolNext->isEnabled())
        ToolNextClick();
    else if (key == Qt::Key_Left && ToolPrev->isEnabled())
        ToolPrevClick();
}

void TTestForm::Timer1Timer() {
    RenewTaskSwitchBlock();
    TickOutcome tick = TimerTick(vars_.TestAttempt, LocaleText(LongTimeText(QTime::currentTime())));
    StatusPanels[2]->setText(ToQString(tick.ClockText));
    if (tick.CountdownText)
        StatusPanels[0]->setText(ToQString(*tick.CountdownText));
    if (!tick.TimedOut)
        return;
    ShowMessageBox(this, ToQString(TimeOutText()), ToQString(TimeOutCaption()), MsgIcon::Error);
    ToolEndClick();
}

void TTestForm::ToolEndClick() {
    TestAttempt& attempt = vars_.TestAttempt;
    if (attempt.TestRunning &&
        ShowMessageBox(this, QString::fromUtf8("Вы уверены, что хотите закончить тестирование?"),
                       QString::fromUtf8("Завершение тестирования"), MsgIcon::Warning,
                       MsgButtons::YesNo, MsgResult::No) != MsgResult::Yes)
        return;
    // A late "Yes" after the time-out finished the attempt does nothing.
    if (!ClaimFinishing(attempt))
        return;
    SetWindowState(WindowState::Finished);
    attempt.Percent = GradeAttempt(vars_.QuestionBase, attempt.AskedCount);
    ShowMessageBox(
        this, QString::fromUtf8("Тест окончен. Пригласите преподавателя для фиксации результата."),
        QString::fromUtf8("Результат"), MsgIcon::Information);
    ShowResult();
}

void TTestForm::ShowResult() {
    const TestAttempt& attempt = vars_.TestAttempt;
    const std::string mark = LookUpMark(vars_.Settings, attempt.Percent);
    const std::string percent = FormatPercent(attempt.Percent, LocaleText(DecimalSeparator()),
                                              LocaleText(ThousandsSeparator()));
    EndProtocolRow(ResultPage, percent, mark, ProtocolPath(vars_.Settings), FallbackProtocolPath());
    WriteImageFile(BackgroundImageFile);
    WriteImageFile(ReviewButtonImageFile);
    ShowPage(ComposeResultPage(vars_.Examinee, percent, mark, vars_.Settings.ShowRAbutton));
    RemoveImageFile(BackgroundImageFile);
    RemoveImageFile(ReviewButtonImageFile);
}

// The settings dialog and its password check belong to the administration windows.
void TTestForm::ToolSetupClick() {}

bool TTestForm::FormCloseQuery() {
    if (vars_.TestAttempt.TestRunning)
        return !vars_.Settings.ALT_F4;
    return ShowMessageBox(this, QString::fromUtf8("Вы уверены, что хотите выйти из программы?"),
                          QString::fromUtf8("Выход"), MsgIcon::Error, MsgButtons::YesNo,
                          MsgResult::Yes) == MsgResult::Yes;
}

void TTestForm::mnuViewResultClick() {
    const auto file = LocateProtocolFile(ProtocolPath(vars_.Settings), FallbackProtocolPath());
    if (!file) {
        ShowMessageBox(this, ToQString(ProtocolMissingText()), QString::fromUtf8("Ошибка"),
                       MsgIcon::Warning);
        return;
    }
    TGenerateFrm window(this, vars_.Settings);
    window.exec();
}

} // namespace qv
