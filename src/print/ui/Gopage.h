#pragma once
// The go-to-page dialog of the print preview.

#include <QDialog>

class QPushButton;
class QSpinBox;

namespace qv {

class TGoPageForm final : public QDialog {
    Q_OBJECT
public:
    // currentPage is 0-based; the field shows it 1-based.
    TGoPageForm(QWidget* owner, int pageCount, int currentPage);

    // The page entered, 1-based.
    [[nodiscard]] int Page() const;

    QSpinBox* edtPage = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    [[nodiscard]] int TitleWidth() const;
};

} // namespace qv
