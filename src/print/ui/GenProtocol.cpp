/*
 * Runs the protocol dialog, which shows attempt rows from a local protocol file, from the station
 * service's pages or from the results database, and prints them or saves them as CSV. Long work
 * runs in background jobs: building the file's index, arranging rows and writing CSV. A 50 ms
 * timer runs Poll, which moves the progress bar and hands each finished job's result to its model
 * before dropping the job. UpdateControls recomputes every control's state from the shown source
 * and the running jobs, so it is called after each change. Up to PreviewRowLimit rows are printed
 * through a preview; more file rows go to the printer in parts.
 */
#include "print/ui/GenProtocol.h"

#include "common/Errors.h"
#include "common/FileIo.h"
#include "exchange/ProtocolCsv.h"
#include "htmlview/ui/THtmlView.h"
#include "platform/MessageBox.h"
#include "platform/QtText.h"
#include "print/BackgroundJob.h"
#include "print/Protocol.h"
#include "print/ProtocolIndex.h"
#include "print/ProtocolPages.h"
#include "print/ui/PreviewForm.h"
#include "print/ui/PrintStatusForm.h"
#include "print/ui/ProtocolTableModel.h"
#include "print/ui/ResultsTableModel.h"
#include "settings/Settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>
#include <utility>

namespace qv {
namespace {

// Read before the window shows: the newest rows of any protocol, and all of a small one.
constexpr std::int64_t FirstScreenBytes = 256 * 1024;
// A file up to 4 MiB is indexed whole before the window shows, so no background job starts for it;
// a larger file has only its first 256 KiB indexed at once.
constexpr std::int64_t SmallProtocolBytes = 4 * 1024 * 1024;
// The background reading's step: a stop request is seen after each.
constexpr std::int64_t IndexStepBytes = 1024 * 1024;
// The preview lays out everything it prints at once: a protocol's term, not its years.
constexpr int PreviewRowLimit = 20'000;
// More is printed without the preview, laid out and printed this many rows at a time.
constexpr std::size_t PrintPartRows = 5'000;

QString RowsText(int shown) {
    return QString::fromUtf8("Строк: %1").arg(shown);
}

// Rows read a page at a time: more may come as the table scrolls.
QString PagedRowsText(int shown, bool allRead) {
    // When more pages can follow, the count is shown as a minimum with a hint to scroll, because
    // the table holds only the pages read so far.
    return allRead ? RowsText(shown)
                   : QString::fromUtf8("Строк: %1 и более (прокрутите вниз)").arg(shown);
}

// Fixed widths: nothing measures every row of a large protocol.
void SetColumnWidths(QTableView* table) {
    // Called at start and after each setModel, so the widths are set for whichever model is shown.
    const int widths[] = {180, 55, 150, 80, 85, 120};
    for (int column = 0; column < 6; ++column)
        table->setColumnWidth(column, widths[column]);
}

// The start of the day on this computer's clock, in seconds since 1970.
std::int64_t DayStart(const QDate& day) {
    // Uses local midnight, so a period follows the teacher's calendar days rather than UTC's.
    return QDateTime(day, QTime(0, 0)).toSecsSinceEpoch();
}

} // namespace

// A CSV table written in the background: where, how many attempts went in, what was left out,
// why the rows could not be read, and whether it was saved.
struct TGenerateFrm::CsvSaving {
    std::filesystem::path Target;
    int RowCount = 0;
    // One note for each damaged line or group of rows that was skipped; a non-empty list turns the
    // final message into a warning.
    std::vector<std::string> LeftOut; // windows-1251
    // Set only by the station's saving, when a page could not be read; it is then shown as an
    // error instead of the success message.
    std::string Reason;               // windows-1251
    // The outcome of writing the file; when it failed, SaveFailureText describes why.
    SaveResult Saved;
};

// The database's rows written to a CSV table in the background.
struct TGenerateFrm::DatabaseCsvSaving {
    std::filesystem::path Target;
    // Holds Complete, the row count and any reading failure, as WriteResultsCsv returns them.
    ResultsCsvOutcome Outcome;
    SaveResult Saved;
};

// Builds the widgets and then picks the sources. A station page source replaces the file model.
// Database controls appear when the local database settings are enabled or, failing that, when the
// station reports that its service can read results and a reader maker was given.
TGenerateFrm::TGenerateFrm(QWidget* owner, const Settings& settings,
                           const std::vector<std::string>& waitingRows,
                           const ResultsSettings& database, ProtocolPageSource station,
                           ResultsReaderMaker stationDatabase, ProtocolPageSourceMaker stationPages)
    : QDialog(owner), stationPages_(std::move(stationPages)) {
    setWindowTitle(QString::fromUtf8("Протокол тестирования"));
    resize(591, 441);

    // fileGroup holds the file's arrangement controls; SourceChanged hides it while the database
    // is shown.
    auto* group = fileGroup = new QGroupBox(QString::fromUtf8("Формирование протокола"), this);
    byNewest = new QRadioButton(QString::fromUtf8("Последние сверху"), group);
    byNewest->setChecked(true);
    byGroups = new QRadioButton(QString::fromUtf8("Сортировать по группам"), group);
    byDisciplines = new QRadioButton(QString::fromUtf8("Сортировать по дисциплинам"), group);
    nameFilter = new QLineEdit(group);
    nameFilter->setPlaceholderText(QString::fromUtf8("Фамилия или её часть"));
    nameFilter->setClearButtonEnabled(true);
    generate = new QPushButton(QString::fromUtf8("Сформировать"), group);
    auto* orderLine = new QHBoxLayout;
    for (QWidget* control : {static_cast<QWidget*>(byNewest), static_cast<QWidget*>(byGroups),
                             static_cast<QWidget*>(byDisciplines)})
        orderLine->addWidget(control);
    auto* filterLine = new QHBoxLayout;
    auto* filterLabel = new QLabel(QString::fromUtf8("&Тестируемый:"), group);
    filterLabel->setBuddy(nameFilter);
    filterLine->addWidget(filterLabel);
    filterLine->addWidget(nameFilter, 1);
    filterLine->addWidget(generate);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addLayout(orderLine);
    groupLayout->addLayout(filterLine);
    connect(generate, &QPushButton::clicked, this, &TGenerateFrm::GenerateClick);
    connect(nameFilter, &QLineEdit::returnPressed, this, &TGenerateFrm::GenerateClick);

    Rows = new ProtocolTableModel(this);
    // Queued, so the message box opens after the model's own call has returned rather than inside
    // it.
    connect(Rows, &ProtocolTableModel::ReadFailed, this, &TGenerateFrm::ShowReadFailure,
            Qt::QueuedConnection);
    Table = new QTableView(this);
    Table->setModel(Rows);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Table->setWordWrap(false);
    Table->setAlternatingRowColors(true);
    Table->verticalHeader()->hide();
    // Fixed row heights and column widths: nothing measures every row of a large protocol.
    Table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    Table->horizontalHeader()->setStretchLastSection(true);
    Table->setAccessibleName(QString::fromUtf8("Протокол"));

    // A hidden view that lays out the HTML for the preview and for printing in parts; it is never
    // shown in the dialog.
    printView_ = new THtmlView(this);
    printView_->hide();
    printView_->SetViewImages(false);
    printView_->SetDefFontName(QString::fromUtf8("Times New Roman"));
    printView_->SetRepeatTableHeaders(true);

    progress = new QProgressBar(this);
    // A per-mille scale: the jobs report 0 to 1000, which is set straight into the bar.
    progress->setRange(0, 1000);
    progress->setFormat(QString::fromUtf8("Чтение протокола: %p%"));
    progress->hide();
    rowsLabel = new QLabel(this);
    BitBtn2 = new QPushButton(QString::fromUtf8("Печать..."), this);
    BitBtn3 = new QPushButton(QString::fromUtf8("Ok"), this);
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &TGenerateFrm::BitBtn2Click);
    btnSaveCsv = new QPushButton(QString::fromUtf8("Сохранить в CSV..."), this);
    connect(btnSaveCsv, &QPushButton::clicked, this, &TGenerateFrm::btnSaveCsvClick);

    auto* caption = new QHBoxLayout;
    caption->addWidget(new QLabel(QString::fromUtf8("Протокол:"), this));
    caption->addWidget(progress, 1);
    caption->addStretch();
    caption->addWidget(rowsLabel);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn2);
    buttons->addWidget(btnSaveCsv);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn3);
    auto* layout = new QVBoxLayout(this);
    // The station's first page says whether the service reads the database too.
    if (station)
        UseStation(std::move(station));
    // Local settings win over the station's reader maker. The database controls are added to the
    // layout before the file group, so they sit above it.
    if (database.Enabled())
        BuildDatabaseControls([database] { return std::make_unique<ResultsReader>(database); },
                              layout);
    else if (StationRows && StationRows->ResultsReadable() && stationDatabase)
        BuildDatabaseControls(std::move(stationDatabase), layout);
    layout->addWidget(group);
    layout->addLayout(caption);
    Table->setAccessibleName(QString::fromUtf8("Протокол")); // for a screen reader
    layout->addWidget(Table, 1);
    layout->addLayout(buttons);

    poll_ = new QTimer(this);
    // Poll runs only while a job or a database saving is under way; Poll stops the timer once all
    // of them are done.
    poll_->setInterval(50);
    connect(poll_, &QTimer::timeout, this, &TGenerateFrm::Poll);

    // A station window reads no local file, so the protocol file is looked up only without one.
    const auto file = StationRows ? std::nullopt : LocateProtocolFile(ProtocolPath(settings));
    // The configured font is applied only when there is something to show.
    if (file || !waitingRows.empty() || StationRows) {
        printView_->SetDefFontSize(8);
        printView_->SetDefFontName(ToQString(settings.FontName));
        Table->setFont(QFont(ToQString(settings.FontName), 8));
    }
    // Row height is the chosen font's height plus padding, fixed so that no row is ever measured.
    Table->verticalHeader()->setDefaultSectionSize(Table->fontMetrics().height() + 6);
    SetColumnWidths(Table);
    // Waiting rows are shown even with no file; GenerateClick then arranges only these.
    Rows->SetWaitingRows(waitingRows);
    if (file)
        OpenFile(*file);
    // With database controls the database is the checked source, so SourceChanged hides the file
    // group and starts the first read.
    if (DatabaseRows)
        SourceChanged();
    UpdateControls();
}

// Only the service reads an exam station's protocol: the newest rows first, a page at a time.
// Arranging by group or discipline would need the whole file, so the station offers only the
// newest first and the name filter.
void TGenerateFrm::UseStation(ProtocolPageSource station) {
    // stationPages_ may be empty; the station's CSV button then stays disabled.
    StationRows = new StationProtocolModel(std::move(station), stationPages_, this);
    connect(StationRows, &StationProtocolModel::ReadProgress, progress, &QProgressBar::setValue);
    connect(StationRows, &StationProtocolModel::ReadEnded, this, &TGenerateFrm::PagesReadEnded);
    connect(
        StationRows, &StationProtocolModel::ReadFailed, this,
        [this](const QString& message) {
            ShowMessageBox(this, message, QString::fromUtf8("Протокол тестирования"),
                           MsgIcon::Error);
        },
        Qt::QueuedConnection);
    // Each page that arrives updates the row count and the buttons.
    connect(StationRows, &QAbstractItemModel::rowsInserted, this, &TGenerateFrm::UpdateControls);
    Table->setModel(StationRows);
    SetColumnWidths(Table);
    for (QRadioButton* order : {byGroups, byDisciplines})
        order->setToolTip(QString::fromUtf8("На станции протокол показывается последними строками "
                                            "сверху; упорядочить его можно на компьютере "
                                            "преподавателя."));
    // An empty name filter means the newest rows first, unfiltered.
    StationRows->Show({});
}

void TGenerateFrm::BuildDatabaseControls(ResultsReaderMaker readers, QVBoxLayout* layout) {
    DatabaseRows = new ResultsTableModel(std::move(readers), this);
    connect(
        DatabaseRows, &ResultsTableModel::ReadFailed, this,
        [this](const QString& message) {
            ShowMessageBox(this, message, QString::fromUtf8("База результатов"), MsgIcon::Error);
        },
        Qt::QueuedConnection);
    // ReadStarted and ReadEnded keep the print button and the busy bar in step with the reading.
    connect(DatabaseRows, &ResultsTableModel::ReadStarted, this, &TGenerateFrm::UpdateControls);
    connect(DatabaseRows, &ResultsTableModel::ReadEnded, this, &TGenerateFrm::PagesReadEnded);
    fromFile = new QRadioButton(QString::fromUtf8("&Файл протокола"), this);
    fromDatabase = new QRadioButton(QString::fromUtf8("&База результатов"), this);
    fromDatabase->setChecked(true);
    // A group of their own: the arrangement's radio buttons below are the window's too.
    auto* sources = new QButtonGroup(this);
    sources->addButton(fromDatabase);
    sources->addButton(fromFile);
    auto* sourceLine = new QHBoxLayout;
    sourceLine->addWidget(new QLabel(QString::fromUtf8("Источник:"), this));
    sourceLine->addWidget(fromDatabase);
    sourceLine->addWidget(fromFile);
    sourceLine->addStretch(1);
    layout->addLayout(sourceLine);
    // Only fromDatabase's toggle is connected; in an exclusive pair it toggles on either choice,
    // so one connection covers both.
    connect(fromDatabase, &QRadioButton::toggled, this, &TGenerateFrm::SourceChanged);

    databaseGroup = new QGroupBox(QString::fromUtf8("Отбор из базы результатов"), this);
    dbGroup = new QLineEdit(databaseGroup);
    dbBase = new QLineEdit(databaseGroup);
    dbStation = new QLineEdit(databaseGroup);
    for (QLineEdit* field : {dbGroup, dbBase, dbStation}) {
        field->setPlaceholderText(QString::fromUtf8("все"));
        field->setClearButtonEnabled(true);
        // Pressing Enter in any field shows rows for the new filter.
        connect(field, &QLineEdit::returnPressed, this, &TGenerateFrm::ShowDatabaseClick);
    }
    dbPeriod = new QCheckBox(QString::fromUtf8("За &период с"), databaseGroup);
    dbFrom = new QDateEdit(QDate::currentDate().addMonths(-1), databaseGroup);
    dbTo = new QDateEdit(QDate::currentDate(), databaseGroup);
    for (QDateEdit* day : {dbFrom, dbTo}) {
        day->setCalendarPopup(true);
        day->setDisplayFormat(QStringLiteral("dd.MM.yyyy")); // as the table's dates
        // The dates stay disabled until the period box is checked, and DatabaseFilter ignores them
        // until then.
        day->setEnabled(false);
        connect(dbPeriod, &QCheckBox::toggled, day, &QWidget::setEnabled);
    }
    dbFrom->setAccessibleName(QString::fromUtf8("Период с"));
    dbTo->setAccessibleName(QString::fromUtf8("Период по"));
    dbShow = new QPushButton(QString::fromUtf8("Показать"), databaseGroup);
    connect(dbShow, &QPushButton::clicked, this, &TGenerateFrm::ShowDatabaseClick);
    auto* fields = new QFormLayout;
    fields->addRow(QString::fromUtf8("&Группа:"), dbGroup);
    fields->addRow(QString::fromUtf8("&Дисциплина (база):"), dbBase);
    fields->addRow(QString::fromUtf8("&Станция:"), dbStation);
    auto* periodLine = new QHBoxLayout;
    periodLine->addWidget(dbPeriod);
    periodLine->addWidget(dbFrom);
    periodLine->addWidget(new QLabel(QString::fromUtf8("по"), databaseGroup));
    periodLine->addWidget(dbTo);
    periodLine->addStretch(1);
    periodLine->addWidget(dbShow);
    auto* groupLayout = new QVBoxLayout(databaseGroup);
    groupLayout->addLayout(fields);
    groupLayout->addLayout(periodLine);
    layout->addWidget(databaseGroup);
}

bool TGenerateFrm::FromDatabase() const {
    // False when no database controls were built, because fromDatabase then stays null.
    return fromDatabase != nullptr && fromDatabase->isChecked();
}

// The database is read when first chosen; its rows stay while the teacher looks at the file.
void TGenerateFrm::SourceChanged() {
    const bool database = FromDatabase();
    fileGroup->setVisible(!database);
    databaseGroup->setVisible(database);
    // The table switches models, and each model keeps its own rows, so switching back shows them
    // again without a new read.
    Table->setModel(database ? DatabaseRows : FileModel());
    SetColumnWidths(Table);
    // Only an empty, idle database model starts a read here; rows already read, or a reading under
    // way, are kept.
    if (database && DatabaseRows->rowCount() == 0 && !DatabaseRows->Reading())
        ShowDatabaseClick();
    UpdateControls();
}

QAbstractItemModel* TGenerateFrm::FileModel() const {
    return StationRows ? static_cast<QAbstractItemModel*>(StationRows)
                       : static_cast<QAbstractItemModel*>(Rows);
}

ResultsFilter TGenerateFrm::DatabaseFilter() const {
    // Fields are trimmed, and an empty one picks everything.
    ResultsFilter filter{dbGroup->text().trimmed().toStdString(),
                         dbBase->text().trimmed().toStdString(),
                         dbStation->text().trimmed().toStdString(),
                         {},
                         {}};
    // EndedFrom is inclusive and EndedBefore exclusive: a period from day A to day B gives the
    // range from the start of A up to the start of the day after B.
    if (dbPeriod->isChecked()) {
        filter.EndedFrom = DayStart(dbFrom->date());
        filter.EndedBefore = DayStart(dbTo->date().addDays(1)); // the last day is included
    }
    return filter;
}

void TGenerateFrm::ShowDatabaseClick() {
    // Enter in a database field does nothing while the file is the shown source.
    if (!FromDatabase())
        return;
    DatabaseRows->Show(DatabaseFilter());
    UpdateControls();
}

TGenerateFrm::~TGenerateFrm() = default;

// Shows the newest rows now; the rest of a large protocol is indexed in the background.
void TGenerateFrm::OpenFile(const std::filesystem::path& file) {
    // Kept even when the reading fails, so a CSV target can be compared with it and named after
    // it.
    protocolFile_ = file;
    try {
        reader_ = std::make_shared<const ProtocolReader>(file);
        auto builder = std::make_shared<ProtocolIndexBuilder>(*reader_);
        // For example, a 3 MiB file is stepped through whole here, while a 40 MiB file has its
        // first 256 KiB indexed now and the rest in the background.
        const bool small = reader_->TableEnd() <= SmallProtocolBytes;
        builder->Step(small ? reader_->TableEnd() : FirstScreenBytes);
        // Done means the index covers the whole table: the model gets the final index and no job
        // starts.
        if (builder->Done()) {
            index_ = std::make_shared<const ProtocolIndex>(builder->TakeIndex());
            Rows->SetIndex(reader_, index_);
            return;
        }
        // The rows indexed so far let the newest rows show at once, while the builder goes on in
        // the job.
        Rows->SetIndex(reader_, std::make_shared<const ProtocolIndex>(builder->Index()));
        indexJob_ = std::make_unique<BackgroundJob<ProtocolIndex>>(
            [builder, reader = reader_](
                std::stop_token stop, std::atomic<int>& permille) -> std::optional<ProtocolIndex> {
                // A stop request is seen between 1 MiB steps; the job then returns no index, and
                // the model keeps the partial one.
                while (!builder->Done()) {
                    if (stop.stop_requested())
                        return std::nullopt;
                    builder->Step(IndexStepBytes);
                    permille = builder->Permille();
                }
                return builder->TakeIndex();
            });
        ShowProgress(QString::fromUtf8("Чтение протокола: %p%"));
        poll_->start();
    } catch (const EFileError& error) {
        // A file that cannot be opened leaves only the waiting rows, and readFailed_ disables the
        // file's controls.
        ShowReadFailure(ToQString(error.what()));
    }
}

void TGenerateFrm::ShowProgress(const QString& format) {
    // The range is reset as well, because UpdateControls sets it to 0..0, a busy bar, while the
    // database reads.
    progress->setRange(0, 1000);
    progress->setFormat(format);
    progress->setValue(0);
    progress->show();
}

bool TGenerateFrm::Ready() const {
    // Counts only the file-side jobs; the database CSV saving runs apart and does not block them.
    return !indexJob_ && !arrangeJob_ && !csvJob_;
}

void TGenerateFrm::Poll() {
    // The database saving is checked first and on its own, because it may run alongside a file
    // job.
    if (databaseCsvJob_ && databaseCsvJob_->Done())
        DatabaseCsvSaved();
    // The bar shows the first running job in this order: indexing, then arranging, then CSV.
    if (indexJob_) {
        progress->setValue(indexJob_->Permille());
        if (indexJob_->Done())
            IndexFinished();
    } else if (arrangeJob_) {
        progress->setValue(arrangeJob_->Permille());
        if (arrangeJob_->Done())
            ArrangementFinished();
    } else if (csvJob_) {
        progress->setValue(csvJob_->Permille());
        if (csvJob_->Done())
            CsvSaved();
    }
    if (Ready()) {
        progress->hide();
        // The timer keeps running while a database saving is under way, whatever the file side is
        // doing.
        if (!databaseCsvJob_)
            poll_->stop();
    }
    UpdateControls();
}

void TGenerateFrm::IndexFinished() {
    indexJob_->Wait();
    std::optional<ProtocolIndex>& index = indexJob_->Outcome();
    const QString error = ToQString(indexJob_->Error());
    // There is no outcome when the job was stopped or failed; the partial index then stays, and
    // any error is shown.
    if (index) {
        index_ = std::make_shared<const ProtocolIndex>(std::move(*index));
        Rows->SetIndex(reader_, index_);
    }
    // The job is dropped before the message box, so a Poll fired from the box's event loop does
    // not finish it again.
    indexJob_.reset();
    if (!error.isEmpty())
        ShowReadFailure(error);
}

void TGenerateFrm::ArrangementFinished() {
    arrangeJob_->Wait();
    std::optional<std::vector<std::uint32_t>>& order = arrangeJob_->Outcome();
    const QString error = ToQString(arrangeJob_->Error());
    if (order)
        Rows->Arrange(std::move(*order), arrangedFilter_);
    // Dropped before the message box for the same reason as the index job.
    arrangeJob_.reset();
    if (!error.isEmpty())
        ShowReadFailure(error);
}

void TGenerateFrm::GenerateClick() {
    // The station reads again with the name filter; it offers only the newest-first order.
    if (StationRows) {
        StationRows->Show(nameFilter->text().trimmed().toStdString());
        UpdateControls();
        return;
    }
    if (!Ready() || readFailed_)
        return;
    // Group wins over discipline; with neither checked, rows come newest first.
    const RowArrangement arrangement{byGroups->isChecked()        ? ProtocolOrder::ByGroup
                                     : byDisciplines->isChecked() ? ProtocolOrder::ByDiscipline
                                                                  : ProtocolOrder::Newest,
                                     nameFilter->text().trimmed().toStdString()};
    arrangedFilter_ = arrangement.NameFilter;
    if (!index_) { // no file: only the waiting rows are arranged
        Rows->Arrange({}, arrangedFilter_);
        UpdateControls();
        return;
    }
    // The job captures the shared reader and index rather than the dialog, so it touches no member
    // while it runs.
    arrangeJob_ = std::make_unique<BackgroundJob<std::vector<std::uint32_t>>>(
        [reader = reader_, index = index_, arrangement](std::stop_token stop,
                                                        std::atomic<int>& permille) {
            return ArrangeRows(*reader, *index, arrangement, stop, permille);
        });
    ShowProgress(QString::fromUtf8("Формирование: %p%"));
    poll_->start();
    UpdateControls();
}

void TGenerateFrm::ShowReadFailure(const QString& message) {
    // Only the first failure is shown; readFailed_ then keeps the file's controls disabled.
    if (readFailed_)
        return;
    readFailed_ = true;
    UpdateControls();
    ShowMessageBox(this, message, QString::fromUtf8("Протокол тестирования"), MsgIcon::Error);
}

void TGenerateFrm::UpdateControls() {
    // The rows read for printing are printed from the source they were read from.
    for (QRadioButton* source : {fromFile, fromDatabase})
        if (source)
            source->setEnabled(!printWhenRead_);
    if (FromDatabase()) {
        const bool reading = DatabaseRows->Reading();
        // Printing waits for the reading to end, because printing all rows may first read the
        // rest.
        BitBtn2->setEnabled(DatabaseRows->rowCount() > 0 && !reading);
        btnSaveCsv->setEnabled(!databaseCsvJob_);
        // The server's answer may take seconds: the bar moves meanwhile.
        if (reading || databaseCsvJob_) {
            // A 0..0 range makes the bar a busy indicator with no percentage.
            progress->setRange(0, 0);
            progress->show();
        } else { // the file's reading, if any, goes on behind
            progress->setRange(0, 1000);
            progress->setVisible(!Ready());
        }
        if (reading)
            rowsLabel->setText(QString::fromUtf8("Чтение базы результатов…"));
        else if (databaseCsvJob_)
            rowsLabel->setText(QString::fromUtf8("Сохранение в CSV…"));
        else
            rowsLabel->setText(PagedRowsText(DatabaseRows->rowCount(), DatabaseRows->AllRead()));
        return;
    }
    if (StationRows) {
        // A new name filter would drop the rows being read; one bar shows one reading.
        const bool reading = StationRows->Reading();
        // busy also covers a CSV job, which reads pages over its own connection.
        const bool busy = reading || csvJob_;
        byGroups->setEnabled(false);
        byDisciplines->setEnabled(false);
        for (QWidget* control : {static_cast<QWidget*>(byNewest), static_cast<QWidget*>(nameFilter),
                                 static_cast<QWidget*>(generate)})
            control->setEnabled(!reading);
        BitBtn2->setEnabled(StationRows->rowCount() > 0 && !busy);
        // A station's CSV needs a page source maker; without one the button stays off.
        btnSaveCsv->setEnabled(stationPages_ && !busy);
        progress->setVisible(busy);
        rowsLabel->setText(PagedRowsText(StationRows->rowCount(), StationRows->AllRead()));
        return;
    }
    const bool ready = Ready() && !readFailed_;
    // Something to show means shown rows, an index, or one being built; with nothing, every
    // arrangement control stays off.
    const bool anything = Rows->rowCount() > 0 || index_ || indexJob_;
    for (QWidget* control : {static_cast<QWidget*>(byNewest), static_cast<QWidget*>(byGroups),
                             static_cast<QWidget*>(byDisciplines),
                             static_cast<QWidget*>(nameFilter), static_cast<QWidget*>(generate)})
        control->setEnabled(ready && anything);
    BitBtn2->setEnabled(anything && !readFailed_);
    // The file's CSV needs a file and no arrangement running; it is written from the whole index,
    // not from the arranged rows.
    btnSaveCsv->setEnabled(!protocolFile_.empty() && !readFailed_ && !csvJob_ && !arrangeJob_);
    rowsLabel->setText(RowsText(Rows->rowCount()));
}

void TGenerateFrm::btnSaveCsvClick() {
    QFileDialog dialog(this, QString::fromUtf8("Сохранение протокола в CSV"), QDir::currentPath());
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(
        {QString::fromUtf8("Таблицы CSV (*.csv)"), QString::fromUtf8("Все файлы (*)")});
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    // The database and the station have no file to name the CSV after; a file's CSV takes the
    // protocol's stem, so p.txt gives p.csv.
    dialog.selectFile(FromDatabase() || StationRows
                          ? QStringLiteral("results.csv")
                          : QString::fromStdString(protocolFile_.stem().string() + ".csv"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const std::filesystem::path target = dialog.selectedFiles().front().toStdString();
    if (FromDatabase()) {
        SaveDatabaseCsv(target);
        return;
    }
    if (StationRows) {
        SaveStationCsv(target);
        return;
    }
    const QString caption = QString::fromUtf8("Сохранение в CSV");
    std::error_code sameFileError;
    // Writing over the protocol would destroy the source while it is being read. On an error, such
    // as a target that does not exist yet, equivalent gives false and the save goes on.
    if (std::filesystem::equivalent(target, protocolFile_, sameFileError)) {
        ShowMessageBox(this, QString::fromUtf8("Таблицу нельзя записать поверх файла протокола."),
                       caption, MsgIcon::Error);
        return;
    }
    // The file's CSV needs the whole index, so any background indexing is finished first, and the
    // dialog blocks meanwhile.
    if (!WaitForIndex())
        return;
    StartCsvJob([reader = reader_, index = index_, target](
                    std::stop_token stop, std::atomic<int>& permille) -> std::optional<CsvSaving> {
        CsvSaving saving;
        saving.Target = target;
        ProtocolCsvStream csv;
        saving.Saved = SaveFileContent(target, [&](const ChunkSink& sink) {
            // A stop request makes the sink refuse, so WriteProtocolCsv ends at its next chunk.
            const auto piece = [&](std::string_view bytes) {
                return !stop.stop_requested() && sink(bytes);
            };
            csv = WriteProtocolCsv(*reader, *index, piece, &permille);
            return csv.Written;
        });
        // A stopped job gives no outcome, and CsvSaved then shows nothing.
        if (stop.stop_requested())
            return std::nullopt;
        saving.RowCount = csv.RowCount;
        // Each damaged line becomes one note that it was left out of the table.
        for (const int line : csv.DamagedLines)
            saving.LeftOut.push_back(DamagedProtocolRowText(line));
        return saving;
    });
}

// A protocol of years takes seconds to write: the window stays responsive meanwhile.
void TGenerateFrm::StartCsvJob(
    std::function<std::optional<CsvSaving>(std::stop_token, std::atomic<int>&)> work) {
    // Serves both the file's and the station's CSV, so the two share csvJob_ and never run at
    // once.
    csvJob_ = std::make_unique<BackgroundJob<CsvSaving>>(std::move(work));
    ShowProgress(QString::fromUtf8("Сохранение в CSV: %p%"));
    poll_->start();
    UpdateControls();
}

// Every attempt the filter picks, not only the rows read so far, a page at a time, on a
// connection of its own: the table reads on meanwhile, and closing the window stops the saving.
void TGenerateFrm::SaveDatabaseCsv(const std::filesystem::path& target) {
    // The lambda owns copies of the reader maker, the filter and the target, so it reads nothing
    // of the dialog while it runs.
    databaseCsvJob_ = std::make_unique<DetachedJob<DatabaseCsvSaving>>(
        [readers = DatabaseRows->Readers(), filter = DatabaseRows->Filter(),
         target](const std::atomic<bool>& stop) -> std::optional<DatabaseCsvSaving> {
            // A reader made here, for this saving only, so it does not share the table's
            // connection.
            const std::unique_ptr<ResultsPageReader> reader = readers();
            DatabaseCsvSaving saving{target, {}, {}};
            saving.Saved = SaveFileContent(target, [&](const ChunkSink& sink) {
                saving.Outcome = WriteResultsCsv(
                    *reader, filter, [&](std::string_view bytes) { return !stop && sink(bytes); });
                return saving.Outcome.Complete;
            });
            if (stop)
                return std::nullopt;
            return saving;
        });
    poll_->start();
    UpdateControls();
}

void TGenerateFrm::DatabaseCsvSaved() {
    const QString error = ToQString(databaseCsvJob_->Error());
    const std::optional<DatabaseCsvSaving> saving = std::move(databaseCsvJob_->Outcome());
    // Dropped before any message box, so a Poll fired from the box's event loop does not see the
    // finished job again.
    databaseCsvJob_.reset();
    const QString caption = QString::fromUtf8("Сохранение в CSV");
    // Checked in order: a job error, a stopped job (silent), the reading's failure, then the file
    // write. A reading failure therefore hides the write's result.
    if (!error.isEmpty()) {
        ShowMessageBox(this, error, caption, MsgIcon::Error);
    } else if (!saving) {
        return;
    } else if (!saving->Outcome.Reason.empty()) {
        ShowMessageBox(this, ToQString(saving->Outcome.Reason), caption, MsgIcon::Error);
    } else if (!saving->Saved) {
        ShowMessageBox(this, ToQString(SaveFailureText(saving->Target, saving->Saved)), caption,
                       MsgIcon::Error);
    } else {
        ShowMessageBox(this,
                       QString::fromUtf8("Результаты сохранены в файл ") +
                           ToQString(PathText(saving->Target)) + QString::fromUtf8(", попыток: ") +
                           QString::number(saving->Outcome.RowCount) + QLatin1Char('.'),
                       caption, MsgIcon::Information);
    }
}

// Every row the name filter picks, read from the service a page at a time over a connection of
// its own, the typed password with each page.
void TGenerateFrm::SaveStationCsv(const std::filesystem::path& target) {
    // stationPages_() makes a fresh page source here on the dialog's thread, so the job reads over
    // a connection of its own.
    StartCsvJob([pages = stationPages_(), filter = StationRows->NameFilter(), target](
                    std::stop_token stop, std::atomic<int>& permille) -> std::optional<CsvSaving> {
        CsvSaving saving;
        saving.Target = target;
        PagedCsvOutcome csv;
        saving.Saved = SaveFileContent(target, [&](const ChunkSink& sink) {
            csv = WritePagedProtocolCsv(pages, filter, sink, stop, &permille);
            return csv.Complete;
        });
        if (stop.stop_requested())
            return std::nullopt;
        saving.RowCount = csv.RowCount;
        saving.Reason = std::move(csv.Reason);
        if (csv.DamagedRows > 0)
            saving.LeftOut.push_back(DamagedProtocolRowsText(csv.DamagedRows));
        return saving;
    });
}

void TGenerateFrm::CsvSaved() {
    csvJob_->Wait();
    const QString error = ToQString(csvJob_->Error());
    const std::optional<CsvSaving> saving = std::move(csvJob_->Outcome());
    // Dropped before the message boxes, as with the other jobs.
    csvJob_.reset();
    const QString caption = QString::fromUtf8("Сохранение в CSV");
    if (!error.isEmpty()) {
        ShowMessageBox(this, error, caption, MsgIcon::Error);
        return;
    }
    if (!saving)
        return;
    // A reading failure takes precedence over a failed write in the message.
    if (!saving->Reason.empty() || !saving->Saved) {
        ShowMessageBox(this,
                       ToQString(!saving->Reason.empty()
                                     ? saving->Reason
                                     : SaveFailureText(saving->Target, saving->Saved)),
                       caption, MsgIcon::Error);
        return;
    }
    QString text = QString::fromUtf8("Протокол сохранён в файл ") +
                   ToQString(PathText(saving->Target)) + QString::fromUtf8(", попыток: ") +
                   QString::number(saving->RowCount) + QLatin1Char('.');
    for (const std::string& leftOut : saving->LeftOut)
        text += QStringLiteral("\n") + ToQString(leftOut);
    // Left-out rows make the message a warning, with each note on a line of its own.
    ShowMessageBox(this, text, caption,
                   saving->LeftOut.empty() ? MsgIcon::Information : MsgIcon::Warning);
}

// Printing and saving all rows need them all. False when the protocol could not be read.
bool TGenerateFrm::WaitForIndex() {
    // Blocks until the background indexing ends. IndexFinished takes its index, and Poll then
    // hides the bar and stops the timer if nothing else runs.
    if (indexJob_) {
        indexJob_->Wait();
        IndexFinished();
        Poll();
    }
    // False with no index (no file, or indexing stopped) or after a failed read.
    return index_ && !readFailed_;
}

void TGenerateFrm::PrintWhenRead() {
    // Set before printing, so PagesReadEnded closes the dialog after a print it starts itself.
    closeAfterPrint_ = true;
    if (FromDatabase()) {
        printWhenRead_ = true;
        // With the database idle, printing starts at once through PagesReadEnded, as if a reading
        // had just ended.
        if (!DatabaseRows->Reading())
            PagesReadEnded(true);
    } else if (BitBtn2->isEnabled()) {
        // If this only starts reading the rest, printWhenRead_ is left set, and the dialog closes
        // after the later print.
        BitBtn2Click();
    }
    closeAfterPrint_ = printWhenRead_; // printed already, or once the rest is read
}

void TGenerateFrm::PagesReadEnded(bool read) {
    // The other source's reading may end meanwhile: only the end of the shown rows' prints.
    const bool shownRowsReading =
        FromDatabase() ? DatabaseRows->Reading() : StationRows && StationRows->Reading();
    // Printing waits for the shown source's reading; the end of the other source's reading does
    // not trigger it.
    const bool print = printWhenRead_ && !shownRowsReading;
    if (print)
        printWhenRead_ = false;
    UpdateControls();
    if (!print)
        return;
    if (!read || Table->model()->rowCount() == 0) { // the window stays with what it says
        closeAfterPrint_ = false;
        return;
    }
    // An empty list prints all rows of the shown model.
    PrintRows({});
    // If printWhenRead_ is set again here, PrintRows only started reading more, so closing waits
    // until that reading ends.
    if (closeAfterPrint_ && !printWhenRead_)
        accept();
}

// All rows are printed, not only the pages looked at: the rest are read first, when few enough
// to print, and printed once read. False when there is nothing to read first.
bool TGenerateFrm::ReadRestBeforePrinting() {
    const bool database = FromDatabase();
    // There is nothing to read first for a file, which is indexed whole, for more rows than the
    // preview takes, or once every page is in.
    if ((!database && !StationRows) || Table->model()->rowCount() > PreviewRowLimit ||
        (database ? DatabaseRows->AllRead() : StationRows->AllRead()))
        return false;
    printWhenRead_ = true;
    if (database) {
        // Asks for rows up to the preview's limit; the print follows in PagesReadEnded.
        DatabaseRows->ReadUpTo(PreviewRowLimit);
    } else {
        // Only the station's reading moves a percentage bar; the database's reading shows as busy.
        ShowProgress(QString::fromUtf8("Чтение протокола: %p%"));
        StationRows->ReadUpTo(PreviewRowLimit);
    }
    UpdateControls();
    return true;
}

void TGenerateFrm::BitBtn2Click() {
    std::vector<int> rows;
    // Selected rows come in selection order; PrintWithoutPreview sorts them before laying them
    // out.
    for (const QModelIndex& selected : Table->selectionModel()->selectedRows())
        rows.push_back(selected.row());
    PrintRows(std::move(rows));
}

void TGenerateFrm::PrintRows(std::vector<int> rows) {
    // Waits for a file's indexing unless the database is shown; a failed read stops the print.
    if (!FromDatabase() && reader_ && !WaitForIndex()) // printing all rows needs them all
        return;
    if (rows.empty() && ReadRestBeforePrinting())
        return;
    const QAbstractItemModel* model = Table->model();
    const int printed = rows.empty() ? model->rowCount() : static_cast<int>(rows.size());
    // Rows read a page at a time are printed through the preview only.
    if (printed > PreviewRowLimit && model != Rows) {
        ShowMessageBox(this,
                       QString::fromUtf8("Строк для печати: %1, а за один раз печатается не "
                                         "более %2. Выделите нужные строки или отберите их "
                                         "фильтром.")
                           .arg(printed)
                           .arg(PreviewRowLimit),
                       QString::fromUtf8("Печать протокола"), MsgIcon::Warning);
        return;
    }
    // For example, 30,000 file rows exceed 20,000, so they go to the printer in parts without a
    // preview.
    if (printed > PreviewRowLimit) {
        PrintWithoutPreview(std::move(rows));
        return;
    }
    try {
        printView_->LoadFromString(FromDatabase() ? DatabaseRows->PageOfRows(std::move(rows))
                                   : StationRows  ? StationRows->PageOfRows(std::move(rows))
                                                  : Rows->PageOfRows(std::move(rows)));
    } catch (const EFileError& error) {
        ShowReadFailure(ToQString(error.what()));
        return;
    }
    bool aborted = false;
    TPreviewForm preview(this, *printView_, aborted);
    if (!aborted)
        preview.exec();
}

// A teacher printing a term's protocol wants the paper, not a preview of hundreds of pages: the
// rows go to the printer in parts, so memory holds one part whatever the count.
void TGenerateFrm::PrintWithoutPreview(std::vector<int> rows) {
    const QString caption = QString::fromUtf8("Печать протокола");
    if (rows.empty()) {
        // With no selection, every row of the file model is printed, numbered from 0 to the row
        // count minus one.
        rows.resize(static_cast<std::size_t>(Rows->rowCount()));
        std::iota(rows.begin(), rows.end(), 0);
    }
    const QString question =
        QString::fromUtf8("Строк для печати: %1. Предварительный просмотр показывает не более "
                          "%2 строк, поэтому они будут напечатаны сразу, без просмотра. "
                          "Напечатать?")
            .arg(rows.size())
            .arg(PreviewRowLimit);
    if (ShowMessageBox(this, question, caption, MsgIcon::Question, MsgButtons::YesNo,
                       MsgResult::Yes) != MsgResult::Yes)
        return;
    QPrinter printer(QPrinter::HighResolution);
    ProposePdfFile(printer);
    QPrintDialog dialog(&printer, this);
    dialog.setOptions(QAbstractPrintDialog::PrintToFile);
    if (dialog.exec() != QDialog::Accepted)
        return;
    std::sort(rows.begin(), rows.end()); // in the table's order
    // Ceiling division: 12,001 rows in parts of 5,000 give 3 parts, the last holding 2,001 rows.
    const int parts = static_cast<int>((rows.size() + PrintPartRows - 1) / PrintPartRows);
    const auto partPage = [&](int part) {
        const auto from = rows.begin() + static_cast<std::ptrdiff_t>(part * PrintPartRows);
        // The last part ends at the row count, not past it.
        const auto to = rows.begin() + static_cast<std::ptrdiff_t>(
                                           std::min(rows.size(), (part + 1) * PrintPartRows));
        // Each part is laid out as HTML when the printing asks for it, so memory holds one part's
        // page at a time.
        return Rows->PageOfRows(std::vector<int>(from, to));
    };
    try {
        TPrnStatusForm status(this);
        ReportPrintResult(this, status.PrintInParts(*printView_, printer, parts, partPage),
                          printer);
    } catch (const EFileError& error) {
        ShowReadFailure(ToQString(error.what()));
    }
}

} // namespace qv
