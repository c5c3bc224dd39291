#include "print/ui/Gopage.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

TGoPageForm::TGoPageForm(QWidget* owner, int pageCount, int currentPage) : QDialog(owner) {
    setWindowTitle(QString::fromUtf8("Перейти к странцице..."));
    edtPage = new QSpinBox(this);
    edtPage->setRange(1, std::max(1, pageCount));
    edtPage->setValue(currentPage + 1);
    edtPage->installEventFilter(this);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QString::fromUtf8("Отмена"), this);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edtPage);
    layout->addLayout(buttons);
    setFixedSize(std::max(sizeHint().width(), TitleWidth()), sizeHint().height());
}

// Wide enough for the window manager to show the whole caption beside its icon and buttons (its
// title font is often bold and larger than ours).
int TGoPageForm::TitleWidth() const {
    QFont title = font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.2);
    return QFontMetrics(title).horizontalAdvance(windowTitle()) + 110;
}

int TGoPageForm::Page() const {
    return edtPage->value();
}

bool TGoPageForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edtPage && event->type() == QEvent::FocusIn) {
        // After the click that gave the focus has placed the cursor.
        QTimer::singleShot(0, edtPage, &QSpinBox::selectAll);
    } else if (watched == edtPage && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            edtPage->interpretText();
            btnOk->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace qv
