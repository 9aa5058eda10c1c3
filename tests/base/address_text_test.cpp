/*
 * Checks that addressText shows an IPv4-mapped IPv6 address as plain IPv4, whether the mapped part
 * is written dotted or in hex, while native IPv4 and IPv6 addresses pass through unchanged.
 */
#include "base/address_text.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

TEST(AddressTextTest, IPv4ClientsOfADualStackSocketLoseTheirPrefix) {
    const struct {
        const char* address;
        const char* shown;
    } cases[] = {
        {"::ffff:127.0.0.1", "127.0.0.1"},
        {"127.0.0.2", "127.0.0.2"},
        {"::1", "::1"},
        {"::ffff:7f00:3", "127.0.0.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(addressText(QHostAddress(QString::fromLatin1(c.address))).toStdString(), c.shown);
    }
}

}  // namespace
}  // namespace velmar
