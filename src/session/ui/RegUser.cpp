/*
 * Builds the fixed-size registration dialog by placing its widgets at absolute positions. Ok is
 * enabled only while both fields hold text, re-checked on every textChanged. Each showing clears
 * both fields and puts focus on the name. An event filter on both fields turns Enter into a move
 * to the next field while Ok is still disabled.
 */
#include "session/ui/RegUser.h"

#include "platform/QtText.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace qv {

TUserRegFrm::TUserRegFrm(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QString::fromUtf8("Регистрация пользователя"));
    // Customizing the hints with only a title leaves no close or minimise button in the title bar,
    // so Ok and Cancel are the way out of the dialog.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(306, 186);

    auto* group = new QGroupBox(QString::fromUtf8("Введите регистрационные данные"), this);
    group->setGeometry(8, 4, 290, 132);
    auto* nameLabel = new QLabel(QString::fromUtf8("Имя и фамилия:"), group);
    nameLabel->move(8, 22);
    edtName = new QLineEdit(group);
    edtName->setGeometry(8, 40, 273, 24);
    auto* groupLabel = new QLabel(QString::fromUtf8("Группа:"), group);
    groupLabel->move(8, 74);
    edtGroup = new QLineEdit(group);
    edtGroup->setGeometry(8, 92, 273, 24);
    // A screen reader names each field by its label, not by the group around them.
    nameLabel->setBuddy(edtName);
    groupLabel->setBuddy(edtGroup);

    btnOk = new QPushButton(QString::fromUtf8("Ok"), this);
    btnOk->setGeometry(64, 146, 80, 28);
    btnOk->setDefault(true);
    // Ok starts disabled because both fields start empty.
    btnOk->setEnabled(false);
    btnCancel = new QPushButton(QString::fromUtf8("Отмена"), this);
    btnCancel->setGeometry(160, 146, 80, 28);

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(edtName, &QLineEdit::textChanged, this, &TUserRegFrm::FieldsChange);
    connect(edtGroup, &QLineEdit::textChanged, this, &TUserRegFrm::FieldsChange);
    edtName->installEventFilter(this);
    edtGroup->installEventFilter(this);
}

void TUserRegFrm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Clearing a non-empty field emits textChanged and re-runs FieldsChange, so Ok is disabled
    // again for each new examinee.
    edtName->clear();
    edtGroup->clear();
    edtName->setFocus();
}

// Blanks count as characters: nothing is trimmed.
void TUserRegFrm::FieldsChange() {
    btnOk->setEnabled(!edtName->text().isEmpty() && !edtGroup->text().isEmpty());
}

// Enter confirms only when Ok is enabled; otherwise it moves on from the name to the group.
bool TUserRegFrm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !btnOk->isEnabled()) {
            focusNextChild();
            // Returning true consumes the key, so it goes no further than this filter.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace qv
