// The Outrel's security pages against the simulator, headless, by maintenance requests: the
// Sensel masks programmed and a zone activated, the radio remotes' codes written into the
// EEPROM, the remotes' actions as the IR blocks, the access cards into the flash, and the
// external events offered as the Outrel's events.
#include <algorithm>

#include "e2e_fixture.h"
#include "sim/commands.h"

namespace velmar::test {
namespace {

using sim::ControllerType;

// QByteArray::fromHex skips characters that are not hex digits, so the spaced literals below turn
// into plain bytes, e.g. "FC 02 01" gives three bytes.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// Two controllers share the simulated bus: the Outrel at 2-1, named Outside, whose security pages
// are under test, and the Quartel at 55-1, named Kitchen, which receives the access cards.
class SecurityPagesE2e : public E2eTest {
  protected:
    void SetUp() override {
        E2eTest::SetUp();
        ASSERT_TRUE(sim.addController({2, 1}, ControllerType::Outrel));
        ASSERT_TRUE(sim.addController({55, 1}, ControllerType::Quartel));
        addDevice(2, 1, "Outside", "Quartel", true);
        addDevice(55, 1, "Kitchen");
    }
    // The line goes to the simulator's own command interpreter, as a console command would; a
    // refused line fails with the interpreter's error text next to the line.
    void simCommand(const char* line) {
        const sim::CommandReply r = sim::CommandInterpreter(sim).run(line);
        ASSERT_TRUE(r.ok) << line << ": " << r.error.toStdString();
    }
    // The counter is static, so it keeps counting across every test in the process and each
    // request file gets a new name, e.g. the first one is "support Outside 1.run" holding "PC;
    // Outside; SNProgram 1" and a line break.
    void request(const QString& device, const QString& command) {
        static int n = 0;
        tmp.write(QStringLiteral("emails/support %1 %2.run").arg(device).arg(++n),
                  "PC; " + device.toLatin1() + "; " + command.toLatin1() + "\r\n");
    }
    // Requests are written only after velmar has written the Outside's QLSaveCfg maintenance file;
    // clearing the frames then leaves only the frames that were sent from that point on.
    void start() {
        startVelmar({"/cancel"});
        ASSERT_TRUE(waitForFile("maintanance/Outside/support Outside - QLSaveCfg.run", 30000))
            << output().toStdString();
        sim.clearFrames();
    }
    // The distinct frames that begin with `prefix` (a block sent again counts once).
    std::vector<QByteArray> distinct(const QByteArray& prefix) {
        // The first appearance of each frame sets its place, so the result keeps the order in
        // which the blocks went out.
        std::vector<QByteArray> found;
        for (const auto& f : sim.frames())
            if (f.bytes.startsWith(prefix) &&
                std::find(found.begin(), found.end(), f.bytes) == found.end())
                found.push_back(f.bytes);
        return found;
    }
};

TEST_F(SecurityPagesE2e, SenselMasksProgrammedAndZoneActivated) {
    // One all-zero mask line: 32 '0' characters and CRLF.
    const QByteArray zero = QByteArray(32, '0') + "\r\n";
    for (int m = 1; m <= 5; ++m) {
        // Each mask file holds 28 of these lines.
        QByteArray alarms = zero.repeated(28);
        // Only module 1's first alarm line differs: 22 zeros, '1', 8 zeros, '1', which is 32
        // characters with the ones at positions 23 and 32.
        if (m == 1)
            alarms.replace(0, 32, QByteArray(22, '0') + "1" + QByteArray(8, '0') + "1");
        tmp.write(QStringLiteral("devices aliases/Sensel %1.ext").arg(m), alarms);
        // The "w" files of all five modules stay all zero.
        tmp.write(QStringLiteral("devices aliases/Sensel %1w.ext").arg(m), zero.repeated(28));
    }
    QByteArray zones;
    for (int z = 0; z <= 25; ++z)
        zones += QByteArray::number(z) + "\r\n";
    tmp.write("devices aliases/Sensel zones.ext", zones + "-\r\n-\r\n");
    start();

    request("Outside", "SNProgram 1");
    // 15 bytes and then 48 groups of 5 make one 255-byte block.
    const QByteArray block =
        hex("FC 02 01 FB 61 01 02 00 00 FF 00 00 00 00 FF") + hex("00 00 00 00 FF").repeated(48);
    ASSERT_TRUE(waitForFrame(block, 30000)) << framesText();
    request("Outside", "SNZone 2");
    ASSERT_TRUE(waitForFrame(hex("05 02 01 FC 63 FF FF FF"), 30000)) << framesText();
    // The time of the first zone frame is the reference for the polls checked below.
    const std::int64_t zoneUs = framesEqual(hex("05 02 01 FC 63 FF FF FF")).front().timeUs;
    pump(4000);
    EXPECT_EQ(framesEqual(block).size(), 1u) << "sent once";
    for (const auto& f : sim.frames()) {
        // Four-byte frames ending in 'q' are the polls; each one sent after the zone frame must
        // come at least 3,000,000 µs later.
        if (f.timeUs > zoneUs && f.bytes.size() == 4 && f.bytes[3] == 'q') {
            EXPECT_GE(f.timeUs - zoneUs, 3000000) << "a poll within 3 s of the zone";
        }
    }
    EXPECT_EQ(stopVelmar(), 0);
}

TEST_F(SecurityPagesE2e, RemoteCodesGoIntoBankOneOnceEvenWhenRefused) {
    tmp.write("rf/2-1.rfn", "Gate (5) {0123456789ABCDEF}\r\nDoor (7) {FEDCBA9876543210}\r\n");
    start();
    // The simulator refuses the programming, yet the block below must still go out only once.
    simCommand("program 2-1 refuse");
    request("Outside", "QLUpdateRfCodes");
    // The two 8-byte codes go in file order after "01", without the names or the numbers in
    // brackets: 5 + 16 = 21 bytes, padded with 234 FF bytes to 255.
    const QByteArray frame = hex("FC 02 01 07 01 01 23 45 67 89 AB CD EF FE DC BA 98 76 54 32 10") +
                             QByteArray(234, '\xFF');
    ASSERT_TRUE(waitForFrame(frame, 30000)) << framesText();
    // Six seconds leave time for a resend, so a count of one shows that the refusal brought none.
    pump(6000);
    EXPECT_EQ(framesEqual(frame).size(), 1u);
    EXPECT_EQ(stopVelmar(), 0);
}

TEST_F(SecurityPagesE2e, RemoteActionsGoOutAsTheFourteenIrBlocks) {
    tmp.write("rf/2-1.rfn", "Gate (5) {0123456789ABCDEF}\r\n");
    tmp.write("rf/2-1.rfa", "800000000000-3,0,0,0,0,0,0,\r\n");
    start();
    request("Outside", "OLUpdatePrograms");
    ASSERT_TRUE(waitForLog("Write IR Settings Complete", 60000)) << output().toStdString();
    // Every distinct block sent to 2-1 since start-up.
    const std::vector<QByteArray> blocks = distinct(hex("FC 02 01"));
    std::vector<int> letters;
    for (const QByteArray& b : blocks)
        letters.push_back(static_cast<std::uint8_t>(b[3]));
    // The letters wanted are 0x70, 0x78, 0x7B and then 0x7C to 0x86, which is 3 + 11 = 14 blocks,
    // in this order.
    std::vector<int> expected{0x70, 0x78, 0x7B};
    for (int c = 0x7C; c <= 0x86; ++c)
        expected.push_back(c);
    ASSERT_EQ(letters, expected) << framesText();
    for (const QByteArray& b : blocks) {
        const int letter = static_cast<std::uint8_t>(b[3]);
        // Each payload after the 4-byte header is all FF except for its first 7 bytes in the 0x70
        // block, the 0x7C block and the five blocks 0x7D to 0x81.
        QByteArray want(b.size() - 4, '\xFF');
        if (letter == 0x70)
            want.replace(0, 7, hex("03 00 00 00 00 00 00"));
        else if (letter == 0x7C)
            want.replace(0, 7, hex("80 00 00 00 00 00 00"));
        else if (letter >= 0x7D && letter <= 0x81)
            want.replace(0, 7, QByteArray(7, '\0'));
        EXPECT_EQ(b.mid(4).toHex(' '), want.toHex(' ')) << "block " << std::hex << letter;
    }
    EXPECT_EQ(stopVelmar(), 0);
}

TEST_F(SecurityPagesE2e, AccessCardsGoIntoFlashZoneA) {
    // One card: "1", its 8-byte number in square brackets, and braces holding '1' followed by 99
    // '0' characters.
    tmp.write("devices aliases/55-1.acc",
              "1 [00000000DEADBEEF] {1" + QByteArray(99, '0') + "}\r\n");
    start();
    request("Kitchen", "QLUpdateAccessRights");
    ASSERT_TRUE(waitForLog("Flash zone Upgraded Succesfully: 4/4blocks", 60000))
        << output().toStdString();
    for (int k = 0; k < 4; ++k) {
        // Flash block k has the prefix FD 37 01 61 k; it must go out once, as 256 bytes.
        const std::vector<QByteArray> frames = distinct(hex("FD 37 01 61") + char(k));
        ASSERT_EQ(frames.size(), 1u) << k << framesText();
        ASSERT_EQ(frames[0].size(), 256);
        EXPECT_EQ(frames[0].right(3), hex("FF FF FF"));
        // The 248 data bytes start at offset 5; 5 + 248 + 3 trailing FF bytes make 256.
        QByteArray data(248, '\0');
        if (k == 0)
            data.replace(0, 20, hex("01") + QByteArray(11, '\0') + hex("00 00 00 00 DE AD BE EF"));
        if (k == 3)
            data.replace(991 - 3 * 248, 248 - (991 - 3 * 248),
                         QByteArray(248 - (991 - 3 * 248), '\xFF'));
        EXPECT_EQ(frames[0].mid(5, 248).toHex(' '), data.toHex(' ')) << "block " << k;
    }
    EXPECT_EQ(stopVelmar(), 0);
}

TEST_F(SecurityPagesE2e, ExternalEventsBecomeEventsOfTheOutrel) {
    tmp.write("extern.evs", "Gate open\r\nSiren (Alarm)\r\n");
    start();
    request("Outside", "QLSaveCfg");
    // The first external event gets a run file in the Outside's AllEvents folder.
    ASSERT_TRUE(waitForFile("AllEvents/Outside/Outside - Gate open.run", 30000))
        << output().toStdString();
    EXPECT_EQ(tmp.read("AllEvents/Outside/Outside - Gate open.run"), "Outside; Gate open\r\n");
    const QList<QByteArray> lev = tmp.read("events/Quartel/2-1.lev").split('\n');
    ASSERT_GE(lev.size(), 3);
    EXPECT_EQ(lev[0], "Gate open\r");
    EXPECT_EQ(lev[1], "Siren (Alarm)\r");
    // The .iev list begins with Bat0 and Bat1, whatever else follows.
    const QList<QByteArray> iev = tmp.read("events/Quartel/2-1.iev").split('\n');
    ASSERT_GE(iev.size(), 2);
    EXPECT_EQ(iev[0], "Bat0\r");
    EXPECT_EQ(iev[1], "Bat1\r");
    EXPECT_EQ(tmp.read("events/Quartel/2-1.cev").split('\n').value(0), "Gate open\r");
    // "Siren (Alarm)" is listed in .lev but gets no run file.
    EXPECT_FALSE(tmp.exists("AllEvents/Outside/Outside - Siren (Alarm).run"));
    sim.clearFrames();
    // An ordinary event request for "Gate open" must lead to a frame to 2-1 that begins with these
    // six bytes.
    tmp.write("emails/gate.run", "Outside; Gate open\r\n");
    EXPECT_TRUE(waitFor(
        [&] {
            for (const auto& f : sim.frames())
                if (f.bytes.startsWith(hex("08 02 01 65 45 56")))
                    return true;
            return false;
        },
        30000))
        << framesText();
    EXPECT_EQ(stopVelmar(), 0);
}

}  // namespace
}  // namespace velmar::test
