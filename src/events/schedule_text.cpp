#include "events/schedule_text.h"

#include <limits>
#include <optional>
#include <vector>

#include "base/chkint.h"

namespace velmar {

namespace {

// 1 = Sunday .. 7 = Saturday.
int systemDayOfWeek(const QDate& date) {
    return date.dayOfWeek() % 7 + 1;
}

constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();

// A local date and time in milliseconds since the epoch. A time that the clock skips in spring
// moves on by the hour skipped (02:30 is 03:30 when the clock goes from 02:00 to 03:00); a time
// that comes twice in autumn is its first coming.
std::int64_t localMs(const QDate& date, const QTime& time) {
    const QDateTime t(date, time);
    if (t.isValid()) {
        const std::int64_t ms = t.toMSecsSinceEpoch();
        const QDateTime hourBefore = QDateTime::fromMSecsSinceEpoch(ms - 3600000);
        return hourBefore.time() == time && hourBefore.date() == date ? ms - 3600000 : ms;
    }
    if (time.hour() == 0)
        return kNoTime;
    const QDateTime before(date, time.addSecs(-3600));
    return before.isValid() ? before.addSecs(3600).toMSecsSinceEpoch() : kNoTime;
}

// The values a field stands for: every value from `first` to `last` for the wildcard, else the
// field's number (its fallback when it is none in [minimum, maximum]).
std::vector<int> fieldValues(const QString& text, const char* wildcard, int first, int last,
                             int minimum, int maximum, int fallback) {
    std::vector<int> values;
    if (text == QLatin1String(wildcard)) {
        for (int v = first; v <= last; ++v)
            values.push_back(v);
    } else {
        values.push_back(chkint(text, minimum, maximum, fallback));
    }
    return values;
}

}  // namespace

bool checkvaliddate(int year, int month, int day) {
    static constexpr int kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1)
        return false;
    if (month == 2) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? day < 30 : day < 29;
    }
    return day <= kLength[month - 1];
}

ScheduleOccurrences scheduleOccurrences(const QString& schedule, const QDateTime& now, int limit) {
    const QStringList fields = schedule.split(QLatin1Char('-'));
    const auto field = [&fields](int i) { return fields.value(i).trimmed(); };
    const int year = now.date().year();
    const auto years = fieldValues(field(0), "0", year, year + 3, 2000, 3000, 2008);
    const auto months = fieldValues(field(1), "0", 1, 12, 1, 12, 1);
    const auto days = fieldValues(field(2), "0", 1, 31, 1, 31, 1);
    const bool anyWeekday = field(3) == QLatin1String("0");
    const int weekday = chkint(field(3), 0, 7, 0);
    const auto hours = fieldValues(field(4), "24", 0, 23, 0, 23, 0);
    const auto minutes = fieldValues(field(5), "60", 0, 59, 0, 59, 0);

    // An occurrence is written when it lies after now - 1 day; of those up to now only the
    // latest (the others would all run at the next minute).
    const std::int64_t nowMs = now.toMSecsSinceEpoch();
    const std::int64_t windowMs = now.addDays(-1).toMSecsSinceEpoch();
    // Days before this one lie wholly before the window.
    const QDate firstDay = now.date().addDays(-2);

    ScheduleOccurrences out;
    std::optional<ScheduleOccurrence> past;
    const auto add = [&](const ScheduleOccurrence& o) {
        if (out.list.size() >= limit) {
            out.more = true;
            return false;
        }
        out.list.append(o);
        return true;
    };
    for (int y : years) {
        for (int m : months) {
            for (int d : days) {
                if (!checkvaliddate(y, m, d))
                    continue;
                const QDate date(y, m, d);
                if (date < firstDay)
                    continue;
                if (!anyWeekday && systemDayOfWeek(date) != weekday)
                    continue;
                for (int h : hours) {
                    for (int mi : minutes) {
                        const QTime time(h, mi);
                        const std::int64_t ms = localMs(date, time);
                        if (ms == kNoTime)
                            continue;
                        if (ms <= windowMs)
                            continue;
                        if (ms <= nowMs) {
                            past = ScheduleOccurrence{date, time, ms};
                            continue;
                        }
                        if (past) {
                            if (!add(*past))
                                return out;
                            past.reset();
                        }
                        if (!add({date, time, ms}))
                            return out;
                    }
                }
            }
        }
    }
    if (past)
        add(*past);
    return out;
}

}  // namespace velmar
