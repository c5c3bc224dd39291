/*
 * Reads results page by page on a detached job and appends them to the table. Show resets the rows
 * and starts the first read; fetchMore and ReadUpTo start further reads after the key of the last
 * row held. A 10 ms timer polls the job; once it is done, Poll moves its rows in and emits
 * ReadFailed and ReadEnded. Only one job runs at a time, and no further read starts after the last
 * page or a failure.
 */
#include "print/ui/ResultsTableModel.h"

#include "platform/QtText.h"
#include "print/ui/ProtocolTableModel.h"

#include <QTimer>

namespace qv {
namespace {

// A screenful many times over; the next page comes when the view reaches the end.
constexpr int PageRows = 200;

} // namespace

// readers_ is initialised before reader_, so the first reader can be made here by calling it.
ResultsTableModel::ResultsTableModel(ResultsReaderMaker readers, QObject* parent)
    : QAbstractTableModel(parent), readers_(std::move(readers)), reader_(readers_()),
      poll_(new QTimer(this)) {
    poll_->setInterval(10); // only while a read runs
    connect(poll_, &QTimer::timeout, this, &ResultsTableModel::Poll);
}

ResultsTableModel::~ResultsTableModel() = default;

void ResultsTableModel::Show(const ResultsFilter& filter) {
    if (job_) {
        // The reader is the running read's until it ends: the new read gets a connection of
        // its own.
        job_.reset();
        reader_ = readers_();
    }
    beginResetModel();
    filter_ = filter;
    rows_.clear();
    allRead_ = false;
    endResetModel();
    StartReading(PageRows);
}

// Asks for limit + 1 - rowCount rows so more than limit end up held. Example: 150 held, limit 400:
// 251 are asked for; the job reads pages of 200 until it has at least 251, so 400 arrive and 550
// are held.
void ResultsTableModel::ReadUpTo(int limit) {
    if (!job_ && !allRead_ && rowCount() <= limit)
        StartReading(limit + 1 - rowCount());
}

// Resumes after the last held row's key; with no rows it starts from the newest. The job captures
// copies of the reader pointer, filter and start, so it reads no model member while it runs.
void ResultsTableModel::StartReading(int upTo) {
    std::optional<ResultsPageStart> start;
    if (!rows_.empty())
        start = rows_.back().Key;
    job_ = std::make_unique<DetachedJob<Pages>>(
        [reader = reader_, filter = filter_, start,
         upTo](const std::atomic<bool>& stop) -> std::optional<Pages> {
            Pages pages;
            std::optional<ResultsPageStart> after = start;
            while (!stop && static_cast<int>(pages.Rows.size()) < upTo) {
                std::optional<std::vector<ResultsRow>> page = reader->Page(filter, after, PageRows);
                // A failed page ends the read, but rows from earlier pages of the same read are
                // still returned and inserted by Poll before the failure is reported.
                if (!page) {
                    pages.Failure = reader->Reason();
                    return pages;
                }
                std::move(page->begin(), page->end(), std::back_inserter(pages.Rows));
                // A page shorter than 200 rows is taken as the last one, e.g. 37 rows ends the
                // read with Last set.
                if (page->size() < static_cast<std::size_t>(PageRows)) {
                    pages.Last = true;
                    break;
                }
                after = pages.Rows.back().Key;
            }
            return pages;
        });
    poll_->start();
    emit ReadStarted();
}

void ResultsTableModel::Poll() {
    if (!job_ || !job_->Done())
        return;
    poll_->stop();
    std::optional<Pages> pages = std::move(job_->Outcome());
    const std::string error = job_->Error();
    job_.reset();
    // When the job gives no outcome, its error text becomes the failure, with no rows.
    if (!pages)
        pages = Pages{{}, false, error};
    // After a failure nothing more is asked until the teacher shows the rows again.
    allRead_ = pages->Last || !pages->Failure.empty();
    if (!pages->Rows.empty()) {
        beginInsertRows({}, rowCount(), rowCount() + static_cast<int>(pages->Rows.size()) - 1);
        std::move(pages->Rows.begin(), pages->Rows.end(), std::back_inserter(rows_));
        endInsertRows();
    }
    if (!pages->Failure.empty())
        emit ReadFailed(ToQString(pages->Failure));
    emit ReadEnded(pages->Failure.empty());
}

bool ResultsTableModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !allRead_ && !job_;
}

void ResultsTableModel::fetchMore(const QModelIndex& parent) {
    if (canFetchMore(parent))
        StartReading(PageRows);
}

int ResultsTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ResultsTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(ProtocolCells{}.size());
}

QVariant ResultsTableModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
        return {};
    return Utf8ToQString(rows_[static_cast<std::size_t>(index.row())]
                             .Cells[static_cast<std::size_t>(index.column())]);
}

QVariant ResultsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    const QVariant title = ProtocolColumnTitle(section, orientation, role);
    return title.isValid() ? title : QAbstractTableModel::headerData(section, orientation, role);
}

std::string ResultsTableModel::PageOfRows(std::vector<int> rows) const {
    rows = PrintedRows(std::move(rows), rowCount());
    // The pointers point into rows_ and are used only within this call.
    std::vector<const ProtocolCells*> cells;
    for (const int row : rows)
        cells.push_back(&rows_[static_cast<std::size_t>(row)].Cells);
    return ProtocolPageOfRows(cells);
}

} // namespace qv
