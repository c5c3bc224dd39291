#include "print/ProtocolPages.h"

#include "common/Cp1251.h"
#include "exchange/ProtocolCsv.h"
#include "htmlview/PageText.h"
#include "print/Protocol.h"

namespace qv {
namespace {

// The pieces handed to the sink: a few writes for a table of any size.
constexpr std::size_t SinkPieceBytes = 1024 * 1024;

// The CSV rows of a page's rows, the oldest first as the file holds them.
ProtocolCsv PageCsv(const std::vector<std::string>& newestFirst) {
    std::string rows;
    for (auto row = newestFirst.rbegin(); row != newestFirst.rend(); ++row)
        rows += *row;
    ProtocolCsv csv;
    AppendProtocolCsvRows(rows, 1, csv);
    return csv;
}

} // namespace

std::string WalkProtocolPages(const ProtocolPageSource& pages, const std::string& nameFilter,
                              std::optional<ProtocolPagePosition> before,
                              const std::function<bool(ProtocolRowsPage&)>& take,
                              std::stop_token stop, std::atomic<int>* progress) {
    // The way back is counted from where the walk began, or from the second page's start.
    std::int64_t top = before ? before->Offset : 0;
    while (!stop.stop_requested()) {
        StationProtocolPage answer = pages(nameFilter, before);
        if (!answer.Page)
            return answer.Error.empty() ? Utf8ToCp1251("Служба станции не прочитала протокол.")
                                        : std::move(answer.Error);
        const ProtocolPagePosition next = answer.Page->Next;
        if (!take(*answer.Page) || answer.Page->AtStart)
            break;
        before = next;
        if (top == 0)
            top = next.Offset;
        if (top > 0)
            RaiseProgress(progress, static_cast<int>(1000 - next.Offset * 1000 / top));
    }
    return {};
}

void RaiseProgress(std::atomic<int>* progress, int permille) {
    // Only the reading thread writes it: no other write can come between the look and the store.
    if (progress && permille > *progress)
        *progress = permille;
}

PagedCsvOutcome WritePagedProtocolCsv(const ProtocolPageSource& pages,
                                      const std::string& nameFilter,
                                      const std::function<bool(std::string_view)>& sink,
                                      std::stop_token stop, std::atomic<int>* progress) {
    PagedCsvOutcome outcome;
    std::vector<std::string> tables; // each page's CSV rows, the newest page first
    outcome.Reason = WalkProtocolPages(
        pages, nameFilter, std::nullopt,
        [&](ProtocolRowsPage& page) {
            ProtocolCsv csv = PageCsv(page.Rows);
            outcome.RowCount += csv.RowCount;
            outcome.DamagedRows += static_cast<int>(csv.DamagedLines.size());
            tables.push_back(std::move(csv.Bytes));
            return true;
        },
        stop, progress);
    if (!outcome.Reason.empty() || stop.stop_requested())
        return outcome;
    // The column titles as the file's export writes them.
    std::string piece =
        ProtocolToCsv(PageBytes(ProtocolHeaderLines()) + std::string(ProtocolClosingLine) + "\r\n")
            .Bytes;
    for (auto table = tables.rbegin(); table != tables.rend(); ++table) {
        piece += *table;
        std::string().swap(*table);
        if (piece.size() >= SinkPieceBytes) {
            if (stop.stop_requested() || !sink(piece))
                return outcome;
            piece.clear();
        }
    }
    outcome.Complete = !stop.stop_requested() && sink(piece);
    return outcome;
}

std::string DamagedProtocolRowsText(int count) {
    return Utf8ToCp1251("Не выгружено повреждённых строк протокола: ") + std::to_string(count) +
           ".";
}

} // namespace qv
