#pragma once
// The results database as a table model for the protocol window: the first page of attempts the
// filter picks, and the next page each time the view scrolls to the end of what it has. Rows are
// never all read: only the pages looked at are held.
//
// Every read runs on a thread of its own, so a server that does not answer never stops the
// window; the model answers with the rows it has meanwhile. A read still running when the model
// goes ends on its own, with the connection it used.

#include "print/BackgroundJob.h"
#include "print/ResultsReader.h"

#include <QAbstractTableModel>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace qv {

class ResultsTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    // readers: each makes a reader of its own (the database's reading role on a teacher's
    // machine, the station service on an exam station).
    explicit ResultsTableModel(ResultsReaderMaker readers, QObject* parent = nullptr);
    ~ResultsTableModel() override;

    // Shows the newest attempts the filter picks, read in the background (a read still running
    // is left to end unheard). ReadFailed is sent when the server could not be read.
    void Show(const ResultsFilter& filter);
    // Reads on until every picked row is held or more than limit are.
    void ReadUpTo(int limit);
    [[nodiscard]] const ResultsFilter& Filter() const { return filter_; }
    [[nodiscard]] const ResultsReaderMaker& Readers() const { return readers_; }
    // Whether a read runs.
    [[nodiscard]] bool Reading() const { return job_ != nullptr; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role) const override;
    [[nodiscard]] bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // The protocol page of the given rows (all rows read so far when empty).
    [[nodiscard]] std::string PageOfRows(std::vector<int> rows) const;
    // Whether every row the filter picks has been read.
    [[nodiscard]] bool AllRead() const { return allRead_; }

signals:
    void ReadStarted();
    void ReadFailed(const QString& message) const;
    // A read has ended, well or not.
    void ReadEnded(bool read);

private:
    // What a read brings: the pages after the rows held, and whether they were the last.
    struct Pages {
        std::vector<ResultsRow> Rows;
        bool Last = false;
        std::string Failure;
    };
    void StartReading(int upTo);
    void Poll();

    ResultsReaderMaker readers_;
    std::shared_ptr<ResultsPageReader> reader_;
    std::unique_ptr<DetachedJob<Pages>> job_;
    QTimer* poll_ = nullptr;
    ResultsFilter filter_;
    std::vector<ResultsRow> rows_;
    bool allRead_ = true;
};

} // namespace qv
