#pragma once
// The results database as a table model for the protocol window: the first page of attempts the
// filter picks, and the next page each time the view scrolls to the end of what it has. Rows are
// never all read: only the pages looked at are held.

#include "print/ResultsReader.h"

#include <QAbstractTableModel>

#include <optional>
#include <string>
#include <vector>

namespace qv {

class ResultsTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ResultsTableModel(ResultsSettings settings, QObject* parent = nullptr);
    ~ResultsTableModel() override;

    // Shows the newest attempts the filter picks; false, with ReadFailed sent, when the server
    // could not be read.
    bool Show(const ResultsFilter& filter);
    [[nodiscard]] const ResultsFilter& Filter() const { return filter_; }
    [[nodiscard]] ResultsReader& Reader() { return reader_; }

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
    void ReadFailed(const QString& message) const;

private:
    // The page after the rows read so far; none, with ReadFailed sent, when it failed.
    [[nodiscard]] std::optional<std::vector<ResultsRow>> NextPage();

    ResultsReader reader_;
    ResultsFilter filter_;
    std::vector<ResultsRow> rows_;
    bool allRead_ = true;
};

} // namespace qv
