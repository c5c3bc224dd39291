#pragma once
// The protocol window: the testing protocol as a table, the newest rows first. A large protocol
// shows its newest rows at once and its full index is read in the background with the progress
// shown; then the rows can be arranged by group or discipline and filtered by a name.
//
// On a teacher's machine whose settings name the results database for reading, and on an exam
// station whose service reads one, the window shows the database instead (or the file, at the
// teacher's choice): the newest attempts of the whole school first, picked by group, base,
// station and period, a page at a time as the table scrolls.

#include "print/ResultsDatabase.h"
#include "print/ResultsReader.h"
#include "print/ui/StationProtocolModel.h"

#include <QDialog>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableView;
class QAbstractItemModel;
class QTimer;
class QVBoxLayout;

namespace qv {

struct Settings;
class THtmlView;
class ProtocolTableModel;
class ResultsTableModel;
struct ResultsFilter;
class ProtocolReader;
struct ProtocolIndex;
class ProtocolIndexBuilder;
template <typename Result> class BackgroundJob;
template <typename Result> class DetachedJob;

class TGenerateFrm final : public QDialog {
    Q_OBJECT
public:
    // waitingRows: the rows this station keeps until the protocol takes them; they are shown
    // first, marked as waiting, also when there is no file yet. database: the results database
    // to read (the reading role); when named, the window opens on it. station: on an exam
    // station, the service's pages of the protocol, shown newest first instead of any file;
    // stationDatabase: the service's reading of the results database, offered when the
    // service's first page says it reads one. stationPages: the service's pages over a
    // connection of their own, for the CSV table written in the background.
    TGenerateFrm(QWidget* owner, const Settings& settings,
                 const std::vector<std::string>& waitingRows = {},
                 const ResultsSettings& database = {}, ProtocolPageSource station = {},
                 ResultsReaderMaker stationDatabase = {},
                 ProtocolPageSourceMaker stationPages = {});
    ~TGenerateFrm() override;

    // "Печать...": the print preview of the selected rows (all rows when none is selected, those
    // read a page at a time read first; too many are refused with a message), unless its
    // formatting is cancelled.
    void BitBtn2Click();
    // "Печать протокола" of the menu: the print preview of all rows, at once when they are at
    // hand; else once read, the window to be shown meanwhile (PrintPending) and closed after.
    void PrintWhenRead();
    // Whether rows are being read to be printed once read.
    [[nodiscard]] bool PrintPending() const { return printWhenRead_; }
    // "Сформировать": arranges the rows as the radio buttons and the name field say.
    void GenerateClick();
    // Writes the protocol shown as a CSV table under a name the teacher chooses.
    void btnSaveCsvClick();

    // "Показать": the newest attempts of the database that the filter fields pick.
    void ShowDatabaseClick();
    [[nodiscard]] bool FromDatabase() const;

    // Whether the whole file has been read into the index and no arrangement is running.
    [[nodiscard]] bool Ready() const;

    QTableView* Table = nullptr;
    ProtocolTableModel* Rows = nullptr;
    QRadioButton* byNewest = nullptr;
    QRadioButton* byGroups = nullptr;
    QRadioButton* byDisciplines = nullptr;
    QLineEdit* nameFilter = nullptr;
    QPushButton* generate = nullptr;   // "Сформировать"
    QProgressBar* progress = nullptr;  // reading the index or arranging the rows
    QLabel* rowsLabel = nullptr;       // how many rows are shown
    QPushButton* BitBtn2 = nullptr;    // "Печать..."
    QPushButton* BitBtn3 = nullptr;    // "Ok"
    QPushButton* btnSaveCsv = nullptr; // "Сохранить в CSV...", enabled with a file

    // Only when the settings name a database:
    QRadioButton* fromFile = nullptr;     // "Файл протокола"
    QRadioButton* fromDatabase = nullptr; // "База результатов"
    QGroupBox* fileGroup = nullptr;       // the file's arrangement
    QGroupBox* databaseGroup = nullptr;   // the database's filter
    QLineEdit* dbGroup = nullptr;
    QLineEdit* dbBase = nullptr;
    QLineEdit* dbStation = nullptr;
    QCheckBox* dbPeriod = nullptr; // "За период с ... по ..."
    QDateEdit* dbFrom = nullptr;
    QDateEdit* dbTo = nullptr;
    QPushButton* dbShow = nullptr; // "Показать"
    ResultsTableModel* DatabaseRows = nullptr;
    StationProtocolModel* StationRows = nullptr; // only on an exam station

private:
    void OpenFile(const std::filesystem::path& file);
    void Poll();
    void IndexFinished();
    bool WaitForIndex();
    void PrintRows(std::vector<int> rows);
    bool ReadRestBeforePrinting();
    void PagesReadEnded(bool read);
    void PrintWithoutPreview(std::vector<int> rows);
    struct CsvSaving;
    void
    StartCsvJob(std::function<std::optional<CsvSaving>(std::stop_token, std::atomic<int>&)> work);
    void CsvSaved();
    void ArrangementFinished();
    void ShowReadFailure(const QString& message);
    void UpdateControls();
    void BuildDatabaseControls(ResultsReaderMaker readers, QVBoxLayout* layout);
    // The model of the protocol itself: the service's pages on a station, else the file's.
    [[nodiscard]] QAbstractItemModel* FileModel() const;
    void SourceChanged();
    [[nodiscard]] ResultsFilter DatabaseFilter() const;
    void SaveDatabaseCsv(const std::filesystem::path& target);
    void DatabaseCsvSaved();
    void ShowProgress(const QString& format);
    void UseStation(ProtocolPageSource station);
    void SaveStationCsv(const std::filesystem::path& target);

    std::filesystem::path protocolFile_;
    std::shared_ptr<const ProtocolReader> reader_;
    std::shared_ptr<const ProtocolIndex> index_; // complete once indexJob_ has finished
    std::unique_ptr<BackgroundJob<ProtocolIndex>> indexJob_;
    std::unique_ptr<BackgroundJob<std::vector<std::uint32_t>>> arrangeJob_;
    std::unique_ptr<BackgroundJob<CsvSaving>> csvJob_;
    ProtocolPageSourceMaker stationPages_;
    struct DatabaseCsvSaving;
    std::unique_ptr<DetachedJob<DatabaseCsvSaving>> databaseCsvJob_;
    bool printWhenRead_ = false;   // the rows are being read for printing
    bool closeAfterPrint_ = false; // the window was opened to print
    std::string arrangedFilter_;
    QTimer* poll_ = nullptr;
    THtmlView* printView_ = nullptr; // lays out what is printed; never shown
    bool readFailed_ = false;
};

} // namespace qv
