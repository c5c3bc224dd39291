#pragma once
// The print status window: runs a formatting or a printing pass of a page view while it is on
// screen, shows the page the pass has reached and lets the user cancel it.

#include "htmlview/ui/THtmlView.h"

#include <QDialog>

#include <exception>
#include <functional>
#include <string>

class QLabel;
class QPrinter;
class QPushButton;

namespace qv {

class TPageRecorder;

enum class PassResult { Done, Cancelled, Failed };

class TPrnStatusForm final : public QDialog {
    Q_OBJECT
public:
    explicit TPrnStatusForm(QWidget* owner);

    // Lays the view's document out into the recorder's pages.
    [[nodiscard]] PassResult Format(THtmlView& view, TPageRecorder& recorder);
    // Prints pages from..to (1-based) of the view's document on the printer; Failed when the
    // printer refused the pages.
    [[nodiscard]] PassResult Print(THtmlView& view, QPrinter& printer, int fromPage, int toPage);

    // Prints a document too long to lay out at once in parts, one page (HTML) of rows at a time,
    // in one print job with the pages numbered on; Failed as Print.
    [[nodiscard]] PassResult PrintInParts(THtmlView& view, QPrinter& printer, int partCount,
                                          const std::function<std::string(int part)>& partPage);

    QLabel* lblStatus = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    // Escape and the window's close box cancel the pass like the button.
    void reject() override;

private:
    using Pass = std::function<bool(const PageCallback&)>;
    [[nodiscard]] PassResult Run(Pass pass);
    void RunPass();
    [[nodiscard]] bool PageReached(int pageNumber);

    Pass pass_;
    bool running_ = false;
    bool cancelled_ = false;
    bool finished_ = false;
    std::exception_ptr error_;
};

// Without a printer the print dialog offers a PDF file; this proposes one in the documents.
void ProposePdfFile(QPrinter& printer);
// Tells the teacher that the printer refused the pages, or where a PDF went.
void ReportPrintResult(QWidget* owner, PassResult result, const QPrinter& printer);

} // namespace qv
