/*
 * Tests SenselMasks, which keeps per-module alarm and warning masks for an Outrel's extender
 * inputs, reads and writes them as files under "devices aliases", and turns them into bus frames.
 * A mask is a 32-character string of '0' and '1' with input 1 at the right end, and one array of
 * boxes per column mirrors the current module and zone. The fixture captures log lines and serial
 * frames, and start() loads the modules, picks "Outside" and clears both lists, so a test sees
 * only its own output. Maintenance requests run later on the event loop, so request() polls until
 * something appears.
 */
#include "security/sensel_masks.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "config/configuration.h"
#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/kitchen.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

using test::joinedCrLf;

// Uppercase, space-separated hex, the form in which the expected frames are written.
QString hex(const QByteArray& b) {
    return QString::fromLatin1(b.toHex(' ').toUpper());
}

// A mask with the given inputs set.
QString mask(std::initializer_list<int> inputs) {
    // Input k sets index 32 - k, so input 1 is the last character; mask({1, 10}) sets indices 31
    // and 22, which matches the acceptance string checked in ZonesMasksAndPadding. k must lie in
    // 1..32.
    QString s(32, QLatin1Char('0'));
    for (int k : inputs)
        s[32 - k] = QLatin1Char('1');
    return s;
}

QByteArray lines(const QStringList& l) {
    return joinedCrLf(l);
}

class SenselMasksTest : public ::testing::Test {
  protected:
    SenselMasksTest() {
        tmp.mkdir("logs");
        // Every log line is collected so tests can search them with loggedLine and count them in
        // request().
        m.rt.log.setSink([this](const QString& l) { logged << l; });
        tmp.write("com.cfg", "/dev/ttyUSB0\r\n115200\r\n");
        tmp.write("devices aliases/2-1.dev", joinedCrLf(test::outrelDeviceLines("Outside")));
        tmp.write("devices aliases/55-1.dev", joinedCrLf(test::kitchenDeviceLines()));
    }
    void start() {
        m.load();
        m.scan();
        m.config.model.create();
        ASSERT_TRUE(m.config.model.pick("Outside"));
        // Loading and scanning may log and send; clearing here leaves only what the test itself
        // triggers.
        serial.frames.clear();
        logged.clear();
    }
    // Runs maintenance requests ("PC; <device>; <command> <argument>") and waits for them.
    void request(const QString& command, const QStringList& args) {
        ASSERT_TRUE(m.rt.actions.run(command, args));
        // The wait ends on the first new frame or log line, whichever it is, or after ten seconds;
        // events are processed in 20 ms slices so the queued action can fire.
        const int before = static_cast<int>(serial.frames.size() + logged.size());
        QDeadlineTimer deadline(10000);  // the action runs a second later
        while (static_cast<int>(serial.frames.size() + logged.size()) == before &&
               !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    bool loggedLine(const QString& part) const { return !logged.filter(part).isEmpty(); }

    test::TempRoot tmp;
    test::FakeClock clock;
    test::CaptureSerial serial;
    test::TestModules m{tmp.root(), clock, &serial};
    // Constructed before any file is written; the masks are read only when load() is called.
    SenselMasks masks{m.rt, m.bus.port, m.events.commands, m.config.engine, m.config.model};
    QStringList logged;
};

TEST(SenselBlock, ZonesMasksAndPadding) {
    const QString acceptance = QString(22, '0') + "1" + QString(8, '0') + "1";
    ASSERT_EQ(acceptance, mask({1, 10}));
    QStringList alarms = SenselMasks::defaultMasks();
    alarms[0] = acceptance;
    const QByteArray zone0 =
        SenselMasks::extenderBlock(2, 1, 1, alarms, SenselMasks::defaultMasks());
    // The block is expected to be 258 bytes long, ending in three FF bytes.
    ASSERT_EQ(zone0.size(), 258);
    EXPECT_EQ(hex(zone0.left(15)), "FE 02 01 FB 61 01 02 00 00 FF 00 00 00 00 FF");
    EXPECT_EQ(hex(zone0.mid(255)), "FF FF FF");

    // Module 5, short lists and a short line: what is missing counts as "0".
    const QByteArray e = SenselMasks::extenderBlock(2, 1, 5, {mask({29, 9, 8}), "1111111"},
                                                    {QString(), mask({17, 25})});
    // With two entries in each list, only bytes 5 to 24 differ from the repeated filler that the
    // loop below builds.
    EXPECT_EQ(e[4], 'e');
    EXPECT_EQ(hex(e.mid(5, 20)), "80 01 00 10 FF 00 00 00 00 FF 00 00 00 00 FF 00 00 01 01 FF");
    QByteArray rest;
    // Zones 2 to 24 each add the same 10 bytes: 23 times 10 gives the 230 bytes from offset 25.
    for (int z = 2; z < 25; ++z)
        rest += QByteArray::fromHex("00000000FF00000000FF");
    EXPECT_EQ(e.mid(25, 230), rest);
}

TEST(SenselBoxes, ShortAndForeignCharacters) {
    struct Case {
        const char* what;
        QString mask;
        bool warning;          // through encodesenselw
        std::vector<int> set;  // inputs set afterwards, all boxes set before
    };
    // In the 31-character alarm case, left(31) drops the character of input 1, and padding on the
    // right keeps inputs 2 and 3 at their indices, so only they stay set. An expected list of all
    // 29 inputs means the encoder left every box alone.
    const Case cases[] = {
        {"alarm, full", mask({1, 29}), false, {1, 29}},
        {"alarm, 31 characters pad on the right", mask({2, 3}).left(31), false, {2, 3}},
        {"alarm, other characters leave boxes",
         QString(32, 'x'),
         false,
         {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
          16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}},
        {"warning, full", mask({5}), true, {5}},
        {"warning, 31 characters are ignored",
         mask({5}).left(31),
         true,
         {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
          16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}},
    };
    test::TempRoot tmp;
    test::FakeClock clock;
    test::TestModules m{tmp.root(), clock};
    SenselMasks s{m.rt, m.bus.port, m.events.commands, m.config.engine, m.config.model};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every box is set first, so a box the encoder leaves untouched stays true and must appear
        // in expected.
        s.selectAllAlarms(true);
        s.selectAllWarnings(true);
        c.warning ? s.encodesenselw(c.mask) : s.encodesensel(c.mask);
        const SenselMasks::Boxes& boxes = c.warning ? s.warnings : s.alarms;
        // Boxes are indexed from 0, so input k is slot k - 1.
        SenselMasks::Boxes expected{};
        for (int k : c.set)
            expected[static_cast<std::size_t>(k - 1)] = true;
        EXPECT_EQ(boxes, expected);
    }
    // Decoding stores both columns into the current zone; a zone past the list's end gets the
    // lines before it.
    s.alarmMasks[0] = {mask({})};
    s.warningMasks[0] = {};
    s.zone = 2;
    s.alarms = {};
    s.alarms[0] = true;
    s.warnings = {};
    s.warnings[28] = true;
    s.decodesensel();
    EXPECT_EQ(s.alarmMasks[0], (QStringList{mask({}), mask({}), mask({1})}));
    EXPECT_EQ(s.warningMasks[0], (QStringList{mask({}), mask({}), mask({29})}));
}

TEST_F(SenselMasksTest, MissingFileDefaultsAloneAndUpdateLocalKeepsTheOthers) {
    // Ten files of our own, the warning masks of module 3 missing.
    for (int k = 1; k <= 5; ++k) {
        tmp.write(QString("devices aliases/Sensel %1.ext").arg(k),
                  lines({mask({k}), mask({k + 1})}));
        if (k != 3)
            tmp.write(QString("devices aliases/Sensel %1w.ext").arg(k), lines({mask({k + 10})}));
    }
    tmp.write("devices aliases/Sensel zones.ext", lines({"Day", "Night", "Away"}));
    tmp.write("devices aliases/Sensel 2.nam", lines({"Front door", "@Window"}));
    start();
    std::vector<QByteArray> before;
    // Snapshot of the files this test must leave byte for byte unchanged.
    for (const char* f : {"Sensel 1.ext", "Sensel 1w.ext", "Sensel 4w.ext", "Sensel zones.ext"})
        before.push_back(tmp.read(QString("devices aliases/") + f));

    QStringList zonesSeen;
    masks.onZones = [&](const QStringList& z) { zonesSeen = z; };
    masks.load();
    EXPECT_EQ(zonesSeen, (QStringList{"Day", "Night", "Away"}));
    // Module 3's missing warning file yields the defaults, while module 4, at index 3, reads
    // mask({14}).
    EXPECT_EQ(masks.warningMasks[2], SenselMasks::defaultMasks());
    EXPECT_EQ(masks.warningMasks[3], QStringList{mask({14})});
    EXPECT_EQ(masks.module, 1);
    // No "Sensel 1.nam" exists, so the captions fall back to "Input n".
    EXPECT_EQ(masks.captions[0], "Input 1");
    // Module 1, zone 0: the alarm mask({1}) sets alarms[0] and the warning mask({11}) sets
    // warnings[10].
    EXPECT_TRUE(masks.alarms[0]);
    EXPECT_TRUE(masks.warnings[10]);

    // Module 2, zone 1: captions from its names, masks of that zone.
    masks.selectModule(2);
    masks.selectZone(1);
    // The name file has two lines, so input 3 keeps its default caption; zone 1 of module 2 holds
    // mask({3}), hence alarms[2].
    EXPECT_EQ(masks.captions[1], "@Window");
    EXPECT_EQ(masks.captions[2], "Input 3");
    EXPECT_TRUE(masks.alarms[2]);
    // The file written below shows that 7 is an input number: zone 1 becomes mask({3, 7}).
    masks.setAlarm(7, true);
    ASSERT_TRUE(masks.updateLocal());

    EXPECT_EQ(tmp.read("devices aliases/Sensel 2.ext"), lines({mask({2}), mask({3, 7})}));
    // The missing warning file of module 3 is expected to be written out with the defaults.
    EXPECT_EQ(tmp.read("devices aliases/Sensel 3w.ext"), lines(SenselMasks::defaultMasks()));
    // Zone 1 past the end of module 2's warning list: the list grows to it, with the warning
    // boxes as zone 0 left them (a missing warning mask does not change them).
    EXPECT_EQ(tmp.read("devices aliases/Sensel 2w.ext"), lines({mask({12}), mask({12})}));
    int i = 0;
    for (const char* f : {"Sensel 1.ext", "Sensel 1w.ext", "Sensel 4w.ext", "Sensel zones.ext"})
        EXPECT_EQ(tmp.read(QString("devices aliases/") + f), before[i++]) << f;
}

TEST_F(SenselMasksTest, ProgramAndZoneRequestsAndRefusals) {
    // Only zone 0 of module 1 carries inputs (1 and 10); every other line is a default.
    QStringList alarms = SenselMasks::defaultMasks();
    alarms[0] = mask({1, 10});
    tmp.write("devices aliases/Sensel 1.ext", lines(alarms));
    start();
    // Registers the sensel maintenance requests so that m.rt.actions.run can dispatch them.
    m.config.requests.add(senselRequests(masks, m.config.model));

    request("SNProgram", {"Outside", "1"});
    ASSERT_EQ(serial.frames.size(), 1u) << logged.join('\n').toStdString();
    QString wire = "FC 02 01 FB 61 01 02 00 00 FF 00 00 00 00 FF";
    // After the first 15 bytes, each of zones 1 to 24 adds the same 10 bytes.
    for (int z = 1; z < 25; ++z)
        wire += " 00 00 00 00 FF 00 00 00 00 FF";
    EXPECT_EQ(hex(serial.frames[0]), wire);
    // Each request is expected to leave the bus timer running with an interval of its own.
    EXPECT_EQ(m.busTime.interval(), 5100);
    EXPECT_TRUE(m.busTime.isActive());

    serial.frames.clear();
    request("SNZone", {"Outside", "2"});
    ASSERT_EQ(serial.frames.size(), 1u) << logged.join('\n').toStdString();
    EXPECT_EQ(hex(serial.frames[0]), "05 02 01 FC 63 FF FF FF");
    EXPECT_EQ(m.busTime.interval(), 3507);
    EXPECT_TRUE(m.busTime.isActive());

    const struct {
        const char* command;
        QStringList args;
        const char* reason;
    } refused[] = {
        {"SNZone", {"Outside", "28"}, "zone 28 beyond the zone list"},
        {"SNZone", {"Outside", "x"}, "zone x is no zone number"},
        {"SNProgram", {"Outside", "6"}, "module 6 is not 1..5"},
        {"SNProgram", {"Kitchen", "1"}, "not an Outrel"},
    };
    // All at once: each runs a second after it was taken, in order.
    serial.frames.clear();
    logged.clear();
    // run() only queues each request, so the loop below waits until all four refusal lines have
    // been logged.
    for (const auto& c : refused)
        ASSERT_TRUE(m.rt.actions.run(c.command, c.args));
    QDeadlineTimer deadline(10000);
    while (logged.filter("Maintenance request refused").size() < 4 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(serial.frames.empty());
    for (const auto& c : refused)
        EXPECT_TRUE(loggedLine(QString("-> ") + c.reason)) << c.reason << "\n"
                                                           << logged.join('\n').toStdString();

    // While an upload runs neither goes out, and the upload is left alone.
    ASSERT_TRUE(m.config.model.pick("Outside"));
    masks.load();
    UploadJob job;
    job.kind = UploadJob::Kind::Eeprom;
    job.device = "Outside";
    job.target = {2, 1};
    job.blocks = {QByteArray(255, '\x01')};
    // A one-minute first-block delay keeps the engine busy for the rest of the test without
    // sending anything.
    job.firstBlockDelayMs = 60000;
    ASSERT_TRUE(m.config.engine.start(job));
    serial.frames.clear();
    logged.clear();
    // Both calls are refused with a non-empty result, and the log holds one refusal line for each.
    EXPECT_FALSE(masks.programExtenders().isEmpty());
    EXPECT_FALSE(masks.activateZone().isEmpty());
    EXPECT_TRUE(serial.frames.empty());
    EXPECT_TRUE(m.config.engine.busy());
    EXPECT_EQ(logged.filter("Upload refused: devices aliases\\Sensel ").size(), 2)
        << logged.join('\n').toStdString();
    // Stops the pending job before the fixture is destroyed.
    m.config.engine.stop();
}

TEST_F(SenselMasksTest, UnreadableFileIsNeitherOverwrittenNorSent) {
    // A directory in place of the file makes it unreadable.
    tmp.mkdir("devices aliases/Sensel 5w.ext");
    // Loaded before start(), which would clear the log, so the error line can still be found.
    masks.load();
    EXPECT_TRUE(loggedLine("Error reading Sensel file: devices aliases\\Sensel 5w.ext"));
    start();
    masks.load();
    masks.selectModule(5);
    // With module 5's warning file unreadable the local update fails, and programming logs a
    // refusal naming that file instead of sending.
    EXPECT_FALSE(masks.updateLocal());
    // "Sensel 5.ext" is expected to exist afterwards, although this test never writes it.
    EXPECT_TRUE(tmp.exists("devices aliases/Sensel 5.ext"));
    EXPECT_FALSE(masks.programExtenders().isEmpty());
    EXPECT_TRUE(serial.frames.empty());
    EXPECT_TRUE(loggedLine("Upload refused: devices aliases\\Sensel 5w.ext -> Outside"));
}

TEST_F(SenselMasksTest, RenameRewritesTheNameFile) {
    QStringList nam;
    for (int k = 1; k <= 29; ++k)
        nam << QString("Door %1").arg(k);
    nam << ""
        << "Panel";
    tmp.write("devices aliases/Sensel 1.nam", lines(nam));
    start();
    masks.load();
    const QByteArray before = tmp.read("devices aliases/Sensel 1.nam");
    // A name containing '/' is refused, and both file and caption stay as they were.
    EXPECT_FALSE(masks.renameInput(4, "Hall/Stairs"));
    EXPECT_EQ(tmp.read("devices aliases/Sensel 1.nam"), before);
    EXPECT_EQ(masks.captions[3], "Door 4");

    ASSERT_TRUE(masks.renameInput(4, "Hall"));
    nam[3] = "Hall";
    nam[29] = "30";
    nam << "32"
        << "Tamper"
        << "Low Voltage Detected"
        << "Alarm Horn"
        << "Alarm Light"
        << "37"
        << "38"
        << "39";
    EXPECT_EQ(tmp.read("devices aliases/Sensel 1.nam"), lines(nam));
    // A successful rename marks the model's events as changed.
    EXPECT_TRUE(m.config.model.eventsChanged);
}

}  // namespace
}  // namespace velmar
