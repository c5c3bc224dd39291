#pragma once
// The system's regional formats, as the pages and the protocol show dates, times and numbers.

#include <QDateTime>
#include <QString>

namespace qv {

QString ShortDateText(const QDate& date);
// Hours, minutes and seconds in the system's long time format, without a time zone.
QString LongTimeText(const QTime& time);
QChar DecimalSeparator();
QChar ThousandsSeparator();

} // namespace qv
