/*
 * Converts a record's schedule columns to and from the three modes the window shows. storeOnce,
 * storeMultiple and storeNotScheduled each write the texts "Dat" and "Tim" together with the
 * numeric columns. parseSchedule reads only those two texts back, so the texts must keep the
 * formats the writers produce. multiLists, multiIndexes and multiFromIndexes map a MultiSchedule
 * to positions in the "Multi Execution" lists and back. Month and day names are fixed English
 * whatever the locale.
 */
#include "event_tools/event_schedule.h"

#include <algorithm>

#include "base/chkint.h"

namespace velmar {

namespace {

// Pads to two digits: 5 gives "05", while 123 stays "123".
QString two(int v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

QStringList numbered(int from, int to) {
    QStringList l;
    for (int i = from; i <= to; ++i)
        l << two(i);
    return l;
}

// Position 1.. of a name in a list of names, 0 when absent.
int positionOf(const QStringList& names, const QString& name) {
    // indexOf gives -1 when the name is absent, so adding 1 yields 0, and the first name yields 1.
    return static_cast<int>(names.indexOf(name)) + 1;
}

struct DateWords {
    QString day, month, year, dayName;
};

// "dd mmm yyyy (ddd)": the day before the first blank, the month the next word, the year the
// text up to the blank before "(", the day name within the brackets.
DateWords dateWords(const QString& dat) {
    DateWords w;
    // When a blank is missing, the later words stay empty: "05 Mar" gives day "05", month "Mar"
    // and no year or day name, while "05 Mar 2010 (Fri)" gives "05", "Mar", "2010" and "Fri".
    const qsizetype blank = dat.indexOf(QLatin1Char(' '));
    w.day = dat.left(blank < 0 ? dat.size() : blank);
    if (blank < 0)
        return w;
    const QString rest = dat.mid(blank + 1);
    const qsizetype next = rest.indexOf(QLatin1Char(' '));
    w.month = rest.left(next < 0 ? rest.size() : next);
    if (next < 0)
        return w;
    QString tail = rest.mid(next + 1);
    const qsizetype open = tail.indexOf(QLatin1Char('('));
    // Trimmed because the text before "(" ends with the blank that separates it from the bracket.
    w.year = (open < 0 ? tail : tail.left(open)).trimmed();
    if (open >= 0) {
        const QString inner = tail.mid(open + 1);
        const qsizetype close = inner.indexOf(QLatin1Char(')'));
        // A bracket that is never closed gives the rest of the text as the day name.
        w.dayName = close < 0 ? inner : inner.left(close);
    }
    return w;
}

}  // namespace

const QStringList& shortMonthNames() {
    static const QStringList names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return names;
}

const QStringList& shortDayNames() {
    static const QStringList names = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return names;
}

const MultiLists& multiLists() {
    static const MultiLists lists = [] {
        const QString any = QStringLiteral("Any");
        MultiLists l;
        l.dayOfMonth = QStringList{any} + numbered(1, 31);
        l.dayOfWeek = QStringList{any} + shortDayNames();
        l.month = QStringList{any} + shortMonthNames();
        // The years follow "Any", so position 1 is 2004; this is why multiIndexes and
        // multiFromIndexes shift by 2003.
        l.year << any;
        for (int y = 2004; y <= kLastCalendarYear; ++y)
            l.year << QString::number(y);
        // "Any" comes last here, so its position equals the stored any value (24 and 60), and hour
        // and minute pass through as positions unchanged.
        l.hour = numbered(0, 23) << any;
        l.minute = numbered(0, 59) << any;
        return l;
    }();
    return lists;
}

std::array<int, 6> multiIndexes(const MultiSchedule& m) {
    // Day, weekday and month use 0 for any both as a value and as a position; year 2010 becomes
    // position 7 (2010 - 2003).
    return {m.dayOfMonth, m.dayOfWeek, m.month, m.year == 0 ? 0 : m.year - 2003, m.hour, m.minute};
}

MultiSchedule multiFromIndexes(const std::array<int, 6>& i) {
    // A position outside the list gives the field's any value: hour position -1 or 30 gives 24.
    const auto in = [](int v, int max, int any) { return v >= 0 && v <= max ? v : any; };
    MultiSchedule m;
    m.dayOfMonth = in(i[0], 31, 0);
    m.dayOfWeek = in(i[1], 7, 0);
    m.month = in(i[2], 12, 0);
    // Positions 1..252 map back to 2004..2255; 0 or any other value reads "Any".
    m.year = i[3] >= 1 && i[3] <= kLastCalendarYear - 2003 ? i[3] + 2003 : 0;
    m.hour = in(i[4], 24, MultiSchedule::kAnyHour);
    m.minute = in(i[5], 60, MultiSchedule::kAnyMinute);
    return m;
}

QDate clampToCalendar(const QDate& date) {
    const QDate first(kFirstCalendarYear, 1, 1);
    const QDate last(kLastCalendarYear, 12, 31);
    // An invalid date becomes 1 Jan 2001 rather than being compared.
    if (!date.isValid())
        return first;
    // For example, 1 May 2300 becomes 31 Dec 2255.
    return std::clamp(date, first, last);
}

void storeOnce(EventRecord& r, const QDate& date, const QTime& time) {
    // Qt counts Monday 1 .. Sunday 7; % 7 turns Sunday into 0, the position of "Sun". value()
    // gives an empty name for an out-of-range index, e.g. month 0 of an invalid date.
    r.Dat = two(date.day()) + QLatin1Char(' ') + shortMonthNames().value(date.month() - 1) +
            QLatin1Char(' ') + QString::number(date.year()) + QLatin1String(" (") +
            shortDayNames().value(date.dayOfWeek() % 7) + QLatin1Char(')');
    r.Tim = two(time.hour()) + QLatin1Char(':') + two(time.minute());
    r.Mi = time.minute();
    r.Ho = time.hour();
    // Ye stores the year minus 2000: 2010 stores 10.
    r.Ye = date.year() - 2000;
    r.Mo = date.month();
    r.DOM = date.day();
    // Sunday (7) becomes 1 and Saturday (6) becomes 7, the Sunday-first numbering MultiSchedule
    // uses.
    r.DOW = date.dayOfWeek() % 7 + 1;  // Qt: Monday 1 .. Sunday 7
}

void storeMultiple(EventRecord& r, const MultiSchedule& m) {
    // Any value outside a field's range counts as any, not only the dedicated any values, so the
    // name lookups below stay in range. Years 2001..2003 also count as any here.
    const bool anyDay = m.dayOfMonth < 1 || m.dayOfMonth > 31;
    const bool anyWeekday = m.dayOfWeek < 1 || m.dayOfWeek > 7;
    const bool anyMonth = m.month < 1 || m.month > 12;
    const bool anyYear = m.year < 2004 || m.year > kLastCalendarYear;
    const bool anyHour = m.hour < 0 || m.hour > 23;
    const bool anyMinute = m.minute < 0 || m.minute > 59;
    r.Dat = (anyDay ? QStringLiteral("**") : two(m.dayOfMonth)) + QLatin1Char(' ') +
            (anyMonth ? QStringLiteral("***") : shortMonthNames()[m.month - 1]) + QLatin1Char(' ') +
            (anyYear ? QStringLiteral("****") : QString::number(m.year)) + QLatin1String(" (") +
            (anyWeekday ? QStringLiteral("**") : shortDayNames()[m.dayOfWeek - 1]) +
            QLatin1Char(')');
    r.Tim = (anyHour ? QStringLiteral("**") : two(m.hour)) + QLatin1Char(':') +
            (anyMinute ? QStringLiteral("**") : two(m.minute));
    r.DOM = anyDay ? 0 : m.dayOfMonth;
    r.DOW = anyWeekday ? 0 : m.dayOfWeek;
    r.Mo = anyMonth ? 0 : m.month;
    r.Ye = anyYear ? 0 : m.year - 2000;
    // Hour and minute store 24 and 60 for any, while the date fields store 0.
    r.Ho = anyHour ? MultiSchedule::kAnyHour : m.hour;
    r.Mi = anyMinute ? MultiSchedule::kAnyMinute : m.minute;
}

void storeNotScheduled(EventRecord& r) {
    // parseSchedule recognises this mode only by the "N/A" texts; it does not read the numbers
    // below.
    r.Dat = QStringLiteral("N/A");
    r.Tim = QStringLiteral("N/A");
    r.Mi = 0;
    r.Ho = 0;
    r.Ye = 1;
    r.Mo = 1;
    r.DOM = 20;
    r.DOW = 1;
}

ShownSchedule parseSchedule(const QString& dat, const QString& tim, const QDateTime& now) {
    ShownSchedule s;
    // The defaults are the current date, clamped to the calendar, and the current time without
    // seconds; an empty text keeps them in Once mode.
    s.date = clampToCalendar(now.date());
    s.time = QTime(now.time().hour(), now.time().minute());
    if (dat.isEmpty() || tim.isEmpty())
        return s;
    if (dat.contains(QLatin1String("N/A")) || tim.contains(QLatin1String("N/A"))) {
        s.mode = ScheduleMode::NotScheduled;
        return s;
    }
    const DateWords w = dateWords(dat);
    const qsizetype colon = tim.indexOf(QLatin1Char(':'));
    const QString hour = colon < 0 ? tim : tim.left(colon);
    const QString minute = colon < 0 ? QString() : tim.mid(colon + 1);
    // A '*' anywhere in either text selects Multiple. Otherwise an unknown month name gives 0,
    // which max raises to January. A day past the month's end is cut to the last day: "31 Feb
    // 2010" gives 28 Feb.
    if (!dat.contains(QLatin1Char('*')) && !tim.contains(QLatin1Char('*'))) {
        const int month = std::max(positionOf(shortMonthNames(), w.month), 1);
        const int year = chkint(w.year, kFirstCalendarYear, kLastCalendarYear, 2004);
        // A day past the month's end (31 Feb) is its last day.
        const int day = std::min(chkint(w.day, 1, 31, 1), QDate(year, month, 1).daysInMonth());
        s.date = QDate(year, month, day);
        s.time = QTime(chkint(hour, 0, 23, 0), chkint(minute, 0, 59, 0));
        return s;
    }
    s.mode = ScheduleMode::Multiple;
    const auto field = [](const QString& text, int min, int max, int any) {
        // A field starting with '*' is any without being parsed.
        return text.startsWith(QLatin1Char('*')) ? any : chkint(text, min, max, any);
    };
    s.multi.dayOfMonth = field(w.day, 1, 31, 0);
    s.multi.month =
        w.month.startsWith(QLatin1Char('*')) ? 0 : positionOf(shortMonthNames(), w.month);
    s.multi.year = field(w.year, 2004, kLastCalendarYear, 0);
    s.multi.dayOfWeek =
        w.dayName.startsWith(QLatin1Char('*')) ? 0 : positionOf(shortDayNames(), w.dayName);
    s.multi.hour = field(hour, 0, 23, MultiSchedule::kAnyHour);
    s.multi.minute = field(minute, 0, 59, MultiSchedule::kAnyMinute);
    return s;
}

}  // namespace velmar
