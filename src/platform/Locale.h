#pragma once
// The system's regional formats, as the pages and the protocol show dates, times and numbers.

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace qv {

// The formats of the system's locale; under the C or POSIX locale (no regional settings at all) the
// Russian ones, as the interface is Russian.
QLocale RegionalLocale(const QLocale& system = QLocale::system());

QString ShortDateText(const QDate& date);
// Hours, minutes and seconds in the system's long time format, without a time zone.
QString LongTimeText(const QTime& time);
QChar DecimalSeparator();
QChar ThousandsSeparator();

} // namespace qv
