/*
 * Stops the server when it is destroyed and carries log lines from the network thread to this
 * object's thread: logLater() queues them under a mutex and flushLog() writes them.
 */
#include "panels/panel_server.h"

#include <QMetaObject>

#include "log/event_log.h"

namespace velmar {

PanelServer::PanelServer(EventLog& log, const Clock& clock, const std::optional<LoginKey>& key,
                         RunCounters* counters, QObject* parent)
    : QObject(parent), log_(log), clock_(clock), key_(key), counters_(counters) {}

PanelServer::~PanelServer() {
    const QString error = stop();
    if (!error.isEmpty())
        log_.admem(QStringLiteral("Error stopping the panel server: ") + error);
}

void PanelServer::logLater(const QString& line) {
    bool first = false;
    {
        std::lock_guard lock(logMutex_);
        first = pendingLog_.isEmpty();
        pendingLog_.append(line);
    }
    // Only the line that makes the queue non-empty posts a flush. Later lines wait for that flush,
    // which takes the whole batch.
    if (first)
        QMetaObject::invokeMethod(
            this, [this] { flushLog(); }, Qt::QueuedConnection);
}

void PanelServer::flushLog() {
    QStringList lines;
    {
        std::lock_guard lock(logMutex_);
        lines.swap(pendingLog_);
    }
    for (const QString& line : lines) {
        try {
            log_.admem(line);
        } catch (...) {
            // The log itself failed: there is nowhere left to report it.
        }
    }
}

}  // namespace velmar
