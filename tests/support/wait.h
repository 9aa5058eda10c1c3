#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>

namespace velmar::test {

// Runs the event loop until `done` holds or the deadline passes.
inline bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace velmar::test
