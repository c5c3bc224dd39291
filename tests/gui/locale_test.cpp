// Dates as the station's regional settings write them.

#include "platform/Locale.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// A station without regional settings (the C or POSIX locale) writes the Russian short date, as
// its interface is Russian; any other locale keeps its own.
TEST(RegionalFormats, CLocaleWritesTheRussianShortDate) {
    const struct {
        QLocale System;
        const char* Date;
    } cases[] = {
        {QLocale::c(), "13.12.2026"},
        {QLocale(QStringLiteral("C.UTF-8")), "13.12.2026"},
        {QLocale(QLocale::Russian, QLocale::Russia), "13.12.2026"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "12/13/26"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RegionalLocale(c.System).toString(QDate(2026, 12, 13), QLocale::ShortFormat),
                  QString::fromLatin1(c.Date))
            << c.System.name().toStdString();
}

} // namespace
} // namespace qv
