#pragma once
// The protocol of an exam station as its service hands it out: a page at a time, the newest rows
// first, each request bounded so that the service goes on serving every examinee meanwhile.

#include "print/ProtocolIndex.h"

#include <atomic>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// What the service answered for a page: none when it refused or failed, with the reason (empty
// when the user has already been told, e.g. that the service is gone).
struct StationProtocolPage {
    std::vector<std::string> Waiting; // with the first page only
    std::optional<ProtocolRowsPage> Page;
    std::string Error;            // windows-1251
    bool ResultsReadable = false; // the service reads the results database for the window
};
// Asks the service for the page before a position (none: the newest) of rows whose names hold
// the filter (UTF-8).
using ProtocolPageSource = std::function<StationProtocolPage(
    const std::string& nameFilter, std::optional<ProtocolPagePosition> before)>;
// A page source over a connection of its own, for work off the window's thread.
using ProtocolPageSourceMaker = std::function<ProtocolPageSource()>;

// Reads the pages before a position (none: from the newest) back towards the file's start,
// handing each to take until take wants no more, the start is reached or a stop is asked for.
// Progress (0 to 1000, only ever raised) tells how far back the pages have come. Returns why a
// page failed (windows-1251), empty when none did.
[[nodiscard]] std::string WalkProtocolPages(const ProtocolPageSource& pages,
                                            const std::string& nameFilter,
                                            std::optional<ProtocolPagePosition> before,
                                            const std::function<bool(ProtocolRowsPage&)>& take,
                                            std::stop_token stop = {},
                                            std::atomic<int>* progress = nullptr);
// Raises progress to permille; a value below what it shows is left out.
void RaiseProgress(std::atomic<int>* progress, int permille);

struct PagedCsvOutcome {
    bool Complete = false; // false: a page or the sink failed, or a stop was asked for
    int RowCount = 0;
    int DamagedRows = 0; // rows whose cells could not be read, left out
    std::string Reason;  // why a page failed (windows-1251)
};
// The CSV table of every row the filter picks, byte for byte as the file's export writes it
// (oldest row first): the pages are read back to the file's start, progress 0 to 1000 telling
// how far back they have come, and then handed to the sink. The table is held in memory until
// the last page is read, as the newest rows come first.
[[nodiscard]] PagedCsvOutcome
WritePagedProtocolCsv(const ProtocolPageSource& pages, const std::string& nameFilter,
                      const std::function<bool(std::string_view)>& sink, std::stop_token stop = {},
                      std::atomic<int>* progress = nullptr);

// "Не выгружено повреждённых строк протокола: N." (windows-1251).
[[nodiscard]] std::string DamagedProtocolRowsText(int count);

} // namespace qv
