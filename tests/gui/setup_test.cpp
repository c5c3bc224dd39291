// The settings dialog and the password check, driven as an administrator would: the dialog on
// its own over a settings record, and through the main window's Settings button with the file.

#include "common/FileIo.h"
#include "common/SystemFile.h"
#include "htmlview/ui/THtmlView.h"
#include "platform/Choosers.h"
#include "platform/QtText.h"
#include "session/Pages.h"
#include "session/ui/mainfrm.h"
#include "session/vars.h"
#include "settings/FilePlaces.h"
#include "settings/SettingsSeal.h"
#include "settings/ui/PassDlg.h"
#include "settings/ui/setupunit.h"
#include "support/GuiSupport.h"
#include "support/MainFormAccess.h"
#include "support/OwnFoldersPerTest.h"
#include "support/TempFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>

namespace qv {
namespace {

using test::MessageBoxRecorder;
using test::ModalDriver;

TBlowfish SettingsCipher() {
    TBlowfish cipher;
    cipher.SetCipherMode(TCipherMode::CFB);
    cipher.SetStringMode(TStringMode::smEncode);
    return cipher;
}

// Answers the choosers for the length of a test and records what they were opened on.
class ChooserAnswers final {
public:
    ChooserAnswers() {
        SetChooserResponder(ChooserResponder{[this](const QColor& initial) {
                                                 colorInitial.push_back(initial);
                                                 return color;
                                             },
                                             [this](const QFont&) { return font; },
                                             [this](const QString& prompt) {
                                                 folderPrompt = prompt;
                                                 return folder;
                                             }});
    }
    ~ChooserAnswers() { SetChooserResponder(std::nullopt); }

    std::optional<QColor> color;
    std::optional<QFont> font;
    QString folder;
    std::vector<QColor> colorInitial;
    QString folderPrompt;
};

bool HasPixel(const QImage& image, QColor colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}

QStringList GridRows(const QTableWidget& grid) {
    QStringList rows;
    for (int row = 0; row < grid.rowCount(); ++row)
        rows << grid.item(row, 0)->text() + QLatin1Char('/') + grid.item(row, 1)->text();
    return rows;
}

QStringList Texts(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* text : texts)
        list << QString::fromUtf8(text);
    return list;
}

// The settings dialog on its own, shown over a record of default settings.
class SetupDialogTest : public ::testing::Test {
protected:
    // Only the result path gets a known value here; every other field opens on the defaults of a
    // fresh Settings record.
    void SetUp() override { settings.ResultFilePath = "/srv/results"; }

    // The snapshot goes into opened before the dialog exists, so a refused or cancelled run can be
    // checked with settings == opened. The dialog edits settings by reference: the pickers are
    // seen writing it at once. The callback renders the sample page from whatever settings the
    // dialog shows. Waiting for activation and then processing events lets show-time handlers run,
    // such as the warning about an unreadable password. Calling Open again replaces the previous
    // dialog.
    void Open() {
        opened = settings;
        dialog = std::make_unique<TSetup>(nullptr, settings, cipher, [](const Settings& shown) {
            return PageBytes(ComposeSamplePage(shown));
        });
        dialog->show();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        QCoreApplication::processEvents();
    }

    // Processing events after the switch lets page-change handlers finish before the test touches
    // that page's controls.
    void ShowPage(QWidget* page) {
        dialog->IFace->setCurrentWidget(page);
        QCoreApplication::processEvents();
    }

    // Moves the focus as a click or Tab would, and lets the field handlers run.
    void FocusTo(QWidget* widget) {
        widget->setFocus(Qt::TabFocusReason);
        // Pending focus-in and focus-out handlers run here, so the next line sees their effects,
        // such as a moved focus or a message box.
        QCoreApplication::processEvents();
    }

    // Renders at width 400. Tests read pixel colours and compare heights, so a bigger font gives a
    // taller image.
    QImage Sample() const { return dialog->SmplView->RenderPage(400); }

    // settings is the record the dialog edits. opened is its copy from the last Open.
    Settings settings;
    Settings opened;
    TBlowfish cipher = SettingsCipher();
    // Message boxes are recorded instead of shown, so a test can count them and read their text,
    // caption and icon.
    MessageBoxRecorder boxes;
    ChooserAnswers choosers;
    std::unique_ptr<TSetup> dialog;
};

// On defaults the scale has four marks, and the last row, index 3, is current. The row edits stay
// empty until a row is picked.
TEST_F(SetupDialogTest, OpensOnTheDefaultSettings) {
    Open();
    EXPECT_EQ(dialog->IFace->currentWidget(), dialog->IntParam);
    // Each entry is description/percent, taken from grid columns 0 and 1.
    EXPECT_EQ(GridRows(*dialog->Grid1), Texts({"2/0", "3/33", "4/66", "5/99"}));
    EXPECT_EQ(dialog->Grid1->horizontalHeaderItem(0)->text(), QString::fromUtf8("Описание оценки"));
    EXPECT_EQ(dialog->edtMarkCount->text(), QStringLiteral("4"));
    EXPECT_EQ(dialog->UpDown1->Position(), 4);
    EXPECT_EQ(dialog->Marks().Selected(), 4);
    EXPECT_EQ(dialog->Grid1->currentRow(), 3);
    EXPECT_TRUE(dialog->edtProc->text().isEmpty());
    EXPECT_TRUE(dialog->edtMarkDesc->text().isEmpty());
    EXPECT_EQ(dialog->edtQwestCount->text(), QStringLiteral("20"));
    EXPECT_EQ(dialog->edtSeconds->text(), QStringLiteral("60"));
    EXPECT_EQ(dialog->edtResultFilePath->text(), QStringLiteral("/srv/results"));
    EXPECT_EQ(dialog->edtResultFileName->text(), QStringLiteral("RESULT"));
    EXPECT_TRUE(dialog->AdmPas->text().isEmpty());
    EXPECT_FALSE(dialog->AdmPasVerif->isEnabled());
    // Each check box is paired with its default state. The failure message prints the box's label.
    const std::pair<QCheckBox*, bool> checks[] = {
        {dialog->cbToolBarTop, false},  {dialog->cbOnTop, false}, {dialog->cbFullScreen, false},
        {dialog->cbLockOptions, false}, {dialog->cbMenu, true},   {dialog->CbShowRight, true},
        {dialog->CbAlttab, false},      {dialog->CbAltf4, true},  {dialog->CbExit, true}};
    for (const auto& [box, checked] : checks)
        EXPECT_EQ(box->isChecked(), checked) << box->text().toStdString();
    const QImage sample = Sample();
    // The pixel near the corner shows the sample's default background. A black pixel shows text
    // drawn in the default font colour.
    EXPECT_EQ(sample.pixelColor(2, 2), QColor(0xb1, 0xdc, 0xbb));
    EXPECT_TRUE(HasPixel(sample, Qt::black));
    EXPECT_TRUE(boxes.calls.empty());
}

// On a station that cannot block task switching (the offscreen platform here) the check box says
// so, and ticking it tells why once; a setting already on at opening tells nothing.
TEST_F(SetupDialogTest, AltTabTellsOnceWhereTheBlockCannotBeHad) {
    // The block is already on when the dialog opens, so opening must show no box.
    settings.ALT_TAB = true;
    Open();
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_TRUE(dialog->CbAlttab->text().contains(QString::fromUtf8("недоступно")));
    EXPECT_FALSE(dialog->CbAlttab->toolTip().isEmpty());
    ShowPage(dialog->SysParam);
    // Three clicks tick, untick and tick again. Only the first tick shows a box, and its text is
    // the check box's tooltip.
    for (int click = 0; click < 3; ++click)
        dialog->CbAlttab->click();
    ASSERT_EQ(boxes.calls.size(), 1U);
    EXPECT_EQ(boxes.calls[0].Text, dialog->CbAlttab->toolTip());
}

TEST_F(SetupDialogTest, CounterSetsTheRowsOfTheScale) {
    const struct {
        const char* name;
        int steps; // up-down clicks, up when positive
        std::vector<std::string> desc;
    } cases[] = {
        {"down to 3", -1, {"2", "3", "4"}},
        {"up to 5, row 5 left empty", 1, {"2", "3", "4", "5"}},
        {"down past the lower bound", -5, {"2", "3"}},
    };
    // Each case starts from a fresh default record with four rows.
    for (const auto& c : cases) {
        settings = Settings{};
        Open();
        QToolButton* arrow = c.steps > 0 ? dialog->UpDown1->Up : dialog->UpDown1->Down;
        for (int i = 0; i < std::abs(c.steps); ++i)
            arrow->click();
        // Four plus the steps, kept within 2..100. For -5 that gives -1, clamped to 2, which is
        // the two-row case.
        const int shown = std::clamp(4 + c.steps, 2, 100);
        EXPECT_EQ(dialog->edtMarkCount->text(), QString::number(shown)) << c.name;
        EXPECT_EQ(dialog->Grid1->rowCount(), shown) << c.name;
        // After each step the last row is current.
        EXPECT_EQ(dialog->Grid1->currentRow(), shown - 1) << c.name;
        // Button1 is Ok. Accepting writes one description per remaining row into MarkDesc.
        dialog->Button1->click();
        EXPECT_EQ(dialog->result(), QDialog::Accepted) << c.name;
        EXPECT_EQ(settings.MarkDesc, c.desc) << c.name;
    }
}

// 120 up-clicks stop at 100, and adding a row at 100 does nothing.
TEST_F(SetupDialogTest, CounterStopsAtOneHundred) {
    Open();
    for (int i = 0; i < 120; ++i)
        dialog->UpDown1->Up->click();
    EXPECT_EQ(dialog->edtMarkCount->text(), QStringLiteral("100"));
    EXPECT_EQ(dialog->Grid1->rowCount(), 100);
    dialog->btnAddRow->click();
    EXPECT_EQ(dialog->Grid1->rowCount(), 100);
    // The keyboard steps the counter too.
    QTest::keyClick(dialog->edtMarkCount, Qt::Key_Down);
    EXPECT_EQ(dialog->edtMarkCount->text(), QStringLiteral("99"));
}

// setCurrentCell(2, 1) selects the third row, whose cells are "4" and "66". Both edits fill from
// that row whichever column was clicked.
TEST_F(SetupDialogTest, SelectingARowFillsTheEditsAndSaveChecksIt) {
    Open();
    ShowPage(dialog->TestParam);
    dialog->Grid1->setCurrentCell(2, 1);
    EXPECT_EQ(dialog->edtProc->text(), QStringLiteral("66"));
    EXPECT_EQ(dialog->edtMarkDesc->text(), QStringLiteral("4"));

    dialog->edtProc->setText(QStringLiteral("33"));
    // BitBtn1 checks the edits and stores them into the selected row. Here 33 equals the previous
    // row's 33, and a percent must be greater than the one above, so the row is refused.
    dialog->BitBtn1->click();
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].Text,
              QString::fromUtf8("Количество процентов меньше или равно количеству процентов в "
                                "предыдущей записи. Исправьте ошибку."));
    EXPECT_EQ(boxes.calls[0].Caption, QString::fromUtf8("Ошибка"));
    EXPECT_EQ(boxes.calls[0].Icon, MsgIcon::Warning);
    // After the refusal the focus is back on the percent field and the grid cell keeps 66.
    EXPECT_EQ(QApplication::focusWidget(), dialog->edtProc);
    EXPECT_EQ(dialog->Grid1->item(2, 1)->text(), QStringLiteral("66"));

    // A description of one blank counts as empty.
    dialog->edtMarkDesc->setText(QStringLiteral(" "));
    dialog->BitBtn1->click();
    ASSERT_EQ(boxes.calls.size(), 2u);
    EXPECT_EQ(boxes.calls[1].Text,
              QString::fromUtf8("Обнаружены пустые поля (описание оценки или количество "
                                "вопросов). Исправьте ошибку."));

    dialog->edtProc->setText(QStringLiteral("70"));
    dialog->edtMarkDesc->setText(QString::fromUtf8("хорошо"));
    // Now 70 lies between 33 and 99 and the description is filled, so the row is stored with no
    // new box.
    dialog->BitBtn1->click();
    EXPECT_EQ(boxes.calls.size(), 2u);
    EXPECT_EQ(GridRows(*dialog->Grid1), Texts({"2/0", "3/33", "хорошо/70", "5/99"}));

    // Typed but not saved: not part of the scale.
    dialog->Grid1->setCurrentCell(3, 0);
    // Row 3 now holds 98 only in the edit. Ok saves the grid, so the scale keeps 99.
    dialog->edtProc->setText(QStringLiteral("98"));
    dialog->Button1->click();
    // Percents are stored as strings, one per row, in row order.
    EXPECT_EQ(settings.MarkProc, (std::vector<std::string>{"0", "33", "70", "99"}));
    EXPECT_EQ(settings.MarkDesc[2], FromQString(QString::fromUtf8("хорошо")));
}

TEST_F(SetupDialogTest, EnterInTheDescriptionStoresTheRow) {
    Open();
    ShowPage(dialog->TestParam);
    // Return in the description field stores the row as BitBtn1 would. The dialog stays open, so
    // Return does not act as Ok.
    dialog->Grid1->setCurrentCell(0, 0);
    dialog->edtMarkDesc->setText(QString::fromUtf8("неуд"));
    QTest::keyClick(dialog->edtMarkDesc, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->Grid1->item(0, 0)->text(), QString::fromUtf8("неуд"));
}

// Marks().Selected() counts from 1 and currentRow() from 0. A default row's description is its
// 1-based number plus one, so selecting mark 3 shows "4".
TEST_F(SetupDialogTest, NavigatorMovesTheSelection) {
    Open();
    const struct {
        QToolButton* TSetup::*button;
        int from;
        int to;
    } cases[] = {
        {&TSetup::btnFirstRow, 3, 1}, {&TSetup::btnPriorRow, 3, 2}, {&TSetup::btnPriorRow, 1, 1},
        {&TSetup::btnNextRow, 2, 3},  {&TSetup::btnNextRow, 4, 4},  {&TSetup::btnLastRow, 1, 4},
    };
    for (const auto& c : cases) {
        dialog->Grid1->setCurrentCell(c.from - 1, 0);
        (dialog.get()->*c.button)->click();
        EXPECT_EQ(dialog->Marks().Selected(), c.to) << c.from;
        EXPECT_EQ(dialog->Grid1->currentRow(), c.to - 1) << c.from;
        EXPECT_EQ(dialog->edtMarkDesc->text(), QString::number(c.to + 1)) << c.from;
    }
    // Adding a row raises the count to 5, selects the new row and leaves its description empty.
    dialog->btnAddRow->click();
    EXPECT_EQ(dialog->edtMarkCount->text(), QStringLiteral("5"));
    EXPECT_EQ(dialog->Marks().Selected(), 5);
    EXPECT_TRUE(dialog->edtMarkDesc->text().isEmpty());
}

TEST_F(SetupDialogTest, NumberFieldsTakeOnlyDigitsAndTheBlank) {
    Open();
    ShowPage(dialog->TestParam);
    // The letter and the minus are dropped, while digits and blanks pass. The seconds and
    // question-count fields stop at three characters, so "12 " loses the final 3, while edtProc
    // keeps "12 3". Backspace then takes one character off each.
    for (QLineEdit* field : {dialog->edtSeconds, dialog->edtQwestCount, dialog->edtProc}) {
        field->clear();
        QTest::keyClicks(field, QStringLiteral("1a-2 3"));
        EXPECT_EQ(field->text(),
                  field == dialog->edtProc ? QStringLiteral("12 3") : QStringLiteral("12 "));
        QTest::keyClick(field, Qt::Key_Backspace);
        EXPECT_EQ(field->text().size(), field == dialog->edtProc ? 3 : 2);
    }
}

// A field that is no whole number keeps the dialog open and changes nothing.
TEST_F(SetupDialogTest, OkRefusesAFieldThatIsNoWholeNumber) {
    // All four strings pass the key filter, yet none is a whole number: empty, a lone blank, an
    // inner blank, a leading blank.
    const char* texts[] = {"", " ", "1 0", " 5"};
    for (const bool seconds : {false, true}) {
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(seconds ? "edtSeconds" : "edtQwestCount") + " '" + text + "'");
            boxes.calls.clear();
            Open();
            // A check box, the file name and the mark count are changed first. The equality with
            // opened below then shows that none of them was written.
            dialog->cbOnTop->setChecked(true);
            dialog->edtResultFileName->setText(QStringLiteral("OTHER"));
            dialog->UpDown1->Down->click();
            QLineEdit* field = seconds ? dialog->edtSeconds : dialog->edtQwestCount;
            field->setText(QString::fromUtf8(text));
            dialog->Button1->click();
            ASSERT_EQ(boxes.calls.size(), 1u);
            EXPECT_TRUE(boxes.calls[0].Text.contains(QString::fromUtf8(
                seconds ? "Количество секунд на один вопрос" : "Количество задаваемых вопросов")));
            EXPECT_EQ(boxes.calls[0].Caption, QString::fromUtf8("Ошибка"));
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_NE(dialog->result(), QDialog::Accepted);
            // The refusal switches the dialog to the page holding the field and puts the focus in
            // it.
            EXPECT_EQ(dialog->IFace->currentWidget(), dialog->TestParam);
            EXPECT_EQ(QApplication::focusWidget(), field);
            EXPECT_EQ(settings, opened);
        }
    }
}

TEST_F(SetupDialogTest, ColourAndFontPicksShowInTheSampleAtOnce) {
    Open();
    const QImage before = Sample();
    choosers.color = QColor(Qt::red);
    dialog->BtnBackColor->click();
    // Colours are stored as six upper-case hex digits with no prefix: pure red becomes "FF0000".
    EXPECT_EQ(settings.BackColor, "FF0000");
    EXPECT_EQ(Sample().pixelColor(2, 2), QColor(Qt::red));

    choosers.color = QColor(0, 0, 255);
    dialog->BtnFontColor->click();
    EXPECT_EQ(settings.FontColor, "0000FF");
    EXPECT_TRUE(HasPixel(Sample(), QColor(0, 0, 255)));
    // The chooser opens on black, then on the colour last picked.
    EXPECT_EQ(choosers.colorInitial, (std::vector<QColor>{Qt::black, Qt::red}));

    // An empty answer stands for a cancelled chooser, and the font colour keeps its last pick.
    choosers.color.reset();
    dialog->BtnFontColor->click();
    EXPECT_EQ(settings.FontColor, "0000FF");

    choosers.font = QFont(QStringLiteral("DejaVu Serif"), 24);
    dialog->BtnFont->click();
    EXPECT_EQ(settings.FontName, "DejaVu Serif");
    EXPECT_EQ(settings.FontSize, 24);
    EXPECT_EQ(dialog->SmplView->DefFontName(), QStringLiteral("DejaVu Serif"));
    // A 24-point font makes the rendered sample taller than the one taken on defaults.
    EXPECT_GT(Sample().height(), before.height());

    choosers.font = QFont(QStringLiteral("P052 [urw]"), 12);
    dialog->BtnFont->click();
    // The bracketed part of the family name is not stored.
    EXPECT_EQ(settings.FontName, "P052");
}

// The pickers write the settings at once; Cancel, Esc and the close box put them back.
TEST_F(SetupDialogTest, CancelPutsTheColoursAndTheFontBack) {
    // Three ways to close without accepting: the Cancel button, Esc, and the close box. Each run
    // reopens on the restored record, so every closer starts from the same state.
    const std::function<void(TSetup&)> closers[] = {
        [](TSetup& d) { d.Button2->click(); },
        [](TSetup& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](TSetup& d) { d.close(); },
    };
    for (const auto& closeDialog : closers) {
        Open();
        choosers.color = QColor(Qt::red);
        dialog->BtnBackColor->click();
        dialog->BtnFontColor->click();
        choosers.font = QFont(QStringLiteral("DejaVu Serif"), 24);
        dialog->BtnFont->click();
        dialog->cbOnTop->setChecked(true);
        closeDialog(*dialog);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(settings, opened);
    }
}

TEST_F(SetupDialogTest, FolderChooserFillsThePathAndACancelKeepsIt) {
    Open();
    // The folder answer starts empty. The prompt is recorded, and the path field keeps its value.
    dialog->btnResultFilePath->click();
    EXPECT_EQ(choosers.folderPrompt,
              QString::fromUtf8("Выберите каталог, в котором будет располагаться файл с "
                                "результатами тестирования:"));
    EXPECT_EQ(dialog->edtResultFilePath->text(), QStringLiteral("/srv/results"));
    choosers.folder = QString::fromUtf8("/srv/протоколы");
    dialog->btnResultFilePath->click();
    dialog->Button1->click();
    // The picked path reaches the record only through Ok, converted by FromQString.
    EXPECT_EQ(settings.ResultFilePath, FromQString(QString::fromUtf8("/srv/протоколы")));
}

// Ok marks a protocol folder the administrator set, so that stations may start a protocol in
// it; a folder left as it was is not touched (it may be an empty mount point just now), and one
// that cannot take the marker is named in a warning.
TEST_F(SetupDialogTest, OkConfirmsTheProtocolFolderSetHere) {
    // lab gets a share subfolder. "unmounted" is never created, so no marker can be written into
    // it.
    const test::TempFolder lab("qv_setup");
    std::filesystem::create_directory(lab / "share");
    const auto marked = [](const std::filesystem::path& folder) {
        return std::filesystem::exists(folder / ProtocolFolderMarker);
    };
    settings.ResultFilePath = lab.Path().string();
    Open();
    // The path is the same as when the dialog opened, so no marker is written.
    dialog->Button1->click();
    EXPECT_FALSE(marked(lab.Path())) << "unchanged";

    Open();
    dialog->edtResultFilePath->setText(QString::fromStdString((lab / "share").string()));
    dialog->Button1->click();
    EXPECT_TRUE(marked(lab / "share"));
    EXPECT_TRUE(boxes.calls.empty());

    Open();
    choosers.folder = QString::fromStdString(lab.Path().string());
    dialog->btnResultFilePath->click(); // picked again with the chooser: confirmed
    dialog->Button1->click();
    EXPECT_TRUE(marked(lab.Path()));

    // A path that does not exist cannot take the marker. One warning names it, yet Ok still closes
    // and stores the path.
    Open();
    dialog->edtResultFilePath->setText(QString::fromStdString((lab / "unmounted").string()));
    dialog->Button1->click();
    ASSERT_EQ(boxes.calls.size(), 1U);
    EXPECT_EQ(boxes.calls[0].Icon, MsgIcon::Warning);
    EXPECT_TRUE(boxes.calls[0].Text.contains(QStringLiteral("unmounted")));
    EXPECT_FALSE(dialog->isVisible()) << "the settings are taken all the same";
    EXPECT_EQ(settings.ResultFilePath, (lab / "unmounted").string());
}

TEST_F(SetupDialogTest, PasswordFieldsFollowTheTyping) {
    Open();
    ShowPage(dialog->SysParam);
    // Typing enables the confirmation field, and leaving the password field sends the focus on to
    // the confirmation, not to the widget the test aimed at.
    FocusTo(dialog->AdmPas);
    QTest::keyClicks(dialog->AdmPas, QStringLiteral("secret"));
    EXPECT_TRUE(dialog->AdmPasVerif->isEnabled());
    FocusTo(dialog->edtResultFileName); // leaving moves on to the confirmation
    EXPECT_EQ(QApplication::focusWidget(), dialog->AdmPasVerif);
    EXPECT_TRUE(boxes.calls.empty());

    // Leaving a confirmation that differs by one letter's case gives an error box. The
    // confirmation is cleared and the focus goes back to the password.
    QTest::keyClicks(dialog->AdmPasVerif, QStringLiteral("secreT"));
    FocusTo(dialog->edtResultFileName);
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].Text, QString::fromUtf8("Введенные пароли не сопадают!"));
    EXPECT_EQ(boxes.calls[0].Caption, QString::fromUtf8("Несоответствие паролей"));
    EXPECT_EQ(boxes.calls[0].Icon, MsgIcon::Error);
    EXPECT_TRUE(dialog->AdmPasVerif->text().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), dialog->AdmPas);

    dialog->AdmPasVerif->setText(QStringLiteral("secret"));
    // Emptying the password clears the confirmation and disables it again.
    dialog->AdmPas->selectAll();
    QTest::keyClick(dialog->AdmPas, Qt::Key_Backspace);
    EXPECT_TRUE(dialog->AdmPasVerif->text().isEmpty());
    EXPECT_FALSE(dialog->AdmPasVerif->isEnabled());
}

// A click on Ok with the passwords different refuses once, from whichever field it comes.
TEST_F(SetupDialogTest, OkRefusesPasswordsThatDiffer) {
    const struct {
        const char* name;
        const char* verification;
        QLineEdit* TSetup::*focused;
    } cases[] = {
        {"typed once, from AdmPas", "", &TSetup::AdmPas},
        {"one character off, from AdmPasVerif", "secreT", &TSetup::AdmPasVerif},
    };
    // The focus sits in either field before the click, and Ok must still report exactly once. A
    // focus-out check and the Ok check must not both show a box.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.calls.clear();
        Open();
        ShowPage(dialog->SysParam);
        dialog->AdmPas->setText(QStringLiteral("secret"));
        dialog->AdmPasVerif->setText(QString::fromUtf8(c.verification));
        FocusTo(dialog.get()->*c.focused);
        // A real mouse click moves the focus to the button as a user's click would, so the field's
        // leave handler runs before Ok.
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
        QCoreApplication::processEvents();
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls[0].Text, QString::fromUtf8("Введенные пароли не сопадают!"));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(settings, opened);
    }
}

TEST_F(SetupDialogTest, PasswordIsStoredEncipheredWithItsSeal) {
    Open();
    // The fields differ by the last character, yet Ok accepts. The password field holds sixteen
    // characters and drops the seventeenth, so both fields end up equal.
    dialog->AdmPas->setText(QStringLiteral("Admin-Pass-2024!x")); // one over the limit
    dialog->AdmPasVerif->setText(QStringLiteral("Admin-Pass-2024!"));
    dialog->cbLockOptions->setChecked(true);
    dialog->Button1->click();
    // Password is the enciphered text, and Password2 is the seal over the lock flag and the
    // password. Both are exact values for the cipher from SettingsCipher.
    EXPECT_EQ(settings.Password, "sAyuJfDL3WdJy41EV5Bs5qATnRmrMMhF");
    EXPECT_EQ(settings.Password2, "pRjzDxRO4G--6kHeR4qkndYLkjK2Ihw6C-BfXhaZh2Raqnw8Wmp7VC");
    EXPECT_EQ(settings.Password2.size(), 54u);
    EXPECT_TRUE(settings.LockOptions);
}

TEST_F(SetupDialogTest, AStoredPasswordIsShownAndAnUnreadableOneReported) {
    // A stored value that deciphers fills both fields, enables the confirmation, and opens with no
    // box.
    settings.Password = "ogddLBr7OeY"; // "secret7"
    settings.LockOptions = true;
    Open();
    EXPECT_EQ(dialog->AdmPas->text(), QStringLiteral("secret7"));
    EXPECT_EQ(dialog->AdmPasVerif->text(), QStringLiteral("secret7"));
    EXPECT_TRUE(dialog->AdmPasVerif->isEnabled());
    EXPECT_TRUE(dialog->cbLockOptions->isChecked());
    EXPECT_TRUE(boxes.calls.empty());
    // The first dialog is destroyed before the record changes, so only the second one reacts to
    // the hand-edited value.
    dialog.reset();

    settings.Password = "changed by hand!";
    settings.LockOptions = false;
    Open();
    // The warning about a value that does not decipher may come only after the show-time events,
    // so they are processed once more.
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].Icon, MsgIcon::Warning);
    EXPECT_TRUE(boxes.calls[0].Text.contains(QString::fromUtf8("пароль")));
    EXPECT_TRUE(dialog->AdmPas->text().isEmpty());
    EXPECT_FALSE(dialog->AdmPasVerif->isEnabled());
    EXPECT_FALSE(dialog->cbLockOptions->isChecked());
    // Accepting after the warning stores an empty password, with a seal made for lock off and an
    // empty password.
    dialog->Button1->click();
    EXPECT_EQ(settings.Password, "");
    EXPECT_EQ(settings.Password2, MakeLockSeal(cipher, false, ""));
    EXPECT_EQ(boxes.calls.size(), 1u);
}

// The main window's Settings button with the settings file beside the program.
class SettingsButtonTest : public ::testing::Test {
protected:
    // The current folder is saved here for TearDown to restore. The executable path lies inside
    // the temporary folder, so the settings file is looked for there. base.ask is a minimal
    // question base for the form to load.
    void SetUp() override {
        previousDir = QDir::currentPath();
        executable = folder / "Quorvalen";
        folder.Write("base.ask", "<DISCIPLINE>Test\r\n/\\Q\r\n+R\r\n-W\r\n\\/\r\n");
    }
    void TearDown() override {
        // The form goes before the current folder is restored, so it is torn down in the folder it
        // was started in.
        form.reset();
        QDir::setCurrent(previousDir);
    }

    // A start of the program: the settings are read afresh.
    void Start() {
        // The old form goes first and Vars are reset, so the settings come only from the file, as
        // at a real start.
        form.reset();
        vars = Vars{};
        form = std::make_unique<TTestForm>(vars, test::OwnPlaces(executable),
                                           QStringLiteral("base.ask"), clock);
        form->show();
        Reactivate();
        QCoreApplication::processEvents();
    }

    void Reactivate() {
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // Presses Settings; the password dialog, when it comes, gets the text and OK or Cancel; the
    // settings dialog, when it comes, gets the action. Returns whether it came.
    bool PressSettings(std::optional<QString> password, std::function<void(TSetup&)> action) {
        // The password driver answers the password dialog when it opens modally. It types the
        // text, then clicks Cancel for a null QString and OK for any other. QString() is null, so
        // passing it means Cancel.
        std::optional<ModalDriver> passwordDriver;
        if (password)
            passwordDriver.emplace(
                [&](QWidget* modal) {
                    auto& dialog = static_cast<TPasswordDlg&>(*modal);
                    QTest::keyClicks(dialog.Password, *password);
                    (password->isNull() ? dialog.CancelBtn : dialog.OKBtn)->click();
                },
                &TPasswordDlg::staticMetaObject);
        // came turns true only if the settings dialog opens. With no action no driver is set up,
        // so the result is false even if the dialog would open.
        bool came = false;
        std::optional<ModalDriver> setupDriver;
        if (action)
            setupDriver.emplace(
                [&](QWidget* modal) {
                    came = true;
                    action(static_cast<TSetup&>(*modal));
                },
                &TSetup::staticMetaObject);
        // Reactivating afterwards makes each press start from an active main window.
        test::Ui(*form).ToolSetup->click();
        Reactivate();
        return came;
    }

    // The raw bytes are compared, so line ends and the encoding of non-ASCII text are checked
    // exactly.
    std::string IniBytes() const { return ReadWholeFile(test::OwnPlaces(executable).SettingsFile); }

    test::TempFolder folder;
    QString previousDir;
    std::filesystem::path executable;
    const SystemClock clock;
    Vars vars;
    std::unique_ptr<TTestForm> form;
    MessageBoxRecorder boxes;
    ChooserAnswers choosers;
};

// What the dialog shows, control by control.
QStringList DialogState(const TSetup& d) {
    // Lists the grid rows, then seven edits, then ten check boxes as 0 or 1, then the page scale
    // text. Two dialogs with equal lists show the same values.
    QStringList state = GridRows(*d.Grid1);
    for (const QLineEdit* edit : {d.edtQwestCount, d.edtSeconds, d.edtMarkCount, d.AdmPas,
                                  d.AdmPasVerif, d.edtResultFilePath, d.edtResultFileName})
        state << edit->text();
    for (const QCheckBox* box :
         {d.cbToolBarTop, d.cbOnTop, d.cbFullScreen, d.cbLockOptions, d.cbMenu, d.CbShowRight,
          d.CbAlttab, d.CbAltf4, d.CbExit, d.cbScreenReader})
        state << QString::number(box->isChecked());
    state << d.cbPageScale->currentText();
    return state;
}

// Moves every control off its default. The count goes down to 3, leaving the last of three rows
// current, and that row then gets 70 and a new description stored. The page scale is found by its
// data value 200. Each check box is toggled from its default.
void ChangeEveryControl(TSetup& d, ChooserAnswers& choosers) {
    choosers.color = QColor(Qt::red);
    d.BtnBackColor->click();
    choosers.color = QColor(0, 0, 255);
    d.BtnFontColor->click();
    choosers.font = QFont(QStringLiteral("DejaVu Serif"), 14);
    d.BtnFont->click();
    d.cbToolBarTop->setChecked(true);
    d.cbPageScale->setCurrentIndex(d.cbPageScale->findData(200));
    d.edtQwestCount->setText(QStringLiteral("5"));
    d.edtSeconds->setText(QStringLiteral("90"));
    d.UpDown1->Down->click();
    d.edtProc->setText(QStringLiteral("70"));
    d.edtMarkDesc->setText(QString::fromUtf8("отлично"));
    d.BitBtn1->click();
    d.AdmPas->setText(QStringLiteral("secret7"));
    d.AdmPasVerif->setText(QStringLiteral("secret7"));
    choosers.folder = QString::fromUtf8("/srv/протоколы");
    d.btnResultFilePath->click();
    d.edtResultFileName->setText(QString::fromUtf8("ИТОГИ"));
    for (QCheckBox* box : {d.cbOnTop, d.cbFullScreen, d.cbLockOptions, d.cbMenu, d.CbShowRight,
                           d.CbAlttab, d.CbAltf4, d.CbExit, d.cbScreenReader})
        box->toggle();
}

TEST_F(SettingsButtonTest, EveryControlRoundTripsThroughTheFile) {
    Start();
    QStringList confirmed;
    // No password is set yet, so only the settings driver is needed.
    ASSERT_TRUE(PressSettings(std::nullopt, [&](TSetup& d) {
        ChangeEveryControl(d, choosers);
        confirmed = DialogState(d);
        d.Button1->click();
    }));
    ASSERT_EQ(boxes.calls.size(), 1U) << "the new protocol folder does not exist here";
    EXPECT_TRUE(boxes.calls[0].Text.contains(QString::fromUtf8("/srv/протоколы")));
    boxes.calls.clear();
    // Expected file contents: three sections with CRLF line ends and one key per line, with the
    // non-ASCII text given as escaped bytes.
    const std::string expected = "[Interface]\r\n"
                                 "BackColor=FF0000\r\n"
                                 "FontColor=0000FF\r\n"
                                 "FontName=DejaVu Serif\r\n"
                                 "FontSize=14\r\n"
                                 "PageScale=200\r\n"
                                 "ToolBarOnTop=1\r\n"
                                 "\r\n"
                                 "[Settings]\r\n"
                                 "QwestCount=5\r\n"
                                 "Seconds=90\r\n"
                                 "MarkCount=3\r\n"
                                 "MarkDesc1=2\r\n"
                                 "MarkProc1=0\r\n"
                                 "MarkDesc2=3\r\n"
                                 "MarkProc2=33\r\n"
                                 "MarkDesc3=\xEE\xF2\xEB\xE8\xF7\xED\xEE\r\n"
                                 "MarkProc3=70\r\n"
                                 "\r\n"
                                 "[Admin]\r\n"
                                 "ALT_TAB=1\r\n"
                                 "ALT_F4=0\r\n"
                                 "EXIT=0\r\n"
                                 "FullScreen=1\r\n"
                                 "OnTop=1\r\n"
                                 "Menu=0\r\n"
                                 "ShowRAbutton=0\r\n"
                                 "ScreenReader=1\r\n"
                                 "Password=ogddLBr7OeY\r\n"
                                 "Papctnwn3=nRerUpNTYlpll01CRL6DPXUXtY7wdWtt\r\n"
                                 "ResultFilePath=/srv/\xEF\xF0\xEE\xF2\xEE\xEA\xEE\xEB\xFB\r\n"
                                 "ResultFileName=\xC8\xD2\xCE\xC3\xC8\r\n";
    EXPECT_EQ(IniBytes(), expected);
    // Applied at once: the tool bar went to the top.
    EXPECT_LT(test::Ui(*form).ToolBar1->y(), test::Ui(*form).View->y());

    // The restart reads the file afresh. The password set above is now asked for, and the reopened
    // dialog must match the state confirmed before Ok.
    Start();
    QStringList reopened;
    ASSERT_TRUE(PressSettings(QStringLiteral("secret7"), [&](TSetup& d) {
        reopened = DialogState(d);
        d.Button2->click();
    }));
    EXPECT_EQ(reopened, confirmed);
    EXPECT_TRUE(boxes.calls.empty());
}

TEST_F(SettingsButtonTest, LockedSettingsAskForThePassword) {
    Start();
    // No password set: the settings dialog opens at once.
    ASSERT_TRUE(PressSettings(std::nullopt, [](TSetup& d) {
        d.AdmPas->setText(QStringLiteral("secret7"));
        d.AdmPasVerif->setText(QStringLiteral("secret7"));
        d.cbLockOptions->setChecked(true);
        d.Button1->click();
    }));
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "after a restart" : "in the same run");
        if (restart)
            Start();
        boxes.calls.clear();
        // The wrong case of the password is refused with one error box, and the settings dialog
        // does not open.
        EXPECT_FALSE(PressSettings(QStringLiteral("SECRET7"), {}));
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls[0].Text,
                  QString::fromUtf8("Доступ к настройкам закрыт администратором."));
        EXPECT_EQ(boxes.calls[0].Caption, QString::fromUtf8("Неверный пароль"));
        EXPECT_EQ(boxes.calls[0].Icon, MsgIcon::Error);

        // Cancel on the password dialog shows no box and opens nothing.
        EXPECT_FALSE(PressSettings(QString(), {})); // Cancel
        EXPECT_EQ(boxes.calls.size(), 1u);

        // The right password opens the dialog, and rejecting it adds no box.
        EXPECT_TRUE(PressSettings(QStringLiteral("secret7"), [](TSetup& d) { d.reject(); }));
        EXPECT_EQ(boxes.calls.size(), 1u);
    }
}

// The file cannot be written: the reason is shown with the path, the dialog's values stay in
// memory and the window keeps its look.
TEST_F(SettingsButtonTest, AFailedSaveIsReportedAndNothingIsApplied) {
    Start();
    const std::string before = "[Interface]\r\nFontSize=10\r\n";
    // The settings file is pre-written, so the check at the end can show it was left untouched.
    folder.Write("Quorvalen.ini", before);
    {
        // File writes fail while this scope lasts, with a write limit of zero.
        const sys::ScopedFileFaults full({.WriteLimit = 0});
        ASSERT_TRUE(PressSettings(std::nullopt, [](TSetup& d) {
            d.edtQwestCount->setText(QStringLiteral("7"));
            d.cbToolBarTop->setChecked(true);
            d.Button1->click();
        }));
    }
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].Caption, QString::fromUtf8("Ошибка"));
    EXPECT_TRUE(boxes.calls[0].Text.contains(QString::fromUtf8("Не удается сохранить файл")));
    EXPECT_TRUE(boxes.calls[0].Text.contains(QStringLiteral("Quorvalen.ini")));
    // The dialog's values still reach Vars in memory.
    EXPECT_EQ(vars.Settings.QwestCount, 7);
    EXPECT_TRUE(vars.Settings.ToolBarOnTop);
    // The tool bar stays below the view, so the window did not take the new layout. The file keeps
    // its earlier bytes.
    EXPECT_GT(test::Ui(*form).ToolBar1->y(), test::Ui(*form).View->y());
    EXPECT_EQ(IniBytes(), before);
}

} // namespace
} // namespace qv
