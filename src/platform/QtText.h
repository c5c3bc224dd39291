#pragma once
// The boundary between the program's windows-1251 text and Qt's strings.

#include <QString>
#include <string>
#include <string_view>

namespace qv {

QString ToQString(std::string_view cp1251);
std::string FromQString(const QString& text);

} // namespace qv
