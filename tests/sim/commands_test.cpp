/*
 * Checks the simulator's text command interpreter. Each line yields a CommandReply whose text is
 * "ok\n", output lines followed by "ok\n", or a single "error: " line; blank and comment lines
 * give an empty reply. The fixture puts three controllers of different types on a Simulator.
 * snapshot() captures their addresses, types, status frames and the addressing mode, so a refused
 * command can be shown to change nothing. Further tests trace set commands to their status-frame
 * bytes and convert temperatures and light levels to raw channel values.
 */
#include "sim/commands.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sim/simulator.h"

namespace velmar::sim {
namespace {

class CommandsTest : public ::testing::Test {
  protected:
    CommandsTest() : commands_(sim_) {
        // The type decides the status-frame layout, so the same "set" reaches different offsets on
        // 55-1, 2-1 and 1-1.
        EXPECT_TRUE(sim_.addController({55, 1}, ControllerType::Quartel));
        EXPECT_TRUE(sim_.addController({2, 1}, ControllerType::Outrel));
        EXPECT_TRUE(sim_.addController({1, 1}, ControllerType::Thermel));
    }

    // Everything a command could change that the simulator shows.
    QByteArray snapshot() const {
        QByteArray s;
        for (const auto& [address, type] : sim_.controllers()) {
            s += address.toString().toLatin1() + controllerTypeName(type).toLatin1() + ';';
        }
        for (Address a : {Address{55, 1}, Address{2, 1}, Address{1, 1}}) {
            // Dereferenced unchecked: these three types each have a status frame, unlike the alarm
            // type in ControlCommands.
            s += sim_.statusMessage(a)->toHex() + ';';
        }
        s += sim_.linkelAddressing() ? "linkel" : "direct";
        return s;
    }

    Simulator sim_;
    CommandInterpreter commands_;
};

TEST_F(CommandsTest, MalformedCommandsAreRefusedAndChangeNothing) {
    // Unknown or uppercase verbs, wrong argument counts, bad address syntax, the existing address
    // 55-1, out-of-range numbers and channels, and memory actions whose prerequisite state has not
    // been set up yet.
    const char* lines[] = {
        "bogus",
        "ADD 55-3 quartel",
        "add 55-3",
        "add 55-3 quartel extra",
        "add 55-3 robot",
        "add 55/3 quartel",
        "add 55-1 quartel",
        "add 0-0 quartel",
        "add 254-254 outrel",
        "silent 55-1",
        "silent 55-1 yes",
        "silent 9-9 on",
        "noconfirm 55-1 1",
        "text 55-1",
        "text 300-1 hi",
        "raw",
        "raw 0g",
        "raw 123",
        "restart",
        "restart 55-1 now",
        "program",
        "program maybe",
        "program 55-1",
        "program 55-1 maybe",
        "program 55-1 ok x",
        "program 55-1 ok 1 2",
        "program 9-9 ok",
        "memory",
        "memory 55-1",
        "memory 55-1 ww",
        "memory 55-1 w",  // no block written yet
        "memory 9-9 w",
        "memory 55-1 123",  // no IR block written yet
        "memory 55-1 256",
        "memory 55-1 12x",
        "memory 55-1 fw",  // no "eFCLR" confirmed yet
        "memory 9-9 fw",
        "ir 55-1",
        "ir 55-1 x",
        "ir 55-1 60001",
        "ir 55-1 100 65536",
        "ir 55-1 100 -1",
        "ir 9-9 100 1",
        "linkel",
        "linkel yes",
        "stream",
        "stream -5",
        "stream 10ms",
        "turnaround x",
        "pause 99999999",
        "set 55-1",
        "set 55-1 adc 1",
        "set 55-1 adc 9 100",
        "set 55-1 adc 1 70000",
        "set 55-1 adc x 1",
        "set 55-1 out 33 1",
        "set 55-1 out 1 2",
        "set 55-1 out 1 on",
        "set 55-1 in 0 1",
        "set 55-1 fast 9 1",
        "set 55-1 program -1",
        "set 55-1 program 256",
        "set 55-1 zone 1",
        "set 2-1 sensel 4 01",
        "set 2-1 sensel 1 0102030405060708090A0B0C0D0E0F",
        "set 2-1 sensel 1",
        "set 2-1 sensel 1 zz",
        "set 1-1 in 1 1",
        "set 1-1 out 25 1",
        "set 55-1 byte 52 1",
        "set 55-1 byte 3 256",
        "set 55-1 colour 1 1",
        "set 9-9 out 1 1",
        "status 9-9",
        "frames now",
        "quit now",
        "termios x",
    };
    QList<QByteArray> all(std::begin(lines), std::end(lines));
    // With 126 counts after the 100, the line is one past the 125 that are accepted.
    all << "ir 55-1 100" + QByteArray(" 1").repeated(126);  // one count too many
    const QByteArray before = snapshot();
    // Every refusal must be a single error line, must not ask to quit, and must leave the snapshot
    // as it was.
    for (const QByteArray& bytes : all) {
        const char* line = bytes.constData();
        const CommandReply reply = commands_.run(bytes);
        EXPECT_FALSE(reply.ok) << line;
        EXPECT_FALSE(reply.quit) << line;
        EXPECT_TRUE(reply.text().startsWith("error: ")) << line;
        EXPECT_TRUE(reply.text().endsWith('\n')) << line;
        EXPECT_EQ(reply.text().count('\n'), 1) << line;
        EXPECT_EQ(snapshot(), before) << line;
    }
}

TEST_F(CommandsTest, SetCommandsReachTheirStatusBytes) {
    struct Case {
        const char* line;
        Address address;
        int offset;
        int value;
    };
    // Cases share one simulator and run in order, so bits add up: "out 9 1" then "out 10 1" leaves
    // 0x03 in byte 20, and "out 9 0" then clears bit 0, leaving 0x02. An ADC value is stored high
    // byte first: 1023 = 0x03FF gives 0x03 at offset 5 and 0xFF at 6 for channel 2. Sensel 1's
    // bytes start at offset 20, so its eleventh byte, 0x11, lands at 30.
    const Case cases[] = {
        {"set 55-1 adc 2 1023", {55, 1}, 5, 0x03},
        {"set 55-1 adc 2 1023", {55, 1}, 6, 0xFF},
        {"set 55-1 out 9 1", {55, 1}, 20, 0x01},
        {"set 55-1 out 25 1", {55, 1}, 24, 0x01},
        {"set 55-1 in 8 1", {55, 1}, 22, 0x80},
        {"set 55-1 fast 1 1", {55, 1}, 23, 0x01},
        {"set 55-1 program 12", {55, 1}, 29, 12},
        {"  set\t55-1  out 10 1\r", {55, 1}, 20, 0x03},
        {"set 55-1 out 9 0", {55, 1}, 20, 0x02},
        {"set 2-1 zone 7", {2, 1}, 28, 7},
        {"set 2-1 sensel 3 AA bb", {2, 1}, 62, 0xAA},
        {"set 2-1 sensel 3 AA bb", {2, 1}, 63, 0xBB},
        {"set 2-1 sensel 1 0000000000000000000011223344", {2, 1}, 30, 0x11},
        {"set 2-1 sensel 1 0000000000000000000011223344", {2, 1}, 33, 0x44},
        {"set 1-1 adc 16 1000", {1, 1}, 33, 0x03},
        {"set 1-1 program 4", {1, 1}, 38, 4},
        {"set 1-1 byte 49 160", {1, 1}, 49, 0xA0},
    };
    for (const Case& c : cases) {
        const CommandReply reply = commands_.run(c.line);
        EXPECT_EQ(reply.text(), "ok\n") << c.line;
        const QByteArray status = *sim_.statusMessage(c.address);
        // The cast is needed because QByteArray elements are signed char, so 0xFF would otherwise
        // compare as -1.
        EXPECT_EQ(static_cast<std::uint8_t>(status[c.offset]), c.value) << c.line;
    }
}

TEST_F(CommandsTest, ControlCommands) {
    EXPECT_EQ(commands_.run("add 85-1 sensel").text(), "ok\n");
    EXPECT_EQ(sim_.controllers().size(), 4u);
    // A newly added controller goes to the end of the list.
    EXPECT_EQ(sim_.controllers().back().second, ControllerType::Sensel);
    EXPECT_EQ(commands_.run("add 85-3 alarm").text(), "ok\n");
    EXPECT_EQ(sim_.controllers().back().second, ControllerType::Alarm);
    EXPECT_EQ(commands_.run("set 85-3 out 1 1").text(), "error: alarm has no status frame\n");
    EXPECT_EQ(commands_.run("status 85-3").text().left(7), "error: ");
    EXPECT_EQ(commands_.run("linkel on").text(), "ok\n");
    EXPECT_TRUE(sim_.linkelAddressing());
    EXPECT_EQ(commands_.run("linkel off").text(), "ok\n");
    EXPECT_FALSE(sim_.linkelAddressing());
    // The alarm at 85-3 accepts silent and program settings even though it refuses set and status.
    for (const char* line :
         {"silent 55-1 on", "noconfirm 2-1 off", "program refuse", "program none", "program ok",
          "program 55-1 refuse 2", "program 2-1 none", "program 85-3 refuse", "silent 85-3 on",
          "stream 0", "turnaround 2", "pause 30", "raw 06 0000 655245534554", "restart 2-1",
          "text 55-1 two words  kept", "clear"}) {
        EXPECT_EQ(commands_.run(line).text(), "ok\n") << line;
    }
    // Status prints the frame as spaced uppercase hex, then "ok".
    EXPECT_EQ(commands_.run("status 55-1").text(),
              sim_.statusMessage({55, 1})->toHex(' ').toUpper() + "\nok\n");
    EXPECT_EQ(commands_.run("status 85-1").text().left(7), "error: ");
    EXPECT_EQ(commands_.run("frames").text(), "ok\n");
    // termios needs a started simulator.
    EXPECT_EQ(commands_.run("termios").text().left(7), "error: ");  // not started
    EXPECT_TRUE(commands_.run("help").lines.contains("linkel on|off"));

    // Empty, whitespace-only, comment and lone-CR lines give an empty reply with no text, not an
    // error.
    for (const char* line : {"", "   ", "# a comment", "\r"}) {
        const CommandReply reply = commands_.run(line);
        EXPECT_TRUE(reply.empty) << line;
        EXPECT_TRUE(reply.text().isEmpty()) << line;
    }
    EXPECT_TRUE(commands_.run("quit").quit);
}

TEST_F(CommandsTest, TermiosOfARunningSimulator) {
    ASSERT_TRUE(sim_.start());
    const CommandReply reply = commands_.run("termios");
    ASSERT_TRUE(reply.ok);
    ASSERT_EQ(reply.lines.size(), 1);
    EXPECT_TRUE(reply.lines[0].startsWith("speed ")) << reply.lines[0].toStdString();
    // A running simulator reports 8 data bits and no parity.
    EXPECT_TRUE(reply.lines[0].contains(" csize 8 parenb 0 ")) << reply.lines[0].toStdString();
}

}  // namespace
}  // namespace velmar::sim

namespace velmar::sim {
namespace {

TEST(PhysicalValues, RawChannelValues) {
    struct Case {
        double value;
        int temperatureRaw;
        int lightRaw;
    };
    // 21 degrees: (294.15 K x 10 mV) / 5000 mV x 1023 = 601.8; 100 % light reads 0.
    const Case cases[] = {
        {21.0, 602, 808}, {0.0, 559, 1023}, {100.0, 763, 0}, {-300.0, 0, 1023}, {1000.0, 1023, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(rawForTemperature(c.value), c.temperatureRaw) << c.value;
        EXPECT_EQ(rawForLight(c.value), c.lightRaw) << c.value;
    }
}

}  // namespace
}  // namespace velmar::sim
