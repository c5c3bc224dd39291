/*
 * Converts text between the program's windows-1251 bytes, UTF-8 and Qt's UTF-16 strings. The plain
 * pair maps each byte to one code unit through the Cp1251 tables, while the pair with references
 * goes through UTF-8.
 */
#include "platform/QtText.h"

#include "common/Cp1251.h"
#include "htmlview/HtmlTokenizer.h"

namespace qv {

QString ToQString(std::string_view cp1251) {
    QString text;
    // Each byte becomes exactly one UTF-16 unit, so this reserve is the final size.
    text.reserve(static_cast<qsizetype>(cp1251.size()));
    for (const char c : cp1251)
        text.append(QChar(static_cast<char16_t>(Cp1251ToUnicode(static_cast<unsigned char>(c)))));
    return text;
}

std::string FromQString(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.size()));
    for (const QChar c : text)
        bytes += UnicodeToCp1251(c.unicode());
    return bytes;
}

std::string FromQStringWithReferences(const QString& text) {
    return Utf8ToCp1251WithReferences(text.toStdString());
}

QString WithReferencesToQString(std::string_view cp1251) {
    return Utf8ToQString(DecodeHtmlEntitiesToUtf8(cp1251));
}

QString Utf8ToQString(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

} // namespace qv
