/*
 * Builds a fixed-size prompt with one masked field and OK and Cancel buttons, which accept or
 * reject the dialog. Each time the program shows the dialog, it centres it on the primary screen
 * and clears and focuses the field, so no earlier entry remains.
 */
#include "settings/ui/PassDlg.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace qv {

TPasswordDlg::TPasswordDlg(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QString::fromUtf8("Пароль"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(277, 113);
    GroupBox1 = new QGroupBox(QString::fromUtf8("Пароль для доступа к установкам:"), this);
    GroupBox1->setGeometry(8, 6, 261, 64);
    Password = new QLineEdit(GroupBox1);
    Password->setGeometry(12, 26, 237, 24);
    Password->setEchoMode(QLineEdit::Password);
    Password->setAccessibleName(GroupBox1->title());
    Password->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    OKBtn = new QPushButton(QString::fromUtf8("OK"), this);
    OKBtn->setGeometry(112, 80, 75, 25);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QString::fromUtf8("Cancel"), this);
    CancelBtn->setGeometry(194, 80, 75, 25);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TPasswordDlg::FormActivate() {
    Password->clear();
    Password->setFocus();
}

void TPasswordDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Only a show by the program recentres the dialog and clears the field.
    if (event->spontaneous())
        return;
    // Centred on the screen, not over the owner.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormActivate();
}

} // namespace qv
