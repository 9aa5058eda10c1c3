/*
 * Tests Commands over a BusPort and Runtime on a fixed clock. It covers the bytes of the broadcast
 * set-time and reset frames, how a device query pauses the bus timer, that the time broadcast
 * leaves a running pause its remaining time, and the steps of the startup UpdateSequence. Frames
 * reach a CaptureSerial through the port's writer. Several members are references into rt and
 * port, so declaration order matters: tmp before rt, rt before root and log, port before flags,
 * writer and busTime, and commands last.
 */
#include "events/commands.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <vector>

#include "devices/registry.h"
#include "events/update_sequence.h"
#include "log/runtime.h"
#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/temp_root.h"

namespace velmar {
namespace {

using test::bytes;
using test::CaptureSerial;

class CommandsTest : public ::testing::Test {
  protected:
    // Wednesday 2026-12-09 10:11:12.500 supplies every time byte checked below.
    CommandsTest()
        : clock(QDateTime(QDate(2026, 12, 9), QTime(10, 11, 12, 500))),
          rt(tmp.root(), clock),
          port(rt),
          commands(rt, port) {
        writer.setSerialOutput(&serial);
        tmp.mkdir("logs");
    }
    test::TempRoot tmp;
    test::FakeClock clock;
    Runtime rt;
    DataRoot& root = rt.root;
    EventLog& log = rt.log;
    CaptureSerial serial;
    BusPort port;
    BusFlags& flags = port.flags;
    FrameWriter& writer = port.writer;
    BusTime& busTime = port.time;
    Commands commands;
};

TEST_F(CommandsTest, SetTimeFrames) {
    // 2026-12-09 is a Wednesday: day of week 4 with Sunday = 1; 500 ms x 7 div 1000 = 3.
    const QByteArray t = bytes({12, 11, 10, 9, 4, 12, 26, 3});
    commands.set_time_all_devs();
    ASSERT_EQ(serial.frames.size(), 1u);
    // The first byte counts the bytes after the two address bytes: 'c', eight time bytes, "--",
    // eight again and a zero make 20.
    EXPECT_EQ(serial.frames[0].toHex(' '),
              (bytes({20, 0, 0, 'c'}) + t + "--" + t + bytes({0})).toHex(' '));
    // A set-time frame does not mark the writer as sent, unlike the reset below.
    EXPECT_FALSE(writer.was_send());

    flags.linkel_addressing = true;
    // With linkel addressing, 254, 254 follow the address, and the count rises by those two bytes
    // to 22.
    commands.settime({0, 0});
    ASSERT_EQ(serial.frames.size(), 2u);
    EXPECT_EQ(serial.frames[1].toHex(' '),
              (bytes({22, 0, 0, 254, 254, 'c'}) + t + "--" + t + bytes({0})).toHex(' '));
}

// The minute's time broadcast leaves a running pause its remaining time: restarted each minute,
// a pause of a minute or more would never end.
TEST_F(CommandsTest, SetTimeKeepsWhatIsLeftOfAPause) {
    busTime.cycleNext(BusTime::Branch::Normal, 3000);
    // Events are processed while waiting, so the bus timer really runs down for 1200 ms of its
    // 3000.
    QDeadlineTimer waited(1200);
    while (!waited.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    commands.set_time_all_devs();
    EXPECT_TRUE(busTime.isActive());
    // Restarted, it would have about 3000 ms left again (a coarse timer's slack is 5 %).
    EXPECT_LE(busTime.remainingMs(), 2200);
    EXPECT_EQ(busTime.branch(), BusTime::Branch::Normal);

    // A stopped cycle starts as before.
    busTime.cycleStop();
    // With the timer stopped, set-time starts it with the interval just set, 2000 ms.
    busTime.cycleSet(BusTime::Branch::Normal, 2000);
    commands.set_time_all_devs();
    EXPECT_TRUE(busTime.isActive());
    EXPECT_EQ(busTime.interval(), 2000);
}

TEST_F(CommandsTest, RunCommandPausesTheQueryCycle) {
    struct Case {
        bool linkel;
        bool offline;
        QByteArray wire;
        bool timerRunning;
    };
    // A query is 'q' after the address (count 1, or 3 with 254, 254). Offline nothing is sent and
    // the timer stays stopped.
    const std::vector<Case> cases = {
        {false, false, bytes({1, 55, 1, 'q'}), true},
        {true, false, bytes({3, 55, 1, 254, 254, 'q'}), true},
        {false, true, QByteArray(), false},
    };
    for (const Case& c : cases) {
        flags.linkel_addressing = c.linkel;
        flags.offline = c.offline;
        serial.frames.clear();
        commands.query_device({55, 1});
        if (c.wire.isEmpty()) {
            EXPECT_TRUE(serial.frames.empty());
        } else {
            ASSERT_EQ(serial.frames.size(), 1u);
            EXPECT_EQ(serial.frames[0].toHex(' '), c.wire.toHex(' '));
        }
        // The pause interval is set even offline; only starting the timer depends on the frame
        // going out.
        EXPECT_EQ(busTime.interval(), 5 * rt.settings.timing.QUERY_DEV);
        EXPECT_EQ(busTime.isActive(), c.timerRunning);
        EXPECT_FALSE(writer.was_send());
    }
}

TEST_F(CommandsTest, ResetBroadcast) {
    commands.reset_all_devs();
    ASSERT_EQ(serial.frames.size(), 1u);
    EXPECT_EQ(serial.frames[0].toHex(' '),
              bytes({6, 0, 0, 'e', 'R', 'E', 'S', 'E', 'T'}).toHex(' '));
    EXPECT_TRUE(writer.was_send());
    // The reset is logged to "logs/all.logs", which needs the folder made in the fixture.
    EXPECT_TRUE(tmp.read("logs/all.logs").contains("Reset all devices"));
}

TEST_F(CommandsTest, UpdateSequenceSteps) {
    // Each device file lists the name, type and high and low address.
    tmp.write("devices aliases/55-1.dev", "Kitchen\r\nQuartel\r\n55\r\n1\r\n");
    tmp.write("devices aliases/55-2.dev", "Hall\r\nQuartel\r\n55\r\n2\r\n");
    DeviceRegistry registry(root, log, clock);
    registry.scanDevices();
    QTimer update;
    StartupOptions options;
    options.resetDevices = true;
    options.updateTime = true;
    bool& notstart = rt.flags.notstart;
    UpdateSequence seq(rt, port, commands, registry, update, options);
    update.setInterval(1000);
    update.start();
    // Interval of `UpdateAfterReset` after each tick, and the frames sent.
    const std::vector<int> intervals = {1000, 15000, 300, 300, 300, 500, 500, 500};
    for (std::size_t i = 0; i < intervals.size(); ++i) {
        // Through all eight ticks the bus timer is kept active at 15000 ms while the sequence
        // changes its own interval.
        seq.tick();
        EXPECT_EQ(update.interval(), intervals[i]) << "tick " << i;
        EXPECT_EQ(busTime.interval(), 15000);
        EXPECT_TRUE(busTime.isActive());
    }
    EXPECT_FALSE(notstart);
    // The ninth tick ends the sequence: notstart is set and the update timer stops.
    seq.tick();
    EXPECT_TRUE(notstart);
    EXPECT_FALSE(update.isActive());
    ASSERT_EQ(serial.frames.size(), 4u);  // the reset and three set-time frames
    // The reset frame is 9 bytes (count 6 plus count and address bytes); each set-time frame is 23
    // (20 plus 3).
    EXPECT_EQ(serial.frames[0].size(), 9);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(serial.frames[static_cast<std::size_t>(i)].size(), 23);
}

}  // namespace
}  // namespace velmar
