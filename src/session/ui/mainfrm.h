#pragma once
// The main window: every page of a test session is shown in its view, driven by its tool bar,
// menu, status bar and one-second timer.

#include "cipher/Blowfish.h"
#include "htmlview/HtmlObjects.h"
#include "session/Random.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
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

// The four enable states of the tool bar and the two menus.
enum class WindowState { Start, Running, Finished, Review };

class TTestForm final : public QMainWindow {
    Q_OBJECT
public:
    // executable: the program file's full path; baseArgument: the first command-line argument.
    TTestForm(Vars& vars, std::filesystem::path executable, QString baseArgument);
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
    void LoadBase(const std::filesystem::path& path);
    // The view's events: a click on a form control and a click on an image.
    void ViewObjectClick(const THtmlFormControl& control, const std::string& onClick);
    void ViewImageClick(const THtmlImage& image, Qt::MouseButton button);
    void ApplySettings();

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
    QAction* mnuExit = nullptr;
    QAction* mnuViewResult = nullptr;
    QAction* mnuPrintResult = nullptr;
    QAction* mnuAbout = nullptr;
    QTimer Timer1;
    TBlowfish Cipher;
    TBlowfish FCr;
    std::vector<std::string> ResultPage; // the testing protocol, line by line
    std::vector<std::string> PP1;        // the page being composed
    std::string BasePassword;            // the password last entered for an encoded base
    std::filesystem::path BasePath;      // the file of the loaded base
    bool TaskSwitchBlocked = false;
    ClockRandom Random; // the one generator of the questions and answer orders

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateToolBar();
    void CreateMenu();
    void CreateStatusBar();
    bool IsNewKeyPress(QObject* watched, QEvent* event);
    void SetWindowState(WindowState state);
    void ShowPage(const std::vector<std::string>& lines);
    void ShowQuestionPage();
    void ShowResult();
    void EnterReviewMode();
    void FillAnswers(bool forward);
    void FormKeyDown(int key);
    bool FormCloseQuery();
    void SessionEndQuery(QSessionManager& manager);
    // Runs a handler; an error raised below the windows is shown and the program goes on.
    void Guarded(const std::function<void()>& handler);

    Vars& vars_;
    std::filesystem::path executable_;
    QString baseArgument_;
    QVBoxLayout* clientLayout_ = nullptr;
    bool activated_ = false;
    const QEvent* lastKeyEvent_ = nullptr;
    QPointer<QWidget> lastKeyReceiver_;
};

} // namespace qv
