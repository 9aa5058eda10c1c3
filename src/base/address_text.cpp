/*
 * Unwraps IPv4-mapped IPv6 addresses to their dotted IPv4 form; other addresses keep Qt's own
 * text.
 */
#include "base/address_text.h"

namespace velmar {

QString addressText(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

}  // namespace velmar
