#include "print/ui/GenProtocol.h"

#include "htmlview/ui/THtmlView.h"
#include "platform/QtText.h"
#include "print/ui/PreviewForm.h"
#include "session/Protocol.h"
#include "settings/Settings.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qv {

TGenerateFrm::TGenerateFrm(QWidget* owner, const Settings& settings) : QDialog(owner) {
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
    BitBtn2 = new QPushButton(QString::fromUtf8("Печать..."), this);
    BitBtn2->setEnabled(false);
    BitBtn3 = new QPushButton(QString::fromUtf8("Ok"), this);
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &TGenerateFrm::BitBtn2Click);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn2);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(new QLabel(QString::fromUtf8("Протокол:"), this));
    layout->addWidget(Viewer, 1);
    layout->addLayout(buttons);

    const auto file = LocateProtocolFile(ProtocolPath(settings), FallbackProtocolPath());
    if (!file)
        return;
    BitBtn2->setEnabled(true);
    Viewer->SetDefFontSize(8);
    Viewer->SetDefFontName(ToQString(settings.FontName));
    Viewer->LoadFromFile(*file);
}

void TGenerateFrm::BitBtn2Click() {
    bool aborted = false;
    TPreviewForm preview(this, *Viewer, aborted);
    if (!aborted)
        preview.exec();
}

} // namespace qv
