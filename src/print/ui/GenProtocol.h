#pragma once
// The protocol window: the testing protocol as it is on disk.

#include <QDialog>

#include <filesystem>

class QPushButton;

namespace qv {

struct Settings;
class THtmlView;

class TGenerateFrm final : public QDialog {
    Q_OBJECT
public:
    TGenerateFrm(QWidget* owner, const Settings& settings);

    // "Печать...": the print preview of the protocol, unless its formatting is cancelled.
    void BitBtn2Click();

    THtmlView* Viewer = nullptr;
    QPushButton* BitBtn2 = nullptr; // "Печать..."
    QPushButton* BitBtn3 = nullptr; // "Ok"
    QPushButton* btnSaveCsv = nullptr; // "Сохранить в CSV...", enabled with "Печать..."

    // Writes the protocol shown as a CSV table under a name the teacher chooses.
    void btnSaveCsvClick();

private:
    std::filesystem::path protocolFile_;
};

} // namespace qv
