/*
 * Builds the base password dialog as a fixed-size window with one prompt and one masked password
 * field, its title and prompt worded for enciphering or deciphering by the encipher flag; OK
 * accepts the dialog and Cancel rejects it.
 */
#include "cipher/ui/BasePas.h"

#include "platform/QtText.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace qv {

TBasePassDlg::TBasePassDlg(QWidget* owner, bool encipher) : QDialog(owner) {
    setWindowTitle(encipher ? QString::fromUtf8("Шифровка базы")
                            : QString::fromUtf8("Расшифровка базы"));
    setFixedSize(336, 90);
    Label1 = new QLabel(encipher ? QString::fromUtf8("Введите пароль для зашифровки базы")
                                 : QString::fromUtf8("Введите пароль для расшифровки базы"),
                        this);
    Label1->move(8, 8);
    Password = new QLineEdit(this);
    Password->setGeometry(8, 26, 320, 24);
    Password->setEchoMode(QLineEdit::Password);
    Password->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    OKBtn = new QPushButton(QString::fromUtf8("OK"), this);
    OKBtn->setGeometry(168, 58, 75, 25);
    // As the default button, OK also accepts when Enter is pressed in the field.
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QString::fromUtf8("Cancel"), this);
    CancelBtn->setGeometry(252, 58, 75, 25);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Typing goes straight into the field when the dialog opens.
    Password->setFocus();
}

} // namespace qv
