#pragma once

#include <QHostAddress>
#include <QString>

namespace velmar {

// A client's address as the log shows it: IPv4 clients of a dual-stack socket without "::ffff:".
QString addressText(const QHostAddress& address);

}  // namespace velmar
