/*
 * Tests the firmware scramblers, the unpacking of firmware files into 248-byte blocks, and
 * upgrades of a controller or Sensel module through the configuration model and upload engine.
 * Firmware files are built here with the tests' own key: a three-byte length then the scrambled
 * image. FirmwareUpgradeTest loads Kitchen at 55-1 with a firmware.cfg present. Its tests check
 * the refusals and the file names chosen, or drive the engine tick by tick with fake bus replies,
 * reading captured frames and log texts.
 */
#include "config/firmware.h"

#include <gtest/gtest.h>

#include <QFile>

#include "config/configuration.h"
#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/kitchen.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

// The constants of the tests' "firmware.cfg" (invented; the producer's are not known).
const firmware::Key kKey{90, {19, 55, 66, 153, 161, 15, 195, 110}};
// The same nine constants as kKey, one per CRLF line, as firmware.cfg holds them.
const char kKeyFile[] = "90\r\n19\r\n55\r\n66\r\n153\r\n161\r\n15\r\n195\r\n110\r\n";

// P[i] = i mod 256.
QByteArray ramp(int n) {
    QByteArray p(n, '\0');
    for (int i = 0; i < n; ++i)
        p[i] = static_cast<char>(i % 256);
    return p;
}

// A firmware file: the length field, then `image` scrambled as the producer does.
QByteArray firmwareFile(QByteArray image, int length = -1) {
    // A negative length means the image's own size; another value lets a caller declare a length
    // the bytes do not match.
    if (length < 0)
        length = static_cast<int>(image.size());
    firmware::encrypt_firmw(reinterpret_cast<std::uint8_t*>(image.data()),
                            static_cast<std::size_t>(image.size()), kKey);
    // The length goes first as three bytes, most significant first: 496 gives 00 01 F0.
    return test::bytes({length >> 16 & 255, length >> 8 & 255, length & 255}) + image;
}

QString hex(const QByteArray& b) {
    // Upper-case bytes separated by spaces, the form of the expected strings.
    return QString::fromLatin1(b.toHex(' ')).toUpper();
}

TEST(FirmwareScramble, BothScramblersRoundTripAndTheFileMatchesTheProducers) {
    // Sizes from one byte up to 128600, which reaches past the 128512 bytes that are descrambled.
    for (int n : {1, 2, 496, 128511, 128600}) {
        const QByteArray plain = ramp(n);
        QByteArray b = plain;
        auto* p = reinterpret_cast<std::uint8_t*>(b.data());
        firmware::encrypt_firmw(p, static_cast<std::size_t>(n), kKey);
        EXPECT_NE(b, plain) << n;
        firmware::decrypt_firmw(p, static_cast<std::size_t>(n), kKey);
        EXPECT_EQ(b.left(128512), plain.left(128512)) << n;
        EXPECT_EQ(b.mid(128512), plain.mid(128512)) << n;  // past the descrambled part: as is
    }
    // The start of a 496-byte file is pinned to the producer's output: the length 00 01 F0, then
    // the scrambled ramp.
    EXPECT_TRUE(hex(firmwareFile(ramp(496))).startsWith("00 01 F0 5A FB F4 5A 99 95 4A 18 2F"));

    for (int seed : {0, 7, 200}) {
        // load_encrypt works on one frame image and leaves its first eight bytes as they were.
        std::array<std::uint8_t, firmware::kFrameImage> m{};
        for (std::size_t i = 0; i < m.size(); ++i)
            m[i] = static_cast<std::uint8_t>(i * 31 + seed);
        const auto plain = m;
        firmware::load_encrypt(m.data());
        EXPECT_TRUE(std::equal(m.begin(), m.begin() + 8, plain.begin()));
        firmware::load_decrypt(m.data());
        EXPECT_EQ(m, plain);
    }
}

TEST(FirmwareScramble, BlocksOfTheAcceptanceImage) {
    QString fault;
    // The result is empty on a refusal, whose text goes to fault.
    const auto image = firmware::unpack(firmwareFile(ramp(496)), firmware::kMaxImage, kKey, &fault);
    ASSERT_TRUE(image) << fault.toStdString();
    ASSERT_EQ(image->blocks(), 3);
    // The 496 image bytes are followed by a full block of 0xFF bytes, so blocks() is 3.
    EXPECT_EQ(image->buff, ramp(496) + QByteArray(248, char(255)));
    const struct {
        int index;
        const char* head;
        const char* tail;
    } cases[] = {
        {0, "FD 37 01 FF FD 00 00 01 03 37 F9 36 07 37 F5 36", "F3 37 09 36 F7 37"},
        {1, "FD 37 01 FF FD 01 F8 F9 03 CF F9 CE", nullptr},
        {2, "FD 37 01 FF FD 02 FF FF 00 C8 FD C8", nullptr},
    };
    for (const auto& c : cases) {
        // Each block is framed for device 55-1 in 256 bytes, with the block index at bytes 4 and
        // 5.
        const firmware::Block b = firmware::buildBlock(*image, c.index, {55, 1});
        EXPECT_TRUE(b.encodingOk);
        ASSERT_EQ(b.frame.size(), 256);
        EXPECT_TRUE(hex(b.frame).startsWith(c.head)) << c.index << hex(b.frame).toStdString();
        if (c.tail) {
            EXPECT_EQ(hex(b.frame.mid(248, 6)), c.tail);
        }
    }
    // Block 300 and 520: the index's high byte.
    firmware::Image big{QByteArray(521 * 248, '\0'), 521 * 248 - 1};
    // Byte 4 is FD plus the index's high byte: 300 is 0x12C, giving FE 2C, and 520 is 0x208,
    // giving FF 08.
    EXPECT_EQ(hex(firmware::buildBlock(big, 300, {1, 1}).frame.mid(4, 2)), "FE 2C");
    EXPECT_EQ(hex(firmware::buildBlock(big, 520, {1, 1}).frame.mid(4, 2)), "FF 08");
}

// The checks, the names and the refusals, with the configuration's upgrade: a refusal names its
// file in one line, sends nothing and lets the query cycle resume.
class FirmwareUpgradeTest : public ::testing::Test {
  protected:
    // Frames and log are cleared after loading, so a test sees only what its upgrade produces.
    FirmwareUpgradeTest() {
        tmp.mkdir("logs");
        m.rt.log.setSink([this](const QString& l) { logged << l; });
        tmp.write("devices aliases/55-1.dev", test::joinedCrLf(test::kitchenDeviceLines()));
        tmp.write("firmware.cfg", kKeyFile);
        m.load();
        m.scan();
        m.config.model.create();
        serial.frames.clear();
        logged.clear();
    }
    // The log lines from `from` on, without their time stamps, one per line.
    std::string texts(int from = 0, int count = -1) const {
        QStringList out;
        for (const QString& l : logged.mid(from, count))
            out << l.mid(l.indexOf(QLatin1String(" :    ")) + 6).trimmed();
        return out.join('\n').toStdString();
    }

    test::TempRoot tmp;
    test::FakeClock clock;
    test::CaptureSerial serial;
    test::TestModules m{tmp.root(), clock, &serial};
    QStringList logged;
};

TEST_F(FirmwareUpgradeTest, EveryFaultIsRefusedBeforeTheErase) {
    const QByteArray good = firmwareFile(ramp(496));
    const struct {
        const char* name;
        std::function<void(test::TempRoot&)> arrange;
        const char* line;
    } cases[] = {
        {"no firmware.cfg", [](auto& t) { QFile::remove(t.path("firmware.cfg")); },
         "firmware.cfg -> file not found"},
        {"a constant past 255", [](auto& t) { t.write("firmware.cfg", "90\r\n19\r\n256\r\n"); },
         "firmware.cfg -> line 3 \"256\" is not a number 0..255"},
        {"a line missing", [](auto& t) { t.write("firmware.cfg", "1\r\n2\r\n"); },
         "firmware.cfg -> line 3 missing"},
        {"a processor that is a path", [](auto& t) { t.write("devices aliases/55-1.prc", "../x"); },
         "devices aliases\\55-1.prc -> the processor \"../x\" is not a valid file name part"},
        {"no .bin", [](auto& t) { QFile::remove(t.path("comp_18F8723.bin")); },
         "comp_18F8723.bin -> file not found"},
        {"L = 0", [](auto& t) { t.write("comp_18F8723.bin", QByteArray(10, '\0')); },
         "comp_18F8723.bin -> image length 0"},
        {"too long", [](auto& t) { t.write("comp_18F8723.bin", firmwareFile(ramp(128512))); },
         "comp_18F8723.bin -> image length 128512 larger than 128511 bytes"},
        {"cut short", [&](auto& t) { t.write("comp_18F8723.bin", good.left(400)); },
         "comp_18F8723.bin -> image length 496 but only 397 bytes follow"},
        {"a length field cut", [](auto& t) { t.write("comp_18F8723.bin", "\x01\x02"); },
         "comp_18F8723.bin -> file of 2 bytes has no length field"},
    };
    // Each case starts from a good file, the real key and no .prc, so only its own arrange step
    // makes the fault; cutting the good file to 400 bytes leaves 397 after the length field.
    for (const auto& c : cases) {
        tmp.write("comp_18F8723.bin", good);
        tmp.write("firmware.cfg", kKeyFile);
        QFile::remove(tmp.path("devices aliases/55-1.prc"));
        c.arrange(tmp);
        logged.clear();
        EXPECT_FALSE(m.config.model.upgradeFirmware()) << c.name;
        EXPECT_TRUE(serial.frames.empty()) << c.name;
        // A refusal logs exactly two lines: the device, then the file and its fault.
        EXPECT_EQ(texts(), std::string("Upgrade firmware for device: Kitchen\n") +
                               "Error reading firmware file: " + c.line)
            << c.name;
        // After any refusal the query cycle is rearmed at 5100 ms.
        EXPECT_TRUE(m.busTime.isActive()) << c.name;
        EXPECT_EQ(m.busTime.interval(), 5100) << c.name;
    }
}

TEST_F(FirmwareUpgradeTest, FileNamesAndTheSenselLimit) {
    // Only 1-1 gets a processor file; the other addresses use 18F8723.
    tmp.write("devices aliases/1-1.prc", "18F8722\r\n");
    const struct {
        DeviceAddress address;
        const char* file;
    } cases[] = {{{1, 1}, "heart_18F8722.bin"},
                 {{254, 254}, "ethcomm_18F8723.bin"},
                 {{254, 3}, "ethcomp_18F8723.bin"},
                 {{55, 1}, "comp_18F8723.bin"}};
    // The prefix depends on the address: 1-1, 254-254, other 254 addresses and the rest each name
    // a different file.
    for (const auto& c : cases)
        EXPECT_EQ(firmware::loadController(m.rt.root, c.address).file, c.file);
    // The flag picks between the inextio and inext files; a Sensel image may hold at most 30208
    // bytes, one fewer than this file declares.
    EXPECT_EQ(firmware::loadSensel(m.rt.root, 3, true).file, "inextio_18F4523.bin");
    tmp.write("inext_18F4523.bin", firmwareFile(ramp(30209)));
    EXPECT_EQ(firmware::loadSensel(m.rt.root, 3, false).fault,
              "image length 30209 larger than 30208 bytes");
}

// The upgrade through the engine: the erase, 200 ms, the blocks, each 10 ms after the previous
// one's confirmation, and the three endings.
TEST_F(FirmwareUpgradeTest, UpgradeRunsAndEnds) {
    tmp.write("comp_18F8723.bin", firmwareFile(ramp(496)));
    UploadEngine& engine = m.config.engine;
    enum class Answer { Ok, RefuseFirst, Silent };
    const struct {
        Answer answer;
        const char* last;
        int resumeMs;
        bool proked;
    } cases[] = {
        {Answer::Ok, "Firmware Upgraded Succesfully: 3/3blocks", 2100, true},
        {Answer::RefuseFirst, "Errors upgrading Firmware: 1/3 blocks", 5100, false},
        {Answer::Silent, "Errors upgrading Firmware: 0/3 blocks", 5100, false},
    };
    for (const auto& c : cases) {
        serial.frames.clear();
        logged.clear();
        // The erase frame goes out at once and SendCfg is armed at 200 ms for the first block.
        ASSERT_TRUE(m.config.model.upgradeFirmware());
        EXPECT_EQ(texts(0, 2),
                  "Upgrade firmware for device: Kitchen\nLoading file: comp_18F8723.bin");
        ASSERT_EQ(serial.frames.size(), 1u);
        EXPECT_EQ(hex(serial.frames[0]), "05 37 01 65 46 43 4C 52");
        EXPECT_TRUE(engine.firmwareRunning());
        EXPECT_EQ(engine.SendCfg.interval(), 200);
        EXPECT_FALSE(m.config.model.upgradeFirmware());  // one upload at a time
        EXPECT_EQ(serial.frames.size(), 1u);
        bool refused = false;
        // Drives the engine by hand, at most 60 ticks: each tick not followed by a set
        // flash_buff_next is answered with a timeout, a refusal or a written confirmation.
        for (int tick = 0; tick < 60 && engine.busy(); ++tick) {
            engine.SendCfgTick();
            if (engine.flash_buff_next)
                continue;
            if (tick == 0) {
                // After the first block the reply timeout is 900 ms.
                EXPECT_EQ(engine.TimeOut.interval(), 900);
            }
            if (c.answer == Answer::Silent) {
                engine.TimeOutTick();
            } else if (c.answer == Answer::RefuseFirst && !refused) {
                refused = true;
                // Only the first block is refused; later ticks are confirmed.
                m.bus.messages.dispatch(msg::BlockRefused{});
            } else {
                m.bus.messages.dispatch(msg::BlockWritten{false});
                if (engine.busy()) {
                    // After a confirmation the next block is due in 10 ms.
                    EXPECT_EQ(engine.SendCfg.interval(), 10);
                }
            }
        }
        EXPECT_FALSE(engine.busy());
        EXPECT_EQ(texts(static_cast<int>(logged.size()) - 1), c.last);
        const QByteArray last = serial.frames.back();
        // The final frame is ePROK only on success.
        EXPECT_EQ(hex(last) == "05 37 01 65 50 52 4F 4B", c.proked);
        if (c.answer == Answer::Ok) {
            EXPECT_EQ(serial.frames.size(), 5u);  // erase, 3 blocks (no insertion), ePROK
        }
        // Each block sent over serial is 254 bytes long.
        for (std::size_t i = 1; i < serial.frames.size() && i < 4; ++i)
            EXPECT_EQ(serial.frames[i].size(), 254);
        if (c.answer == Answer::Silent) {
            EXPECT_EQ(serial.frames.size(), 15u);  // erase, the first block 14 times
            EXPECT_TRUE(
                logged.filter("Kitchen ->    Error Writing Firmware to Device  at Address (55,1)")
                    .size() == 1);
        }
        EXPECT_TRUE(m.busTime.isActive());
        // The query cycle resumes after 2100 ms on success and 5100 ms otherwise.
        EXPECT_EQ(m.busTime.interval(), c.resumeMs);
    }
}

// The Sensel module: its own target, the loaded device untouched; through the TCP gateway.
TEST_F(FirmwareUpgradeTest, SenselTargetThroughTheGateway) {
    tmp.write("inext_18F4523.bin", firmwareFile(ramp(496)));
    test::CaptureTcp tcp;
    m.bus.port.writer.setTcpOutput(&tcp);
    // With the gateway enabled, frames go to the TCP capture instead of serial.
    m.bus.port.flags.tcpgatewayenabled = true;
    ASSERT_TRUE(m.config.model.upgradeSensel(3, false));
    // The loaded device's address 55-1 is kept while the Sensel module is the target.
    EXPECT_EQ(m.config.model.wasadrh, 55);
    EXPECT_EQ(m.config.model.wasadrl, 1);
    // One tick sends the first block, so the gateway has seen the erase and that block.
    m.config.engine.SendCfgTick();
    ASSERT_EQ(tcp.frames.size(), 2u);
    EXPECT_TRUE(hex(tcp.frames[1]).startsWith("FB 55 03 FF FD 00 00 01 03 55 F9 54"));
    EXPECT_EQ(texts(0, 3),
              "Check if transparent UART mode is activated, reset Outrel on completion.\n"
              "Upgrade firmware for Sensel: 3\nLoading file: inext_18F4523.bin");
    // The upload is still running when the test ends; stop leaves the engine idle.
    m.config.engine.stop();
}

}  // namespace
}  // namespace velmar
