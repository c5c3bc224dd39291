#include "session/ui/mainfrm.h"

#include "about/ui/AboutFrm.h"
#include "baseview/ui/QwView.h"
#include "htmlview/ui/THtmlView.h"
#include "platform/Icons.h"
#include "platform/MessageBox.h"
#include "platform/QtText.h"
#include "platform/TaskSwitch.h"
#include "session/AttemptClock.h"
#include "session/Pages.h"
#include "session/vars.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QSessionManager>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <iterator>

namespace qv {
namespace {

constexpr int ToolBarHeight = 54;

struct ToolButtonInfo {
    const char* Caption;
    const char* Hint;
    int Left;
    const char* Picture; // freedesktop icon name
    void (TTestForm::*Click)();
};

// The seven buttons, in the order of CreateToolBar's targets: three pairs and a single button,
// 10 pixels between the groups.
const ToolButtonInfo ToolButtons[] = {
    {"П&редыдущий", "Перейти к предыдущему вопросу", 4, "go-previous", &TTestForm::ToolPrevClick},
    {"С&ледующий", "Перейти к следующему вопросу", 89, "go-next", &TTestForm::ToolNextClick},
    {"&Список", "Выбрать вопрос из списка", 184, "format-justify-fill", &TTestForm::ToolListClick},
    {"Нас&тройки", "Найстрока параметров", 269, "preferences-system", &TTestForm::ToolSetupClick},
    {"&Начать", "Начать тестирование", 364, "media-playback-start", &TTestForm::ToolBeginClick},
    {"За&кончить", "Закончить тестирование", 449, "media-playback-stop", &TTestForm::ToolEndClick},
    {"Вы&ход", "Выйти из программы", 544, "system-log-out", &TTestForm::ToolExitClick},
};

// A 32-pixel picture and its caption fill the 85 by 45 button only when packed without the
// style's inner margins: the style draws the face, the picture and caption are placed here.
class TToolButton final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        option.text.clear();
        option.icon = QIcon();
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
        const QIcon::Mode mode = !isEnabled()   ? QIcon::Disabled
                                 : underMouse() ? QIcon::Active
                                                : QIcon::Normal;
        const QSize size = iconSize();
        icon().paint(&painter, QRect((width() - size.width()) / 2, 1, size.width(), size.height()),
                     Qt::AlignCenter, mode);
        const QRect caption(0, size.height() + 1, width(), height() - size.height() - 1);
        painter.drawItemText(caption, Qt::AlignHCenter | Qt::AlignTop | Qt::TextShowMnemonic,
                             palette(), isEnabled(), text(), QPalette::ButtonText);
    }
};

struct StatusPanelInfo {
    int Width;
    std::string (*Text)();
};

const StatusPanelInfo StatusPanelTexts[] = {{180, InitialCountdownText},
                                            {120, InitialQuestionText},
                                            {170, InitialClockText},
                                            {800, TestModeText}};

// A status bar panel that never grows past the width it is given: text that does not fit is
// shortened with an ellipsis when drawn, while text() keeps the whole of it.
class StatusPanel final : public QLabel {
public:
    StatusPanel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

    [[nodiscard]] QSize minimumSizeHint() const override {
        return {0, QLabel::minimumSizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        drawFrame(&painter);
        const QRect area = contentsRect().adjusted(2, 0, -2, 0);
        painter.drawText(area, Qt::AlignCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

} // namespace

TTestForm::TTestForm(Vars& vars, FilePlaces places, QString baseArgument, const TimeSource& time)
    : vars_(vars), places_(std::move(places)), time_(time), baseArgument_(std::move(baseArgument)) {
    setWindowTitle(QString::fromUtf8("Quorvalen"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    resize(682, 497);
    setMinimumSize(600, 400);
    Cipher.SetCipherMode(TCipherMode::CFB);

    auto* client = new QWidget(this);
    clientLayout_ = new QVBoxLayout(client);
    clientLayout_->setContentsMargins(0, 0, 0, 0);
    clientLayout_->setSpacing(0);
    View = new THtmlView(client);
    View->SetViewImages(true);
    View->SetImageFallbackFolder(QStringLiteral(":/images"));
    View->SetDefBackground(Qt::white);
    View->SetDefFontName(QStringLiteral("MS Sans Serif"));
    View->SetDefPreFontName(QStringLiteral("Courier New"));
    View->SetDefFontColor(Qt::black);
    View->SetNoSelect(true);
    View->SetSpokenImageName(std::string(ReviewImageAlt),
                             QString::fromUtf8("Просмотреть неправильные ответы"));
    // A page wider than the window (a table of many columns) scrolls sideways, only then.
    View->SetScrollBars(ScrollBarsKind::Both);
    View->SetBorderStyle(ViewBorderStyle::Single);
    View->SetPrintMargins(PrintMargins{2.0, 2.0, 1.0, 2.0});
    connect(View, &THtmlView::ObjectClick, this,
            [this](THtmlView*, const THtmlFormControl& control, const std::string& onClick) {
                Guarded([&] { ViewObjectClick(control, onClick); });
            });
    connect(View, &THtmlView::ImageClick, this,
            [this](THtmlView*, const THtmlImage& image, Qt::MouseButton button,
                   Qt::KeyboardModifiers,
                   QPoint) { Guarded([&] { ViewImageClick(image, button); }); });
    clientLayout_->addWidget(View, 1);
    setCentralWidget(client);
    CreateToolBar();
    CreateMenu();
    CreateStatusBar();
    FormCreate();
    // Only now: a window made native before its flags are set gets a new one when they change.
    setWindowState(windowState() | Qt::WindowMaximized);

    connect(&Timer1, &QTimer::timeout, this, [this] { Guarded([this] { Timer1Timer(); }); });
    Timer1.start(1000);
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::commitDataRequest, this, &TTestForm::SessionEndQuery);
}

TTestForm::~TTestForm() {
    EndProtocolWait();
    qApp->removeEventFilter(this);
}

void TTestForm::CreateToolBar() {
    ToolBar1 = new QFrame(centralWidget());
    ToolBar1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    ToolBar1->setFixedHeight(ToolBarHeight);
    QToolButton** const targets[] = {&ToolPrev,  &ToolNext, &ToolList, &ToolSetup,
                                     &ToolBegin, &ToolEnd,  &ToolExit};
    static_assert(std::size(targets) == std::size(ToolButtons));
    for (size_t i = 0; i < std::size(ToolButtons); ++i) {
        const ToolButtonInfo& tool = ToolButtons[i];
        auto* button = new TToolButton(ToolBar1);
        button->setText(QString::fromUtf8(tool.Caption));
        button->setToolTip(QString::fromUtf8(tool.Hint));
        button->setIcon(ProgramIcon(tool.Picture));
        button->setIconSize(QSize(ToolIconSize, ToolIconSize));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        button->setGeometry(tool.Left, 4, 85, 45);
        connect(button, &QToolButton::clicked, this,
                [this, click = tool.Click] { Guarded([this, click] { (this->*click)(); }); });
        *targets[i] = button;
    }
}

void TTestForm::CreateMenu() {
    mnuFile = menuBar()->addMenu(QString::fromUtf8("&Файл"));
    mnuOpenBase =
        mnuFile->addAction(ProgramIcon("document-open"), QString::fromUtf8("&Открыть базу"));
    mnuViewBase = mnuFile->addAction(ProgramIcon("accessories-text-editor"),
                                     QString::fromUtf8("Прос&мотр и редактирование базы"));
    mnuViewBase->setEnabled(false);
    mnuSetAside = mnuFile->addAction(QString::fromUtf8("Отло&жить незавершённую попытку..."));
    mnuFile->addSeparator();
    mnuExit = mnuFile->addAction(ProgramIcon("system-log-out"), QString::fromUtf8("Вы&ход"));
    mnuProtocol = menuBar()->addMenu(QString::fromUtf8("&Протокол"));
    mnuViewResult = mnuProtocol->addAction(ProgramIcon("document-print-preview"),
                                           QString::fromUtf8("Просмотр протокола"));
    mnuPrintResult = mnuProtocol->addAction(ProgramIcon("document-print"),
                                            QString::fromUtf8("Распечатка протокола"));
    QMenu* about = menuBar()->addMenu(QString::fromUtf8("&О программе"));
    mnuAbout = about->addAction(ProgramIcon("help-browser"), QString::fromUtf8("О про&грамме"));

    connect(mnuOpenBase, &QAction::triggered, this,
            [this] { Guarded([this] { mnuOpenBaseClick(); }); });
    connect(mnuSetAside, &QAction::triggered, this,
            [this] { Guarded([this] { mnuSetAsideClick(); }); });
    connect(mnuExit, &QAction::triggered, ToolExit, &QToolButton::click);
    connect(mnuViewResult, &QAction::triggered, this,
            [this] { Guarded([this] { mnuViewResultClick(); }); });
    connect(mnuPrintResult, &QAction::triggered, this,
            [this] { Guarded([this] { mnuPrintResultClick(); }); });
    connect(mnuViewBase, &QAction::triggered, this,
            [this] { Guarded([this] { mnuViewBaseClick(); }); });
    connect(mnuAbout, &QAction::triggered, this, [this] { Guarded([this] { mnuAboutClick(); }); });
}

void TTestForm::CreateStatusBar() {
    QFont bold(QStringLiteral("MS Sans Serif"), 8);
    bold.setBold(true);
    for (size_t i = 0; i < StatusPanels.size(); ++i) {
        auto* panel = new StatusPanel(ToQString(StatusPanelTexts[i].Text()), statusBar());
        panel->setAlignment(Qt::AlignCenter);
        panel->setFont(bold);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // The panels keep their widths while the window is wide enough; below that they shrink
        // and elide, and the last one takes whatever is left, so none leaves the window.
        const bool last = i + 1 == StatusPanels.size();
        panel->setSizePolicy(last ? QSizePolicy::Ignored : QSizePolicy::Preferred,
                             QSizePolicy::Preferred);
        panel->setMinimumWidth(0);
        panel->setMaximumWidth(last ? QWIDGETSIZE_MAX : StatusPanelTexts[i].Width);
        statusBar()->addWidget(panel, last ? 1 : StatusPanelTexts[i].Width);
        StatusPanels[i] = panel;
    }
    statusBar()->setSizeGripEnabled(false);
    statusBar()->setFixedHeight(20);
}

void TTestForm::ApplySettings() {
    const Settings& settings = vars_.Settings;
    clientLayout_->removeWidget(ToolBar1);
    clientLayout_->insertWidget(settings.ToolBarOnTop ? 0 : 1, ToolBar1);
    ToolBar1->setFixedHeight(ToolBarHeight);
    mnuFile->setEnabled(settings.Menu);
    mnuProtocol->setEnabled(settings.Menu);
    View->SetDefFontName(ToQString(settings.FontName));
    View->SetDefFontSize(PageFontPoints(settings));
    ApplyWindowMode(settings.OnTop, settings.FullScreen);
    UpdateFrontWatch(Status().Running);
}

// Full screen is the window manager's own state: a maximised window given the screen's size
// would keep its place below the title bar it had, with the status bar off the screen. Leaving
// full screen goes back to the maximised window the station starts with.
void TTestForm::ApplyWindowMode(bool onTop, bool fullScreen) {
    // Changing the window flags hides a shown window; it comes back first, and then the window
    // manager is asked for the new state, as it is for any shown window.
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    setWindowFlag(Qt::FramelessWindowHint, fullScreen);
    if (wasVisible)
        show();
    const Qt::WindowStates state = windowState() & ~Qt::WindowMinimized;
    if (fullScreen)
        setWindowState(state | Qt::WindowFullScreen);
    else if (state.testFlag(Qt::WindowFullScreen))
        setWindowState((state & ~Qt::WindowFullScreen) | Qt::WindowMaximized);
}

void TTestForm::ShowControls() {
    ShowControls(Status().Controls);
}

void TTestForm::ShowControls(const ControlStates& shown) {
    ControlStates controls = shown;
    if (serviceAttemptRefused_) { // only leaving
        controls = ControlStates{};
        controls.Setup = controls.Begin = controls.Menus = false;
    }
    ToolPrev->setEnabled(controls.Prev);
    ToolNext->setEnabled(controls.Next);
    ToolList->setEnabled(controls.List);
    ToolSetup->setEnabled(controls.Setup);
    ToolBegin->setEnabled(controls.Begin);
    ToolEnd->setEnabled(controls.End);
    ToolExit->setEnabled(controls.Exit);
    mnuFile->setEnabled(controls.Menus);
    mnuProtocol->setEnabled(controls.Menus);
}

void TTestForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (activated_)
        return;
    activated_ = true;
    QTimer::singleShot(0, this, [this] { Guarded([this] { FormActivate(); }); });
}

// The window sees every key before its controls do (and the key still goes on to them); the
// right mouse button with Shift and Alt on Next and Previous fills in the answers.
bool TTestForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && IsNewKeyPress(watched, event))
        Guarded([this, event] { FormKeyDown(static_cast<QKeyEvent*>(event)->key()); });
    if (event->type() == QEvent::MouseButtonPress && (watched == ToolNext || watched == ToolPrev)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto needed = Qt::ShiftModifier | Qt::AltModifier;
        if (mouse->button() == Qt::RightButton && (mouse->modifiers() & needed) == needed)
            Guarded([this, watched] { FillAnswers(watched == ToolNext); });
    }
    return QMainWindow::eventFilter(watched, event);
}

// A key press that no control takes travels up to the window, passing the filter at each step;
// only its first arrival, at a control of this window, counts.
bool TTestForm::IsNewKeyPress(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    const bool propagated = event == lastKeyEvent_ && lastKeyReceiver_ != nullptr &&
                            lastKeyReceiver_->parentWidget() == widget;
    lastKeyEvent_ = event;
    lastKeyReceiver_ = widget;
    return !propagated && widget->window() == this;
}

void TTestForm::closeEvent(QCloseEvent* event) {
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    EndProtocolWait();
    // A row given up on just now that even the pending file refused keeps the program open.
    if (RefuseCloseWhileRowInMemory()) {
        ShowProtocolWait(false);
        event->ignore();
        return;
    }
    // An attempt closed as the settings allow is abandoned: it is not continued at the next start.
    // The service keeps an exam station's attempt: its time runs on, and the account's next
    // window continues it.
    if (station_ == nullptr)
        static_cast<void>(Ask(AbandonCommand{}));
    frontWatch_.Stop();
    if (taskSwitchBlocked_) {
        ReleaseTaskSwitch();
        taskSwitchBlocked_ = false;
    }
    setWindowState(Qt::WindowNoState);
    event->accept();
}

// A log-off or shut-down asks the program first where a session manager runs; during an attempt
// it is refused exactly as closing the window is, silently.
void TTestForm::SessionEndQuery(QSessionManager& manager) {
    const AttemptReply status = Status();
    const bool rowsHere = station_ == nullptr && status.RowsInMemory > 0;
    if ((status.ClosingLocked || rowsHere) && manager.allowsErrorInteraction())
        manager.cancel();
}

void TTestForm::ToolExitClick() {
    close();
}

void TTestForm::mnuViewBaseClick() {
    if (station_ != nullptr) {
        ViewStationBase();
        return;
    }
    TQwViewForm viewer(*this, this);
    viewer.exec();
}

void TTestForm::mnuAboutClick() {
    TAboutBox about(this, [this] { return Status().Running || taskSwitchBlocked_; });
    about.exec();
}

void TTestForm::Guarded(const std::function<void()>& handler) {
    RunGuarded(this, handler);
}

} // namespace qv
