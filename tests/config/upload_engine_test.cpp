#include "config/upload_engine.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "events/event_definitions.h"
#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/temp_root.h"

namespace velmar {
namespace {

// The engine over a captured writer; the controller's answers are the bus's messages, the
// timers' ticks are called by hand.
class UploadEngineTest : public ::testing::Test {
  protected:
    UploadEngineTest() {
        tmp.mkdir("logs");
        port.writer.setSerialOutput(&serial);
        rt.log.setSink([this](const QString& l) { logged << l; });
    }
    // The frames sent since the last call, as their first `n` bytes in hexadecimal.
    QStringList sent(int n = 4) {
        QStringList out;
        for (const QByteArray& f : serial.frames)
            out << QString::fromLatin1(f.left(n).toHex(' '));
        serial.frames.clear();
        return out;
    }
    // The controller confirms every block until the upload ends.
    void confirmAll() {
        for (int i = 0; i < 40 && engine.busy(); ++i) {
            engine.SendCfgTick();
            if (!engine.flash_buff_next)  // a block is on its way
                messages.dispatch(msg::BlockWritten{false});
        }
    }
    static UploadJob config(const QString& device = QStringLiteral("Kitchen")) {
        UploadJob job{UploadJob::Kind::Configuration, device, {}, {}};
        for (char letter : {'w', 'u', 'W', 'U'}) {
            QByteArray b(266, '\0');
            b[0] = static_cast<char>(254);
            b[1] = 55;
            b[2] = 1;
            b[3] = letter;
            job.blocks.push_back(b);
        }
        return job;
    }

    // The IR timing zone of 55-1: 7168 bytes (29 blocks), each byte telling its offset apart.
    static UploadJob zone(int flashSize = 7168) {
        UploadJob job;
        job.kind = UploadJob::Kind::FlashZone;
        job.device = QStringLiteral("Kitchen");
        job.target = {55, 1};
        job.zone = 't';
        job.flashSize = flashSize;
        for (int i = 0; i < flashSize; ++i)
            job.image.append(static_cast<char>(i * 7 % 251));
        return job;
    }

    test::TempRoot tmp;
    test::FakeClock clock;
    Runtime rt{tmp.root(), clock};
    BusPort port{rt};
    BusTime& busTime = port.time;
    MessageDispatcher messages{rt};
    test::CaptureSerial serial;
    UploadEngine engine{rt, port, messages};
    QStringList logged;
};

TEST_F(UploadEngineTest, ConfigurationConfirmedBlockByBlock) {
    busTime.resume(BusReason::Run);
    ASSERT_TRUE(engine.start(config()));
    EXPECT_FALSE(busTime.isActive());
    EXPECT_TRUE(busTime.uploading());
    EXPECT_EQ(sent(), QStringList{"fc 37 01 77"});  // the bus is quiet: at once
    confirmAll();
    EXPECT_EQ(sent(), (QStringList{"fc 37 01 75", "fc 37 01 57", "fc 37 01 55"}));
    EXPECT_FALSE(engine.busy());
    EXPECT_TRUE(engine.sent_all_bytes());
    EXPECT_FALSE(busTime.uploading());
    EXPECT_TRUE(busTime.isActive());
    EXPECT_FALSE(engine.SendCfg.isActive());
    EXPECT_FALSE(engine.TimeOut.isActive());
    EXPECT_TRUE(logged.filter("Error").isEmpty());
}

TEST_F(UploadEngineTest, TheFirstBlockWaitsForTheAnswerToAPoll) {
    port.writer.Write_rs232(QByteArray("\x03\x37\x01q", 4));
    sent();
    clock.advanceMs(30);
    ASSERT_TRUE(engine.start(config()));
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_TRUE(engine.SendCfg.isActive());
    EXPECT_EQ(engine.SendCfg.interval(), 70);  // 100 ms after the poll
    confirmAll();
    EXPECT_EQ(sent(), (QStringList{"fc 37 01 77", "fc 37 01 75", "fc 37 01 57", "fc 37 01 55"}));
}

TEST_F(UploadEngineTest, EventTablesThenRamTables) {
    const auto tables = clear_events_ram(55, 1);
    UploadJob job{UploadJob::Kind::FlashEvents,
                  "Kitchen",
                  {tables.begin(), tables.begin() + 11},
                  {tables.begin() + 11, tables.end()}};
    ASSERT_TRUE(engine.start(job));
    confirmAll();
    QStringList expected;
    for (int i = 0; i < 11; ++i)
        expected << QStringLiteral("fc 37 01 %1").arg(0x30 + i, 2, 16, QChar('0'));
    for (int i = 0; i < 11; ++i)
        expected << QStringLiteral("fc 37 01 %1").arg(0x41 + i, 2, 16, QChar('0'));
    EXPECT_EQ(sent(), expected);
    EXPECT_EQ(logged.filter("Write Events Complete").size(), 1);

    // Alarm events: the first seven flash tables, 40 bytes each on the wire.
    const auto alarm = clear_events_ram(55, 1, true);
    ASSERT_TRUE(engine.start(
        {UploadJob::Kind::FlashEvents, "Siren", {alarm.begin(), alarm.begin() + 7}, {}}));
    confirmAll();
    const QStringList frames = sent(40);
    ASSERT_EQ(frames.size(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(
            frames[i].startsWith(QStringLiteral("25 37 01 %1").arg(0x30 + i, 2, 16, QChar('0'))));
        EXPECT_EQ(frames[i].size(), 40 * 3 - 1);
    }
}

TEST_F(UploadEngineTest, SilenceRetriesThenAbortsAndTheNextUploadStartsClean) {
    ASSERT_TRUE(engine.start(config()));
    for (int i = 0; i < 20 && engine.busy(); ++i) {
        engine.SendCfgTick();
        engine.TimeOutTick();
    }
    EXPECT_EQ(sent(), QStringList(14, "fc 37 01 77"));
    // The line names the device and the address, after the log's stamp and its own.
    const QString stamp = QStringLiteral("2026-12-09 10:11:12 :    ");
    EXPECT_EQ(logged
                  .filter(stamp + stamp +
                          "Kitchen ->    Error Writing config to Device at Address (55,1)")
                  .size(),
              1)
        << logged.join('\n').toStdString();
    // An acknowledgement nobody waits for changes nothing.
    messages.dispatch(msg::BlockWritten{false});
    EXPECT_EQ(engine.index_flash_buff, 0);
    // The EEPROM upload that follows starts at its first block, without the old errors.
    UploadJob eeprom{UploadJob::Kind::Eeprom, "Kitchen", {}, {}};
    for (int k = 1; k <= 5; ++k) {
        QByteArray b(259, '\0');
        b[0] = static_cast<char>(254);
        b[1] = 55;
        b[2] = 1;
        b[3] = 7;
        b[4] = static_cast<char>(k);
        eeprom.blocks.push_back(b);
    }
    ASSERT_TRUE(engine.start(eeprom));
    confirmAll();
    EXPECT_EQ(sent(5), (QStringList{"fc 37 01 07 01", "fc 37 01 07 02", "fc 37 01 07 03",
                                    "fc 37 01 07 04", "fc 37 01 07 05"}));
    EXPECT_EQ(logged.filter("Write EEPROM Complete").size(), 1);
    EXPECT_EQ(busTime.interval(), 1200);
}

// The next firmware block waits for what is left of 10 ms after the acknowledgement's last byte,
// rounded up; without that time, the whole 10 ms.
TEST(UploadEngineFirmwarePace, TenMsCountFromTheAcknowledgementsLastByte) {
    const std::int64_t now = 5000000000;
    const struct {
        std::int64_t heardUs;
        int ms;
    } cases[] = {{0, 10},         {now, 10},        {now - 3000, 7},  {now - 3001, 7},
                 {now - 9500, 1}, {now - 10000, 0}, {now - 50000, 0}, {now + 2000, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(UploadEngine::firmwareNextDelayMs(c.heardUs, now), c.ms) << now - c.heardUs;
}

TEST_F(UploadEngineTest, RefusalsCountUntilAConfirmationAndOneUploadAtATime) {
    ASSERT_TRUE(engine.start(config()));
    EXPECT_FALSE(engine.start(config("Hall")));
    EXPECT_EQ(logged.filter("Upload refused while another runs: configuration for Hall").size(), 1);
    for (int i = 0; i < 13; ++i) {
        engine.SendCfgTick();
        messages.dispatch(msg::BlockRefused{});
    }
    EXPECT_EQ(engine.errors_events, 13);
    EXPECT_EQ(engine.SendCfg.interval(), 500);
    // A late acknowledgement of the refused block, which waits to be sent again, skips nothing.
    messages.dispatch(msg::BlockWritten{false});
    EXPECT_EQ(engine.index_flash_buff, 0);
    confirmAll();
    const QStringList frames = sent();
    EXPECT_EQ(frames.size(), 17);
    EXPECT_EQ(frames.mid(13),
              (QStringList{"fc 37 01 77", "fc 37 01 75", "fc 37 01 57", "fc 37 01 55"}));
    EXPECT_TRUE(logged.filter("Error Writing").isEmpty());
    EXPECT_EQ(engine.errors_events, 0);
}

TEST_F(UploadEngineTest, ThroughALinkelACutBlockIsLoggedWhenItLosesData) {
    port.flags.linkel_addressing = true;
    UploadJob job = config();
    job.blocks[0][253] = 0x42;  // data where the frame is cut
    ASSERT_TRUE(engine.start(job));
    confirmAll();
    EXPECT_EQ(sent().size(), 4);
    EXPECT_EQ(
        logged.filter("Block cut through the Linkel: w to Kitchen loses bytes 252-254").size(), 1);
    EXPECT_EQ(logged.filter("Block cut through the Linkel").size(), 1);
    // A flash zone's loss once, at its start: the last image byte of blocks 0..27.
    ASSERT_TRUE(engine.start(zone()));
    confirmAll();
    EXPECT_EQ(logged.filter("Block cut through the Linkel").size(), 2);
    EXPECT_EQ(
        logged.filter("Block cut through the Linkel: zone t to Kitchen loses 28 bytes").size(), 1);
}

TEST_F(UploadEngineTest, FlashZoneFramesGoOutOneByOneWithoutPolls) {
    busTime.resume(BusReason::Run);
    const UploadJob job = zone();
    ASSERT_TRUE(engine.start(job));
    for (int i = 0; i < 40 && engine.busy(); ++i) {
        engine.SendCfgTick();
        if (!engine.busy())
            break;
        EXPECT_FALSE(busTime.isActive());
        EXPECT_TRUE(busTime.uploading());
        EXPECT_EQ(engine.TimeOut.interval(), 2200);
        messages.dispatch(msg::BlockWritten{false});
        EXPECT_EQ(engine.SendCfg.interval(), 800);  // the next frame 800 ms after "lOKWRROM"
    }
    ASSERT_EQ(serial.frames.size(), 29u);
    for (int k = 0; k < 29; ++k) {
        const QByteArray& f = serial.frames[static_cast<std::size_t>(k)];
        ASSERT_EQ(f.size(), 256) << k;
        EXPECT_EQ(f.left(5), test::bytes({0xFD, 0x37, 0x01, 0x74, k})) << k;
    }
    // The last block: the image's last 224 bytes, then 255s.
    EXPECT_EQ(serial.frames[28], test::bytes({0xFD, 0x37, 0x01, 0x74, 0x1C}) + job.image.mid(6944) +
                                     QByteArray(27, '\xFF'));
    EXPECT_EQ(logged.filter("Flash zone Upgraded Succesfully: 29/29blocks").size(), 1);
    EXPECT_TRUE(busTime.isActive());
    EXPECT_EQ(busTime.interval(), 2100);
    EXPECT_EQ(engine.flash_buff_writ_ok, 0);
    EXPECT_TRUE(engine.sent_all_bytes());
}

TEST_F(UploadEngineTest, FlashZoneEndings) {
    struct Case {
        const char* what;
        int confirmedFirst;  // blocks confirmed before the trouble
        int refusals;        // then refusals of the next block (< 14: the upload goes on)
        bool silent;         // then no answer at all
        QStringList lines;   // the ending's lines, the stamp left out
        int resumeMs;
    };
    const QString abort = "Kitchen ->    Error Writing Zone to Flash Device  at Address (55,1)";
    const Case cases[] = {
        {"refusals", 3, 2, false, {"Errors upgrading Firmware: 2/29 blocks"}, 2100},
        {"silence", 0, 0, true, {abort, "Errors upgrading Firmware: 0/29 blocks"}, 5100},
        {"silence later", 3, 13, true, {abort, "Errors upgrading Firmware: 3/29 blocks"}, 5100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock.advanceMs(3600000);  // the log folds a failure repeated within a while
        logged.clear();
        serial.frames.clear();
        ASSERT_TRUE(engine.start(zone()));
        for (int k = 0; k < c.confirmedFirst; ++k) {
            engine.SendCfgTick();
            messages.dispatch(msg::BlockWritten{false});
        }
        for (int k = 0; k < c.refusals; ++k) {
            engine.SendCfgTick();
            messages.dispatch(msg::BlockRefused{});
        }
        int tries = 0;
        for (int k = 0; c.silent && k < 20 && engine.busy(); ++k) {
            engine.SendCfgTick();
            if (!engine.busy())
                break;
            ++tries;
            EXPECT_TRUE(engine.TimeOut.isActive());
            EXPECT_EQ(engine.TimeOut.interval(), 2200);
            engine.TimeOutTick();
            EXPECT_EQ(engine.SendCfg.interval(), 400);  // 2200 + 400: a try every 2.6 s
        }
        if (c.silent) {
            EXPECT_EQ(tries + c.refusals, 14);
            ASSERT_FALSE(engine.busy());
            EXPECT_EQ(serial.frames.size(), static_cast<std::size_t>(c.confirmedFirst + 14));
            EXPECT_FALSE(engine.SendCfg.isActive());  // nothing after the abort
            EXPECT_FALSE(engine.TimeOut.isActive());
        } else {
            confirmAll();
            EXPECT_EQ(serial.frames.size(), static_cast<std::size_t>(29 + c.refusals));
        }
        // The abort line begins with its own stamp after the log's.
        const QRegularExpression stamps(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d :    ){1,2})");
        QStringList ending;
        for (QString l : logged) {
            if (l.contains("Error Writing") || l.contains("Firmware") || l.contains("Flash zone"))
                ending << l.remove(stamps).trimmed();
        }
        EXPECT_EQ(ending.join('\n').toStdString(), c.lines.join('\n').toStdString());
        EXPECT_TRUE(busTime.isActive());
        EXPECT_EQ(busTime.interval(), c.resumeMs);
        EXPECT_EQ(engine.errors_events, 0);
    }
}

TEST_F(UploadEngineTest, MalformedFlashZoneJobsAreRefusedBeforeAnyFrame) {
    struct Case {
        const char* what;
        UploadJob job;
        const char* fault;
    };
    Case cases[] = {
        {"no letter", zone(), "no zone letter"},
        {"no target", zone(), "no valid target address (0-0)"},
        {"image short", zone(), "flash_size 7169 outside the image of 7168 bytes"},
        {"too many blocks", zone(63488), "flash_size 63488 needs more than 256 blocks"},
    };
    cases[0].job.zone = 0;
    cases[1].job.target = {};
    cases[2].job.flashSize = 7169;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logged.clear();
        EXPECT_FALSE(engine.start(c.job));
        EXPECT_FALSE(engine.busy());
        EXPECT_EQ(logged
                      .filter(QLatin1String("Upload refused: flash zone for Kitchen -> ") +
                              QLatin1String(c.fault))
                      .size(),
                  1)
            << logged.join('\n').toStdString();
    }
    EXPECT_TRUE(serial.frames.empty());
    // The largest zone the index byte can number: 256 blocks.
    EXPECT_TRUE(engine.start(zone(63487)));
}

TEST_F(UploadEngineTest, TargetFirstDelayAndFirstTimeOutOfAnyKind) {
    UploadJob job = config();
    job.target = {55, 9};
    job.firstBlockDelayMs = 1000;
    job.firstTimeOutMs = 2000;
    ASSERT_TRUE(engine.start(job));
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_TRUE(engine.SendCfg.isActive());
    EXPECT_EQ(engine.SendCfg.interval(), 1000);
    engine.SendCfgTick();
    EXPECT_EQ(sent(), QStringList{"fc 37 01 77"});
    EXPECT_EQ(engine.TimeOut.interval(), 2000);
    engine.TimeOutTick();
    engine.SendCfgTick();  // the retry waits the kind's own time
    EXPECT_EQ(engine.TimeOut.interval(), 1000);
    for (int i = 0; i < 20 && engine.busy(); ++i) {
        engine.TimeOutTick();
        engine.SendCfgTick();
    }
    EXPECT_EQ(
        logged.filter("Kitchen ->    Error Writing config to Device at Address (55,9)").size(), 1)
        << logged.join('\n').toStdString();
}

}  // namespace
}  // namespace velmar
