/*
 * Checks the simulated controller EEPROM on the bus and through the command interpreter.
 * EepromBusTest puts one Outrel at 2-1 whose EEPROM holds a byte ramp. confirmed() sends a frame,
 * expects exactly its echo, sends the PC's "OK" and returns the controller's first reply;
 * request() builds the bank request for the current addressing mode. Cases cover direct and Linkel
 * addressing, a missing bank 6, one-shot corruption of a bank's copy and a limit on how many
 * requests are answered.
 */
#include "sim/eeprom.h"

#include <gtest/gtest.h>

#include "sim/bus.h"
#include "sim/commands.h"
#include "sim/simulator.h"

namespace velmar::sim {
namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// Bytes first, first + 1, ... (mod 256).
QByteArray ramp(int first, int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out.append(static_cast<char>(first + i));
    return out;
}

// The Outrel 2-1 on a bus of its own, its EEPROM holding 0, 1, 2, ...
class EepromBusTest : public ::testing::Test {
  protected:
    EepromBusTest() {
        EXPECT_TRUE(bus_.add({2, 1}, ControllerType::Outrel));
        // Every byte equals its offset mod 256, so each bank's contents can be predicted with
        // ramp().
        EXPECT_TRUE(eeprom().write(0, ramp(0, kEepromSize)));
    }
    Eeprom& eeprom() { return bus_.find({2, 1})->eeprom; }

    // The frame, its echo, then the PC's "OK": what the controller sends after the "OK".
    QByteArray confirmed(const QByteArray& frame) {
        EXPECT_EQ(bus_.onFrame(frame, true).size(), 1u) << frame.toHex().toStdString();
        const bool linkel = bus_.settings.linkelAddressing;
        // The "OK" is sent without Linkel as [2][2][1]"OK", and with Linkel as
        // [4][2][1][FE][FE]"OK".
        const auto out = bus_.onFrame(hex(linkel ? "040201FEFE4F4B" : "0202014F4B"), true);
        return out.empty() ? QByteArray() : out.front().bytes;
    }
    QByteArray request(int bank) {
        const bool linkel = bus_.settings.linkelAddressing;
        // Payload 05 0A 0F plus the bank number; the length byte is 4 without Linkel and 6 with
        // it, counting the extra FE FE.
        return confirmed(hex(linkel ? "060201FEFE050A0F" : "040201050A0F") + char(bank));
    }

    Bus bus_;
};

TEST_F(EepromBusTest, BankRequestsAndRefusedWrites) {
    struct Case {
        const char* what;
        bool linkel;
        QByteArray frame;
        QByteArray answer;
    };
    const QByteArray block = ramp(100, kEepromWriteData);
    // Bank n returns 253 bytes starting at 248 × (n - 1): bank 5 starts at 992, and bank 1 and 2
    // below start at 0 and 248. A write to bank 6 is answered "lERWRROM" and changes nothing.
    const Case cases[] = {
        {"bank 5, Linkel", true, hex("060201FEFE050A0F05"), hex("FFFEFE02010C") + ramp(992, 253)},
        {"no bank 6", false, hex("040201050A0F06"), {}},
        {"no write to bank 6", false, hex("FC02010706") + block, QByteArray("\2\1lERWRROM", 11)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bus_.settings.linkelAddressing = c.linkel;
        EXPECT_EQ(confirmed(c.frame).toHex(' '), c.answer.toHex(' '));
        EXPECT_EQ(eeprom().bytes(), ramp(0, kEepromSize));
    }
}

TEST_F(EepromBusTest, CorruptedCopiesAndAnswerLimits) {
    const QByteArray good = hex("020109") + ramp(248, 253);
    ASSERT_TRUE(eeprom().corrupt(2, 3));
    std::vector<QByteArray> copies;
    for (int i = 0; i < 3; ++i) {
        copies.push_back(request(2));
        // Corruption set for bank 2 must leave bank 1 answers exact.
        EXPECT_EQ(request(1), hex("020108") + ramp(0, 253));  // for bank 2 only
        int differing = 0;
        // Byte comparison runs only when the copy has the right length; a short copy fails the
        // count check below.
        for (int b = 0; b < good.size() && copies[i].size() == good.size(); ++b) {
            if (copies[i][b] != good[b]) {
                EXPECT_TRUE(b >= 3 && b <= 251) << b;  // among the bytes the PC reads
                ++differing;
            }
        }
        EXPECT_EQ(differing, 1) << i;
        for (int j = 0; j < i; ++j)
            EXPECT_NE(copies[i], copies[j]) << i << " " << j;
    }
    EXPECT_EQ(request(2), good);

    // Two answers, then none; a corruption not sent stays due; "all" answers again.
    ASSERT_TRUE(eeprom().corrupt(2, 1));
    // After two answers requests go unanswered; the unanswered bank 2 request does not consume the
    // pending corruption, so the next answered one still differs.
    eeprom().setAnswers(2);
    EXPECT_EQ(request(1).size(), 256);
    EXPECT_EQ(request(3).size(), 256);
    EXPECT_TRUE(request(2).isEmpty());
    eeprom().setAnswers(std::nullopt);
    EXPECT_NE(request(2), good);
    EXPECT_EQ(request(2), good);
    ASSERT_TRUE(eeprom().corrupt(2, 4));
    // A count of 0 replaces the pending 4, so the next copy is exact.
    ASSERT_TRUE(eeprom().corrupt(2, 0));
    EXPECT_EQ(request(2), good);
}

TEST(EepromCommandsTest, SetShowAndBadArguments) {
    Simulator sim;
    ASSERT_TRUE(sim.addController({2, 1}, ControllerType::Outrel));
    CommandInterpreter commands(sim);
    struct Case {
        const char* line;
        const char* error;  // the start of the error text; nullptr: "ok"
    };
    const Case cases[] = {
        {"eeprom 2-1 set 120 05", nullptr},
        {"eeprom 2-1 set 1497 0a0B 0c", nullptr},
        {"eeprom 2-1 corrupt 5 2", nullptr},
        {"eeprom 2-1 answer 3", nullptr},
        {"eeprom 2-1 answer none", nullptr},
        {"eeprom 2-1 answer all", nullptr},
        {"eeprom", "usage: eeprom <h>-<l> ["},
        {"eeprom 9-9", "no controller at 9-9"},
        {"eeprom 2-1 wipe", "unknown eeprom action 'wipe'"},
        {"eeprom 2-1 set 10", "usage: eeprom <h>-<l> set"},
        {"eeprom 2-1 set 10 0g", "usage: eeprom <h>-<l> set"},
        {"eeprom 2-1 set 10 123", "usage: eeprom <h>-<l> set"},
        {"eeprom 2-1 set 1500 01", "offset must be 0..1499"},
        {"eeprom 2-1 set 1499 0102", "2 bytes at 1499 end past"},
        {"eeprom 2-1 corrupt 2", "usage: eeprom <h>-<l> corrupt"},
        {"eeprom 2-1 corrupt 2 -1", "usage: eeprom <h>-<l> corrupt"},
        {"eeprom 2-1 corrupt 6 1", "bank must be 1..5"},
        {"eeprom 2-1 answer some", "usage: eeprom <h>-<l> answer"},
        {"eeprom 2-1 answer all now", "usage: eeprom <h>-<l> answer"},
    };
    for (const Case& c : cases) {
        const QByteArray text = commands.run(c.line).text();
        EXPECT_TRUE(text.startsWith(c.error ? QByteArray("error: ") + c.error : "ok\n"))
            << c.line << " -> " << text.toStdString();
    }
    // Bytes not set stay 0xFF.
    QByteArray expected(kEepromSize, '\xFF');
    expected[120] = 0x05;
    // Three bytes at 1497 end exactly at the last offset, 1499.
    expected.replace(1497, 3, hex("0A0B0C"));
    EXPECT_EQ(commands.run("eeprom 2-1").lines, QList<QByteArray>{hexBytes(expected)});
    EXPECT_TRUE(commands.run("help").lines.contains("eeprom <h>-<l> answer all|none|<n>"));
}

}  // namespace
}  // namespace velmar::sim
