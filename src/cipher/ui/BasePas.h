#pragma once
// The base password dialog: asks once for the password of an encoded base.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qv {

class TBasePassDlg final : public QDialog {
    Q_OBJECT
public:
    // encipher: the password will encipher a base (saving) rather than decipher one (opening).
    TBasePassDlg(QWidget* owner, bool encipher);

    QLabel* Label1 = nullptr;
    QLineEdit* Password = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
};

} // namespace qv
