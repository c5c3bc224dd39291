#pragma once
// The base viewer and converter: the text of the current base file, edited as plain text, saved
// back into that file, or written out as a plain or an encoded base.

#include "baseview/BaseText.h"
#include "baseview/ui/BaseViewHost.h"
#include "cipher/Blowfish.h"
#include "exchange/BankImport.h"

#include <QDialog>

#include <filesystem>
#include <optional>
#include <string>

class QAction;
class QFileDialog;
class QGroupBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace qv {

class TQwViewForm final : public QDialog {
    Q_OBJECT
public:
    // The host gives the current base, the base password and its open-base command.
    TQwViewForm(TBaseViewHost& host, QWidget* owner);
    ~TQwViewForm() override;

    void FormCreate();
    void N1Click();
    void N4Click();
    void mnuSaveASKClick();
    void mnuSaveCSKClick();
    void N3Click();
    void btnOkClick();
    // Every way of closing (Ok, "Выход", the close box, Esc) passes here.
    void done(int result) override;
    // "Импорт из GIFT/Aiken...": a question bank of another testing system as a base in the
    // editor, not saved anywhere yet; the report says what was skipped or changed.
    void mnuImportBankClick();

    // True while the editor holds the current file's text, so that it may be saved back.
    [[nodiscard]] bool HoldsFileText() const { return holdsFileText_; }

    QLabel* lblFileName = nullptr;
    QLabel* lblDisc = nullptr;
    QLabel* lblQwestCount = nullptr;
    QGroupBox* Gb1 = nullptr;
    QPlainTextEdit* RichEdit1 = nullptr;
    QPushButton* btnOk = nullptr;
    QMenu* mnuBase = nullptr;
    QAction* N1 = nullptr;
    QAction* N4 = nullptr;
    QAction* mnuSaveASK = nullptr;
    QAction* mnuSaveCSK = nullptr;
    QAction* N3 = nullptr;
    QAction* mnuImportBank = nullptr;
    QFileDialog* SaveDialog1 = nullptr;

private:
    void CreateMenu();
    void CreateSaveDialog();
    void ShowStationText(const std::string& bytes);
    void LoadEditor(const std::filesystem::path& file);
    [[nodiscard]] std::optional<QString> DecipheredText(const std::string& encoded,
                                                        const std::string& password);
    [[nodiscard]] std::optional<std::string> AskPassword(bool encipher);
    [[nodiscard]] std::string EditorBytes(BaseEncoding encoding,
                                          LineEnd lineEnd = LineEnd::CrLf) const;
    // An imported text not saved since its last change is lost only when the user says so.
    [[nodiscard]] bool MayDropImportedText();
    void ShowImportedBank(const std::filesystem::path& bank, const BankImport& imported);
    // The name chosen in SaveDialog1; name: the one to suggest, or nullopt for the dialog's last.
    [[nodiscard]] std::optional<std::filesystem::path>
    AskSaveName(const std::optional<QString>& name, int filter, const QString& suffix);
    void SetHoldsFileText(bool holds);
    // Boxes of the load come up before the viewer is shown; they belong over the main window then.
    [[nodiscard]] QWidget* BoxOwner();

    TBaseViewHost& host_;
    TBlowfish fcr_;              // the base cipher; its keys are wiped after each use
    std::filesystem::path file_; // the file lblFileName shows
    BaseEncoding encoding_ = BaseEncoding::Windows1251; // the encoding the file is in
    LineEnd lineEnd_ = LineEnd::CrLf;                   // and its line end
    bool holdsFileText_ = false;
    std::filesystem::path importedBank_; // the bank the editor's text came from; empty: none
};

} // namespace qv
