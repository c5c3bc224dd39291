#pragma once
// The list of the attempt's questions, for jumping to any of them.

#include <QDialog>

#include <string>
#include <vector>

class QListWidget;

namespace qv {

class TQwestList final : public QDialog {
    Q_OBJECT
public:
    // questionTexts: the asked questions' texts as stored; current: 1-based question on show.
    TQwestList(QWidget* owner, const std::vector<std::string>& questionTexts, int current);

    // The chosen question, 1-based; valid after the dialog closed with OK.
    [[nodiscard]] int ChosenQuestion() const;

    QListWidget* ListBox1 = nullptr;
};

} // namespace qv
