#pragma once
// The registration dialog: the examinee's name and group before each attempt.

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace qv {

class TUserRegFrm final : public QDialog {
    Q_OBJECT
public:
    explicit TUserRegFrm(QWidget* owner);

    QLineEdit* edtName = nullptr;
    QLineEdit* edtGroup = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FieldsChange();
};

} // namespace qv
