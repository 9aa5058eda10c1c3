// velmar, a private session bus and a media player (velmar-sim --mpris): the TV remote's codes,
// reported by a room controller, become MPRIS calls to the player.
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcessEnvironment>

#include "e2e_fixture.h"

namespace velmar::test {
namespace {

using sim::ControllerType;

class MediaE2e : public E2eTest {
  protected:
    void SetUp() override {
        E2eTest::SetUp();
        bus_.start(QStringLiteral("dbus-daemon"),
                   {"--session", "--print-address", "--nofork", "--nopidfile"});
        ASSERT_TRUE(bus_.waitForStarted(5000))
            << "dbus-daemon: " << bus_.errorString().toStdString();
        QDeadlineTimer deadline(5000);
        while (!bus_.canReadLine() && !deadline.hasExpired())
            bus_.waitForReadyRead(50);
        const QString address = QString::fromUtf8(bus_.readLine()).trimmed();
        ASSERT_TRUE(address.startsWith("unix:")) << address.toStdString();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        velmar.setProcessEnvironment(env);
        player_.setProcessEnvironment(env);
        player_.start(QStringLiteral(VELMAR_BIN_DIR "/velmar-sim"), {"--mpris", "fake"});
        ASSERT_TRUE(player_.waitForStarted(5000));
        // "pty ..." comes once the player owns its name.
        deadline.setRemainingTime(5000);
        while (readPlayer(), !playerOut_.contains("pty ") && !deadline.hasExpired())
            player_.waitForReadyRead(50);
        ASSERT_TRUE(playerOut_.contains("pty "))
            << playerOut_.toStdString() << player_.readAllStandardError().toStdString();

        ASSERT_TRUE(sim.addController({55, 1}, ControllerType::Quartel));
        addDevice(55, 1, "Kitchen");
    }
    void TearDown() override {
        E2eTest::TearDown();
        for (QProcess* p : {&player_, &bus_}) {
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
    }

    void readPlayer() { playerOut_ += player_.readAllStandardOutput(); }
    // The player's lines about calls, in order.
    QStringList calls() {
        readPlayer();
        QStringList out;
        for (const QByteArray& line : playerOut_.split('\n'))
            if (line.startsWith("mpris "))
                out << QString::fromLatin1(line);
        return out;
    }
    // The controller reports IR code `code`; true when velmar took the message.
    bool press(int code) {
        const QByteArray text = "lired-" + QByteArray::number(code);
        const int before = static_cast<int>(output().count(QString::fromLatin1(text)));
        return sim.sendText({55, 1}, text) &&
               waitFor([&] { return output().count(QString::fromLatin1(text)) > before; }, 5000);
    }
    // Sends the player a command line and waits for its "ok".
    bool playerCommand(const QByteArray& line) {
        const int before = static_cast<int>(playerOut_.count("ok\n"));
        player_.write(line + '\n');
        return waitFor([&] { return readPlayer(), playerOut_.count("ok\n") > before; }, 5000);
    }

    QProcess bus_;
    QProcess player_;
    QByteArray playerOut_;
};

TEST_F(MediaE2e, RemoteButtonsDriveThePlayer) {
    startVelmar({"/cancel"});
    const struct {
        int code;
        const char* call;  // nullptr: the player hears nothing
    } cases[] = {
        {921, "mpris Play"},
        {23746, "mpris Stop"},
        {982, "mpris Next"},
        {983, "mpris Previous"},
        {924, "mpris Seek 5000000"},
        {923, "mpris Seek -5000000"},
        {146, "mpris set Volume 0.55"},
        {147, "mpris set Volume 0.5"},
        {984, "mpris set Shuffle true"},
        {21053, "mpris set LoopStatus Playlist"},
        {961, nullptr},
        {921, "mpris Play"},  // shows that the display button sent nothing before it
    };
    QStringList expected;
    for (const auto& c : cases) {
        ASSERT_TRUE(press(c.code)) << c.code << "\n" << output().toStdString();
        if (!c.call)
            continue;
        expected << QString::fromLatin1(c.call);
        // One at a time: a volume step reads the volume the previous one set.
        ASSERT_TRUE(waitFor([&] { return calls().size() >= expected.size(); }, 5000))
            << c.code << ": " << calls().join('\n').toStdString();
    }
    pump(100);
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(stopVelmar(), 0);
}

// A player that takes calls and never answers costs the bus path nothing: the polls keep their
// rhythm and a text message is still taken at once.
TEST_F(MediaE2e, HungPlayerDoesNotStallTheBus) {
    startVelmar({"/cancel", "/debug"});
    const auto pollTimes = [this] {
        std::vector<std::int64_t> times;
        for (const auto& f : sim.frames())
            if (f.bytes.size() == 4 && f.bytes[0] == 1 && f.bytes[3] == 'q')
                times.push_back(f.timeUs);
        return times;
    };
    ASSERT_TRUE(waitFor([&] { return !pollTimes().empty(); }, 15000)) << framesText();
    ASSERT_TRUE(playerCommand("mpris-hang on"));
    const std::size_t pollsBefore = pollTimes().size();
    QElapsedTimer presses;
    presses.start();
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(press(921)) << output().toStdString();
    EXPECT_LT(presses.elapsed(), 1000);
    QElapsedTimer sent;
    sent.start();
    ASSERT_TRUE(sim.sendText({55, 1}, "lDOOR"));
    ASSERT_TRUE(waitForLog("Kitchen ->    lDOOR", 5000)) << output().toStdString();
    EXPECT_LT(sent.elapsed(), 500);
    // Eight calls wait on the player; the rest are dropped.
    ASSERT_TRUE(waitForLog("Media player command dropped: 8 calls outstanding", 3000))
        << output().toStdString();
    ASSERT_TRUE(waitFor([&] { return pollTimes().size() >= pollsBefore + 2; }, 10000));
    const auto times = pollTimes();
    for (std::size_t i = pollsBefore; i < times.size(); ++i)
        EXPECT_LE(times[i] - times[i - 1], (1000 + 500) * 1000) << framesText();
    EXPECT_EQ(calls().size(), 8) << calls().join('\n').toStdString();
    ASSERT_TRUE(playerCommand("mpris-hang off"));
    EXPECT_EQ(stopVelmar(), 0);
}

}  // namespace
}  // namespace velmar::test
