#include "panels/panel_server.h"

#include <QMetaObject>
#include <QThread>
#include <exception>

#include "log/event_log.h"
#include "panels/panel_worker.h"

namespace velmar {

PanelServer::PanelServer(EventLog& log, const Clock& clock, const std::optional<LoginKey>& key,
                         RunCounters* counters, QObject* parent)
    : QObject(parent), log_(log), clock_(clock), key_(key), counters_(counters) {}

PanelServer::~PanelServer() {
    const QString error = stop();
    if (!error.isEmpty())
        log_.admem(QStringLiteral("Error stopping the panel server: ") + error);
}

bool PanelServer::start(const PanelServerOptions& options, QString* error) {
    QString failure;
    if (thread_) {
        failure = QStringLiteral("the server is already running");
        if (error)
            *error = failure;
        return false;
    }
    if (!key_)
        log_.admem(QStringLiteral(
            "Panel logins disabled: the login key could not be read from \"linkelnet.cfg\"; every "
            "panel is refused until the file is mended and the program restarted"));
    bool listening = false;
    try {
        thread_ = new QThread;
        thread_->setObjectName(QStringLiteral("panel server"));
        auto* worker = new Worker(*this, options);
        worker->moveToThread(thread_);
        thread_->start();
        QMetaObject::invokeMethod(
            worker, [&] { listening = worker->listen(failure); }, Qt::BlockingQueuedConnection);
        std::lock_guard lock(workerMutex_);
        worker_ = worker;
    } catch (...) {
        failure = Worker::exceptionText(std::current_exception());
        log_.admem(QStringLiteral("Error Initializing server socket: ") + failure);
        stop();
    }
    // A failed listen was logged by the network thread, which tries again.
    flushLog();
    if (!listening && error)
        *error = failure;
    return listening;
}
QString PanelServer::stop() {
    if (!thread_)
        return {};
    Worker* worker = nullptr;
    {
        std::lock_guard lock(workerMutex_);
        worker = worker_;
        worker_ = nullptr;
    }
    QString error;
    if (worker) {
        QThread* home = thread();
        QMetaObject::invokeMethod(
            worker,
            [worker, home] {
                worker->shutdown();
                worker->moveToThread(home);
            },
            Qt::BlockingQueuedConnection);
    }
    thread_->quit();
    if (thread_->wait(QDeadlineTimer(10000))) {
        delete worker;  // its queued records go with it
        delete thread_;
    } else {
        error = QStringLiteral("the network thread did not end");
    }
    thread_ = nullptr;
    port_ = 0;
    panels_ = 0;
    connections_ = 0;
    listenFailures_ = 0;
    flushLog();
    return error;
}

void PanelServer::publish(const QByteArray& record) {
    std::lock_guard lock(workerMutex_);
    if (!worker_)
        return;
    Worker* worker = worker_;
    QMetaObject::invokeMethod(
        worker, [worker, record] { worker->publish(record); }, Qt::QueuedConnection);
}

void PanelServer::logLater(const QString& line) {
    bool first = false;
    {
        std::lock_guard lock(logMutex_);
        first = pendingLog_.isEmpty();
        pendingLog_.append(line);
    }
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
