#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>

#include "event_tools/event_record.h"

namespace velmar {

// When an event of the event table runs: once, repeatedly, or not by the clock at all.
enum class ScheduleMode { Once, Multiple, NotScheduled };

// The repeated schedule: each field a value or "any" (the values the columns store for any).
struct MultiSchedule {
    static constexpr int kAnyDay = 0;
    static constexpr int kAnyHour = 24;
    static constexpr int kAnyMinute = 60;

    int dayOfMonth = 0;       // 1..31, 0 any
    int dayOfWeek = 0;        // 1 = Sunday .. 7, 0 any
    int month = 0;            // 1..12, 0 any
    int year = 0;             // 2004..2255, 0 any
    int hour = kAnyHour;      // 0..23, 24 any
    int minute = kAnyMinute;  // 0..59, 60 any
    bool operator==(const MultiSchedule&) const = default;
};

// The lists of the "Multi Execution" group, in the window's order: day of month "Any",
// "01".."31"; day of week "Any" and "Sun".."Sat"; month "Any" and "Jan".."Dec"; year "Any",
// "2004".."2255"; hour "00".."23", "Any"; minute "00".."59", "Any".
struct MultiLists {
    QStringList dayOfMonth, dayOfWeek, month, year, hour, minute;
};
const MultiLists& multiLists();
// The six list positions of a schedule, in the order above, and back (a position outside its
// list reads "Any").
std::array<int, 6> multiIndexes(const MultiSchedule& m);
MultiSchedule multiFromIndexes(const std::array<int, 6>& indexes);

// The English short names the date texts use: "Jan".."Dec", "Sun".."Sat".
const QStringList& shortMonthNames();
const QStringList& shortDayNames();

// The calendar's range.
inline constexpr int kFirstCalendarYear = 2001;
inline constexpr int kLastCalendarYear = 2255;
QDate clampToCalendar(const QDate& date);

// The schedule columns of a record ("Dat", "Tim", "Mi", "Ho", "Ye", "Mo", "DOM", "DOW").
// Once: "dd mmm yyyy (ddd)" and "hh:nn", the values of that date and time.
void storeOnce(EventRecord& r, const QDate& date, const QTime& time);
// Multiple: "Dat" of the day, month name, year and day name ("**", "***", "****", "**" for any),
// "Tim" "hh:nn" with "**" for any.
void storeMultiple(EventRecord& r, const MultiSchedule& m);
// "N/A": not scheduled.
void storeNotScheduled(EventRecord& r);

// A record's schedule as the window shows it: the mode its "Dat" and "Tim" tell, the date and
// time of a single run (`now` when the record has none) and the fields of a repeated one.
struct ShownSchedule {
    ScheduleMode mode = ScheduleMode::Once;
    QDate date;
    QTime time;
    MultiSchedule multi;
};
ShownSchedule parseSchedule(const QString& dat, const QString& tim, const QDateTime& now);

}  // namespace velmar
