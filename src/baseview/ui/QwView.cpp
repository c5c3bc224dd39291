/*
 * A dialog that shows the host's loaded base as editable text and saves it again. FormCreate
 * reloads everything from the host and runs again after opening another base and after each save.
 * A plain file is decoded in the encoding found for it. An encoded one is deciphered in memory,
 * asking for the password until it fits. "Сохранить изменения" writes back in the file's own
 * encoding and line end, while ASK and CSK always write windows-1251. An imported bank replaces
 * the text; importedBank_ and the document's modified flag make closing or opening another base
 * ask before it is dropped. On a station the text is read-only.
 */
#include "baseview/ui/QwView.h"

#include "baseview/BaseFile.h"
#include "cipher/EncodedBase.h"
#include "cipher/ui/BasePas.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "exchange/BankImport.h"
#include "htmlview/HtmlTokenizer.h"
#include "platform/Icons.h"
#include "platform/MessageBox.h"
#include "platform/QtText.h"

#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {
namespace {

// Indexes into the filter list set in CreateSaveDialog, which AskSaveName selects by position, so
// the two must stay in the same order.
constexpr int PlainFilter = 0;
constexpr int EncodedFilter = 1;

// A label and its value in one row.
QLabel* AddLabelRow(QVBoxLayout* layout, const char* caption) {
    // The returned value label is what the caller fills later; its accessible name is the caption.
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QString::fromUtf8(caption));
    row->addWidget(label);
    auto* value = new QLabel;
    value->setAccessibleName(label->text()); // a screen reader reads the value with its caption
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(value, 1);
    layout->addLayout(row);
    return value;
}

QString MismatchText(const std::filesystem::path& file) {
    return QString::fromUtf8("Пароль не подходит к базе ") + QString::fromStdString(file.string()) +
           QString::fromUtf8(": ее текст не удалось расшифровать. Введите пароль, с которым база "
                             "была зашифрована.");
}

// Zeroes the bytes in place; the length stays the same.
void Erase(std::string& bytes) {
    std::fill(bytes.begin(), bytes.end(), '\0');
}

} // namespace

// CreateMenu needs the layout made here, because it sets the layout's menu bar. FormCreate runs
// last because it fills the labels, the editor, the save dialog and the actions built before it.
TQwViewForm::TQwViewForm(TBaseViewHost& host, QWidget* owner) : QDialog(owner), host_(host) {
    setWindowTitle(QString::fromUtf8("Просмотр базы данных вопросов"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    resize(551, 441);
    setMinimumSize(400, 300);

    auto* layout = new QVBoxLayout(this);
    lblFileName = AddLabelRow(layout, "Имя файла:");
    lblDisc = AddLabelRow(layout, "Дисциплина:");
    lblQwestCount = AddLabelRow(layout, "Начальное количество вопросов при загрузке базы:");
    Gb1 = new QGroupBox(this);
    auto* group = new QVBoxLayout(Gb1);
    RichEdit1 = new QPlainTextEdit(Gb1);
    RichEdit1->setAccessibleName(QString::fromUtf8("Текст базы"));
    RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    group->addWidget(RichEdit1);
    layout->addWidget(Gb1, 1);
    btnOk = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton),
                            QString::fromUtf8("Ok"), this);
    btnOk->setAutoDefault(false);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btnOk);
    layout->addLayout(bottom);
    connect(btnOk, &QPushButton::clicked, this, &TQwViewForm::btnOkClick);

    CreateMenu();
    CreateSaveDialog();
    RunGuarded(this, [this] { FormCreate(); });
}

TQwViewForm::~TQwViewForm() = default;

void TQwViewForm::CreateMenu() {
    auto* bar = new QMenuBar(this);
    layout()->setMenuBar(bar);
    mnuBase = bar->addMenu(QString::fromUtf8("&База вопросов"));
    N1 = mnuBase->addAction(QString::fromUtf8("Открыть базу..."));
    N4 = mnuBase->addAction(style()->standardIcon(QStyle::SP_DialogSaveButton),
                            QString::fromUtf8("Сохранить изменения"));
    mnuSaveASK = mnuBase->addAction(
        style()->standardIcon(QStyle::SP_FileIcon),
        QString::fromUtf8("Сохранить в формате ASK (&незакодированная база)..."));
    mnuSaveCSK =
        mnuBase->addAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView),
                           QString::fromUtf8("Сохранить в формате CSK (&закодированная база)..."));
    mnuBase->addSeparator();
    N3 = mnuBase->addAction(QString::fromUtf8("Вы&ход"));
    // Commands of other features (import of other question formats) are added below this line,
    // after the product's own items.
    mnuBase->addSeparator();
    mnuImportBank = mnuBase->addAction(QString::fromUtf8("Импорт из GIFT/Aiken..."));

    // Each menu command that can throw runs inside RunGuarded; Exit only closes the window and is
    // connected directly.
    const auto guarded = [this](void (TQwViewForm::*handler)()) {
        return [this, handler] { RunGuarded(this, [this, handler] { (this->*handler)(); }); };
    };
    connect(N1, &QAction::triggered, this, guarded(&TQwViewForm::N1Click));
    connect(N4, &QAction::triggered, this, guarded(&TQwViewForm::N4Click));
    connect(mnuSaveASK, &QAction::triggered, this, guarded(&TQwViewForm::mnuSaveASKClick));
    connect(mnuSaveCSK, &QAction::triggered, this, guarded(&TQwViewForm::mnuSaveCSKClick));
    connect(N3, &QAction::triggered, this, &TQwViewForm::N3Click);
    connect(mnuImportBank, &QAction::triggered, this, guarded(&TQwViewForm::mnuImportBankClick));
}

void TQwViewForm::CreateSaveDialog() {
    SaveDialog1 = new QFileDialog(this, QString::fromUtf8("Сохранение базы"));
    SaveDialog1->setOption(QFileDialog::DontUseNativeDialog, true);
    // The dialog does not ask about an existing file; WriteBaseFile replaces the chosen file
    // whole.
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite, true);
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setNameFilters({QString::fromUtf8("Незакодированные базы (*.ask)"),
                                 QString::fromUtf8("Закодированные базы (*.csk)"),
                                 QString::fromUtf8("Все форматы (*.ask *.csk)"),
                                 QString::fromUtf8("Все файлы (*)")});
}

// Resets all state from the host: any imported text is forgotten, and the editor is read-only with
// saving off until a file's text loads. With no base loaded the editor stays empty.
void TQwViewForm::FormCreate() {
    N1->setIcon(ProgramIcon("document-open"));
    N3->setIcon(ProgramIcon("system-log-out"));
    SaveDialog1->setDirectory(QDir::currentPath());
    file_ = host_.BasePath();
    lblFileName->setText(QString::fromStdString(file_.string()));
    lblQwestCount->setText(QString::number(host_.BaseQuestionCount()));
    // The discipline is a line of HTML; the label shows the text a page shows of it.
    lblDisc->setText(Utf8ToQString(HtmlPlainText(host_.BaseDiscipline())));
    RichEdit1->clear();
    importedBank_.clear();
    SetHoldsFileText(false);
    // The station branch returns before any file is read, so BasePath is never opened there.
    if (const std::string* text = host_.StationBaseText()) {
        ShowStationText(*text);
        return;
    }
    if (!file_.empty())
        LoadEditor(file_);
}

// Read only: the station's bases are changed by the administrator, never from this window.
void TQwViewForm::ShowStationText(const std::string& bytes) {
    // SetHoldsFileText(false) in FormCreate already made the editor read-only and turned saving
    // off; here opening and importing go off too.
    RichEdit1->setPlainText(
        QString::fromStdU32String(EditorTextOfBase(bytes, EncodingOfBase(bytes))));
    for (QAction* action : {N1, N4, mnuSaveASK, mnuSaveCSK, mnuImportBank})
        action->setEnabled(false);
}

// An encoded file is deciphered in memory only. A password that does not fit the file is caught
// by the checks the loader makes, and the user is asked for the right one: the editor never shows
// meaningless bytes that "Сохранить изменения" would write back over the base.
void TQwViewForm::LoadEditor(const std::filesystem::path& file) {
    const std::string bytes = ReadWholeFile(file);
    if (!IsEncodedBasePath(file)) {
        // encoding_ and lineEnd_ are what N4Click later writes back with, so a plain file is saved
        // the way it was read.
        encoding_ = EncodingOfBase(bytes);
        lineEnd_ = LineEndOfBase(bytes, encoding_);
        RichEdit1->setPlainText(QString::fromStdU32String(EditorTextOfBase(bytes, encoding_)));
        SetHoldsFileText(true);
        return;
    }
    // The host's last password is tried first. The loop ends only on a fitting password or a
    // cancel. A cancel leaves the editor empty and read-only, and the host keeps its old password;
    // only a fitting password is stored.
    std::string password = host_.BasePassword();
    std::optional<QString> text = DecipheredText(bytes, password);
    while (!text) {
        ShowMessageBox(BoxOwner(), MismatchText(file), QString::fromUtf8("Расшифровка базы"),
                       MsgIcon::Warning);
        const std::optional<std::string> typed = AskPassword(false);
        if (!typed)
            return;
        password = *typed;
        text = DecipheredText(bytes, password);
    }
    host_.SetBasePassword(password);
    RichEdit1->setPlainText(*text);
    SetHoldsFileText(true);
}

// The text of an encoded file; nullopt when the password does not fit it.
std::optional<QString> TQwViewForm::DecipheredText(const std::string& encoded,
                                                   const std::string& password) {
    std::string plain;
    try {
        plain = DecodeBaseChecked(fcr_, encoded, password);
    } catch (const Exception&) {
        // Blowfish works in 8-byte blocks, so a length not a multiple of 8 cannot come from a
        // wrong password; the error is rethrown instead of asking again.
        if (encoded.size() % 8 != 0)
            throw; // a damaged file: no password helps
        return std::nullopt;
    }
    // These are set before the NUL check; if the text is then refused, the next successful try
    // sets them again.
    encoding_ = EncodingOfBase(plain);
    lineEnd_ = LineEndOfBase(plain, encoding_);
    QString text = QString::fromStdU32String(EditorTextOfBase(plain, encoding_));
    Erase(plain);
    // A NUL character in the decoded text is taken as a sign that the password does not fit, and
    // the caller asks again.
    if (text.contains(QChar(0)))
        return std::nullopt;
    return text;
}

std::optional<std::string> TQwViewForm::AskPassword(bool encipher) {
    TBasePassDlg dialog(BoxOwner(), encipher);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return FromQString(dialog.Password->text());
}

// The editor keeps a paragraph separator between lines and a no-break space as it is; the plain
// text form would turn the no-break space into a space.
std::string TQwViewForm::EditorBytes(BaseEncoding encoding, LineEnd lineEnd) const {
    // Paragraph separators become the LF that BaseBytesOfEditorText turns into the chosen line
    // end.
    QString text = RichEdit1->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return BaseBytesOfEditorText(text.toStdU32String(), encoding, lineEnd);
}

std::optional<std::filesystem::path> TQwViewForm::AskSaveName(const std::optional<QString>& name,
                                                              int filter, const QString& suffix) {
    // The filter index and default suffix match the format being saved. A name is preselected only
    // when one is given. Only the first selected file is used, and a cancel or an empty selection
    // gives nullopt.
    SaveDialog1->setDefaultSuffix(suffix);
    SaveDialog1->selectNameFilter(SaveDialog1->nameFilters().at(filter));
    if (name)
        SaveDialog1->selectFile(*name);
    if (SaveDialog1->exec() != QDialog::Accepted || SaveDialog1->selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(SaveDialog1->selectedFiles().front().toStdString());
}

void TQwViewForm::SetHoldsFileText(bool holds) {
    holdsFileText_ = holds;
    // The editor is editable exactly when its text is a file's, and only then can it be saved.
    RichEdit1->setReadOnly(!holds);
    for (QAction* save : {N4, mnuSaveASK, mnuSaveCSK})
        save->setEnabled(holds);
}

QWidget* TQwViewForm::BoxOwner() {
    // While the dialog is not yet shown, as during the constructor's FormCreate, messages are
    // parented to the owner window.
    return isVisible() ? this : parentWidget();
}

// FormCreate runs even if the host opened nothing, which also clears any imported text the user
// agreed to drop.
void TQwViewForm::N1Click() {
    if (!MayDropImportedText())
        return;
    RunGuarded(this, [this] { host_.OpenAnotherBase(); });
    FormCreate();
}

void TQwViewForm::N4Click() {
    if (!holdsFileText_)
        return;
    std::string bytes = EditorBytes(encoding_, lineEnd_);
    // An encoded file is enciphered again with the password that deciphered it, so the file keeps
    // its format.
    if (IsEncodedBasePath(file_))
        bytes = EncodeBase(fcr_, std::move(bytes), host_.BasePassword());
    WriteBaseFile(file_, bytes);
    ShowMessageBox(this,
                   QString::fromUtf8("Изменения в файле ") +
                       QString::fromStdString(file_.string()) + QString::fromUtf8(" сохранены"),
                   QString::fromUtf8("Сохранение..."), MsgIcon::Information);
    // Reloading from disk shows what was actually written.
    FormCreate();
}

// The plain form the product defines is windows-1251, whatever the current file is in.
void TQwViewForm::mnuSaveASKClick() {
    // The suggestion comes from the imported bank while one is shown: "bank.gift" suggests
    // "bank.ask". The chosen name gets ".ask" forced again, so "exam.txt" is saved as "exam.ask".
    // Clearing the modified flag stops MayDropImportedText from asking about text already saved.
    const std::filesystem::path& source = importedBank_.empty() ? file_ : importedBank_;
    const QString suggested =
        QString::fromStdString(WithExtension(source.filename(), ".ask").string());
    const auto chosen = AskSaveName(suggested, PlainFilter, QStringLiteral("ask"));
    if (!chosen)
        return;
    WriteBaseFile(WithExtension(*chosen, ".ask"), EditorBytes(BaseEncoding::Windows1251));
    RichEdit1->document()->setModified(false);
}

// A refused password changes nothing: the key is checked before BasePassword takes it.
void TQwViewForm::mnuSaveCSKClick() {
    const std::optional<std::string> password = AskPassword(true);
    if (!password)
        return;
    // CheckBaseKey throws for an unusable key before the host's password changes. The base is
    // enciphered before the name is asked, so cancelling the name dialog writes nothing but leaves
    // the new password with the host.
    CheckBaseKey(*password);
    host_.SetBasePassword(*password);
    ShowMessageBox(this,
                   QString::fromUtf8("Внимание! При потере пароля восстановить базу будет "
                                     "невозможно, т.к. программа использует криптостойкий "
                                     "алгоритм кодирования."),
                   QString::fromUtf8("Предупреждение"), MsgIcon::Warning);
    const std::string encoded = EncodeBase(fcr_, EditorBytes(BaseEncoding::Windows1251), *password);
    const auto chosen = AskSaveName(std::nullopt, EncodedFilter, QStringLiteral("csk"));
    if (!chosen)
        return;
    WriteBaseFile(WithExtension(*chosen, ".csk"), encoded);
    RichEdit1->document()->setModified(false);
}

// The imported text is a new base: it may be edited and saved as ASK or CSK, while "Сохранить
// изменения" stays off, since the text is not the current file's.
void TQwViewForm::mnuImportBankClick() {
    QFileDialog dialog(this, QString::fromUtf8("Импорт банка вопросов"), QDir::currentPath());
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QString::fromUtf8("Банки вопросов GIFT и Aiken (*.gift *.txt)"),
                           QString::fromUtf8("Все файлы (*)")});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const std::filesystem::path bank = dialog.selectedFiles().front().toStdString();
    const BankImport imported = ImportBank(ReadWholeFile(bank));
    const QString caption = QString::fromUtf8("Импорт из GIFT/Aiken");
    // A bank that yields no question leaves the editor as it was. The question about dropping
    // earlier imported text comes only once there is something to replace it with.
    if (imported.QuestionCount == 0) {
        ShowMessageBox(this, ToQString(ImportReportText(imported) + NoQuestionsImportedText()),
                       caption, MsgIcon::Error);
        return;
    }
    if (!MayDropImportedText())
        return;
    ShowImportedBank(bank, imported);
    ShowMessageBox(this,
                   ToQString(ImportReportText(imported)) +
                       QString::fromUtf8("База открыта в редакторе и еще не сохранена: сохраните "
                                         "ее в формате ASK или CSK."),
                   caption, imported.Notes.empty() ? MsgIcon::Information : MsgIcon::Warning);
}

// The header names the bank and what it holds, so that nobody takes the text for the current
// base's; the text counts as unsaved until it is saved as ASK or CSK.
void TQwViewForm::ShowImportedBank(const std::filesystem::path& bank, const BankImport& imported) {
    RichEdit1->setPlainText(
        QString::fromStdU32String(EditorTextOfBase(imported.BaseText, BaseEncoding::Windows1251)));
    RichEdit1->document()->setModified(true);
    // This turns all three save commands off and makes the editor read-only. The next lines turn
    // the editor and ASK/CSK back on, leaving "Сохранить изменения" off.
    SetHoldsFileText(false);
    RichEdit1->setReadOnly(false);
    mnuSaveASK->setEnabled(true);
    mnuSaveCSK->setEnabled(true);
    importedBank_ = bank;
    lblFileName->setText(QString::fromStdString(bank.string()) +
                         QString::fromUtf8(" (импорт, не сохранен)"));
    lblDisc->clear(); // an imported bank names no discipline
    lblQwestCount->setText(QString::number(imported.QuestionCount));
}

bool TQwViewForm::MayDropImportedText() {
    // It asks only when imported text is shown and not yet saved. The default answer is No, so
    // pressing Enter keeps the text.
    if (importedBank_.empty() || !RichEdit1->document()->isModified())
        return true;
    return ShowMessageBox(this,
                          QString::fromUtf8("Импортированная база не сохранена и будет потеряна. "
                                            "Продолжить без сохранения?"),
                          QString::fromUtf8("Импорт из GIFT/Aiken"), MsgIcon::Warning,
                          MsgButtons::YesNo, MsgResult::No) == MsgResult::Yes;
}

// OK, Exit and the window's close button all end here, so none of them drops unsaved imported text
// without asking.
void TQwViewForm::done(int result) {
    if (MayDropImportedText())
        QDialog::done(result);
}

void TQwViewForm::N3Click() {
    close();
}

void TQwViewForm::btnOkClick() {
    accept();
}

} // namespace qv
