#pragma once
// The settings dialog: every setting on three pages, the mark scale as an editable table and a
// sample question page that follows the picked colours and font at once.

#include "settings/MarkTable.h"
#include "settings/Settings.h"

#include <QColor>
#include <QDialog>
#include <QFont>

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QToolButton;

namespace qv {

class TBlowfish;
class THtmlView;

// An up-down control: two arrow buttons that step a position within bounds, without wrapping.
class TUpDown final : public QWidget {
    Q_OBJECT
public:
    TUpDown(QWidget* parent, int minimum, int maximum);

    [[nodiscard]] int Position() const { return position_; }
    // Sets the position, kept within the bounds, without reporting it.
    void SetPosition(int position);
    // Steps within the bounds and reports a move.
    void StepBy(int steps);

    QToolButton* Up = nullptr;
    QToolButton* Down = nullptr;

signals:
    void Changed(int position);

private:
    int minimum_;
    int maximum_;
    int position_;
};

class TSetup final : public QDialog {
    Q_OBJECT
public:
    // The bytes of the sample question page in the given settings' colours.
    using SamplePage = std::function<std::string(const Settings&)>;

    // The dialog edits the settings record in place; the cipher is the main window's instance
    // for the settings passwords; samplePage comes from where the pages are composed.
    TSetup(QWidget* owner, Settings& settings, TBlowfish& cipher, SamplePage samplePage);

    // Handlers, named after their controls and events.
    void FormActivate();
    void PutSettingsIntoDialog();
    void TakeSettingsFromDialog();
    void RefreshSample();
    void Button1Click();
    void ConfirmChosenProtocolFolder();
    void BtnBackColorClick();
    void BtnFontColorClick();
    void BtnFontClick();
    void btnResultFilePathClick();
    void BitBtn1Click();
    void UpDown1Click(int position);
    void Grid1SelectCell(int row);
    void AdmPasChange();
    void AdmPasExit();
    void AdmPasVerifExit();
    void btnFirstRowClick();
    void btnPriorRowClick();
    void btnNextRowClick();
    void btnLastRowClick();
    void btnAddRowClick();

    // Whether Ok marks a newly chosen protocol folder; a station service marks its own.
    bool ConfirmsProtocolFolder = true;

    // The table behind Grid1.
    [[nodiscard]] const MarkTable& Marks() const { return marks_; }

    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QTabWidget* IFace = nullptr;
    QWidget* IntParam = nullptr;
    QWidget* TestParam = nullptr;
    QWidget* SysParam = nullptr;

    QPushButton* BtnBackColor = nullptr;
    QPushButton* BtnFontColor = nullptr;
    QPushButton* BtnFont = nullptr;
    QCheckBox* cbToolBarTop = nullptr;
    QComboBox* cbPageScale = nullptr;
    QCheckBox* cbScreenReader = nullptr;
    QLabel* Label6 = nullptr;
    QFrame* SampleFrame = nullptr;
    THtmlView* SmplView = nullptr;

    QLineEdit* edtQwestCount = nullptr;
    QLineEdit* edtSeconds = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    QLineEdit* edtProc = nullptr;
    QLineEdit* edtMarkCount = nullptr;
    TUpDown* UpDown1 = nullptr;
    QLineEdit* edtMarkDesc = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QFrame* Panel1 = nullptr;
    QToolButton* btnFirstRow = nullptr;
    QToolButton* btnPriorRow = nullptr;
    QToolButton* btnNextRow = nullptr;
    QToolButton* btnLastRow = nullptr;
    QToolButton* btnAddRow = nullptr;
    QTableWidget* Grid1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;

    QLineEdit* AdmPas = nullptr;
    QLineEdit* AdmPasVerif = nullptr;
    QToolButton* btnResultFilePath = nullptr;
    QLineEdit* edtResultFilePath = nullptr;
    QLineEdit* edtResultFileName = nullptr;
    QCheckBox* cbOnTop = nullptr;
    QCheckBox* cbFullScreen = nullptr;
    QCheckBox* cbLockOptions = nullptr;
    QCheckBox* cbMenu = nullptr;
    QCheckBox* CbShowRight = nullptr;
    QCheckBox* CbAlttab = nullptr;
    QCheckBox* CbAltf4 = nullptr;
    QCheckBox* CbExit = nullptr;

public slots:
    // Cancel, Esc and the close box: the colours and the font go back to what they were.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateInterfacePage();
    void CreatePageScaleChoice();
    void CreateTestPage();
    void CreateMarkEditor();
    void CreateSystemPage();
    void MarkTaskSwitchSupport();
    void PutPasswordsIntoDialog();
    void ChooseColour(std::string& field);
    void SetMarkCount(int count);
    void SelectRow(int row);
    void RefreshGrid();
    [[nodiscard]] bool CheckNumberField(QLineEdit* field, const char* name);
    [[nodiscard]] bool CheckPasswordsMatch();
    void ShowError(const QString& text);
    [[nodiscard]] bool RunsExitCheck(QEvent* focusOut) const;

    Settings& settings_;
    bool folderChosen_ = false; // the protocol folder was picked with the chooser
    TBlowfish& cipher_;
    SamplePage samplePage_;
    // The values the pickers write at once, as the dialog found them.
    std::string openedBackColor_;
    std::string openedFontColor_;
    std::string openedFontName_;
    int openedFontSize_;
    int openedPageScale_;
    QColor colorDialogColor_ = Qt::black; // what the colour chooser opens on
    QFont fontDialogFont_;                // what the font chooser opens on
    MarkTable marks_;
    bool activated_ = false;
    bool taskSwitchToldOnce_ = false;
};

} // namespace qv
