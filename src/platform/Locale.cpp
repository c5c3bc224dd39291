#include "platform/Locale.h"

#include <QRegularExpression>

namespace qv {

QLocale RegionalLocale(const QLocale& system) {
    if (system.language() == QLocale::C)
        return QLocale(QLocale::Russian, QLocale::Russia);
    return system;
}

QString ShortDateText(const QDate& date) {
    return RegionalLocale().toString(date, QLocale::ShortFormat);
}

QString LongTimeText(const QTime& time) {
    // The long format may name the time zone ("t"); a page shows the wall-clock time only.
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*")));
    return QLocale::system().toString(time, format.trimmed());
}

QChar DecimalSeparator() {
    return QLocale::system().decimalPoint().front();
}

QChar ThousandsSeparator() {
    return QLocale::system().groupSeparator().front();
}

} // namespace qv
