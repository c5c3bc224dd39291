#pragma once
// The protocol of an exam station as a table model. Only the station service can read the file:
// the model asks it for a page at a time (the newest first, the service applying the name
// filter) and for the next page each time the view scrolls to the end of what it has. The rows
// that wait for the protocol come first, as the file's own window shows them.
//
// Printing wants every row: the rest are then read off the window's thread, over a connection of
// their own, the model answering with the rows it has meanwhile.

#include "exchange/ProtocolCsv.h"
#include "print/ProtocolIndex.h"
#include "print/ProtocolPages.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace qv {

template <typename Result> class BackgroundJob;

class StationProtocolModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    // source: the pages on the window's thread; background: a source over a connection of its
    // own for reading the rest (none: the rest is read through source).
    explicit StationProtocolModel(ProtocolPageSource source,
                                  ProtocolPageSourceMaker background = {},
                                  QObject* parent = nullptr);
    ~StationProtocolModel() override;

    // Shows the newest rows whose names hold the filter; false, with ReadFailed sent, on failure.
    // A read of the rest still running is stopped.
    bool Show(const std::string& nameFilter);
    [[nodiscard]] bool AllRead() const { return allRead_; }
    // Reads on in the background until every picked row is held or more than limit are;
    // ReadEnded follows. Nothing is added when a page fails: the rows stay as they were.
    void ReadUpTo(int limit);
    [[nodiscard]] bool Reading() const { return job_ != nullptr; }
    // Whether the last first page said the service also reads the results database.
    [[nodiscard]] bool ResultsReadable() const { return resultsReadable_; }
    // The name filter of the rows shown (UTF-8).
    [[nodiscard]] const std::string& NameFilter() const { return filter_; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role) const override;
    [[nodiscard]] bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // The protocol page of the given rows (all read so far when empty), waiting rows marked.
    [[nodiscard]] std::string PageOfRows(std::vector<int> rows) const;
signals:
    void ReadFailed(const QString& message) const;
    // How far a read of the rest has come, 0 to 1000.
    void ReadProgress(int permille);
    // A read of the rest has ended, well or not.
    void ReadEnded(bool read);

private:
    struct Row {
        std::string Bytes;
        std::optional<ProtocolCells> Cells;
        bool Waiting = false;
    };
    // What a read of the rest brings.
    struct Rest {
        std::vector<Row> Rows;
        ProtocolPagePosition Next;
        bool AtStart = false;
        std::string Failure;
    };
    // The page before the position; none, with ReadFailed sent, when it failed.
    [[nodiscard]] std::optional<StationProtocolPage>
    Ask(std::optional<ProtocolPagePosition> before);
    void Append(std::vector<std::string>& rows, bool waiting);
    static void AppendRows(std::vector<std::string>& rows, bool waiting, std::vector<Row>& to);
    void StopReading();
    void Poll();
    void RestRead(Rest rest);

    ProtocolPageSource source_;
    ProtocolPageSourceMaker background_;
    std::unique_ptr<BackgroundJob<Rest>> job_;
    QTimer* poll_ = nullptr;
    std::string filter_;
    std::vector<Row> rows_;
    ProtocolPagePosition next_;
    bool allRead_ = true;
    bool resultsReadable_ = false;
};

} // namespace qv
