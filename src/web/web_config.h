#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "base/data_root.h"
#include "log/event_log.h"

namespace velmar {

// "web.cfg", key=value lines: `port` (8765) and `address` (127.0.0.1). Without the file there is
// no server.
struct WebConfig {
    static constexpr std::uint16_t kDefaultPort = 8765;

    bool enabled = false;
    QHostAddress address{QHostAddress::LocalHost};
    std::uint16_t port = kDefaultPort;
};

// Parses the lines of "web.cfg"; each value not taken adds its log line to `faults`. An address
// that is not an IP address (a host name, a typo) gives 127.0.0.1: a mistake never opens the
// server to other networks.
WebConfig parseWebConfig(const QStringList& lines, QStringList* faults);
// Reads "web.cfg" from the data root; its faults and an unreadable file are logged.
WebConfig readWebConfig(const DataRoot& root, EventLog& log);

// "web.token": the secret a POST must carry as "Authorization: Bearer <token>". Made when
// missing (32 random bytes in hexadecimal, readable by the owner only). A token shorter than
// `kMinTokenLength` turns POST off.
struct WebToken {
    static constexpr int kMinTokenLength = 32;
    QByteArray token;
    bool postEnabled() const { return token.size() >= kMinTokenLength; }
};
WebToken loadWebToken(const DataRoot& root, EventLog& log);

// Whether an Authorization header carries exactly this token as a bearer token. The time taken
// does not depend on where the two differ.
bool bearerMatches(const QByteArray& authorization, const QByteArray& token);

}  // namespace velmar
