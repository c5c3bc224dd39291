#pragma once
// Pages of the results database read on a thread of its own, for a loop that must not wait: a
// read may take up to the connection's time limit, and the station service's loop serves every
// examinee's page change meanwhile. The loop hands a request over and asks again later; the
// thread reads one request at a time and keeps its connection between them.

#include "print/ResultsReader.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qv {

struct ResultsPageRequest {
    ResultsSettings Reading; // the reading role's
    ResultsFilter Filter;
    std::optional<ResultsPageStart> After;
    int Limit = 200;
    bool operator==(const ResultsPageRequest&) const = default;
};

struct ResultsPageAnswer {
    std::optional<std::vector<ResultsRow>> Rows; // none: the server could not be read
    std::string Reason;                          // then why (windows-1251)
};

class ResultsReadingThread final {
public:
    ResultsReadingThread();
    ~ResultsReadingThread(); // waits for a read under way
    ResultsReadingThread(const ResultsReadingThread&) = delete;
    ResultsReadingThread& operator=(const ResultsReadingThread&) = delete;

    // The answer when this request has been read; else none, and the request is read next
    // (in place of any other that waits). Never waits for the server.
    [[nodiscard]] std::optional<ResultsPageAnswer> Take(const ResultsPageRequest& request);

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<ResultsPageRequest> waiting_;
    std::optional<ResultsPageRequest> reading_;
    std::optional<std::pair<ResultsPageRequest, ResultsPageAnswer>> done_;
    bool stopping_ = false;
    std::thread thread_; // last: it starts once everything above is made
};

} // namespace qv
