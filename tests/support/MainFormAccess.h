#pragma once
// Window tests reach the main window's controls and the attempt behind it through this one door.

#include "session/ui/mainfrm.h"
#include "support/AttemptEngineProbe.h"

namespace qv::test {

struct MainFormAccess {
    explicit MainFormAccess(TTestForm& form)
        : View(form.View), ToolBar1(form.ToolBar1), StatusPanels(form.StatusPanels),
          ToolPrev(form.ToolPrev), ToolNext(form.ToolNext), ToolList(form.ToolList),
          ToolSetup(form.ToolSetup), ToolBegin(form.ToolBegin), ToolEnd(form.ToolEnd),
          ToolExit(form.ToolExit), mnuFile(form.mnuFile), mnuProtocol(form.mnuProtocol),
          mnuOpenBase(form.mnuOpenBase), mnuViewBase(form.mnuViewBase),
          mnuSetAside(form.mnuSetAside), mnuExit(form.mnuExit), mnuViewResult(form.mnuViewResult),
          mnuPrintResult(form.mnuPrintResult), mnuAbout(form.mnuAbout), Timer1(form.Timer1),
          Engine(AttemptEngineProbe::Engine(*form.channel_)) {}

    THtmlView* View;
    QFrame* ToolBar1;
    std::array<QLabel*, 4>& StatusPanels;
    QToolButton* ToolPrev;
    QToolButton* ToolNext;
    QToolButton* ToolList;
    QToolButton* ToolSetup;
    QToolButton* ToolBegin;
    QToolButton* ToolEnd;
    QToolButton* ToolExit;
    QMenu* mnuFile;
    QMenu* mnuProtocol;
    QAction* mnuOpenBase;
    QAction* mnuViewBase;
    QAction* mnuSetAside;
    QAction* mnuExit;
    QAction* mnuViewResult;
    QAction* mnuPrintResult;
    QAction* mnuAbout;
    QTimer& Timer1;
    AttemptEngine* Engine; // the attempt the window shows; none when the station service has it
};

// Const too, for checks that only look; the controls are the window's own pointers either way.
inline MainFormAccess Ui(const TTestForm& form) {
    return MainFormAccess(const_cast<TTestForm&>(form));
}
// The attempt, the base with its right answers and the examinee as the engine keeps them.
inline TestAttempt& Attempt(const TTestForm& form) {
    return Attempt(*Ui(form).Engine);
}
inline QuestionBase& Base(const TTestForm& form) {
    return Base(*Ui(form).Engine);
}

inline Examinee& ExamineeOf(const TTestForm& form) {
    return AttemptEngineProbe::ExamineeOf(*Ui(form).Engine);
}

} // namespace qv::test
