/*
 * Launches Orca as a detached process; true only when it started.
 */
#include "platform/ScreenReader.h"

#include <QProcess>
#include <QString>

namespace qv {

bool StartScreenReader() {
    return QProcess::startDetached(QStringLiteral("orca"), {QStringLiteral("--replace")});
}

} // namespace qv
