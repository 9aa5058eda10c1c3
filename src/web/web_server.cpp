/*
 * Serves the status page and its API on the web thread. start listens or retries on a single-shot
 * backoff timer; accept admits up to kMaxConnections sockets, each with a deadline timer; readFrom
 * buffers bytes until parseHttpRequest yields a request; handle routes that request to the page,
 * the script, the JSON or the event POST. A connection gets at most one answer, after which
 * respond closes it and forget drops it from connections_. Device data are drained from the
 * mailbox into latest_ on each render and shown in the order of the table set by setTable, while
 * event outcomes return from the main thread as a queued call to answerEvent.
 */
#include "web/web_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <exception>

#include "base/address_text.h"
#include "base/log_text.h"

namespace velmar {

namespace {

// Packs both address halves into one hash key, with the high part shifted up 16 bits and the low
// part masked to 16 bits: high 55 and low 1 give 55 * 65536 + 1 = 3604481.
int addressKey(const DeviceAddress& a) {
    return (a.adrh << 16) | (a.adrl & 0xFFFF);
}

// Runs a handler of the web thread: nothing escapes it, a failure is logged.
template <typename F>
void guarded(EventLog& log, F&& f) {
    // Every slot of the server runs inside this wrapper, so an exception while serving one client
    // is logged and the web thread's event loop goes on.
    try {
        f();
    } catch (const std::exception& e) {
        log.admem(QLatin1String("Web server error: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        log.admem(QStringLiteral("Web server error: unknown exception"));
    }
}

QString peerText(const QTcpSocket* s) {
    return addressText(s->peerAddress());
}

// The plain-text body used for errors and refusals: the status number, a space, its reason text
// and a newline. Content-Length is computed from this body.
QByteArray plain(int status) {
    return QByteArray::number(status) + ' ' + httpReason(status) + '\n';
}

}  // namespace

// Only stores the setup's parts; nothing listens until start() runs on the web thread.
WebServer::WebServer(Runtime& rt, SnapshotMailbox& mailbox, Setup setup)
    : rt_(rt),
      mailbox_(mailbox),
      config_(std::move(setup.config)),
      token_(std::move(setup.token)),
      startedMs_(setup.startedMs),
      mqttState_(std::move(setup.mqttState)),
      submit_(std::move(setup.submit)) {}

WebServer::~WebServer() = default;

// IPv6 addresses are bracketed so the port's colon can't be read as part of the address: ::1 with
// port 8765 gives "[::1]:8765".
QString WebServer::endpointText(const QHostAddress& address, std::uint16_t port) {
    const QString p = QString::number(port);
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return QLatin1Char('[') + address.toString() + QStringLiteral("]:") + p;
    return address.toString() + QLatin1Char(':') + p;
}

bool WebServer::hostAllowed(const QByteArray& host, const QHostAddress& address) {
    // The comparison ignores case and surrounding spaces.
    QByteArray name = host.trimmed().toLower();
    // A bracketed IPv6 host keeps its brackets, and anything after "]" must be empty or start a
    // port: "[::1]:80" becomes "[::1]" and "[::1]x" is rejected.
    if (name.startsWith('[')) {
        const qsizetype close = name.indexOf(']');
        if (close < 0)
            return false;
        const QByteArray rest = name.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(':'))
            return false;
        name = name.left(close + 1);
    } else {
        // For other hosts everything from the first colon on is dropped, so "localhost:8765"
        // becomes "localhost".
        const qsizetype colon = name.indexOf(':');
        if (colon >= 0)
            name = name.left(colon);
    }
    if (name.isEmpty())
        return false;
    // The loopback names are accepted whatever address the server is bound to.
    if (name == "localhost" || name == "127.0.0.1" || name == "[::1]")
        return true;
    QString own = address.toString().toLower();
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        own = QLatin1Char('[') + own + QLatin1Char(']');
    return QString::fromLatin1(name) == own;
}

void WebServer::start() {
    // The retry timer exists before the first attempt so listenFailed can always arm it. Being
    // single-shot, each failure arms exactly one next try.
    retryTimer_ = new QTimer(this);
    retryTimer_->setSingleShot(true);
    connect(retryTimer_, &QTimer::timeout, this, [this] {
        guarded(rt_.log, [this] {
            // A retry that fires after shutdown, or after a listen has already succeeded, does
            // nothing.
            if (stopping_ || server_)
                return;
            QString error;
            if (tryListen(error))
                backoff_.reset();
            else
                listenFailed(error);
        });
    });
    QString error;
    if (!tryListen(error))
        listenFailed(error);
}

bool WebServer::tryListen(QString& error) {
    // A fresh QTcpServer is made for each attempt. On failure its error text is kept and the
    // object deleted, so server_ stays null and the next retry builds a new one.
    auto* server = new QTcpServer(this);
    if (!server->listen(config_.address, config_.port)) {
        error = server->errorString();
        delete server;
        return false;
    }
    server_ = server;
    // The port is read back from the server, so a configured port of 0 reports the port actually
    // bound. port_ is atomic because port() may be read from any thread.
    port_ = server_->serverPort();
    connect(server_, &QTcpServer::newConnection, this,
            [this] { guarded(rt_.log, [this] { accept(); }); });
    rt_.log.admem(QStringLiteral("Web server listening on ") +
                  endpointText(config_.address, port_.load()));
    return true;
}

void WebServer::listenFailed(const QString& error) {
    // The backoff decides whether this failure is logged and how long to wait. The delay is shown
    // in whole seconds, so 1500 ms appears as "1 s".
    const bool logged = backoff_.failed();
    const int delay = backoff_.nextDelayMs();
    if (logged)
        rt_.log.admem(QStringLiteral("Web server not listening: ") +
                      endpointText(config_.address, config_.port) + QStringLiteral(" -> ") + error +
                      QStringLiteral(" (try ") + QString::number(backoff_.failures()) +
                      QStringLiteral(", next in ") + QString::number(delay / 1000) +
                      QStringLiteral(" s)"));
    retryTimer_->start(delay);
}

void WebServer::shutdown() {
    // stopping_ is checked by the retry handler and by accept, so neither starts new work once
    // shutdown begins.
    stopping_ = true;
    if (retryTimer_)
        retryTimer_->stop();
    delete server_;
    server_ = nullptr;
    port_ = 0;
    // Each socket leaves the map before its signals to this object are cut and it is aborted, so
    // no disconnected handler reaches forget for a socket being deleted. Deleting the socket also
    // deletes its deadline timer, which is its child.
    while (!connections_.empty()) {
        QTcpSocket* s = connections_.begin()->first;
        connections_.erase(connections_.begin());
        s->disconnect(this);
        s->abort();
        delete s;
    }
}

void WebServer::setTable(std::vector<WebTableEntry> table) {
    // Snapshots of devices that left the tables go with them.
    QHash<int, DeviceSnapshot> kept;
    // Only snapshots whose address is in the new table are kept, so devices that left the tables
    // lose their stored state here.
    for (const WebTableEntry& e : table) {
        const auto it = latest_.constFind(addressKey(e.address));
        if (it != latest_.constEnd())
            kept.insert(it.key(), it.value());
    }
    latest_.swap(kept);
    table_ = std::move(table);
}

void WebServer::accept() {
    // Takes every pending connection in one call, because one newConnection signal can stand for
    // several.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        // Past 16 open connections, or once shutdown has begun, the client still gets a complete
        // 503 answer before the socket closes. Such sockets never enter connections_ and delete
        // themselves on disconnected.
        if (stopping_ || static_cast<int>(connections_.size()) >= kMaxConnections) {
            logRefusal(peerText(socket), QStringLiteral("too many connections"));
            const QByteArray busy = plain(503);
            socket->write(
                "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\n"
                "Content-Length: " +
                QByteArray::number(busy.size()) + "\r\nConnection: close\r\n\r\n" + busy);
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromHost();
            // One that does not take its answer is cut off after the request time.
            QTimer::singleShot(requestMs_, socket, [socket] { socket->abort(); });
            continue;
        }
        // operator[] creates the entry with an empty buffer and answered false.
        Connection& c = connections_[socket];
        // The socket's read buffer is capped at the largest header plus body allowed, so a client
        // can't make it hold more than the parser would accept.
        socket->setReadBufferSize(kHttpMaxHeaderBytes + kHttpMaxBodyBytes);
        // The deadline is the socket's child, so it goes away with the socket. It covers the whole
        // exchange: sending the request and reading the answer.
        c.deadline = new QTimer(socket);
        c.deadline->setSingleShot(true);
        connect(c.deadline, &QTimer::timeout, this, [this, socket] {
            guarded(rt_.log, [&] {
                const auto it = connections_.find(socket);
                // Only a client that never sent a full request is logged as 408. One already
                // answered but slow to read is cut off without a log line.
                if (it != connections_.end() && !it->second.answered)
                    logRefusal(peerText(socket), QStringLiteral("408 Request Timeout"));
                forget(socket);
            });
        });
        c.deadline->start(requestMs_);
        connect(socket, &QTcpSocket::readyRead, this,
                [this, socket] { guarded(rt_.log, [&] { readFrom(socket); }); });
        connect(socket, &QTcpSocket::disconnected, this,
                [this, socket] { guarded(rt_.log, [&] { forget(socket); }); });
    }
}

// A second call for the same socket, for example from both the deadline and the disconnected
// signal, finds no entry and returns. deleteLater is used because this may run inside one of the
// socket's own signals.
void WebServer::forget(QTcpSocket* socket) {
    const auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    connections_.erase(it);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void WebServer::readFrom(QTcpSocket* socket) {
    const auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    Connection& c = it->second;
    if (c.answered) {
        socket->readAll();  // one request per connection: the rest is dropped
        return;
    }
    // Bytes pile up across readyRead calls, and the whole buffer is parsed again each time until
    // it is complete or refused.
    c.buffer += socket->readAll();
    const HttpParse p = parseHttpRequest(c.buffer);
    switch (p.state) {
        case HttpParse::State::Incomplete:
            return;
        case HttpParse::State::Refused:
            refuse(socket, p.status, QString());
            return;
        case HttpParse::State::Complete:
            // answered is set and the buffer cleared before handling, so later bytes are discarded
            // even while an event's answer is still on its way from the main thread.
            c.answered = true;
            c.buffer.clear();
            handle(socket, p.request);
            return;
    }
}

void WebServer::handle(QTcpSocket* socket, const HttpRequest& r) {
    // The Host check comes before routing, so a request naming another host gets 421 whatever its
    // path.
    if (!hostAllowed(r.host, config_.address)) {
        refuse(socket, 421, QStringLiteral("Host \"") + logText(r.host) + QLatin1Char('"'));
        return;
    }
    const bool get = r.method == "GET";
    // only answers 405 with an Allow header naming the one permitted method; "return only(...)"
    // sends that answer and ends handle.
    const auto only = [&](const char* allowed) {
        respond(socket, 405, "text/plain; charset=utf-8", plain(405),
                QByteArray("Allow: ") + allowed + "\r\n");
    };
    if (r.path == "/") {
        if (!get)
            return only("GET");
        // Without an mqttState callback the page shows "off".
        const QString mqtt = mqttState_ ? mqttState_() : QStringLiteral("off");
        respond(socket, 200, "text/html; charset=utf-8",
                renderPage(mqtt, devices(), RunFigures::collect(rt_, startedMs_)));
    } else if (r.path == "/app.js") {
        if (!get)
            return only("GET");
        respond(socket, 200, "text/javascript; charset=utf-8", appScript());
    } else if (r.path == "/api/state") {
        if (!get)
            return only("GET");
        const QString mqtt = mqttState_ ? mqttState_() : QStringLiteral("off");
        respond(socket, 200, "application/json", renderStateJson(mqtt, devices()));
    } else if (r.path == "/api/figures") {
        if (!get)
            return only("GET");
        respond(socket, 200, "application/json",
                renderFiguresJson(RunFigures::collect(rt_, startedMs_)));
    } else if (r.path == "/api/event") {
        if (r.method != "POST")
            return only("POST");
        handleEvent(socket, r);
    } else {
        respond(socket, 404, "text/plain; charset=utf-8", plain(404));
    }
}

void WebServer::handleEvent(QTcpSocket* socket, const HttpRequest& r) {
    // The checks run in order: POST switched off gives 403; a missing or wrong bearer token gives
    // 401; a body that is not a JSON object with non-empty "device" and "event" strings gives 400.
    if (!token_.postEnabled()) {
        refuse(socket, 403, QStringLiteral("POST off"));
        return;
    }
    if (!bearerMatches(r.authorization, token_.token)) {
        refuse(
            socket, 401,
            r.authorization.isEmpty() ? QStringLiteral("no token") : QStringLiteral("wrong token"));
        return;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.body, &error);
    // For a document that is not an object, doc.object() is empty, so device and event come out
    // empty. A non-string value also converts to an empty string, so all these cases end in the
    // 400 below.
    const QJsonObject o = doc.object();
    const QString device = o.value(QStringLiteral("device")).toString();
    const QString event = o.value(QStringLiteral("event")).toString();
    if (error.error != QJsonParseError::NoError || !doc.isObject() || device.isEmpty() ||
        event.isEmpty()) {
        respond(socket, 400, "text/plain; charset=utf-8", plain(400));
        return;
    }
    // The socket and the server are both held by QPointer, because the outcome may arrive after
    // either is gone.
    QPointer<QTcpSocket> guard(socket);
    // The outcome comes from the main thread; the answer is written back here.
    QPointer<WebServer> self(this);
    // done may run on the main thread. The queued invokeMethod carries the outcome back to the web
    // thread, where the socket lives and where answerEvent must run.
    submit_(device, event, [self, guard](Submitted outcome) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(), [self, guard, outcome] { self->answerEvent(guard.data(), outcome); },
            Qt::QueuedConnection);
    });
}

void WebServer::answerEvent(QTcpSocket* socket, Submitted outcome) {
    if (!socket || connections_.find(socket) == connections_.end())
        return;  // the client left meanwhile; the event was handled all the same
    // Accepted gives 202 with a small JSON body, Unknown gives 404, and Unavailable gives 503.
    switch (outcome) {
        case Submitted::Accepted:
            respond(socket, 202, "application/json", "{\"status\":\"accepted\"}");
            break;
        case Submitted::Unknown:
            respond(socket, 404, "text/plain; charset=utf-8", plain(404));
            break;
        case Submitted::Unavailable:
            respond(socket, 503, "text/plain; charset=utf-8", plain(503));
            break;
    }
}

void WebServer::respond(QTcpSocket* socket, int status, const QByteArray& contentType,
                        const QByteArray& body, const QByteArray& extraHeaders) {
    // Every answer carries the same security and caching headers and "Connection: close".
    // extraHeaders must already end in CRLF, as the 405 and 401 callers pass them.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + httpReason(status) + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Content-Security-Policy: default-src 'self'\r\n";
    out += "X-Content-Type-Options: nosniff\r\n";
    out += "Referrer-Policy: no-referrer\r\n";
    out += "Cache-Control: no-store\r\n";
    out += "Connection: close\r\n";
    out += extraHeaders;
    out += "\r\n";
    out += body;
    // Marking answered here also covers refusals, so readFrom drops any bytes that arrive after a
    // 4xx.
    const auto it = connections_.find(socket);
    if (it != connections_.end())
        it->second.answered = true;
    socket->write(out);
    // Closes once written; the request's deadline still cuts off a client that does not read.
    socket->disconnectFromHost();
}

void WebServer::refuse(QTcpSocket* socket, int status, const QString& why) {
    // The log text is the status, its reason and, when given, ", " plus why, e.g. "401 <reason>,
    // no token". A 401 also tells the client that a Bearer token is expected.
    logRefusal(peerText(socket), QString::number(status) + QLatin1Char(' ') +
                                     QLatin1String(httpReason(status)) +
                                     (why.isEmpty() ? QString() : QStringLiteral(", ") + why));
    QByteArray extra;
    if (status == 401)
        extra = "WWW-Authenticate: Bearer\r\n";
    respond(socket, status, "text/plain; charset=utf-8", plain(status), extra);
}

void WebServer::logRefusal(const QString& peer, const QString& text) {
    // At most one refusal line per peer every kRefusalLogMs (60 s). The peer key is the address
    // text only, so repeated bad requests from one host log once a minute.
    const std::int64_t now = rt_.clock.monotonicMs();
    const auto it = refusalsLogged_.constFind(peer);
    if (it != refusalsLogged_.constEnd() && now - it.value() < kRefusalLogMs)
        return;
    // The map is held to 1024 peers. Entries older than a minute are swept first, and if it is
    // still full the new peer's refusal goes unlogged rather than growing the map.
    if (refusalsLogged_.size() >= 1024) {
        // Peers quiet for a minute need no memory.
        for (auto i = refusalsLogged_.begin(); i != refusalsLogged_.end();)
            i = now - i.value() >= kRefusalLogMs ? refusalsLogged_.erase(i) : std::next(i);
        if (refusalsLogged_.size() >= 1024)
            return;
    }
    refusalsLogged_.insert(peer, now);
    rt_.log.admem(QStringLiteral("Web request refused: ") + peer + QStringLiteral(" -> ") + text);
}

std::vector<WebDevice> WebServer::devices() {
    // Each snapshot waiting in the mailbox replaces the stored one for its address, so only the
    // latest per device is kept between renders.
    for (DeviceSnapshot& s : mailbox_.take()) {
        const int key = addressKey(s.address);
        latest_.insert(key, std::move(s));
    }
    const std::int64_t now = rt_.clock.monotonicMs();
    std::vector<WebDevice> out;
    out.reserve(table_.size());
    // The set and order of devices on the page follow the table. Snapshots for addresses outside
    // it are stored but not shown.
    for (const WebTableEntry& e : table_) {
        WebDevice d;
        d.id = e.address.stem();
        d.name = e.name;
        d.type = snapshotTypeName(e.type);
        const auto it = latest_.constFind(addressKey(e.address));
        // A device with no stored snapshot keeps the defaults: offline, an invalid lastSeen and no
        // items.
        if (it != latest_.constEnd()) {
            // Online means a frame within kOnlineMs (240 s) on the monotonic clock: seen 239 s ago
            // is online, 240 s ago is not.
            d.online = now - it->seenMs < kOnlineMs;
            d.lastSeen = it->seen;
            d.items = snapshotItems(*it, e.names);
        }
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace velmar
