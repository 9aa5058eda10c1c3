#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>
#include <cstdint>

namespace velmar {

// The schedule text of a scheduled event request ("Kitchen; Lights On; -2030-1-1-0-8-0") and
// the occurrences it stands for.

// A real date: February has 29 days in a leap year and 28 otherwise, the other months 31, 30,
// 31, 30, 31, 31, 30, 31, 30, 31 (January, March, ... December).
bool checkvaliddate(int year, int month, int day);

// One occurrence of a schedule: its date and time (local time), and that moment in milliseconds
// since the epoch.
struct ScheduleOccurrence {
    QDate date;
    QTime time;
    std::int64_t ms = 0;
};

// The occurrences of a schedule text ("year-month-day-weekday-hour-minute": wildcards "0", "0",
// "0", "0", "24", "60"; a wildcard year is this year and the three following; day of week 1 =
// Sunday .. 7 = Saturday, any other text than "0" filters, so an invalid one lets nothing
// through; numbers outside their ranges take their fallbacks 2008, 1, 1, 0, 0, 0) as seen at
// `now`: every one after `now`, and of those of the past day only the latest, earliest first.
// At most `limit`; `more` tells that there were more. Times are local: one that the clock skips
// in spring moves on by the hour skipped, one that comes twice in autumn is its first coming.
struct ScheduleOccurrences {
    QList<ScheduleOccurrence> list;
    bool more = false;
};
ScheduleOccurrences scheduleOccurrences(const QString& schedule, const QDateTime& now, int limit);

}  // namespace velmar
