/*
 * Checks the HTTP request parser and the server's Host check against fixed inputs. A table of byte
 * strings goes through parseHttpRequest, and each must end Complete, Incomplete or Refused with a
 * given status. A second test reads the fields out of one full request and probes the body and
 * header limits at their bounds and just past them. A third feeds Host values with a local address
 * to hostAllowed.
 */
#include "web/http_request.h"

#include <gtest/gtest.h>

#include <QHostAddress>

#include "web/web_server.h"

namespace velmar {
namespace {

using State = HttpParse::State;

struct ParseCase {
    const char* name;
    QByteArray input;
    State state;
    int status;  // Refused only
};

TEST(HttpRequest, ParsesOrRefusesEachShape) {
    // The header value alone is as long as the whole header limit and no blank line ends it, so
    // the parser must refuse with 431 rather than wait for more as Incomplete.
    const QByteArray longHeader = "GET / HTTP/1.1\r\nX-A: " + QByteArray(kHttpMaxHeaderBytes, 'a');
    // The declared length is one byte over the body limit and the body never follows, so the 413
    // must come from the length line alone.
    const QByteArray bigBody = "POST /api/event HTTP/1.1\r\nHost: localhost\r\nContent-Length: " +
                               QByteArray::number(kHttpMaxBodyBytes + 1) + "\r\n\r\n";
    const ParseCase cases[] = {
        {"whole GET", "GET /api/state HTTP/1.1\r\nHost: localhost\r\n\r\n", State::Complete, 0},
        {"LF only", "GET / HTTP/1.0\nHost: localhost\n\n", State::Complete, 0},
        {"headers unfinished", "GET / HTTP/1.1\r\nHost: local", State::Incomplete, 0},
        {"nothing yet", "", State::Incomplete, 0},
        {"body unfinished", "POST /api/event HTTP/1.1\r\nContent-Length: 10\r\n\r\n{\"a\"",
         State::Incomplete, 0},
        {"two spaces", "GET  / HTTP/1.1\r\n\r\n", State::Refused, 400},
        {"no version", "GET /\r\n\r\n", State::Refused, 400},
        {"absolute target", "GET http://x/ HTTP/1.1\r\n\r\n", State::Refused, 400},
        {"method not a token", "G(T / HTTP/1.1\r\n\r\n", State::Refused, 400},
        {"other version", "GET / HTTP/2.0\r\n\r\n", State::Refused, 505},
        {"garbage version", "GET / HTTQ/1.1\r\n\r\n", State::Refused, 400},
        {"header without colon", "GET / HTTP/1.1\r\nHost localhost\r\n\r\n", State::Refused, 400},
        {"blank before colon", "GET / HTTP/1.1\r\nHost : localhost\r\n\r\n", State::Refused, 400},
        {"folded line", "GET / HTTP/1.1\r\nX-A: 1\r\n  2\r\n\r\n", State::Refused, 400},
        {"control in value",
         "GET / HTTP/1.1\r\nX-A: a\x01"
         "b\r\n\r\n",
         State::Refused, 400},
        {"bare CR", "GET / HTTP/1.1\r\nX-A: a\rb\r\n\r\n", State::Refused, 400},
        {"two hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", State::Refused, 400},
        {"bad length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", State::Refused, 400},
        {"lengths differ", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
         State::Refused, 400},
        {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", State::Refused, 501},
        {"POST without length", "POST /api/event HTTP/1.1\r\n\r\n", State::Refused, 411},
        {"body too large", bigBody, State::Refused, 413},
        {"huge length", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
         State::Refused, 413},
        {"headers too large", longHeader, State::Refused, 431},
    };
    for (const ParseCase& c : cases) {
        const HttpParse p = parseHttpRequest(c.input);
        EXPECT_EQ(p.state, c.state) << c.name;
        if (c.state == State::Refused) {
            EXPECT_EQ(p.status, c.status) << c.name;
        }
    }
}

TEST(HttpRequest, TakesFieldsBodyAndNothingBeyond) {
    const QByteArray body = "{\"device\":\"Kitchen\",\"event\":\"Pump<-(0)\"}";
    // The mixed-case header name and the blank-padded value show that names are matched without
    // regard to case and values are trimmed; the query string is kept out of path.
    const QByteArray head =
        "POST /api/event?x=1 HTTP/1.1\r\nhOsT:  127.0.0.1:8765 \r\n"
        "Authorization: Bearer abc\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        QByteArray::number(body.size()) + "\r\n\r\n";
    // A second request follows the body, and consumed must stop at the end of the first so the
    // rest stays for the next parse.
    const HttpParse p = parseHttpRequest(head + body + "GET / HTTP/1.1\r\n\r\n");
    ASSERT_EQ(p.state, State::Complete);
    EXPECT_EQ(p.request.method, "POST");
    EXPECT_EQ(p.request.path, "/api/event");
    EXPECT_EQ(p.request.host, "127.0.0.1:8765");
    EXPECT_EQ(p.request.authorization, "Bearer abc");
    EXPECT_EQ(p.request.contentType, "application/json");
    EXPECT_EQ(p.request.body, body);
    EXPECT_EQ(p.consumed, head.size() + body.size());

    // Exactly at the limits is taken.
    const QByteArray maxBody(kHttpMaxBodyBytes, 'x');
    const HttpParse full =
        parseHttpRequest("POST / HTTP/1.1\r\nContent-Length: 4096\r\n\r\n" + maxBody);
    ASSERT_EQ(full.state, State::Complete);
    EXPECT_EQ(full.request.body.size(), kHttpMaxBodyBytes);
    QByteArray header = "GET / HTTP/1.1\r\nX-A: ";
    // The prefix is 21 bytes. Padding by the limit less 21 less the 4 bytes of the closing blank
    // line makes the whole request exactly kHttpMaxHeaderBytes long.
    header += QByteArray(kHttpMaxHeaderBytes - header.size() - 4, 'a') + "\r\n\r\n";
    ASSERT_EQ(header.size(), kHttpMaxHeaderBytes);
    EXPECT_EQ(parseHttpRequest(header).state, State::Complete);
    // Dropping the last two bytes and adding five makes the request three bytes past the limit.
    // The new last line "a" has no colon, yet the answer must be 431, so the size refusal wins
    // over the line check.
    EXPECT_EQ(parseHttpRequest(header.left(header.size() - 2) + "a\r\n\r\n").status, 431);
}

// parser test strings: begin (Host headers and addresses are compared, never reached)
TEST(HttpRequest, HostNamesThisServerOnly) {
    // For a numeric host the second argument is the server's own address: the same numeric host
    // passes with its own address and fails with the loopback one, while localhost and [::1] pass
    // with the loopback address.
    const QHostAddress v4(QStringLiteral("127.0.0.1"));
    const QHostAddress other(QStringLiteral("192.168.1.20"));
    const struct {
        const char* host;
        const QHostAddress& address;
        bool allowed;
    } cases[] = {
        {"127.0.0.1:8765", v4, true},
        {"localhost", v4, true},
        {"LOCALHOST:80", v4, true},
        {"[::1]:8765", v4, true},
        {"[::1]", v4, true},
        {"192.168.1.20:8765", other, true},
        {"192.168.1.20", v4, false},
        {"evil.example:8765", v4, false},
        {"", v4, false},
        {"[::1]x", v4, false},
        {"127.0.0.1.evil.example", v4, false},
        {"localhost.", v4, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WebServer::hostAllowed(c.host, c.address), c.allowed) << c.host;
}
// parser test strings: end

}  // namespace
}  // namespace velmar
