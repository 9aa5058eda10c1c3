#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>
#include <utility>

#include "log/runtime.h"

namespace velmar {

// The running program's nine figures as "logs\manager.status" names them: uptime, frames sent
// and received, echo failures, serial and Linkel reconnects, panels connected, event files
// waiting and log write failures. Read from any thread: the counters are atomics and the
// "emails\" listing is a plain directory read.
struct RunFigures {
    std::int64_t uptimeS = 0;
    std::int64_t framesSent = 0;
    std::int64_t framesReceived = 0;
    std::int64_t echoFailures = 0;
    std::int64_t serialReconnects = 0;
    std::int64_t linkelReconnects = 0;
    std::int64_t panelsConnected = 0;
    std::int64_t eventFilesWaiting = 0;
    std::int64_t logWriteFailures = 0;

    // The figures now; `startedMs` is the program's start on the runtime's monotonic clock.
    static RunFigures collect(const Runtime& rt, std::int64_t startedMs);

    // The figures under their file keys, in file order ("uptime_s", "frames_sent", ...).
    std::array<std::pair<const char*, std::int64_t>, 9> items() const;
    // "key=value" lines, LF.
    QByteArray fileText() const;
};

}  // namespace velmar
