#include "print/ui/PrintStatusForm.h"

#include "platform/QtText.h"
#include "print/PreviewLayout.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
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

} // namespace qv
