/*
 * Opens links through the desktop, unless a recorder held in one function-local static takes each
 * link instead; setting an empty recorder brings opening back.
 */
#include "platform/ShellOpen.h"

#include <QDesktopServices>

namespace qv {
namespace {

ShellOpenRecorder& Recorder() {
    static ShellOpenRecorder recorder;
    return recorder;
}

} // namespace

void ShellOpen(const QUrl& link) {
    if (Recorder()) {
        Recorder()(link);
        return;
    }
    QDesktopServices::openUrl(link);
}

void SetShellOpenRecorder(ShellOpenRecorder recorder) {
    Recorder() = std::move(recorder);
}

} // namespace qv
