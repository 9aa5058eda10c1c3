#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "base/backoff.h"
#include "devices/device_snapshot.h"
#include "log/runtime.h"
#include "web/http_request.h"
#include "web/snapshot_mailbox.h"
#include "web/web_config.h"
#include "web/web_render.h"

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace velmar {

// A device the tables know, as copied for the status page at each rebuild of the tables.
struct WebTableEntry {
    DeviceAddress address;
    QString name;
    DeviceSnapshot::Type type = DeviceSnapshot::Type::Room;
    DeviceNames names;
};

// The status page's server. Lives on the "web" thread and touches nothing of the main thread:
// it reads snapshots from the mailbox, the figures from the runtime's counters, and hands event
// submissions to the main thread through `submit`, whose answer comes back as a call.
class WebServer : public QObject {
    Q_OBJECT
  public:
    static constexpr int kMaxConnections = 16;
    static constexpr int kRequestMs = 10000;
    static constexpr std::int64_t kOnlineMs = 240000;
    static constexpr std::int64_t kRefusalLogMs = 60000;

    enum class Submitted { Accepted, Unknown, Unavailable };
    // Called on the web thread; `done` takes the outcome on any thread, once.
    using Submit = std::function<void(const QString& device, const QString& event,
                                      std::function<void(Submitted)> done)>;

    // What the server is made with besides the runtime and the mailbox.
    struct Setup {
        WebConfig config;
        WebToken token;
        std::int64_t startedMs = 0;          // when the program started, for the uptime figure
        std::function<QString()> mqttState;  // the MQTT link's state for the page; unset: "off"
        Submit submit;
    };

    WebServer(Runtime& rt, SnapshotMailbox& mailbox, Setup setup);
    ~WebServer() override;

    // Web thread: listens, or logs and tries again with the backoff rhythm.
    void start();
    // Web thread: closes the listening socket and every connection.
    void shutdown();
    // Web thread: the device tables were rebuilt.
    void setTable(std::vector<WebTableEntry> table);

    // Before start(): how long a connection may take to send its request and read the answer.
    void setRequestTimeoutMs(int ms) { requestMs_ = ms; }

    // The port listened on (0 while not listening); any thread.
    std::uint16_t port() const { return port_.load(); }

    // The address text of a log line: "127.0.0.1:8765", "[::1]:8765".
    static QString endpointText(const QHostAddress& address, std::uint16_t port);
    // Whether a Host header names this server: its address, "localhost", "127.0.0.1" or
    // "[::1]", with or without a port.
    static bool hostAllowed(const QByteArray& host, const QHostAddress& address);

  private:
    struct Connection {
        QByteArray buffer;
        QTimer* deadline = nullptr;
        bool answered = false;  // a request was taken; nothing more is read
    };

    bool tryListen(QString& error);
    void listenFailed(const QString& error);
    void accept();
    void readFrom(QTcpSocket* socket);
    void handle(QTcpSocket* socket, const HttpRequest& r);
    void handleEvent(QTcpSocket* socket, const HttpRequest& r);
    void answerEvent(QTcpSocket* socket, Submitted outcome);
    void respond(QTcpSocket* socket, int status, const QByteArray& contentType,
                 const QByteArray& body, const QByteArray& extraHeaders = {});
    void refuse(QTcpSocket* socket, int status, const QString& why);
    void forget(QTcpSocket* socket);
    void logRefusal(const QString& peer, const QString& text);
    std::vector<WebDevice> devices();

    Runtime& rt_;
    SnapshotMailbox& mailbox_;
    WebConfig config_;
    WebToken token_;
    std::int64_t startedMs_;
    std::function<QString()> mqttState_;
    Submit submit_;

    QTcpServer* server_ = nullptr;
    QTimer* retryTimer_ = nullptr;
    Backoff backoff_;
    bool stopping_ = false;
    int requestMs_ = kRequestMs;
    std::atomic<std::uint16_t> port_{0};
    std::unordered_map<QTcpSocket*, Connection> connections_;
    QHash<QString, std::int64_t> refusalsLogged_;

    std::vector<WebTableEntry> table_;
    QHash<int, DeviceSnapshot> latest_;
};

}  // namespace velmar
