/*
 * Holds the station's protocol rows, each as bytes, decoded cells and a waiting flag. Show asks
 * source_ for the first page at once, putting the waiting rows first, and fetchMore asks
 * synchronously for the next older page from next_. ReadUpTo reads the rest in one pass: on a
 * BackgroundJob when a background source maker exists, otherwise on the window's thread. Poll runs
 * on a 20 ms timer, reports progress and hands the finished result to RestRead. next_ holds where
 * the next page starts, and allRead_ stops all reading once the file's start is reached or a read
 * fails.
 */
#include "print/ui/StationProtocolModel.h"

#include "htmlview/PageText.h"
#include "platform/QtText.h"
#include "print/BackgroundJob.h"
#include "print/Protocol.h"
#include "print/ui/ProtocolTableModel.h"

#include <QTimer>

namespace qv {

StationProtocolModel::StationProtocolModel(ProtocolPageSource source,
                                           ProtocolPageSourceMaker background, QObject* parent)
    : QAbstractTableModel(parent), source_(std::move(source)), background_(std::move(background)),
      poll_(new QTimer(this)) {
    poll_->setInterval(20); // only while the rest is read
    connect(poll_, &QTimer::timeout, this, &StationProtocolModel::Poll);
}

StationProtocolModel::~StationProtocolModel() = default;

// Only a first-page answer updates resultsReadable_. An answer without a page gives none, with
// ReadFailed sent only when it carries an error text.
std::optional<StationProtocolPage>
StationProtocolModel::Ask(std::optional<ProtocolPagePosition> before) {
    StationProtocolPage answer = source_(filter_, before);
    if (!before) // also when the file cannot be read: the database may be
        resultsReadable_ = answer.ResultsReadable;
    if (answer.Page)
        return answer;
    if (!answer.Error.empty())
        emit ReadFailed(ToQString(answer.Error));
    return std::nullopt;
}

void StationProtocolModel::Append(std::vector<std::string>& rows, bool waiting) {
    AppendRows(rows, waiting, rows_);
}

// Static so the background work can use it without the model; the caller's strings are moved out
// and left moved-from. A row that does not decode keeps no cells, and data shows it as damaged.
void StationProtocolModel::AppendRows(std::vector<std::string>& rows, bool waiting,
                                      std::vector<Row>& to) {
    for (std::string& bytes : rows) {
        std::optional<ProtocolCells> cells = ProtocolRowCells(bytes);
        to.push_back({std::move(bytes), std::move(cells), waiting});
    }
}

// StopReading first, so a read of the rest still running can never append to the rows reset here.
bool StationProtocolModel::Show(const std::string& nameFilter) {
    StopReading();
    beginResetModel();
    filter_ = nameFilter;
    rows_.clear();
    std::optional<StationProtocolPage> first = Ask(std::nullopt);
    // After a failure nothing more is asked until the rows are shown again.
    allRead_ = !first || first->Page->AtStart;
    if (first) {
        Append(first->Waiting, true);
        Append(first->Page->Rows, false);
        next_ = first->Page->Next;
    }
    endResetModel();
    return first.has_value();
}

void StationProtocolModel::ReadUpTo(int limit) {
    if (job_ || allRead_ || rowCount() > limit)
        return;
    // Example: 120 rows held, limit 500: wanted is 381.
    const auto wanted = static_cast<std::size_t>(limit + 1 - rowCount());
    // The work captures its own page source (a fresh one from background_, or source_ itself), the
    // filter and next_ by value.
    auto work = [pages = background_ ? background_() : source_, filter = filter_, next = next_,
                 wanted](std::stop_token stop, std::atomic<int>& permille) -> std::optional<Rest> {
        Rest rest;
        rest.Failure = WalkProtocolPages(
            pages, filter, next,
            [&](ProtocolRowsPage& page) {
                AppendRows(page.Rows, false, rest.Rows);
                rest.Next = page.Next;
                rest.AtStart = page.AtStart;
                // Progress is rows read over rows wanted, in thousandths: 200 of 381 gives 524;
                // returning false stops the walk once enough rows are held.
                RaiseProgress(&permille, static_cast<int>(rest.Rows.size() * 1000 / wanted));
                return rest.Rows.size() < wanted;
            },
            stop, &permille);
        if (stop.stop_requested())
            return std::nullopt;
        return rest;
    };
    if (!background_) { // the window's own connection serves only the window's thread
        std::atomic<int> permille{0};
        // A default std::stop_token can never be stopped, so the work always returns a value here
        // and dereferencing it holds.
        RestRead(*work({}, permille));
        return;
    }
    job_ = std::make_unique<BackgroundJob<Rest>>(std::move(work));
    poll_->start();
}

// The timer is stopped first because Poll dereferences job_ without a check.
void StationProtocolModel::StopReading() {
    poll_->stop();
    job_.reset();
}

void StationProtocolModel::Poll() {
    // Progress is emitted on every tick, the last one included.
    emit ReadProgress(job_->Permille());
    if (!job_->Done())
        return;
    job_->Wait();
    std::optional<Rest> rest = std::move(job_->Outcome());
    const std::string error = job_->Error();
    StopReading();
    RestRead(rest ? std::move(*rest) : Rest{{}, {}, false, error});
}

// A failed read adds nothing, and nothing more is asked until the rows are shown again.
void StationProtocolModel::RestRead(Rest rest) {
    if (!rest.Failure.empty()) {
        allRead_ = true;
        emit ReadFailed(ToQString(rest.Failure));
        emit ReadEnded(false);
        return;
    }
    // No failure: rows are appended at the end, and reaching the file's start ends reading.
    allRead_ = rest.AtStart;
    next_ = rest.Next;
    if (!rest.Rows.empty()) {
        beginInsertRows({}, rowCount(), rowCount() + static_cast<int>(rest.Rows.size()) - 1);
        std::move(rest.Rows.begin(), rest.Rows.end(), std::back_inserter(rows_));
        endInsertRows();
    }
    emit ReadEnded(true);
}

bool StationProtocolModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !allRead_ && !job_;
}

void StationProtocolModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent))
        return;
    std::optional<StationProtocolPage> page = Ask(next_);
    // allRead_ is set before the empty check, so an empty page at the file's start still ends
    // fetching; an empty page elsewhere only moves next_.
    allRead_ = !page || page->Page->AtStart;
    if (!page || page->Page->Rows.empty()) {
        if (page)
            next_ = page->Page->Next;
        return;
    }
    next_ = page->Page->Next;
    beginInsertRows({}, rowCount(), rowCount() + static_cast<int>(page->Page->Rows.size()) - 1);
    Append(page->Page->Rows, false);
    endInsertRows();
}

int StationProtocolModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int StationProtocolModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(ProtocolCells{}.size());
}

QVariant StationProtocolModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    return ProtocolCellData(row.Cells, index.column(), role, row.Waiting);
}

QVariant StationProtocolModel::headerData(int section, Qt::Orientation orientation,
                                          int role) const {
    const QVariant title = ProtocolColumnTitle(section, orientation, role);
    return title.isValid() ? title : QAbstractTableModel::headerData(section, orientation, role);
}

// Each row's stored bytes are reused; file rows go between the header and the closing line in
// shown order, and waiting rows are gathered apart and merged by ProtocolWithWaitingRows.
std::string StationProtocolModel::PageOfRows(std::vector<int> rows) const {
    rows = PrintedRows(std::move(rows), rowCount());
    std::string fileRows = PageBytes(ProtocolHeaderLines());
    std::vector<std::string> waiting;
    for (const int shown : rows) {
        const Row& row = rows_[static_cast<std::size_t>(shown)];
        if (row.Waiting)
            waiting.push_back(row.Bytes);
        else
            fileRows += row.Bytes;
    }
    fileRows += std::string(ProtocolClosingLine) + "\r\n";
    return ProtocolWithWaitingRows(fileRows, waiting);
}

} // namespace qv
