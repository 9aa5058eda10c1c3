#pragma once

#include <QHostAddress>
#include <QString>
#include <cstdint>

namespace velmar {

class DataRoot;
class EventLog;

struct PanelServerOptions {
    QHostAddress listenAddress = QHostAddress::Any;  // every address by default
    std::uint16_t port = 9876;
    int maxConnections = 200;
    int maxPanels = 40;
};

// "tcp.txt" in the data root: line 1 the port (decimal 2..10000, else 9876, logged); optional
// line 2 the listen address (empty or missing: every address; anything else that is not an IP
// address: 127.0.0.1 only, logged); optional line 3 the connection cap (1..10000, else 200). A
// file that cannot be read gives port 9876 on 127.0.0.1 only, logged.
PanelServerOptions readTcpTxt(const DataRoot& root, EventLog& log);

// "127.0.0.1:9876", "[::1]:9876", or "every address, port 9876".
QString listenText(const QHostAddress& address, std::uint16_t port);

}  // namespace velmar
