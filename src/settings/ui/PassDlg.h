#pragma once
// The password dialog: asks for the administrator password before the settings open.

#include <QDialog>

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace qv {

class TPasswordDlg final : public QDialog {
    Q_OBJECT
public:
    explicit TPasswordDlg(QWidget* owner);

    void FormActivate();

    QGroupBox* GroupBox1 = nullptr;
    QLineEdit* Password = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace qv
