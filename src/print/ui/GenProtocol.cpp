#include "print/ui/GenProtocol.h"

#include "common/Errors.h"
#include "common/FileIo.h"
#include "exchange/ProtocolCsv.h"
#include "htmlview/ui/THtmlView.h"
#include "platform/MessageBox.h"
#include "platform/QtText.h"
#include "print/Protocol.h"
#include "print/ui/PreviewForm.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qv {

TGenerateFrm::TGenerateFrm(QWidget* owner, const Settings& settings,
                           const std::vector<std::string>& waitingRows)
    : QDialog(owner) {
    setWindowTitle(QString::fromUtf8("Протокол тестирования"));
    resize(591, 441);

    // Sorting is not offered: the three controls stay disabled, as teachers know them.
    auto* group = new QGroupBox(QString::fromUtf8("Формирование протокола"), this);
    auto* byGroups = new QRadioButton(QString::fromUtf8("Сортировать по группам"), group);
    auto* byDisciplines = new QRadioButton(QString::fromUtf8("Сортировать по дисциплинам"), group);
    auto* generate = new QPushButton(QString::fromUtf8("Сформировать"), group);
    auto* groupLayout = new QHBoxLayout(group);
    for (QWidget* control : {static_cast<QWidget*>(byGroups), static_cast<QWidget*>(byDisciplines),
                             static_cast<QWidget*>(generate)}) {
        control->setEnabled(false);
        groupLayout->addWidget(control);
    }

    Viewer = new THtmlView(this);
    Viewer->SetViewImages(false);
    Viewer->SetNoSelect(false);
    Viewer->SetBorderStyle(ViewBorderStyle::Focused);
    Viewer->SetDefFontName(QString::fromUtf8("Times New Roman"));
    Viewer->SetRepeatTableHeaders(true);
    BitBtn2 = new QPushButton(QString::fromUtf8("Печать..."), this);
    BitBtn2->setEnabled(false);
    BitBtn3 = new QPushButton(QString::fromUtf8("Ok"), this);
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &TGenerateFrm::BitBtn2Click);
    btnSaveCsv = new QPushButton(QString::fromUtf8("Сохранить в CSV..."), this);
    btnSaveCsv->setEnabled(false);
    connect(btnSaveCsv, &QPushButton::clicked, this, &TGenerateFrm::btnSaveCsvClick);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn2);
    buttons->addWidget(btnSaveCsv);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    auto* viewerLabel = new QLabel(QString::fromUtf8("Протокол:"), this);
    viewerLabel->setBuddy(Viewer); // the page's name for a screen reader
    layout->addWidget(viewerLabel);
    layout->addWidget(Viewer, 1);
    layout->addLayout(buttons);

    const auto file = LocateProtocolFile(ProtocolPath(settings));
    if (!file && waitingRows.empty())
        return;
    BitBtn2->setEnabled(true);
    Viewer->SetDefFontSize(8);
    Viewer->SetDefFontName(ToQString(settings.FontName));
    if (waitingRows.empty())
        Viewer->LoadFromFile(*file);
    else
        Viewer->LoadFromString(ProtocolWithWaitingRows(FileBytes(file), waitingRows));
    if (!file)
        return;
    protocolFile_ = *file;
    btnSaveCsv->setEnabled(true);
}

// The protocol's bytes; none when there is no file or it cannot be read (the rows that wait are
// shown all the same).
std::string TGenerateFrm::FileBytes(const std::optional<std::filesystem::path>& file) {
    if (!file)
        return {};
    try {
        return ReadWholeFile(*file);
    } catch (const Exception&) {
        return {};
    }
}

void TGenerateFrm::btnSaveCsvClick() {
    QFileDialog dialog(this, QString::fromUtf8("Сохранение протокола в CSV"), QDir::currentPath());
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(
        {QString::fromUtf8("Таблицы CSV (*.csv)"), QString::fromUtf8("Все файлы (*)")});
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(QString::fromStdString(protocolFile_.stem().string() + ".csv"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const std::filesystem::path target = dialog.selectedFiles().front().toStdString();
    const QString caption = QString::fromUtf8("Сохранение в CSV");
    std::error_code sameFileError;
    if (std::filesystem::equivalent(target, protocolFile_, sameFileError)) {
        ShowMessageBox(this, QString::fromUtf8("Таблицу нельзя записать поверх файла протокола."),
                       caption, MsgIcon::Error);
        return;
    }
    try {
        const ProtocolCsv csv = ProtocolToCsv(ReadWholeFile(protocolFile_));
        const SaveResult saved = SaveWholeFile(target, csv.Bytes);
        if (!saved) {
            ShowMessageBox(this, ToQString(SaveFailureText(target, saved)), caption,
                           MsgIcon::Error);
            return;
        }
        QString text = QString::fromUtf8("Протокол сохранён в файл ") +
                       ToQString(PathText(target)) + QString::fromUtf8(", попыток: ") +
                       QString::number(csv.RowCount) + QLatin1Char('.');
        for (const int line : csv.DamagedLines)
            text += QStringLiteral("\n") + ToQString(DamagedProtocolRowText(line));
        ShowMessageBox(this, text, caption,
                       csv.DamagedLines.empty() ? MsgIcon::Information : MsgIcon::Warning);
    } catch (const Exception& error) {
        ShowMessageBox(this, ToQString(error.what()), caption, MsgIcon::Error);
    }
}

void TGenerateFrm::BitBtn2Click() {
    bool aborted = false;
    TPreviewForm preview(this, *Viewer, aborted);
    if (!aborted)
        preview.exec();
}

} // namespace qv
