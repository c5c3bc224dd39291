#pragma once
// The desktop's "open" of a link: the mail program for "mailto:", the browser for a web address.

#include <QUrl>
#include <functional>

namespace qv {

// Asks the desktop to open the link. Whether a program took it is not looked at.
void ShellOpen(const QUrl& link);

// While a recorder is set, nothing is opened: the recorder sees each link instead (for tests).
using ShellOpenRecorder = std::function<void(const QUrl&)>;
void SetShellOpenRecorder(ShellOpenRecorder recorder);

} // namespace qv
