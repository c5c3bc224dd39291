#include "platform/Icons.h"

namespace qv {

// Tango (Debian package tango-icon-theme): full-colour pictures that stay clear at 32 pixels.
void UseProgramIconTheme() {
    QIcon::setThemeName(QStringLiteral("Tango"));
}

QIcon ProgramIcon(const char* name) {
    const QString file = QString::fromLatin1(name);
    return QIcon::fromTheme(file,
                            QIcon(QStringLiteral(":/icons/") + file + QStringLiteral(".png")));
}

} // namespace qv
