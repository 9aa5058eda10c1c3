/*
 * Checks how the web configuration file and the POST token are read. parseWebConfig is fed line
 * lists and must give the address, the port and the exact fault lines. readWebConfig turns the
 * server on only when web.cfg exists. loadWebToken makes, stores and rereads the token and refuses
 * short ones, and bearerMatches compares Authorization values with a token.
 */
#include "web/web_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/fake_clock.h"
#include "support/temp_root.h"

namespace velmar {
namespace {

TEST(WebConfig, ParsesPortAndAddressWithEveryFaultLine) {
    const struct {
        QStringList lines;
        QString address;
        int port;
        QStringList faults;
    } cases[] = {
        {{}, "127.0.0.1", 8765, {}},
        {{"port=9000", "address=::1"}, "::1", 9000, {}},
        {{"# comment", "", " port = 1234 "}, "127.0.0.1", 1234, {}},
        {{"port=99999"},
         "127.0.0.1",
         8765,
         {"Error reading configuration file: web.cfg -> line 1: \"99999\", using 8765"}},
        {{"port=80", "address=my.host"},
         "127.0.0.1",
         80,
         {"Error reading configuration file: web.cfg -> line 2: \"my.host\", using 127.0.0.1"}},
        {{"address=10.0.0.1", "address="},  // parser test string
         "127.0.0.1",
         8765,
         {"Error reading configuration file: web.cfg -> line 2: \"\", using 127.0.0.1"}},
        {{"colour=blue"},
         "127.0.0.1",
         8765,
         {"Error reading configuration file: web.cfg -> line 1: \"colour=blue\", ignored"}},
    };
    // Every case, faulty or not, leaves enabled set: a bad line falls back to its default rather
    // than turning the server off.
    for (const auto& c : cases) {
        QStringList faults;
        const WebConfig w = parseWebConfig(c.lines, &faults);
        const QString where = c.lines.join('|');
        EXPECT_TRUE(w.enabled) << where.toStdString();
        EXPECT_EQ(w.address, QHostAddress(c.address)) << where.toStdString();
        EXPECT_EQ(w.port, c.port) << where.toStdString();
        EXPECT_EQ(faults, c.faults) << where.toStdString();
    }
}

TEST(WebConfig, AbsentFileMeansNoServer) {
    test::TempRoot t;
    test::FakeClock clock;
    DataRoot root(t.root(), &clock);
    EventLog log(root, clock);
    // With no web.cfg in the data root the result is disabled, whatever defaults the parser would
    // give.
    EXPECT_FALSE(readWebConfig(root, log).enabled);
    t.write("web.cfg", "port=8800\r\n");
    const WebConfig c = readWebConfig(root, log);
    EXPECT_TRUE(c.enabled);
    EXPECT_EQ(c.port, 8800);
}

TEST(WebConfig, TokenIsMadeOwnerOnlyAndKept) {
    test::TempRoot t;
    test::FakeClock clock;
    DataRoot root(t.root(), &clock);
    EventLog log(root, clock);
    QStringList logged;
    log.setSink([&](const QString& line) { logged << line; });

    // The first call finds no token file and makes one: 64 characters that survive a hex round
    // trip, stored with mode 0600.
    const WebToken made = loadWebToken(root, log);
    ASSERT_EQ(made.token.size(), 64);
    EXPECT_TRUE(made.postEnabled());
    EXPECT_EQ(QByteArray::fromHex(made.token).toHex(), made.token);
    EXPECT_EQ(t.read("web.token"), made.token);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(t.path("web.token")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Read back, not made again.
    EXPECT_EQ(loadWebToken(root, log).token, made.token);
    EXPECT_NE(loadWebToken(root, log).token, QByteArray());
    // Neither making nor rereading the token writes anything to the log.
    EXPECT_TRUE(logged.isEmpty()) << logged.join('\n').toStdString();

    // An 11-character token is under the 32 minimum, so the load gives an empty token with POST
    // off and logs one line naming both counts.
    t.write("web.token", "short-token\r\n");
    const WebToken shortToken = loadWebToken(root, log);
    EXPECT_FALSE(shortToken.postEnabled());
    EXPECT_TRUE(shortToken.token.isEmpty());
    EXPECT_TRUE(logged.join('\n').contains(
        "Web token too short: web.token holds 11 characters, at least 32 needed, POST off\n"))
        << logged.join('\n').toStdString();
}

TEST(WebConfig, BearerTokenMustMatchExactly) {
    const QByteArray token(64, 'a');
    const struct {
        QByteArray header;
        bool ok;
    } cases[] = {
        {"Bearer " + token, true},
        {"bearer " + token, true},
        {"Bearer " + token + "a", false},
        {"Bearer " + token.left(63), false},
        {"Bearer " + token.left(63) + "b", false},
        {"Basic " + token, false},
        {token, false},
        {"Bearer ", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bearerMatches(c.header, token), c.ok) << c.header.constData();
    // An empty token matches nothing, not even a header that holds only the scheme.
    EXPECT_FALSE(bearerMatches("Bearer ", QByteArray()));
}

}  // namespace
}  // namespace velmar
