#include "panels/tcp_txt.h"

#include "base/chkint.h"
#include "base/data_root.h"
#include "base/log_text.h"
#include "base/text_file.h"
#include "log/event_log.h"

namespace velmar {

namespace {

const QString kTcpFile = QStringLiteral("tcp.txt");

}  // namespace

PanelServerOptions readTcpTxt(const DataRoot& root, EventLog& log) {
    PanelServerOptions o;
    // A missing file is not an error: the defaults (every address, port 9876, cap 200, 40 panels)
    // stand and nothing is logged.
    if (!root.exists(kTcpFile))
        return o;
    const QString prefix = QStringLiteral("Error reading configuration file: ") + kTcpFile;
    const auto lines = readLines(root.path(kTcpFile));
    if (!lines) {
        // Nothing says which addresses are meant: only this machine's own.
        o.listenAddress = QHostAddress::LocalHost;
        log.admem(prefix + QStringLiteral(", using ") + QString::number(o.port) +
                  QStringLiteral(" on 127.0.0.1 only"));
        return o;
    }
    const QString port = lines->value(0);
    const auto parsed = parseInt32(port);
    // Port 1 and anything above 10000 are refused; for example "10001" is logged and 9876 kept.
    if (parsed && *parsed >= 2 && *parsed <= 10000) {
        o.port = static_cast<std::uint16_t>(*parsed);
    } else {
        log.admem(prefix + QStringLiteral(" -> line 1: \"") + logText(port) +
                  QStringLiteral("\", using ") + QString::number(o.port));
    }
    const QString address = lines->value(1).trimmed();
    if (!address.isEmpty()) {
        QHostAddress a;
        if (a.setAddress(address)) {
            o.listenAddress = a;
        } else {
            // A mistyped address must not open the server to every network.
            o.listenAddress = QHostAddress::LocalHost;
            log.admem(prefix + QStringLiteral(" -> line 2: \"") + logText(lines->value(1)) +
                      QStringLiteral("\" is not an IP address, listening on 127.0.0.1 only"));
        }
    }
    o.maxConnections = chkint(lines->value(2).trimmed(), 1, 10000, 200);
    return o;
}

QString listenText(const QHostAddress& address, std::uint16_t port) {
    const QString p = QString::number(port);
    // Any is written in words, not as a numeric address. IPv6 addresses get brackets so that the
    // colon before the port is not read as part of the address.
    if (address == QHostAddress::Any)
        return QStringLiteral("every address, port ") + p;
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return QLatin1Char('[') + address.toString() + QStringLiteral("]:") + p;
    return address.toString() + QLatin1Char(':') + p;
}

}  // namespace velmar
