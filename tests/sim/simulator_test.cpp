#include "sim/simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "base/data_root.h"
#include "bus/frame_writer.h"
#include "log/event_log.h"
#include "sim/commands.h"
#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/temp_root.h"

namespace velmar::sim {
namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// A text message as the PC expects it with direct addressing: sender, text, zero byte.
QByteArray message(int high, int low, const char* text) {
    return QByteArray(1, char(high)) + char(low) + text + '\0';
}

std::int64_t nowMs() {
    return monotonicUs() / 1000;
}

// The manager's own frame writers, so that the simulator is fed exactly what the PC sends.
class PcWriter {
  public:
    PcWriter() : root_(tmp_.root()), log_(root_, clock_), writer_(log_, flags_, clock_) {
        writer_.setSerialOutput(&serial_);
    }
    void setLinkelAddressing(bool on) { flags_.linkel_addressing = on; }
    // The wire frame of a memory block image, as the uploads send it (sender address inserted).
    QByteArray block(const QByteArray& image) {
        EXPECT_TRUE(writer_.write_bin_rs232(image, true));
        return serial_.frames.back();
    }
    // The wire frame of a command image, as run_command sends it.
    QByteArray command(const QByteArray& image) {
        EXPECT_TRUE(writer_.Write_rs232(image));
        return serial_.frames.back();
    }
    // What the device must send back for the last block: the writer's echo reference.
    QByteArray expectedEcho() const {
        const FrameWriter::EchoState e = writer_.echo();
        return e.sent.left(e.sentFrameLength - (flags_.linkel_addressing ? 0 : 1));
    }
    // The confirmation "OK" to the device at high-low.
    QByteArray ok(int high, int low) {
        const QByteArray image = flags_.linkel_addressing
                                     ? test::bytes({6, high, low, 254, 254, 'O', 'K'})
                                     : test::bytes({4, high, low, 'O', 'K'});
        EXPECT_TRUE(writer_.Write_rs232(image));
        return serial_.frames.back();
    }

  private:
    test::TempRoot tmp_;
    test::FakeClock clock_;
    DataRoot root_;
    EventLog log_;
    BusFlags flags_;
    test::CaptureSerial serial_;
    FrameWriter writer_;
};

// A memory block image: count byte, address, letter, then `data` bytes 0, 1, 2, ...
QByteArray blockImage(int count, int high, int low, char letter, int data) {
    QByteArray image = test::bytes({count, high, low, letter});
    for (int i = 0; i < data; ++i) {
        image.append(static_cast<char>(i));
    }
    return image;
}

// The PC's end of the line: the slave side of the pseudo-terminal, raw.
class PcSide {
  public:
    explicit PcSide(const QString& path) {
        fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd_, 0) << path.toStdString();
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        tcsetattr(fd_, TCSANOW, &t);
    }
    ~PcSide() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int fd() const { return fd_; }

    void send(const QByteArray& bytes) {
        ASSERT_EQ(::write(fd_, bytes.constData(), bytes.size()), bytes.size());
    }

    // Exactly `count` bytes, or what arrived by the deadline. Tests read by length rather than
    // by silence: a test thread held up by a busy machine must not merge or split answers.
    QByteArray read(qsizetype count, int timeoutMs = 3000) {
        QByteArray bytes;
        const std::int64_t deadline = nowMs() + timeoutMs;
        while (bytes.size() < count) {
            const std::int64_t left = deadline - nowMs();
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
                break;
            }
            char buffer[512];
            const ssize_t n =
                ::read(fd_, buffer, std::min<qsizetype>(sizeof buffer, count - bytes.size()));
            if (n > 0) {
                bytes.append(buffer, n);
            }
        }
        return bytes;
    }
    // Reads what `expected` holds.
    QByteArray readLike(const QByteArray& expected) { return read(expected.size()); }

  private:
    int fd_ = -1;
};

class SimulatorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        Simulator::Options options;
        options.recordPath = dir_.filePath(QStringLiteral("frames.txt"));
        sim_ = std::make_unique<Simulator>(options);
        ASSERT_TRUE(sim_->addController({55, 1}, ControllerType::Quartel));
        ASSERT_TRUE(sim_->addController({55, 2}, ControllerType::Quartel));
        ASSERT_TRUE(sim_->addController({2, 1}, ControllerType::Outrel));
        QString error;
        ASSERT_TRUE(sim_->start(&error)) << error.toStdString();
        ASSERT_TRUE(sim_->ptyPath().startsWith(QLatin1String("/dev/pts/")));
        pc_ = std::make_unique<PcSide>(sim_->ptyPath());
    }

    QTemporaryDir dir_;
    std::unique_ptr<Simulator> sim_;
    std::unique_ptr<PcSide> pc_;
};

TEST_F(SimulatorTest, EchoesDirectFramesByteForByte) {
    pc_->send(hex("060000655245534554"));
    EXPECT_EQ(pc_->readLike(hex("0000655245534554")), hex("0000655245534554"));
    pc_->send(hex("0837016545560102030405"));
    EXPECT_EQ(pc_->readLike(hex("37016545560102030405")), hex("37016545560102030405"));
    // Bytes 0x00 and 0xFF pass unchanged in both directions.
    pc_->send(hex("06370200FF0D0A1100"));
    EXPECT_EQ(pc_->readLike(hex("370200FF0D0A1100")), hex("370200FF0D0A1100"));
}

TEST_F(SimulatorTest, EchoesLinkelFramesWithAddressesExchanged) {
    sim_->setLinkelAddressing(true);
    pc_->send(hex("080000FEFE655245534554"));
    EXPECT_EQ(pc_->readLike(hex("08FEFE0000655245534554")), hex("08FEFE0000655245534554"));
    pc_->send(hex("0A3701FEFE6545560102030405"));
    EXPECT_EQ(pc_->readLike(hex("0AFEFE37016545560102030405")), hex("0AFEFE37016545560102030405"));
    pc_->send(hex("043701FEFE4F4B"));
    EXPECT_EQ(pc_->readLike(hex("08FEFE37016C4558454300")), hex("08FEFE37016C4558454300"));
}

TEST_F(SimulatorTest, SilentAndNoConfirmControllersStayQuiet) {
    // Answers go out in order, 20 ms apart: had 55-1 answered, its answer would come first.
    ASSERT_TRUE(sim_->setSilent({55, 1}, true));
    pc_->send(hex("01370171"));
    pc_->send(hex("0837016545560102030405"));
    pc_->send(hex("01370271"));
    EXPECT_EQ(pc_->readLike(sim_->statusMessage({55, 2})->repeated(2)),
              sim_->statusMessage({55, 2})->repeated(2));

    ASSERT_TRUE(sim_->setSilent({55, 1}, false));
    ASSERT_TRUE(sim_->setNoConfirm({55, 1}, true));
    pc_->send(hex("0837016545560102030405"));
    pc_->send(hex("01370171"));
    EXPECT_EQ(pc_->readLike(sim_->statusMessage({55, 1})->repeated(2)),
              sim_->statusMessage({55, 1})->repeated(2));
}

TEST_F(SimulatorTest, BroadcastIsAnsweredOnce) {
    pc_->send(hex("060000655245534554"));
    pc_->send(hex("01370271"));
    EXPECT_EQ(pc_->readLike(hex("0000655245534554")), hex("0000655245534554"));
    EXPECT_EQ(pc_->readLike(sim_->statusMessage({55, 2})->repeated(2)),
              sim_->statusMessage({55, 2})->repeated(2));
}

TEST_F(SimulatorTest, MemoryBlocksOfRoomControllerAndAlarmDevice) {
    ASSERT_TRUE(sim_->addController({85, 3}, ControllerType::Alarm));
    CommandInterpreter commands(*sim_);
    struct Case {
        const char* what;
        const char* setup;  // a command run first, or nothing
        bool linkel;
        int high, low;
        QByteArray image;
        const char* answer;  // the text the device sends after the PC's "OK"
        qsizetype payload;   // bytes kept from the wire frame (letter first); 0: none kept
    };
    const Case cases[] = {
        // 11 flash tables "0".."9", ":" and 11 RAM tables "A".."K": 254-count images whose wire
        // frame is FC h l letter + 251 data bytes.
        {"quartel flash table", nullptr, false, 55, 1, blockImage(254, 55, 1, '0', 254), "lOKWRROM",
         252},
        {"quartel last flash table", nullptr, false, 55, 1, blockImage(254, 55, 1, ':', 254),
         "lOKWRROM", 252},
        {"quartel RAM table", nullptr, false, 55, 1, blockImage(254, 55, 1, 'K', 254), "lOKWRROM",
         252},
        {"alarm table", nullptr, false, 85, 3, blockImage(39, 85, 3, '6', 256), "lOKWRROM", 37},
        {"alarm table via Linkel", "linkel on", true, 85, 3, blockImage(39, 85, 3, '0', 256),
         "lOKWRROM", 37},
        {"alarm refuses when told", "program 85-3 refuse 1", false, 85, 3,
         blockImage(39, 85, 3, '1', 256), "lERWRROM", 0},
        {"alarm has no 254-byte tables", nullptr, false, 85, 3, blockImage(254, 85, 3, '2', 254),
         "lERWRROM", 0},
        {"alarm has no RAM tables", nullptr, false, 85, 3, blockImage(39, 85, 3, 'A', 256),
         "lERWRROM", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim_->setLinkelAddressing(false);
        if (c.setup) {
            ASSERT_EQ(commands.run(c.setup).text(), "ok\n");
        }
        PcWriter pc;
        pc.setLinkelAddressing(c.linkel);
        const char letter = c.image[3];
        const QByteArray wire = pc.block(c.image);
        pc_->send(wire);
        EXPECT_EQ(pc_->readLike(pc.expectedEcho()), pc.expectedEcho());
        pc_->send(pc.ok(c.high, c.low));
        const QByteArray text =
            *textMessage({std::uint8_t(c.high), std::uint8_t(c.low)}, c.answer, c.linkel);
        EXPECT_EQ(pc_->readLike(text), text);

        const CommandReply memory = commands.run(
            QStringLiteral("memory %1-%2 %3").arg(c.high).arg(c.low).arg(QChar(letter)).toLatin1());
        if (c.payload == 0) {
            EXPECT_FALSE(memory.ok);
            continue;
        }
        const QByteArray kept = wire.right(c.payload);
        ASSERT_EQ(kept[0], letter);
        EXPECT_EQ(memory.text(), kept.toHex(' ') + "\nok\n");
    }
    // The refusal was for one block only, and a 40-byte table whose letter was refused before
    // is taken now.
    sim_->setLinkelAddressing(false);
    PcWriter pc;
    pc_->send(pc.block(blockImage(39, 85, 3, '1', 256)));
    EXPECT_EQ(pc_->readLike(pc.expectedEcho()), pc.expectedEcho());
    pc_->send(pc.ok(85, 3));
    EXPECT_EQ(pc_->readLike(message(85, 3, "lOKWRROM")), message(85, 3, "lOKWRROM"));

    // The alarm device does not answer a query: the first answer is the room controller's.
    pc_->send(hex("01550371"));
    pc_->send(hex("01370171"));
    EXPECT_EQ(pc_->readLike(sim_->statusMessage({55, 1})->repeated(2)),
              sim_->statusMessage({55, 1})->repeated(2));
}

TEST_F(SimulatorTest, IrCaptureAnswersTheNextConfirmedScan) {
    CommandInterpreter commands(*sim_);
    // 125 counts, high byte first, those not given 0.
    QByteArray counts = hex("0BB8 02EE 05DC");
    counts.append(QByteArray(250 - counts.size(), '\0'));
    struct Case {
        const char* what;
        bool linkel;
        const char* scan;    // the PC's "eIRSCAN" command frame up to the command
        const char* echo;    // the controller's echo up to the command
        const char* prefix;  // the capture message before the counts
    };
    const Case cases[] = {
        {"direct", false, "073701", "3701", "37017200"},
        {"Linkel", true, "093701FEFE", "09FEFE3701", "FEFEFE37017200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim_->setLinkelAddressing(c.linkel);
        PcWriter pc;
        pc.setLinkelAddressing(c.linkel);
        ASSERT_EQ(commands.run("ir 55-1 300 3000 750 1500").text(), "ok\n");
        pc_->send(hex(c.scan) + "eIRSCAN");
        const QByteArray echo = hex(c.echo) + "eIRSCAN";
        EXPECT_EQ(pc_->readLike(echo), echo);
        const std::int64_t okSentMs = nowMs();
        pc_->send(pc.ok(55, 1));
        const QByteArray expected = hex(c.prefix) + counts;
        EXPECT_EQ(pc_->readLike(expected), expected);
        EXPECT_GE(nowMs() - okSentMs, 300);
    }
    // Each reply answers one scan: the next scan is answered by nobody, so the answer to the
    // query that follows is the first thing to arrive.
    sim_->setLinkelAddressing(false);
    PcWriter pc;
    pc_->send(hex("073701") + "eIRSCAN");
    EXPECT_EQ(pc_->readLike(hex("3701") + "eIRSCAN"), hex("3701") + "eIRSCAN");
    pc_->send(pc.ok(55, 1));
    pc_->send(hex("01370171"));
    EXPECT_EQ(pc_->readLike(sim_->statusMessage({55, 1})->repeated(2)),
              sim_->statusMessage({55, 1})->repeated(2));
}

TEST_F(SimulatorTest, ZoneFramesMakeOneImageAndIrBlocksAreNamedByNumber) {
    CommandInterpreter commands(*sim_);
    auto zoneImage = [](int index) {
        QByteArray image = test::bytes({255, 55, 1, 't', index});
        for (int i = 0; i < 248; ++i)
            image.append(static_cast<char>(index * 100 + i));
        return image + QByteArray(3, '\xFF');
    };
    struct Case {
        const char* what;
        const char* setup;
        QByteArray image;
        const char* answer;
    };
    const Case cases[] = {
        {"block 1 first", nullptr, zoneImage(1), "lOKWRROM"},
        {"then block 0", nullptr, zoneImage(0), "lOKWRROM"},
        {"a refused block is not kept", "program 55-1 refuse 1", zoneImage(2), "lERWRROM"},
        {"IR block 123", nullptr, blockImage(254, 55, 1, char(123), 254), "lOKWRROM"},
        {"IR block 134", nullptr, blockImage(254, 55, 1, char(134), 254), "lOKWRROM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.setup) {
            ASSERT_EQ(commands.run(c.setup).text(), "ok\n");
        }
        PcWriter pc;
        pc_->send(pc.block(c.image));
        EXPECT_EQ(pc_->readLike(pc.expectedEcho()), pc.expectedEcho());
        pc_->send(pc.ok(55, 1));
        EXPECT_EQ(pc_->readLike(message(55, 1, c.answer)), message(55, 1, c.answer));
    }
    const QByteArray zone = zoneImage(0).mid(5, 248) + zoneImage(1).mid(5, 248);
    EXPECT_EQ(commands.run("memory 55-1 t").text(), zone.toHex(' ') + "\nok\n");
    for (int code : {123, 134}) {
        const QByteArray wire = PcWriter().block(blockImage(254, 55, 1, char(code), 254));
        EXPECT_EQ(commands.run("memory 55-1 " + QByteArray::number(code)).text(),
                  wire.mid(3).toHex(' ') + "\nok\n");
    }
}

TEST_F(SimulatorTest, EepromBanksWrittenByTheManagerAreReadBack) {
    // Bank k's image as write_eeprom builds it: FE 02 01 07 k and 254 image bytes.
    auto bankImage = [](int bank) {
        QByteArray image = test::bytes({254, 2, 1, 7, bank});
        for (int i = 0; i < 254; ++i)
            image.append(static_cast<char>(bank * 50 + i));
        return image;
    };
    // Sends a frame, checks its echo and sends the PC's "OK".
    auto confirmedFrame = [&](PcWriter& pc, const QByteArray& wire) {
        pc_->send(wire);
        EXPECT_EQ(pc_->readLike(pc.expectedEcho()), pc.expectedEcho());
        pc_->send(pc.ok(2, 1));
    };
    // The manager's read request of bank n, answered with what arrives in `count` bytes.
    auto readBank = [&](bool linkel, int bank, qsizetype count) {
        PcWriter pc;
        pc.setLinkelAddressing(linkel);
        confirmedFrame(pc, pc.command(linkel ? test::bytes({8, 2, 1, 254, 254, 5, 10, 15, bank})
                                             : test::bytes({6, 2, 1, 5, 10, 15, bank})));
        return pc_->read(count);
    };
    struct Case {
        bool linkel;
        int bank;
        const char* head;  // the wire frame's first bytes
        qsizetype kept;    // image bytes from 5 on that reach the EEPROM
    };
    // Through a Linkel the 255-byte frame is cut to 254 with the PC's address inserted.
    const Case cases[] = {{false, 1, "FC02010701", 250},
                          {false, 2, "FC02010702", 250},
                          {true, 5, "FD0201FEFE0705", 247}};
    QByteArray eeprom(1500, '\xFF');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bank);
        sim_->setLinkelAddressing(c.linkel);
        PcWriter pc;
        pc.setLinkelAddressing(c.linkel);
        const QByteArray wire = pc.block(bankImage(c.bank));
        ASSERT_TRUE(wire.startsWith(hex(c.head))) << wire.toHex().toStdString();
        confirmedFrame(pc, wire);
        const QByteArray ok = *textMessage({2, 1}, "lOKWRROM", c.linkel);
        EXPECT_EQ(pc_->readLike(ok), ok);
        eeprom.replace((c.bank - 1) * 248, c.kept, bankImage(c.bank).mid(5, c.kept));
    }
    EXPECT_EQ(*sim_->eeprom({2, 1}), eeprom);

    // Bank 1's answer ends with the first bytes bank 2 wrote; bank 5's comes through the Linkel.
    sim_->setLinkelAddressing(false);
    const QByteArray bank1 = hex("020108") + eeprom.left(253);
    EXPECT_EQ(readBank(false, 1, 256), bank1);
    sim_->setLinkelAddressing(true);
    const QByteArray bank5 = hex("FFFEFE02010C") + eeprom.mid(992, 253);
    EXPECT_EQ(readBank(true, 5, 259), bank5);
}

TEST_F(SimulatorTest, OutrelKeepsSenselMasksSetsItsZoneAndReportsARadioCode) {
    CommandInterpreter commands(*sim_);
    PcWriter pc;
    // Sends a frame, checks its echo and sends the PC's "OK"; returns once the "OK" is taken.
    auto confirmed = [&](const QByteArray& wire) {
        pc_->send(wire);
        EXPECT_EQ(pc_->readLike(pc.expectedEcho()), pc.expectedEcho());
        sim_->clearFrames();
        const QByteArray ok = pc.ok(2, 1);
        pc_->send(ok);
        ASSERT_TRUE(sim_->waitForFrame([&](const QByteArray& f) { return f == ok; }, 3000));
    };
    // Program Extenders' block of module 2: only what reached the wire is kept.
    QByteArray image = test::bytes({254, 2, 1, 251, 'b'});
    for (int i = 0; i < 253; ++i)
        image.append(static_cast<char>(i));
    const QByteArray wire = pc.block(image);
    confirmed(wire);
    EXPECT_EQ(pc_->readLike(message(2, 1, "lOKWRROM")), message(2, 1, "lOKWRROM"));
    EXPECT_EQ(commands.run("memory 2-1 sensel 2").text(), wire.mid(3).toHex(' ') + "\nok\n");
    EXPECT_EQ(commands.run("memory 2-1 sensel 1").text(),
              "error: no masks of Sensel module 1 acknowledged by that controller\n");

    // Activate Zone: zone 2 in the status frame.
    confirmed(pc.command(test::bytes({7, 2, 1, 252, 99, 255, 255, 255})));
    EXPECT_EQ(sim_->statusMessage({2, 1})->at(28), 2);

    // The next "eLRNRF" reports the code, once; the query after the second one is answered
    // first.
    ASSERT_EQ(commands.run("rf 2-1 0123456789ABCDEF").text(), "ok\n");
    const QByteArray learn = test::bytes({8, 2, 1, 'e', 'L', 'R', 'N', 'R', 'F'});
    confirmed(pc.command(learn));
    EXPECT_EQ(pc_->read(11), hex("02010E0123456789ABCDEF"));
    confirmed(pc.command(learn));
    pc_->send(hex("01370271"));
    EXPECT_EQ(pc_->readLike(sim_->statusMessage({55, 2})->repeated(2)),
              sim_->statusMessage({55, 2})->repeated(2));
}

TEST_F(SimulatorTest, RecordsEveryFrameWithItsTime) {
    const std::int64_t before = monotonicUs();
    pc_->send(hex("01370171"));
    ASSERT_TRUE(sim_->waitForFrame([](const QByteArray& f) { return f == hex("01370171"); }, 3000));
    ASSERT_EQ(pc_->read(104).size(), 104);  // the answer to the query
    // Garbage that claims 258 bytes is ended by silence, and the next frame is cut correctly.
    pc_->send(hex("FF0102"));
    ASSERT_TRUE(sim_->waitForFrame([](const QByteArray& f) { return f == hex("FF0102"); }, 3000));
    pc_->send(hex("060000655245534554"));
    EXPECT_EQ(pc_->readLike(hex("0000655245534554")), hex("0000655245534554"));
    ASSERT_TRUE(sim_->waitForFrame([](const QByteArray& f) { return f.startsWith('\x06'); }, 3000));
    const std::int64_t after = monotonicUs();

    const auto frames = sim_->frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].bytes, hex("01370171"));
    EXPECT_TRUE(frames[0].complete);
    EXPECT_EQ(frames[1].bytes, hex("FF0102"));
    EXPECT_FALSE(frames[1].complete);
    EXPECT_TRUE(frames[2].complete);
    EXPECT_LE(before, frames[0].timeUs);
    EXPECT_LE(frames[0].timeUs, frames[1].timeUs);
    EXPECT_LE(frames[1].timeUs, frames[2].timeUs);
    EXPECT_LE(frames[2].timeUs, after);

    QFile file(dir_.filePath(QStringLiteral("frames.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[3].isEmpty());
    const QRegularExpression format(QStringLiteral("^(\\d+)\\.(\\d{3}) (.*)$"));
    const char* bytes[] = {"01 37 01 71", "FF 01 02", "06 00 00 65 52 45 53 45 54"};
    for (int i = 0; i < 3; ++i) {
        const auto m = format.match(QString::fromLatin1(lines[i]));
        ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(m.captured(3), QLatin1String(bytes[i]));
        EXPECT_EQ(m.captured(1).toLongLong() * 1000 + m.captured(2).toLongLong(), frames[i].timeUs);
        EXPECT_EQ(lines[i], frames[i].line());
    }
    sim_->clearFrames();
    EXPECT_TRUE(sim_->frames().empty());
    EXPECT_FALSE(sim_->waitForFrame([](const QByteArray&) { return true; }, 0));
}

TEST_F(SimulatorTest, TextRestartAndRawGoOutAsSeparateBlocks) {
    ASSERT_TRUE(sim_->sendText({55, 1}, "lALARM"));
    ASSERT_TRUE(sim_->announceRestart({55, 2}));
    sim_->writeToPc(hex("1A3701"));
    EXPECT_EQ(pc_->readLike(message(55, 1, "lALARM")), message(55, 1, "lALARM"));
    EXPECT_EQ(pc_->readLike(message(55, 2, "lRESTART")), message(55, 2, "lRESTART"));
    EXPECT_EQ(pc_->readLike(hex("1A3701")), hex("1A3701"));
    sim_->setLinkelAddressing(true);
    ASSERT_TRUE(sim_->announceRestart({2, 1}));
    EXPECT_EQ(pc_->readLike(hex("0BFEFE0201") + "lRESTART" + '\0'),
              hex("0BFEFE0201") + "lRESTART" + '\0');
}

TEST_F(SimulatorTest, ReportsTheLineSettingsThePcChose) {
    termios t{};
    ASSERT_EQ(tcgetattr(pc_->fd(), &t), 0);
    cfsetispeed(&t, B19200);
    cfsetospeed(&t, B19200);
    t.c_cflag |= CSTOPB | PARENB;
    ASSERT_EQ(tcsetattr(pc_->fd(), TCSANOW, &t), 0);
    const auto settings = sim_->lineSettings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->speed, 19200u);
    EXPECT_TRUE(settings->twoStopBits);
    EXPECT_EQ(settings->dataBits, 8);
    EXPECT_EQ(formatLineSettings(*settings).left(12), QLatin1String("speed 19200 "));
}

TEST(SimulatorLifeTest, StopsAndRestartsOnANewTerminal) {
    Simulator sim;
    EXPECT_TRUE(sim.ptyPath().isEmpty());
    ASSERT_TRUE(sim.start());
    EXPECT_TRUE(sim.running());
    sim.stop();
    EXPECT_FALSE(sim.running());
    EXPECT_FALSE(sim.lineSettings());
    ASSERT_TRUE(sim.addController({55, 1}, ControllerType::Quartel));
    ASSERT_TRUE(sim.start());
    PcSide pc(sim.ptyPath());
    pc.send(hex("01370171"));
    EXPECT_EQ(pc.read(104).size(), 104);
}

TEST(SimulatorLifeTest, RecordFileThatCannotBeWrittenFailsTheStart) {
    Simulator::Options options;
    options.recordPath = QStringLiteral("/nonexistent-dir/frames.txt");
    Simulator sim(options);
    QString error;
    EXPECT_FALSE(sim.start(&error));
    EXPECT_TRUE(error.contains(QLatin1String("/nonexistent-dir/frames.txt")));
    EXPECT_FALSE(sim.running());
}

}  // namespace
}  // namespace velmar::sim
