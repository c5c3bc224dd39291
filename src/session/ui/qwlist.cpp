/*
 * Shows the attempt's question texts in a fixed-size list and lets the examinee pick one to jump
 * to. The constructor fills the list and selects the question on show. The default button, a
 * double-click on a row or Enter accepts the dialog, and cancel rejects it. ChosenQuestion then
 * turns the selected row back into a 1-based question number.
 */
#include "session/ui/qwlist.h"

#include "platform/QtText.h"

#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>

namespace qv {

TQwestList::TQwestList(QWidget* owner, const std::vector<std::string>& questionTexts, int current)
    : QDialog(owner) {
    setWindowTitle(QString::fromUtf8("Список вопросов"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(611, 378);

    auto* group = new QGroupBox(this);
    group->setGeometry(8, 4, 595, 326);
    ListBox1 = new QListWidget(group);
    ListBox1->setGeometry(8, 10, 579, 306);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setAccessibleName(windowTitle());
    for (const auto& text : questionTexts)
        ListBox1->addItem(ToQString(text));
    // Rows are 0-based and question numbers 1-based, so current 3 selects the third row, index 2.
    ListBox1->setCurrentRow(current - 1);
    ListBox1->setFocus();

    auto* choose = new QPushButton(QString::fromUtf8("Выбрать"), this);
    choose->setGeometry(416, 340, 88, 28);
    choose->setDefault(true);
    auto* cancel = new QPushButton(QString::fromUtf8("Отмена"), this);
    cancel->setGeometry(512, 340, 88, 28);

    connect(choose, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

int TQwestList::ChosenQuestion() const {
    // Maps the row back to the question number; Qt gives -1 when no row is current, which comes
    // out as 0.
    return ListBox1->currentRow() + 1;
}

} // namespace qv
