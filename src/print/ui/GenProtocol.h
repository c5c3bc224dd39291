#pragma once
// The protocol window: the testing protocol as it is on disk.

#include <QDialog>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QPushButton;

namespace qv {

struct Settings;
class THtmlView;

class TGenerateFrm final : public QDialog {
    Q_OBJECT
public:
    // waitingRows: the rows this station keeps until the protocol takes them; they are shown
    // after the file's rows, marked as waiting, also when there is no file yet.
    TGenerateFrm(QWidget* owner, const Settings& settings,
                 const std::vector<std::string>& waitingRows = {});

    // "Печать...": the print preview of the protocol, unless its formatting is cancelled.
    void BitBtn2Click();

    THtmlView* Viewer = nullptr;
    QPushButton* BitBtn2 = nullptr; // "Печать..."
    QPushButton* BitBtn3 = nullptr; // "Ok"
    QPushButton* btnSaveCsv = nullptr; // "Сохранить в CSV...", enabled with "Печать..."

    // Writes the protocol shown as a CSV table under a name the teacher chooses.
    void btnSaveCsvClick();

private:
    static std::string FileBytes(const std::optional<std::filesystem::path>& file);

    std::filesystem::path protocolFile_;
};

} // namespace qv
