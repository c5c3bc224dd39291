#include "print/ui/PrintStatusForm.h"

#include "platform/MessageBox.h"
#include "platform/QtText.h"
#include "print/PreviewLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace qv {

TPrnStatusForm::TPrnStatusForm(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QString::fromUtf8("Текущий статус"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    lblStatus = new QLabel(this);
    lblStatus->setAlignment(Qt::AlignCenter);
    lblStatus->setMinimumWidth(220);
    btnCancel = new QPushButton(QString::fromUtf8("Отмена"), this);
    connect(btnCancel, &QPushButton::clicked, this, &TPrnStatusForm::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblStatus);
    layout->addWidget(btnCancel, 0, Qt::AlignHCenter);
    setFixedSize(sizeHint());
}

PassResult TPrnStatusForm::Format(THtmlView& view, TPageRecorder& recorder) {
    return Run([&](const PageCallback& onPage) { return view.FormatPages(recorder, onPage); });
}

PassResult TPrnStatusForm::Print(THtmlView& view, QPrinter& printer, int fromPage, int toPage) {
    return Run([&](const PageCallback& onPage) {
        return view.PrintPages(printer, fromPage, toPage, onPage);
    });
}

PassResult TPrnStatusForm::PrintInParts(THtmlView& view, QPrinter& printer, int partCount,
                                        const std::function<std::string(int part)>& partPage) {
    return Run([&](const PageCallback& onPage) {
        QPainter painter;
        bool finished = painter.begin(&printer);
        int printed = 0;
        for (int part = 0; finished && part < partCount; ++part) {
            view.LoadFromString(partPage(part));
            int pagesOfPart = 0;
            finished = view.PrintPagesOn(painter, printer, 1, 0, part > 0, [&](int page) {
                pagesOfPart = page;
                return onPage(printed + page);
            });
            printed += pagesOfPart;
        }
        view.Clear(); // only one part is ever held
        return finished;
    });
}

void TPrnStatusForm::reject() {
    if (running_)
        cancelled_ = true;
    else
        QDialog::reject();
}

PassResult TPrnStatusForm::Run(Pass pass) {
    pass_ = std::move(pass);
    cancelled_ = false;
    finished_ = false;
    error_ = nullptr;
    // The print menu opens the preview from a protocol window that is never shown; the status
    // window then stands in the middle of the screen instead of over that window's place.
    if (!parentWidget() || !parentWidget()->isVisible())
        move(screen()->availableGeometry().center() - rect().center());
    // Posted first, so that the window is on screen while the pass runs.
    QMetaObject::invokeMethod(this, &TPrnStatusForm::RunPass, Qt::QueuedConnection);
    const int result = exec();
    pass_ = {};
    if (error_)
        std::rethrow_exception(error_);
    if (result == Rejected)
        return PassResult::Cancelled;
    return finished_ ? PassResult::Done : PassResult::Failed;
}

void TPrnStatusForm::RunPass() {
    running_ = true;
    try {
        finished_ = pass_([this](int pageNumber) { return PageReached(pageNumber); });
    } catch (...) {
        // An exception must not cross the dialog's event loop; Run rethrows it.
        error_ = std::current_exception();
    }
    running_ = false;
    done(cancelled_ || error_ ? Rejected : Accepted);
}

bool TPrnStatusForm::PageReached(int pageNumber) {
    // The pass holds the event loop; this is where a press of the cancel button gets through.
    QCoreApplication::processEvents();
    if (cancelled_)
        return false;
    lblStatus->setText(ToQString(PassStatusText(pageNumber)));
    repaint();
    return true;
}

namespace {

// The documents folder, or the home folder of an account that has none.
QString PdfFolder() {
    for (const auto location : {QStandardPaths::DocumentsLocation, QStandardPaths::HomeLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    return QDir::tempPath();
}

} // namespace

void ProposePdfFile(QPrinter& printer) {
    if (printer.outputFormat() == QPrinter::PdfFormat && printer.outputFileName().isEmpty())
        printer.setOutputFileName(
            QDir(PdfFolder()).filePath(QString::fromUtf8("Протокол тестирования.pdf")));
}

void ReportPrintResult(QWidget* owner, PassResult result, const QPrinter& printer) {
    if (result == PassResult::Failed)
        ShowMessageBox(owner,
                       QString::fromUtf8("Не удалось распечатать протокол: принтер или файл "
                                         "не принимает страницы."),
                       QString::fromUtf8("Ошибка"), MsgIcon::Error);
    // A file is easily lost: the teacher is told where it went.
    if (result == PassResult::Done && printer.outputFormat() == QPrinter::PdfFormat)
        ShowMessageBox(owner,
                       QString::fromUtf8("Протокол записан в файл ") +
                           QDir::toNativeSeparators(printer.outputFileName()),
                       QString::fromUtf8("Печать"), MsgIcon::Information);
}

} // namespace qv
