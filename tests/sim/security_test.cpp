/*
 * Checks radio-code learning, zone setting and sensel mask blocks on the bus for each addressing
 * mode and controller type, and that "rf" and "memory" commands with bad arguments are refused.
 * confirmed() sends a frame, expects one echo, sends "OK" to 2-1 and returns the first reply.
 */
#include <gtest/gtest.h>

#include "sim/bus.h"
#include "sim/commands.h"
#include "sim/simulator.h"

namespace velmar::sim {
namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// The frame, its echo, then the PC's "OK" to 2-1: what the controllers send after the "OK".
QByteArray confirmed(Bus& bus, const QByteArray& frame) {
    EXPECT_EQ(bus.onFrame(frame, true).size(), 1u) << frame.toHex().toStdString();
    const bool linkel = bus.settings.linkelAddressing;
    const auto out = bus.onFrame(hex(linkel ? "040201FEFE4F4B" : "0202014F4B"), true);
    return out.empty() ? QByteArray() : out.front().bytes;
}

TEST(SecurityBusTest, RadioCodeZoneAndMasksByAddressingAndType) {
    struct Case {
        const char* what;
        ControllerType type;
        bool linkel;
        const char* learnAnswer;  // to "eLRNRF" after a code was set
        int zone;                 // the zone byte after "252, 99, ..." (-1: no status frame)
        bool keepsMasks;
    };
    const Case cases[] = {
        {"Outrel, direct", ControllerType::Outrel, false, "02010E0123456789ABCDEF", 2, true},
        {"Outrel, Linkel", ControllerType::Outrel, true, "0BFEFE02010E0123456789ABCDEF", 2, true},
        {"room controller", ControllerType::Quartel, false, "02010E0123456789ABCDEF", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bus bus;
        ASSERT_TRUE(bus.add({2, 1}, c.type));
        bus.settings.linkelAddressing = c.linkel;
        const QByteArray head = hex(c.linkel ? "FD0201FEFE" : "FC0201");
        Controller& ctl = *bus.find({2, 1});

        // The code is placed directly on the controller; "eLRNRF" then reports it once, after 0E,
        // prefixed FE FE under Linkel.
        ctl.radioCode = hex("0123456789ABCDEF");
        const QByteArray learn = hex(c.linkel ? "080201FEFE" : "060201") + "eLRNRF";
        EXPECT_EQ(confirmed(bus, learn).toHex(), hex(c.learnAnswer).toHex());
        EXPECT_TRUE(confirmed(bus, learn).isEmpty());  // once

        const QByteArray zone = hex(c.linkel ? "070201FEFEFC63FFFFFF" : "050201FC63FFFFFF");
        confirmed(bus, zone);
        // A Quartel has no zone byte at offset 28 in its status frame here, so the check is
        // skipped.
        if (c.zone >= 0) {
            EXPECT_EQ(ctl.statusMessage().at(28), c.zone);
        }

        const QByteArray block = head + hex("FB63") + QByteArray(c.linkel ? 247 : 250, '\x05');
        // Every type acknowledges the block, but only the Outrel keeps mask 'c'.
        EXPECT_TRUE(confirmed(bus, block).contains("lOKWRROM"));
        EXPECT_EQ(ctl.senselMasks.count('c'), c.keepsMasks ? 1u : 0u);
    }
}

TEST(SecurityCommandsTest, BadArgumentsAreRefused) {
    Simulator sim;
    ASSERT_TRUE(sim.addController({2, 1}, ControllerType::Outrel));
    CommandInterpreter commands(sim);
    // A code must be exactly 16 hex digits in one word and the controller must exist; sensel 6, a
    // missing sensel number and an extra argument to "w" are refused.
    for (const char* line : {"rf 2-1", "rf 2-1 0123456789ABCDE", "rf 2-1 0123456789ABCDEG",
                             "rf 2-1 0123 4567", "rf 9-9 0123456789ABCDEF", "memory 2-1 sensel 6",
                             "memory 2-1 sensel", "memory 2-1 w 1"}) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(commands.run(line).text().startsWith("error: "));
    }
    QString error;
    // A 2-byte code is refused with an error text.
    EXPECT_FALSE(sim.setRadioCode({2, 1}, hex("0123"), &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
}  // namespace velmar::sim
