#include "log/run_figures.h"

#include "base/dir_listing.h"

namespace velmar {

// One snapshot of the running figures taken from the shared Runtime, which items orders under file
// keys and fileText writes as key=value lines.
RunFigures RunFigures::collect(const Runtime& rt, std::int64_t startedMs) {
    const RunCounters& c = rt.counters;
    RunFigures f;
    // Whole seconds, truncated: 125999 ms after the start gives 125.
    f.uptimeS = (rt.clock.monotonicMs() - startedMs) / 1000;
    // Each counter is read on its own with relaxed order, so the figures are not one consistent
    // moment across counters.
    f.framesSent = c.framesSent.load(std::memory_order_relaxed);
    f.framesReceived = c.framesReceived.load(std::memory_order_relaxed);
    f.echoFailures = c.echoFailures.load(std::memory_order_relaxed);
    f.serialReconnects = c.serialReconnects.load(std::memory_order_relaxed);
    f.linkelReconnects = c.linkelReconnects.load(std::memory_order_relaxed);
    f.panelsConnected = c.panelsConnected.load(std::memory_order_relaxed);
    f.logWriteFailures = c.logWriteFailures.load(std::memory_order_relaxed);
    // Asked for once a minute or on request: a listing of "emails\" is cheap at that rate.
    f.eventFilesWaiting =
        listDir(rt.root.path(QStringLiteral("emails")), QStringLiteral("*.run")).size();
    return f;
}

// The order here is the order of the lines in fileText.
std::array<std::pair<const char*, std::int64_t>, 9> RunFigures::items() const {
    return {{
        {"uptime_s", uptimeS},
        {"frames_sent", framesSent},
        {"frames_received", framesReceived},
        {"echo_failures", echoFailures},
        {"serial_reconnects", serialReconnects},
        {"linkel_reconnects", linkelReconnects},
        {"panels_connected", panelsConnected},
        {"event_files_waiting", eventFilesWaiting},
        {"log_write_failures", logWriteFailures},
    }};
}

QByteArray RunFigures::fileText() const {
    QByteArray out;
    for (const auto& [key, value] : items())
        out += QByteArray(key) + '=' + QByteArray::number(static_cast<qlonglong>(value)) + '\n';
    return out;
}

}  // namespace velmar
