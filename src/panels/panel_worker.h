#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/backoff.h"
#include "panels/panel_server.h"
#include "panels/panel_session.h"

class QTcpServer;
class QTcpSocket;
class QTimer;

// The network thread of PanelServer: its connections, its listening socket and its schedule.
// Not part of the server's interface: only panel_worker.cpp includes it.
namespace velmar {

// One client: its socket and its protocol state. Lives on the network thread.
class PanelServer::Connection : public QObject {
  public:
    Connection(Worker& worker, QTcpSocket* socket, const std::optional<LoginKey>& key);
    ~Connection() override;

    Worker& worker;
    QTcpSocket* socket;
    PanelSession session;
    int slot = -1;
    bool streaming = false;  // counted as a connected panel
    bool closing = false;
    std::int64_t graceEndsMs = 0;             // while closing with bytes still to go
    std::optional<std::int64_t> scheduledMs;  // its entry in the worker's schedule
};

class PanelServer::Worker : public QObject {
  public:
    Worker(PanelServer& owner, const PanelServerOptions& options);

    // The first try to listen; on failure the retries are scheduled and the cause returned.
    bool listen(QString& error);
    void shutdown();
    void publish(const QByteArray& record);
    void forget(Connection* c);

    // What an exception says, for the log.
    static QString exceptionText(const std::exception_ptr& e);

  private:
    // Runs a handler; nothing it throws leaves the event loop.
    template <typename F>
    void guarded(F&& f) {
        try {
            f();
        } catch (...) {
            owner_.logLater(QStringLiteral("Panel server error: ") +
                            exceptionText(std::current_exception()));
        }
    }

    bool tryListen(QString& error);
    void retryListen();
    void listenFailed(const QString& error);
    void accept();
    void readFrom(Connection* c);
    void socketFailed(Connection* c);
    void apply(Connection* c, PanelSession::Actions&& a);
    // Writes the bytes (what the kernel does not take now goes out later); false on failure.
    bool send(Connection* c, const QByteArray& bytes);
    void claimSlot(Connection* c);
    void releaseSlot(Connection* c);
    void countStream(Connection* c, bool on);
    // Ends a connection. `flush`: bytes still waiting are written first (within the grace
    // time), otherwise the socket is aborted.
    void finish(Connection* c, bool flush);
    // Puts the connection's next deadline into the schedule (or takes it out).
    void rearm(Connection* c);
    void unschedule(Connection* c);
    // Starts the one timer for the schedule's first entry; a no-op when it is set for it.
    void armTimer();
    void runDue();

    PanelServer& owner_;
    PanelServerOptions options_;
    QTcpServer* server_ = nullptr;
    std::unordered_set<Connection*> all_;
    std::vector<Connection*> slots_;
    bool stopping_ = false;

    // Every session's next deadline, earliest first, and the one timer that waits for it.
    std::set<std::pair<std::int64_t, Connection*>> schedule_;
    QTimer* dueTimer_;
    std::optional<std::int64_t> armedFor_;

    // Retries of a listen that failed; runs only while the server is not listening.
    QTimer* retryTimer_;
    Backoff backoff_;
};

}  // namespace velmar
