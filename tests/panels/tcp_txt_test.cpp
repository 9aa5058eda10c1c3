#include "panels/tcp_txt.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include "base/data_root.h"
#include "log/event_log.h"
#include "support/fake_clock.h"
#include "support/log_lines.h"
#include "support/temp_root.h"

namespace velmar {
namespace {

std::string texts(const QStringList& lines) {
    return test::unstampedLines(lines);
}

TEST(ReadTcpTxtTest, Lines) {
    const QHostAddress local = QHostAddress::LocalHost;
    struct Case {
        const char* file;  // nullptr: no file
        std::uint16_t port;
        QHostAddress address;
        int cap;
        QStringList logged;
    };
    const QString e = QStringLiteral("Error reading configuration file: tcp.txt -> ");
    const Case cases[] = {
        {nullptr, 9876, QHostAddress::Any, 200, {}},
        {"2\r\n", 2, QHostAddress::Any, 200, {}},
        {" 10000 \r\n127.0.0.1\r\n10000\r\n", 10000, local, 10000, {}},
        {"9000\r\n  \r\n", 9000, QHostAddress::Any, 200, {}},
        {"9000\r\n::1\r\n", 9000, QHostAddress::LocalHostIPv6, 200, {}},
        {"", 9876, QHostAddress::Any, 200, {e + "line 1: \"\", using 9876"}},
        {"1\r\n\r\n0\r\n", 9876, QHostAddress::Any, 200, {e + "line 1: \"1\", using 9876"}},
        {"10001\r\n::1\r\n1",
         9876,
         QHostAddress::LocalHostIPv6,
         1,
         {e + "line 1: \"10001\", using 9876"}},
        {"0x10\r\n", 9876, QHostAddress::Any, 200, {e + "line 1: \"0x10\", using 9876"}},
        {"abc\r\ngarbage\r\n50",
         9876,
         local,
         50,
         {e + "line 1: \"abc\", using 9876",
          e + "line 2: \"garbage\" is not an IP address, listening on 127.0.0.1 only"}},
        {"9000\r\nlocalhost\r\n",
         9000,
         local,
         200,
         {e + "line 2: \"localhost\" is not an IP address, listening on 127.0.0.1 only"}},
        {"9000\r\n127.0.0.1.5\x01\r\n",
         9000,
         local,
         200,
         {e + "line 2: \"127.0.0.1.5\\x01\" is not an IP address, listening on 127.0.0.1 only"}},
    };
    // Each case gets its own temporary root, clock and log, so no file or log line carries over
    // between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        test::TempRoot tmp;
        tmp.mkdir("logs");
        if (c.file)
            tmp.write("tcp.txt", c.file);
        test::FakeClock clock;
        DataRoot root(tmp.root());
        EventLog log(root, clock);
        QStringList lines;
        log.setSink([&](const QString& text) { lines << text; });
        const PanelServerOptions o = readTcpTxt(root, log);
        EXPECT_EQ(o.port, c.port);
        EXPECT_EQ(o.listenAddress, c.address);
        EXPECT_EQ(o.maxConnections, c.cap);
        EXPECT_EQ(texts(lines), c.logged.join('\n').toStdString());
    }
}

}  // namespace
}  // namespace velmar
