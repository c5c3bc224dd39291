/*
 * Builds the three-page settings dialog and moves values between its widgets and the Settings
 * record it edits in place. On first show it fills the widgets from the record. The mark scale
 * sits in a MarkTable that the grid, the navigator buttons, the counter and the two row fields all
 * go through. Ok checks the number fields and passwords, then writes every widget back,
 * enciphering the password and sealing the lock. Colour, font and page-scale changes go into the
 * record at once so the sample reflects them, and Cancel puts back those values as they were at
 * construction.
 */
#include "settings/ui/setupunit.h"

#include "common/Cp1251.h"
#include "htmlview/ui/THtmlView.h"
#include "platform/Choosers.h"
#include "platform/MessageBox.h"
#include "platform/QtText.h"
#include "platform/TaskSwitch.h"
#include "settings/FilePlaces.h"
#include "settings/SettingsSeal.h"
#include "settings/SetupRules.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {
namespace {

// Also the longest text the two password fields accept.
constexpr int MaxPasswordLength = 16;
// Row height of the grid; its header is two pixels taller.
constexpr int GridRowHeight = 16;

QLabel* AddLabel(QWidget* parent, const char* text, int left, int top) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->move(left, top);
    return label;
}

QLineEdit* AddEdit(QWidget* parent, int left, int top, int width) {
    auto* edit = new QLineEdit(parent);
    edit->setGeometry(left, top, width, 21);
    return edit;
}

// A field with its label, which names it for a screen reader.
QLineEdit* AddLabelledEdit(QWidget* parent, const char* label, QPoint labelAt, int left, int top,
                           int width) {
    QLineEdit* edit = AddEdit(parent, left, top, width);
    AddLabel(parent, label, labelAt.x(), labelAt.y())->setBuddy(edit);
    return edit;
}

QCheckBox* AddCheckBox(QWidget* parent, const char* text, int left, int top) {
    auto* box = new QCheckBox(QString::fromUtf8(text), parent);
    box->move(left, top);
    // Only the position is given, so adjustSize fits the box to its caption.
    box->adjustSize();
    return box;
}

QLineEdit* AddPasswordEdit(QWidget* parent, int left, int top) {
    QLineEdit* edit = AddEdit(parent, left, top, 150);
    edit->setMaxLength(MaxPasswordLength);
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    return edit;
}

// The pictures of the row navigator: a triangle up or down, with a bar for the first and the
// last row, and a plus for a new row.
enum class NavigatorPicture { First, Prior, Next, Last, Add };

// Draws on a 16x16 transparent pixmap in dark blue. Add gets a plus. Every other picture gets a
// triangle, preceded by a bar for First and Last; the triangle points up for First and Prior and
// down for Next and Last.
QIcon NavigatorIcon(NavigatorPicture picture) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 128));
    const bool up = picture == NavigatorPicture::First || picture == NavigatorPicture::Prior;
    switch (picture) {
    case NavigatorPicture::Add:
        painter.drawRect(7, 3, 2, 10);
        painter.drawRect(3, 7, 10, 2);
        // Returns early so that no triangle is drawn over the plus.
        return QIcon(pixmap);
    case NavigatorPicture::First:
        painter.drawRect(3, 3, 10, 2);
        break;
    case NavigatorPicture::Last:
        painter.drawRect(3, 11, 10, 2);
        break;
    case NavigatorPicture::Prior:
    case NavigatorPicture::Next:
        break;
    }
    // The triangle spans y 5 to 11. Pointing up puts the tip at 5 and the base at 11; pointing
    // down does the reverse.
    const QPointF tip(8, up ? 5 : 11);
    const double base = up ? 11 : 5;
    const QPointF triangle[] = {tip, QPointF(3, base), QPointF(13, base)};
    painter.drawPolygon(triangle, 3);
    return QIcon(pixmap);
}

// Qt names a family found at several foundries "Family [foundry]"; the settings and the pages
// keep the plain family name, which finds the font as well.
QString FamilyWithoutFoundry(const QString& family) {
    const qsizetype bracket = family.indexOf(QStringLiteral(" ["));
    // The bracket > 0 test keeps a name that begins with " [". Examples: "Arial [Monotype]"
    // becomes "Arial", and "Arial" stays as it is.
    return bracket > 0 && family.endsWith(QLatin1Char(']')) ? family.left(bracket) : family;
}

QString NumberText(int value) {
    return QString::number(value);
}

} // namespace

TUpDown::TUpDown(QWidget* parent, int minimum, int maximum)
    : QWidget(parent), minimum_(minimum), maximum_(maximum), position_(minimum) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Up = new QToolButton(this);
    Up->setArrowType(Qt::UpArrow);
    Up->setAccessibleName(QString::fromUtf8("Больше"));
    Down = new QToolButton(this);
    Down->setArrowType(Qt::DownArrow);
    Down->setAccessibleName(QString::fromUtf8("Меньше"));
    for (QToolButton* button : {Up, Down}) {
        button->setAutoRepeat(true);
        // NoFocus leaves the focus in the count field, whose Up and Down keys step this same
        // counter.
        button->setFocusPolicy(Qt::NoFocus);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(button);
    }
    connect(Up, &QToolButton::clicked, this, [this] { StepBy(1); });
    connect(Down, &QToolButton::clicked, this, [this] { StepBy(-1); });
}

void TUpDown::SetPosition(int position) {
    // Sets the position without emitting Changed. This lets SetMarkCount mirror the table's count
    // here without being called again.
    position_ = std::clamp(position, minimum_, maximum_);
}

void TUpDown::StepBy(int steps) {
    // A step that the bounds absorb emits nothing. For example, at the maximum, Up leaves the
    // position unchanged and Changed is not sent.
    const int moved = std::clamp(position_ + steps, minimum_, maximum_);
    if (moved == position_)
        return;
    position_ = moved;
    emit Changed(position_);
}

// The five values that change the record while the dialog is open are saved here so that reject
// can put them back.
TSetup::TSetup(QWidget* owner, Settings& settings, TBlowfish& cipher, SamplePage samplePage)
    : QDialog(owner), settings_(settings), cipher_(cipher), samplePage_(std::move(samplePage)),
      openedBackColor_(settings.BackColor), openedFontColor_(settings.FontColor),
      openedFontName_(settings.FontName), openedFontSize_(settings.FontSize),
      openedPageScale_(settings.PageScale) {
    setWindowTitle(QString::fromUtf8("Установка параметров"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    setFixedSize(546, 401);

    IFace = new QTabWidget(this);
    IFace->setGeometry(8, 8, 530, 352);
    CreateInterfacePage();
    CreateTestPage();
    CreateSystemPage();
    // The interface page opens first, whatever the order in which the pages were created.
    IFace->setCurrentWidget(IntParam);

    Button1 = new QPushButton(QString::fromUtf8("Ok"), this);
    Button1->setGeometry(374, 368, 75, 25);
    Button1->setDefault(true);
    Button2 = new QPushButton(QString::fromUtf8("Отмена"), this);
    Button2->setGeometry(463, 368, 75, 25);
    connect(Button1, &QPushButton::clicked, this, &TSetup::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TSetup::reject);
}

void TSetup::CreateInterfacePage() {
    IntParam = new QWidget;
    IFace->addTab(IntParam, QString::fromUtf8("Интерфейс"));
    BtnBackColor = new QPushButton(QString::fromUtf8("Цвет фона..."), IntParam);
    BtnBackColor->setGeometry(8, 10, 120, 25);
    BtnFontColor = new QPushButton(QString::fromUtf8("Цвет символов..."), IntParam);
    BtnFontColor->setGeometry(136, 10, 120, 25);
    BtnFont = new QPushButton(QString::fromUtf8("Шрифт..."), IntParam);
    BtnFont->setGeometry(264, 10, 120, 25);
    cbToolBarTop = AddCheckBox(IntParam, "Панель инструментов на верху", 8, 44);
    Label6 = AddLabel(IntParam, "Пример:", 8, 72);
    CreatePageScaleChoice();

    SampleFrame = new QFrame(IntParam);
    SampleFrame->setGeometry(8, 90, 508, 226);
    SampleFrame->setStyleSheet(QStringLiteral("QFrame#SampleFrame { border: 1px solid black; }"));
    SampleFrame->setObjectName(QStringLiteral("SampleFrame"));
    auto* frameLayout = new QVBoxLayout(SampleFrame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    SmplView = new THtmlView(SampleFrame);
    // The sample is display only: it has no selection, border or scroll bars, and cannot take
    // focus.
    SmplView->SetNoSelect(true);
    SmplView->SetBorderStyle(ViewBorderStyle::None);
    SmplView->SetScrollBars(ScrollBarsKind::None);
    SmplView->setFocusPolicy(Qt::NoFocus);
    Label6->setBuddy(SmplView);
    frameLayout->addWidget(SmplView);

    connect(BtnBackColor, &QPushButton::clicked, this, &TSetup::BtnBackColorClick);
    connect(BtnFontColor, &QPushButton::clicked, this, &TSetup::BtnFontColorClick);
    connect(BtnFont, &QPushButton::clicked, this, &TSetup::BtnFontClick);
}

// Larger page text for an examinee with low vision; the sample shows it at once.
void TSetup::CreatePageScaleChoice() {
    cbScreenReader = AddCheckBox(IntParam, "Экранный диктор Orca (нужны наушники)", 256, 68);
    cbPageScale = new QComboBox(IntParam);
    cbPageScale->setGeometry(416, 42, 100, 22);
    // The item data holds the per-cent value that goes into the record; the shown text adds " %".
    for (const int scale : {100, 125, 150, 200, 250, 300})
        cbPageScale->addItem(QString::number(scale) + QStringLiteral(" %"), scale);
    AddLabel(IntParam, "Крупность текста страниц:", 256, 46)->setBuddy(cbPageScale);
    // Writes straight into the record and redraws the sample; reject puts back the PageScale the
    // dialog opened with.
    connect(cbPageScale, &QComboBox::currentIndexChanged, this, [this] {
        settings_.PageScale = cbPageScale->currentData().toInt();
        RefreshSample();
    });
}

void TSetup::CreateTestPage() {
    TestParam = new QWidget;
    IFace->addTab(TestParam, QString::fromUtf8("Параметры тестирования"));
    edtQwestCount =
        AddLabelledEdit(TestParam, "Количество задаваемых вопросов:", {8, 12}, 230, 9, 45);
    // Three characters at most; the key filter in eventFilter turns away typed non-digits.
    edtQwestCount->setMaxLength(3);
    edtSeconds =
        AddLabelledEdit(TestParam, "Количество секунд на один вопрос:", {8, 38}, 230, 35, 45);
    edtSeconds->setMaxLength(3);
    // Key presses in these fields pass through eventFilter, which drops non-digits.
    for (QLineEdit* edit : {edtQwestCount, edtSeconds})
        edit->installEventFilter(this);
    CreateMarkEditor();
}

void TSetup::CreateMarkEditor() {
    GroupBox4 = new QGroupBox(QString::fromUtf8("Формирование оценки"), TestParam);
    GroupBox4->setGeometry(6, 62, 512, 258);
    edtProc = AddLabelledEdit(GroupBox4, "Необходимое количество процентов:", {8, 20}, 214, 22, 50);
    AddLabel(GroupBox4, "(0 - самая низкая оценка)", 8, 34);
    edtMarkCount = AddLabelledEdit(GroupBox4, "Количество оценок:", {306, 25}, 432, 22, 40);
    // Read-only: the count changes only through the counter, the Up and Down keys in this field,
    // or the add button.
    edtMarkCount->setReadOnly(true);
    UpDown1 = new TUpDown(GroupBox4, MarkTable::MinCount, MarkTable::MaxCount);
    UpDown1->setGeometry(472, 22, 17, 21);
    edtMarkDesc = AddLabelledEdit(GroupBox4, "Описание оценки:", {8, 60}, 214, 57, 164);
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton),
                              QString::fromUtf8("Сохранить"), GroupBox4);
    BitBtn1->setGeometry(389, 55, 100, 25);
    BitBtn1->setToolTip(QString::fromUtf8("Внести изменения в таблицу"));

    Panel1 = new QFrame(GroupBox4);
    // Wide enough for five 24-pixel buttons, starting 2 pixels in, plus the panel frame.
    Panel1->setGeometry(8, 86, 5 * 24 + 4, 26);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // Each entry ties the member that will hold a button to its picture, tooltip and click slot,
    // so the loop below creates and wires all five buttons the same way.
    const struct {
        QToolButton* TSetup::*Button;
        NavigatorPicture Picture;
        const char* Hint;
        void (TSetup::*Click)();
    } navigator[] = {
        {&TSetup::btnFirstRow, NavigatorPicture::First, "К первой записи",
         &TSetup::btnFirstRowClick},
        {&TSetup::btnPriorRow, NavigatorPicture::Prior, "К предыдущей записи",
         &TSetup::btnPriorRowClick},
        {&TSetup::btnNextRow, NavigatorPicture::Next, "К следующей записи",
         &TSetup::btnNextRowClick},
        {&TSetup::btnLastRow, NavigatorPicture::Last, "К последней записи",
         &TSetup::btnLastRowClick},
        {&TSetup::btnAddRow, NavigatorPicture::Add, "Добавить запись", &TSetup::btnAddRowClick},
    };
    int left = 2;
    for (const auto& item : navigator) {
        auto* button = new QToolButton(Panel1);
        button->setIcon(NavigatorIcon(item.Picture));
        button->setToolTip(QString::fromUtf8(item.Hint));
        button->setAccessibleName(button->toolTip());
        button->setAutoRaise(true);
        button->setGeometry(left, 2, 24, 22);
        connect(button, &QToolButton::clicked, this, item.Click);
        // Stores the new button in the member the entry names, so the rest of the class reaches
        // each button by name.
        this->*item.Button = button;
        left += 24;
    }

    // Starts with no rows; RefreshGrid sets the row count from the table.
    Grid1 = new QTableWidget(0, 2, GroupBox4);
    Grid1->setGeometry(8, 116, 496, 104);
    Grid1->setAccessibleName(GroupBox4->title());
    Grid1->setHorizontalHeaderLabels(
        {QString::fromUtf8("Описание оценки"), QString::fromUtf8("Проценты")});
    Grid1->verticalHeader()->hide();
    Grid1->verticalHeader()->setMinimumSectionSize(GridRowHeight);
    Grid1->verticalHeader()->setDefaultSectionSize(GridRowHeight);
    Grid1->horizontalHeader()->setFixedHeight(GridRowHeight + 2);
    Grid1->horizontalHeader()->setSectionsClickable(false);
    Grid1->horizontalHeader()->setHighlightSections(false);
    Grid1->setColumnWidth(0, 392);
    Grid1->setColumnWidth(1, 90);
    Grid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells are never edited in place. Changes go through the percent and description fields and
    // the Save button.
    Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Grid1->setShowGrid(true);
    Label3 = AddLabel(GroupBox4,
                      "* Примечание: записи в таблице должны идти строго по возрастанию "
                      "процентов;",
                      8, 224);
    Label4 = AddLabel(GroupBox4, "обязательно должна указываться самая низкая оценка.", 8, 238);

    for (QLineEdit* edit : {edtProc, edtMarkCount, edtMarkDesc})
        edit->installEventFilter(this);
    connect(BitBtn1, &QPushButton::clicked, this, &TSetup::BitBtn1Click);
    connect(UpDown1, &TUpDown::Changed, this, &TSetup::UpDown1Click);
    // The first argument is the grid's 0-based current row, or -1 when no cell is current; adding
    // 1 gives the table's numbering, and 0 is ignored by Grid1SelectCell.
    connect(Grid1, &QTableWidget::currentCellChanged, this,
            [this](int row) { Grid1SelectCell(row + 1); });
}

void TSetup::CreateSystemPage() {
    SysParam = new QWidget;
    IFace->addTab(SysParam, QString::fromUtf8("Системные параметры"));
    AdmPas = AddPasswordEdit(SysParam, 200, 9);
    AddLabel(SysParam, "Пароль администратора:", 8, 12)->setBuddy(AdmPas);
    AdmPasVerif = AddPasswordEdit(SysParam, 200, 35);
    AddLabel(SysParam, "Подтверждение пароля:", 8, 38)->setBuddy(AdmPasVerif);
    QLabel* pathLabel = AddLabel(SysParam, "Путь к файлу с результатами тестирования:", 8, 66);
    btnResultFilePath = new QToolButton(SysParam);
    btnResultFilePath->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    btnResultFilePath->setToolTip(QString::fromUtf8(
        "выбор каталога, куда будет сохраняться файл с результатами тестирования"));
    btnResultFilePath->setAccessibleName(QString::fromUtf8("Выбрать каталог"));
    btnResultFilePath->setGeometry(491, 81, 23, 23);
    edtResultFilePath = AddEdit(SysParam, 8, 82, 479);
    pathLabel->setBuddy(edtResultFilePath);
    edtResultFileName =
        AddLabelledEdit(SysParam, "Имя файла (без расширения!):", {8, 112}, 200, 109, 150);

    // Same pattern as the navigator: each entry names the member that receives the box and the
    // box's caption.
    const struct {
        QCheckBox* TSetup::*Box;
        const char* Caption;
    } boxes[] = {
        {&TSetup::cbOnTop, "Показывать окно тестирования поверх всех окон"},
        {&TSetup::cbFullScreen, "Показывать окно тестирования во весь экран"},
        {&TSetup::cbLockOptions, "Вход в настройки только при вводе пароля администратора"},
        {&TSetup::cbMenu, "Активизировать меню \"Файл\" и меню \"Протокол\""},
        {&TSetup::CbShowRight, "Показывать кнопку \"Просмотреть неправильные ответы\""},
        {&TSetup::CbAlttab, "Запретить переключение на другие задачи - ALT+TAB (требует "
                            "перезапуска программы)"},
        {&TSetup::CbAltf4, "Запретить нажатие ALT+F4 пока идет тест"},
        {&TSetup::CbExit, "Сделать кнопку \"Выход\" неактивной пока идет тест"},
    };
    // The boxes stack 22 pixels apart, starting at 144, in table order.
    int top = 144;
    for (const auto& item : boxes) {
        this->*item.Box = AddCheckBox(SysParam, item.Caption, 8, top);
        top += 22;
    }

    // Changes CbAlttab, so it must run after the loop has created the boxes.
    MarkTaskSwitchSupport();

    for (QLineEdit* edit : {AdmPas, AdmPasVerif})
        edit->installEventFilter(this);
    connect(AdmPas, &QLineEdit::textChanged, this, &TSetup::AdmPasChange);
    connect(btnResultFilePath, &QToolButton::clicked, this, &TSetup::btnResultFilePathClick);
}

// Where this station cannot block task switching (Wayland, another program holding the keyboard),
// the check box says so, and ticking it tells why once; the setting is still stored, for the
// stations where it works.
void TSetup::MarkTaskSwitchSupport() {
    const TaskSwitchSupport support = TaskSwitchBlockSupport();
    if (support.Available)
        return;
    CbAlttab->setText(CbAlttab->text() + QString::fromUtf8(" — на этой станции недоступно"));
    CbAlttab->setToolTip(support.Reason);
    // The reason is copied into the lambda. Its message appears at most once per dialog, and only
    // when the box is being ticked.
    connect(CbAlttab, &QCheckBox::clicked, this, [this, reason = support.Reason](bool checked) {
        if (!checked || taskSwitchToldOnce_)
            return;
        taskSwitchToldOnce_ = true;
        ShowMessageBox(this, reason, QString::fromUtf8("Блокировка ALT+TAB"), MsgIcon::Information);
    });
}

void TSetup::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first show centres the dialog and fills it from the record. Later shows keep
    // whatever the user has typed.
    if (activated_)
        return;
    activated_ = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormActivate();
}

void TSetup::FormActivate() {
    PutSettingsIntoDialog();
}

void TSetup::PutSettingsIntoDialog() {
    const Settings& s = settings_;
    edtResultFileName->setText(ToQString(s.ResultFileName));
    edtResultFilePath->setText(ToQString(s.ResultFilePath));
    cbToolBarTop->setChecked(s.ToolBarOnTop);
    cbScreenReader->setChecked(s.ScreenReader);
    // A scale from the file that is not in the list, such as 175, is added as its own item so that
    // findData then finds it.
    if (cbPageScale->findData(s.PageScale) < 0)
        cbPageScale->addItem(QString::number(s.PageScale) + QStringLiteral(" %"), s.PageScale);
    cbPageScale->setCurrentIndex(cbPageScale->findData(s.PageScale));
    cbMenu->setChecked(s.Menu);
    // A size of 0 or below is passed as -1, which QFont takes as no point size given.
    fontDialogFont_ = QFont(ToQString(s.FontName), s.FontSize > 0 ? s.FontSize : -1);

    edtQwestCount->setText(NumberText(s.QwestCount));
    edtSeconds->setText(NumberText(s.Seconds));
    // A fresh table is made and its count set before its cells are filled, because SetCell throws
    // for a row past the end of the vector that SetCount sizes.
    marks_ = MarkTable{};
    SetMarkCount(s.MarkCount());
    for (int row = 1; row <= s.MarkCount(); ++row)
        marks_.SetCell(row, MarkRow{s.MarkDesc[static_cast<size_t>(row - 1)],
                                    s.MarkProc[static_cast<size_t>(row - 1)]});
    RefreshGrid();

    CbAlttab->setChecked(s.ALT_TAB);
    CbAltf4->setChecked(s.ALT_F4);
    CbExit->setChecked(s.EXIT);
    CbShowRight->setChecked(s.ShowRAbutton);
    cbOnTop->setChecked(s.OnTop);
    cbFullScreen->setChecked(s.FullScreen);
    PutPasswordsIntoDialog();
    RefreshSample();
}

void TSetup::PutPasswordsIntoDialog() {
    // setText below emits textChanged, which runs AdmPasChange and sets this state again for the
    // loaded text.
    AdmPasVerif->setEnabled(!AdmPas->text().isEmpty());
    std::string password;
    try {
        // An empty stored password gives an empty text without using the cipher.
        password = DecipherSettingsText(cipher_, settings_.Password);
    } catch (const Exception&) {
        // Changed by hand: the fields stay empty, so Ok stores no password and an open lock.
        QTimer::singleShot(0, this, [this] {
            ShowMessageBox(this,
                           QString::fromUtf8("Сохраненный пароль администратора не удалось "
                                             "прочитать: файл настроек изменен вручную.\r\n"
                                             "Задайте пароль заново."),
                           QString::fromUtf8("Установка параметров"), MsgIcon::Warning);
        });
        return;
    }
    AdmPas->setText(ToQString(password));
    AdmPasVerif->setText(AdmPas->text());
    cbLockOptions->setChecked(settings_.LockOptions);
}

void TSetup::TakeSettingsFromDialog() {
    Settings& s = settings_;
    s.ResultFileName = FromQString(edtResultFileName->text());
    s.ResultFilePath = FromQString(edtResultFilePath->text());
    // Rows with an empty cell are left out of the stored scale.
    marks_.TakeScale(s);

    s.LockOptions = cbLockOptions->isChecked();
    // An empty field enciphers to an empty text, so no password is stored. The seal on the next
    // line is built from the enciphered form.
    s.Password = EncipherSettingsText(cipher_, FromQString(AdmPas->text()));
    s.Password2 = MakeLockSeal(cipher_, s.LockOptions, s.Password);

    // If a field does not parse, value_or keeps the record's old value. Through Ok the fields have
    // already been checked.
    s.QwestCount = ParseFieldNumber(FromQString(edtQwestCount->text())).value_or(s.QwestCount);
    s.Seconds = ParseFieldNumber(FromQString(edtSeconds->text())).value_or(s.Seconds);

    s.ALT_TAB = CbAlttab->isChecked();
    s.ALT_F4 = CbAltf4->isChecked();
    s.EXIT = CbExit->isChecked();
    s.OnTop = cbOnTop->isChecked();
    s.FullScreen = cbFullScreen->isChecked();
    s.Menu = cbMenu->isChecked();
    s.ShowRAbutton = CbShowRight->isChecked();
    s.ToolBarOnTop = cbToolBarTop->isChecked();
    s.PageScale = cbPageScale->currentData().toInt();
    s.ScreenReader = cbScreenReader->isChecked();
}

void TSetup::RefreshSample() {
    SmplView->SetDefFontName(ToQString(settings_.FontName));
    SmplView->SetDefFontSize(PageFontPoints(settings_));
    // samplePage_ builds the sample's text from the record, so the current colours and font show
    // in it.
    SmplView->LoadFromString(samplePage_(settings_));
}

// Nothing is taken until every field reads: a half-taken dialog would save half its values.
void TSetup::Button1Click() {
    if (!CheckNumberField(edtQwestCount, "Количество задаваемых вопросов") ||
        !CheckNumberField(edtSeconds, "Количество секунд на один вопрос") || !CheckPasswordsMatch())
        return;
    // Saved before the take, so that a path typed by hand counts as a change just as a folder
    // picked with the chooser does.
    const std::string folderBefore = settings_.ResultFilePath;
    TakeSettingsFromDialog();
    // The folder is confirmed only when ConfirmsProtocolFolder is set and the folder was picked or
    // its text changed.
    if (ConfirmsProtocolFolder && (folderChosen_ || settings_.ResultFilePath != folderBefore))
        ConfirmChosenProtocolFolder();
    // Confirming the folder never stops the dialog; a failure only warns, and accept follows.
    accept();
}

// The folder the administrator sets here may start a protocol: it gets the marker. A folder left
// as it was is not touched, as it may be an empty mount point at this moment.
void TSetup::ConfirmChosenProtocolFolder() {
    // The record keeps the path in windows-1251, so it is converted to UTF-8 for the file system.
    const std::filesystem::path folder = Cp1251ToUtf8(settings_.ResultFilePath);
    if (ConfirmProtocolFolder(folder))
        return;
    ShowMessageBox(this,
                   QString::fromUtf8("Папка протокола ") + ToQString(settings_.ResultFilePath) +
                       QString::fromUtf8(" не найдена или закрыта для записи. Пока в ней нет "
                                         "файла протокола, результаты будут ждать записи на "
                                         "станциях."),
                   QString::fromUtf8("Установка параметров"), MsgIcon::Warning);
}

bool TSetup::CheckNumberField(QLineEdit* field, const char* name) {
    if (ParseFieldNumber(FromQString(field->text())))
        return true;
    // Switches to the page holding the field, so that the focus and selection below are visible.
    IFace->setCurrentWidget(TestParam);
    ShowError(
        QString::fromUtf8("В поле \"%1\" должно стоять целое число.").arg(QString::fromUtf8(name)));
    field->setFocus();
    field->selectAll();
    return false;
}

// The field handlers compare the two only when the focus leaves a field, so Ok checks again:
// a password typed once could lock the administrator out.
bool TSetup::CheckPasswordsMatch() {
    if (AdmPas->text() == AdmPasVerif->text())
        return true;
    IFace->setCurrentWidget(SysParam);
    ShowMessageBox(this, QString::fromUtf8("Введенные пароли не сопадают!"),
                   QString::fromUtf8("Несоответствие паролей"), MsgIcon::Error);
    // Only the confirmation is cleared, so the user retypes it after correcting the first field.
    AdmPasVerif->clear();
    AdmPas->setFocus();
    return false;
}

// Only the values applied while the dialog was open are put back. Every other field reaches the
// record only on Ok.
void TSetup::reject() {
    settings_.BackColor = openedBackColor_;
    settings_.FontColor = openedFontColor_;
    settings_.FontName = openedFontName_;
    settings_.FontSize = openedFontSize_;
    settings_.PageScale = openedPageScale_;
    QDialog::reject();
}

void TSetup::ShowError(const QString& text) {
    ShowMessageBox(this, text, QString::fromUtf8("Ошибка"), MsgIcon::Warning);
}

void TSetup::BtnBackColorClick() {
    ChooseColour(settings_.BackColor);
}

void TSetup::BtnFontColorClick() {
    ChooseColour(settings_.FontColor);
}

void TSetup::ChooseColour(std::string& field) {
    // colorDialogColor_ keeps the last pick, so the chooser opens at it. A cancelled chooser
    // changes nothing, but the sample is still redrawn.
    if (const std::optional<QColor> chosen = ChooseColor(this, colorDialogColor_)) {
        colorDialogColor_ = *chosen;
        field = ColourText(chosen->red(), chosen->green(), chosen->blue());
    }
    RefreshSample();
}

void TSetup::BtnFontClick() {
    if (const std::optional<QFont> chosen = ChooseFont(this, fontDialogFont_)) {
        fontDialogFont_ = *chosen;
        settings_.FontName = FromQString(FamilyWithoutFoundry(chosen->family()));
        // A chosen font with no point size, such as one sized in pixels, keeps the old size.
        if (chosen->pointSize() > 0)
            settings_.FontSize = chosen->pointSize();
    }
    RefreshSample();
}

// A cancelled chooser leaves the path as it was: an empty path would send the protocol elsewhere.
void TSetup::btnResultFilePathClick() {
    const QString folder =
        ChooseFolder(this,
                     QString::fromUtf8("Выберите каталог, в котором будет располагаться файл с "
                                       "результатами тестирования:"),
                     edtResultFilePath->text());
    if (folder.isEmpty())
        return;
    edtResultFilePath->setText(folder);
    // Marks the folder as picked, so Ok confirms it even when the same path was chosen again.
    folderChosen_ = true;
}

void TSetup::BitBtn1Click() {
    // The description is converted with FromQStringWithReferences, the percent with plain
    // FromQString.
    const MarkRowCheck check = marks_.StoreSelected(FromQString(edtProc->text()),
                                                    FromQStringWithReferences(edtMarkDesc->text()));
    switch (check) {
    case MarkRowCheck::Stored:
        RefreshGrid();
        return;
    // With no row to store into, the press is silently ignored.
    case MarkRowCheck::NoRow:
        return;
    case MarkRowCheck::EmptyField:
        ShowError(QString::fromUtf8("Обнаружены пустые поля (описание оценки или количество "
                                    "вопросов). Исправьте ошибку."));
        break;
    case MarkRowCheck::NotAscending:
        ShowError(QString::fromUtf8("Количество процентов меньше или равно количеству процентов "
                                    "в предыдущей записи. Исправьте ошибку."));
        break;
    case MarkRowCheck::PercentNotNumber:
        ShowError(
            QString::fromUtf8("Количество процентов должно быть целым числом. Исправьте ошибку."));
        break;
    case MarkRowCheck::AboveNotNumber:
        ShowError(QString::fromUtf8("В предыдущей записи количество процентов не является "
                                    "целым числом. Исправьте ошибку."));
        break;
    }
    // After any refusal the focus returns to the percent field.
    edtProc->setFocus();
}

void TSetup::UpDown1Click(int position) {
    SetMarkCount(position);
}

// The count shown, the rows of the grid and the last row selected, as one change.
void TSetup::SetMarkCount(int count) {
    marks_.SetCount(count);
    // Mirrors the clamped count to the counter without emitting Changed, so this method is not
    // called again.
    UpDown1->SetPosition(marks_.Count());
    edtMarkCount->setText(NumberText(marks_.Count()));
    RefreshGrid();
    // SetCount selected the last row; SelectRow puts that selection into the grid and the two
    // fields.
    SelectRow(marks_.Selected());
}

void TSetup::Grid1SelectCell(int row) {
    // Row 0 means the grid lost its current cell. Selecting the already selected row again would
    // reload the fields and replace what the user has typed but not stored.
    if (row >= 1 && row != marks_.Selected())
        SelectRow(row);
}

void TSetup::SelectRow(int row) {
    marks_.Select(row);
    const int selected = marks_.Selected();
    {
        // Blocked so that moving the current cell does not call Grid1SelectCell back.
        const QSignalBlocker quiet(Grid1);
        Grid1->setCurrentCell(selected - 1, 0);
    }
    // With no row selected, the fields are emptied.
    edtProc->setText(selected > 0 ? ToQString(marks_.Row(selected).Proc) : QString());
    edtMarkDesc->setText(selected > 0 ? ToQString(marks_.Row(selected).Desc) : QString());
}

void TSetup::RefreshGrid() {
    const QSignalBlocker quiet(Grid1);
    // Rows past Count() are dropped from the grid but stay in the table.
    Grid1->setRowCount(marks_.Count());
    for (int row = 1; row <= marks_.Count(); ++row) {
        const MarkRow& cells = marks_.Row(row);
        const QString texts[] = {ToQString(cells.Desc), ToQString(cells.Proc)};
        for (int column = 0; column < 2; ++column) {
            // Existing items are reused; only rows new to the grid get new items.
            QTableWidgetItem* item = Grid1->item(row - 1, column);
            if (item == nullptr) {
                item = new QTableWidgetItem;
                Grid1->setItem(row - 1, column, item);
            }
            item->setText(texts[column]);
        }
    }
    // With no row selected this passes row -1, which leaves the grid without a current cell.
    Grid1->setCurrentCell(marks_.Selected() - 1, 0);
}

void TSetup::btnFirstRowClick() {
    SelectRow(1);
}

void TSetup::btnPriorRowClick() {
    // At the first row the button does nothing.
    if (marks_.Selected() > 1)
        SelectRow(marks_.Selected() - 1);
}

void TSetup::btnNextRowClick() {
    if (marks_.Selected() < marks_.Count())
        SelectRow(marks_.Selected() + 1);
}

void TSetup::btnLastRowClick() {
    SelectRow(marks_.Count());
}

void TSetup::btnAddRowClick() {
    // Adding a row is a step of the counter, which emits Changed. UpDown1Click then grows the
    // table and selects the new last row. At MaxCount nothing happens.
    UpDown1->StepBy(1);
}

void TSetup::AdmPasChange() {
    const bool hasText = !AdmPas->text().isEmpty();
    AdmPasVerif->setEnabled(hasText);
    // Emptying the first field empties the confirmation too, so the two stay equal.
    if (!hasText)
        AdmPasVerif->clear();
}

void TSetup::AdmPasExit() {
    // Leaving the first field with a mismatch moves the focus to the confirmation instead of
    // showing an error. An empty first field is left alone.
    if (AdmPas->text() != AdmPasVerif->text() && !AdmPas->text().isEmpty())
        AdmPasVerif->setFocus();
}

void TSetup::AdmPasVerifExit() {
    if (AdmPas->text() == AdmPasVerif->text())
        return;
    ShowMessageBox(this, QString::fromUtf8("Введенные пароли не сопадают!"),
                   QString::fromUtf8("Несоответствие паролей"), MsgIcon::Error);
    AdmPasVerif->clear();
    AdmPas->setFocus();
}

// Whether a focus loss of a password field runs the field's check. A box or menu taking the
// focus for a moment is no leaving of the field; and when the focus goes to Ok, Ok makes the same
// check itself, so that one press shows the message once.
bool TSetup::RunsExitCheck(QEvent* focusOut) const {
    const auto reason = static_cast<QFocusEvent*>(focusOut)->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return false;
    // Read after the focus has moved, so focusWidget names the widget receiving it.
    return QApplication::focusWidget() != Button1;
}

bool TSetup::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && (watched == AdmPas || watched == AdmPasVerif)) {
        if (RunsExitCheck(event)) {
            // Run once the focus has settled, so that moving it again does not fight Qt's move.
            auto exit = watched == AdmPas ? &TSetup::AdmPasExit : &TSetup::AdmPasVerifExit;
            QTimer::singleShot(0, this, exit);
        }
        // Returns false so the field still receives its own focus-out event.
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (watched == edtQwestCount || watched == edtSeconds || watched == edtProc) {
        // A key press carries the text it types, and any non-digit in it swallows the whole press.
        // Keys that type no text, such as the arrows, pass.
        const QList<uint> typed = key->text().toUcs4();
        return std::any_of(typed.begin(), typed.end(),
                           [](uint c) { return !DigitFilterPasses(static_cast<char32_t>(c)); });
    }
    // Up and Down in the read-only count field step the counter and are swallowed.
    if (watched == edtMarkCount && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
        UpDown1->StepBy(key->key() == Qt::Key_Up ? 1 : -1);
        return true;
    }
    // Enter in the description stores the row rather than closing the dialog, so that a row
    // typed there is not lost; it passes the checks of "Сохранить".
    if (watched == edtMarkDesc && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        BitBtn1Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace qv
