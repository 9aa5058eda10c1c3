/*
 * Binds the Clock interface to the real system. Wall time is Qt's current local date-time;
 * monotonic time is std::chrono::steady_clock since its epoch, in micro- or milliseconds.
 */
#include "base/clock.h"

#include <chrono>

namespace velmar {

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTime();
}

std::int64_t SystemClock::monotonicMs() const {
    return steadyMs();
}

std::int64_t steadyUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString dateTimeText(const QDateTime& t) {
    return t.toString(QLatin1String(kDateTimeFormat));
}

}  // namespace velmar
