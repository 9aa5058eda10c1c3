// The firmware upgrade as an installer meets it against the simulator: "QuartelFlash" erases
// the Kitchen, sends the descrambled image in scrambled blocks and closes it with "ePROK"; a
// damaged file never reaches the bus.
#include <algorithm>

#include "config/firmware_scramble.h"
#include "e2e_fixture.h"

namespace velmar::test {
namespace {

using sim::ControllerType;

QByteArray hex(const char* text) {
    // fromHex skips characters that are not hex digits, so the spaces in the frame strings below
    // are ignored.
    return QByteArray::fromHex(text);
}

class FirmwareE2e : public E2eTest {
  protected:
    void SetUp() override {
        E2eTest::SetUp();
        ASSERT_TRUE(sim.addController({55, 1}, ControllerType::Quartel));
        addDevice(55, 1, "Kitchen");
        // The first value and the eight after it are the same numbers passed to encrypt_firmw, so
        // descrambling with this file should give back `image`.
        tmp.write("firmware.cfg", "90\r\n19\r\n55\r\n66\r\n153\r\n161\r\n15\r\n195\r\n110\r\n");
        // P[i] = i mod 256, 496 bytes, scrambled as the producer does.
        for (int i = 0; i < 496; ++i)
            image.append(static_cast<char>(i % 256));
        QByteArray scrambled = image;
        // The bytes are scrambled in place in the copy, which leaves `image` as the plain
        // reference.
        firmware::encrypt_firmw(reinterpret_cast<std::uint8_t*>(scrambled.data()), 496,
                                {90, {19, 55, 66, 153, 161, 15, 195, 110}});
        // The three-byte prefix 0x0001F0 equals 496, the length of the scrambled part that
        // follows.
        file = hex("0001F0") + scrambled;
    }
    void request() {
        // The request waits for "fosc.cfg" to exist and then for one more second of traffic.
        // Clearing the frames after that means only frames from the upgrade are counted.
        ASSERT_TRUE(waitFor([&] { return tmp.exists("fosc.cfg"); }, 15000))
            << output().toStdString();
        pump(1000);
        sim.clearFrames();
        // The controller's own writes are recorded from here on, and the acknowledgement check
        // reads them.
        sim.keepWrites(true);
        // The upgrade of the Kitchen is asked for by dropping a run file into "emails".
        tmp.write("emails/support x.run", "PC; Kitchen; QuartelFlash\r\n");
    }
    // A poll of the Kitchen recorded after `afterUs`, within 8 s of it.
    bool pollAfter(std::int64_t afterUs) {
        // The poll must fall within 8 s of `afterUs`; waitFor itself gives up after 12 s.
        return waitFor(
            [&] {
                for (const auto& f : framesEqual(hex("01 37 01 71")))
                    if (f.timeUs > afterUs && f.timeUs < afterUs + 8000000)
                        return true;
                return false;
            },
            12000);
    }
    QByteArray image;
    QByteArray file;
};

TEST_F(FirmwareE2e, UpgradeSendsTheBlocksAndTheControllerKeepsTheImage) {
    tmp.write("comp_18F8723.bin", file);
    startVelmar({"/cancel"});
    request();
    ASSERT_TRUE(waitForLog("Firmware Upgraded Succesfully: 3/3blocks", 30000))
        << output().toStdString() << framesText();
    const QString out = output();
    EXPECT_LT(out.indexOf("Upgrade firmware for device: Kitchen"),
              out.indexOf("Loading file: comp_18F8723.bin"));
    const auto erase = framesEqual(hex("05 37 01 65 46 43 4C 52"));
    // Exactly one erase frame is recorded in the upgrade.
    ASSERT_EQ(erase.size(), 1u) << framesText();
    std::vector<QByteArray> blocks;
    std::vector<std::int64_t> blockUs;
    for (const auto& f : sim.frames())
        if (f.bytes.size() == 254 && f.bytes.startsWith(hex("FB 37 01 FF")) &&
            std::find(blocks.begin(), blocks.end(), f.bytes) == blocks.end()) {
            blocks.push_back(f.bytes);  // a block sent again (a late answer) counts once
            blockUs.push_back(f.timeUs);
        }
    ASSERT_EQ(blocks.size(), 3u) << framesText();
    // Each block follows the controller's acknowledgement of the one before by 10 ms at least.
    for (std::size_t i = 1; i < blockUs.size(); ++i) {
        std::int64_t ackUs = -1;
        // For each block after the first, ackUs ends as the latest "lOKWRROM" written before that
        // block. It must come after the previous block, and the block must follow it by at least
        // 10 ms.
        for (const auto& w : sim.writes())
            if (w.bytes.contains("lOKWRROM") && w.timeUs < blockUs[i])
                ackUs = w.timeUs;
        ASSERT_GT(ackUs, blockUs[i - 1]) << framesText();
        EXPECT_GE(blockUs[i] - ackUs, 10000) << "block " << i;
    }
    EXPECT_TRUE(blocks[0].startsWith(hex("FB 37 01 FF FD 00 00 01 03 37 F9 36 07 37 F5 36")));
    EXPECT_TRUE(blocks[0].endsWith(hex("F3 37 09 36 F7 37")));
    EXPECT_TRUE(blocks[1].startsWith(hex("FB 37 01 FF FD 01 F8 F9 03 CF F9 CE")));
    EXPECT_TRUE(blocks[2].startsWith(hex("FB 37 01 FF FD 02 FF FF 00 C8 FD C8")));
    // The closing frame must be sent once all three blocks are through.
    ASSERT_TRUE(waitForFrame(hex("05 37 01 65 50 52 4F 4B"), 5000)) << framesText();
    const auto prok = framesEqual(hex("05 37 01 65 50 52 4F 4B"));
    EXPECT_TRUE(pollAfter(prok.front().timeUs)) << framesText();
    const auto program = sim.program({55, 1});
    ASSERT_TRUE(program);
    EXPECT_TRUE(program->done);
    // The controller keeps the 496 plain bytes followed by 248 bytes of 0xFF, 744 bytes in all.
    EXPECT_EQ(program->image.toHex(), (image + QByteArray(248, char(255))).toHex());
    EXPECT_EQ(stopVelmar(), 0);
}

TEST_F(FirmwareE2e, AShortFileIsRefusedAndThePollsGoOn) {
    // 400 bytes: the prefix and 397 bytes, where the prefix announces 496.
    tmp.write("comp_18F8723.bin", file.left(400));
    startVelmar({"/cancel"});
    request();
    ASSERT_TRUE(waitForLog("Error reading firmware file: comp_18F8723.bin -> ", 15000))
        << output().toStdString();
    // The time is taken after the refusal has been logged, so a poll recorded later shows that
    // polling went on.
    const std::int64_t refusedUs = sim::monotonicUs();
    EXPECT_TRUE(pollAfter(refusedUs)) << framesText();
    // No erase frame means the short file never led to any upgrade traffic on the bus.
    EXPECT_TRUE(framesEqual(hex("05 37 01 65 46 43 4C 52")).empty()) << framesText();
    EXPECT_EQ(stopVelmar(), 0);
}

}  // namespace
}  // namespace velmar::test
