#pragma once
// The boundary between the program's windows-1251 text and Qt's strings.

#include <QString>
#include <string>
#include <string_view>

namespace qv {

QString ToQString(std::string_view cp1251);
// A character that windows-1251 lacks becomes '?': for passwords, numbers and file names.
std::string FromQString(const QString& text);

// For typed text that ends up in a page or a file of the program (a name, a mark's text): a
// character that windows-1251 lacks is kept as a numeric character reference ("&#8804;").
std::string FromQStringWithReferences(const QString& text);
// Windows-1251 text with character references (a typed name) as the characters it stands for.
QString WithReferencesToQString(std::string_view cp1251);

QString Utf8ToQString(std::string_view utf8);

} // namespace qv
