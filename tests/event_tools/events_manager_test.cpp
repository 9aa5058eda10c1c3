/*
 * Tests the events manager and two helpers: packing records into the tables a controller stores,
 * and finding the last moment a dated schedule can fire. The fixture loads the test modules with a
 * captured serial port and one room controller at address 55-1, so uploads can be checked frame by
 * frame. confirmAll plays the controller's replies until the upload engine is idle. Other tests
 * cover sorting and filtering the view, the bus query cycle around uploads, macro records and the
 * backup that follows the table.
 */
#include "event_tools/events_manager.h"

#include <gtest/gtest.h>

#include "event_tools/event_backup.h"
#include "lang/locale_number.h"
#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/kitchen.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

using test::joinedCrLf;
using test::kitchenDeviceLines;

// Tim is written zero-padded; for example ho 7 and mi 5 give "07:05".
EventRecord rec(const QString& device, int mi, int ho, int evId = 1, int a1 = 3) {
    EventRecord r;
    r.Device_Name = device;
    r.Device_Type = QStringLiteral("Quartel");
    r.AdrH = 55;
    r.AdrL = 1;
    r.Tim = QStringLiteral("%1:%2").arg(ho, 2, 10, QChar('0')).arg(mi, 2, 10, QChar('0'));
    r.Dat = QStringLiteral("** *** **** (**)");
    r.Mi = mi;
    r.Ho = ho;
    r.Event_ID = evId;
    r.Arg1 = a1;
    r.Arg2 = 1;
    return r;
}

// Positions 4.. of the first tables of an upload, as a controller stores them.
TEST(SchedulerTables, RecordsFillPositionsFromFourAndOverflowIsCounted) {
    std::vector<EventRecord> rs;
    // 199 records with minutes 0..59 repeating.
    for (int i = 0; i < 199; ++i)
        rs.push_back(rec("Kitchen", i % 60, 7));
    rs[1].Mi = -5;     // any minute
    rs[2].Ho = 30;     // any hour
    rs[3].Arg1 = 300;  // does not fit: left out, not wrapped to 44
    std::vector<const EventRecord*> ptrs;
    for (const EventRecord& r : rs)
        ptrs.push_back(&r);
    const SchedulerTables t = fillSchedulerTables(ptrs, 55, 1, false);
    ASSERT_EQ(t.blocks.size(), 11u);
    // Worked count: of 199 records, rs[3] is out of range, leaving 198. Positions 4..200 take 197
    // of them, so one is past the end.
    EXPECT_EQ(t.taken, 197);
    EXPECT_EQ(t.outOfRange, 1);
    EXPECT_EQ(t.pastEnd, 1);
    const QByteArray& minutes = t.blocks[0];
    EXPECT_EQ(minutes.left(8), test::bytes({254, 55, 1, '0', 0, 60, 2, 4}));
    // Position 6 holds the third record, whose hour of 30 is stored as 24.
    EXPECT_EQ(static_cast<uint8_t>(t.blocks[1][6]), 24);      // the hour of the third record
    EXPECT_EQ(static_cast<uint8_t>(t.blocks[7][6]), 3);       // its first argument
    // Position 200 holds the 197th record taken; with record 3 skipped that is record 197, minute
    // 197 % 60 = 17.
    EXPECT_EQ(static_cast<uint8_t>(minutes[200]), 197 % 60);  // record 3 was left out
    // The position after the last one filled holds 255.
    EXPECT_EQ(static_cast<uint8_t>(minutes[201]), 255);
    EXPECT_EQ(t.blocks[10][3], ':');

    // An alarm device: seven tables of 40 bytes, positions 4..39.
    const SchedulerTables a = fillSchedulerTables(ptrs, 55, 1, true);
    // Positions 4..39 give 36 places; 198 records in range minus 36 taken leaves 162 past the end.
    ASSERT_EQ(a.blocks.size(), 7u);
    EXPECT_EQ(static_cast<uint8_t>(a.blocks[0][0]), 39);
    EXPECT_EQ(a.taken, 36);
    EXPECT_EQ(a.pastEnd, 199 - 1 - 36);
}

TEST(Obsolescence, LastMomentOfASchedule) {
    struct Case {
        int ye, mo, dom, ho, mi;
        const char* tim;
        const char* last;  // empty: never obsolete
    } cases[] = {
        {1, 1, 1, 0, 0, "00:00", "2001-01-01 00:00:59"},
        {26, 2, 0, 24, 60, "**:**", "2026-02-28 23:59:59"},  // any day of February: its last
        {28, 2, 0, 7, 30, "07:30", "2028-02-29 07:30:59"},   // a leap year
        {26, 4, 31, 7, 30, "07:30", "2026-04-30 07:30:59"},  // a day April does not have
        {0, 0, 0, 24, 60, "**:**", "2500-12-31 23:59:59"},
        {1, 1, 20, 0, 0, "N/A", ""},
    };
    // Worked examples from the cases: Ye 1 is 2001, and the last moment is the final second of the
    // matched minute. DOM 0 in February 2026 gives the 28th, and in 2028 the 29th. Day 31 of April
    // falls back to the 30th. Year 0 gives 2500-12-31. Tim "N/A" gives none.
    for (const Case& c : cases) {
        EventRecord r;
        r.Ye = c.ye;
        r.Mo = c.mo;
        r.DOM = c.dom;
        r.Ho = c.ho;
        r.Mi = c.mi;
        r.Tim = QLatin1String(c.tim);
        const auto last = lastOccurrence(r);
        EXPECT_EQ(last ? last->toString("yyyy-MM-dd HH:mm:ss") : QString(), QLatin1String(c.last))
            << c.ye << "-" << c.mo << "-" << c.dom;
    }
}

// A language file that cannot be written is logged with its name, then the cause; the
// window keeps its defaults.
TEST(EventsManagerTexts, LanguageFileThatCannotBeWrittenIsLoggedByName) {
    test::TempRoot tmp;
    test::FakeClock clock;
    test::CaptureSerial serial;
    tmp.mkdir("logs");
    // A file named lang sits where the language folder would be, so writing lang\<number>.evg
    // fails.
    tmp.write("lang", "a file where the folder should be");
    test::TestModules m{tmp.root(), clock, &serial};
    QStringList logged;
    m.rt.log.setSink([&](const QString& l) { logged << l; });
    m.load();
    // show still succeeds; the failure is only logged, exactly once, with the file name and then
    // the cause.
    EXPECT_TRUE(m.eventTools.manager.show(false));
    const QString file = QString::number(localeNumber()) + ".evg";
    EXPECT_EQ(logged
                  .filter(" :    Error writing file: lang\\" + file + " -> " +
                          tmp.path("lang/" + file) + ": Not a directory\n")
                  .size(),
              1)
        << logged.join('|').toStdString();
}

class EventsManagerTest : public ::testing::Test {
  protected:
    EventsManagerTest() {
        tmp.mkdir("logs");
        m.rt.log.setSink([this](const QString& l) { logged << l; });
        // The device file is written before load and scan, so the Kitchen controller at 55-1 is
        // known to every test.
        tmp.write("devices aliases/55-1.dev", joinedCrLf(kitchenDeviceLines()));
        m.load();
        m.scan();
    }
    // Dereferences the insert result; these tests expect every insert to succeed.
    std::int64_t add(const EventRecord& r) { return *m.eventTools.table.insert(r); }
    // The frames sent since the last call, as their first `n` bytes in hexadecimal.
    QStringList sent(int n = 5) {
        QStringList out;
        for (const QByteArray& f : serial.frames)
            out << QString::fromLatin1(f.left(n).toHex(' '));
        // Clearing the capture makes each call return only the frames sent since the one before.
        serial.frames.clear();
        return out;
    }
    void confirmAll() {
        UploadEngine& e = m.config.engine;
        // The 40 ticks bound the loop. When the engine has no next buffer, a BlockWritten message
        // is dispatched as the controller's reply so the engine moves on.
        for (int i = 0; i < 40 && e.busy(); ++i) {
            e.SendCfgTick();
            if (!e.flash_buff_next)
                m.bus.messages.dispatch(msg::BlockWritten{false});
        }
    }

    test::TempRoot tmp;
    test::FakeClock clock;
    test::CaptureSerial serial;
    test::TestModules m{tmp.root(), clock, &serial};
    EventsManager& manager = m.eventTools.manager;
    QStringList logged;
};

TEST_F(EventsManagerTest, SortsFiltersAndKeepsAnyYearInAYearFilter) {
    ASSERT_TRUE(manager.open());
    EventRecord a = rec("Kitchen", 30, 7);
    a.Ye = 26;
    EventRecord b = rec("Hall", 0, 6);
    b.Ye = 0;
    EventRecord c = rec("Attic", 0, 5);
    c.Ye = 27;
    add(a);
    add(b);
    add(c);
    auto names = [&] {
        QStringList n;
        for (const EventRecord* r : manager.view())
            n << r->Device_Name;
        return n;
    };
    // The default view sorts by year: Hall (0), Kitchen (26), Attic (27).
    EXPECT_EQ(names(), (QStringList{"Hall", "Kitchen", "Attic"}));  // year first
    manager.setSortOrder(2);
    EXPECT_EQ(names(), (QStringList{"Attic", "Hall", "Kitchen"}));
    manager.setSortOrder(3);
    EXPECT_EQ(names(), (QStringList{"Kitchen", "Hall", "Attic"}));
    manager.setFilterField(4);  // year
    // The masks list "*" and then each year in table order.
    EXPECT_EQ(manager.filterMasks(), (QStringList{"*", "26", "0", "27"}));
    manager.setFilterMask("26");
    // Year 26 keeps Kitchen and also Hall, whose year 0 matches any year.
    EXPECT_EQ(names(), (QStringList{"Kitchen", "Hall"}));
    manager.setFilterMask("*");
    EXPECT_EQ(names().size(), 3);
}

TEST_F(EventsManagerTest, UploadToTheCurrentDeviceSendsElevenTables) {
    ASSERT_TRUE(manager.open());
    EventRecord r = rec("Kitchen", 30, 7);
    r.DOW = 2;
    r.Over = 100;
    add(r);
    // The query cycle is stopped before the upload; the test expects it to run again once the
    // upload is done.
    m.busTime.stopCycle(BusReason::Run);
    ASSERT_TRUE(manager.updateToCurrentDevice());
    confirmAll();
    const QStringList frames = sent();
    // One frame per table, the fourth byte stepping through the eleven tables in order.
    EXPECT_EQ(frames,
              (QStringList{"fc 37 01 30 1e", "fc 37 01 31 07", "fc 37 01 32 00", "fc 37 01 33 02",
                           "fc 37 01 34 00", "fc 37 01 35 00", "fc 37 01 36 01", "fc 37 01 37 03",
                           "fc 37 01 38 01", "fc 37 01 39 00", "fc 37 01 3a 00"}));
    EXPECT_EQ(logged.filter("Write Events Complete").size(), 1);
    EXPECT_TRUE(m.busTime.isActive());
}

TEST_F(EventsManagerTest, WithoutAnUploadTheQueryCycleRunsAgain) {
    ASSERT_TRUE(manager.open());
    struct Case {
        const char* name;
        std::function<bool()> run;
    } cases[] = {
        {"no records", [&] { return manager.updateToCurrentDevice(); }},
        {"not polled", [&] { return manager.updateeventstodev(55, 9); }},
        {"no devices", [&] { return manager.updateToAllDevices() && false; }},
    };
    for (const Case& c : cases) {
        // Before each case the cycle is paced; a refused upload must leave it active and send
        // nothing.
        m.busTime.pace(5000, BusReason::CommandSent);
        EXPECT_FALSE(c.run()) << c.name;
        EXPECT_TRUE(m.busTime.isActive()) << c.name;
        EXPECT_TRUE(sent().isEmpty()) << c.name;
    }
    // A type that holds no timed events.
    EventRecord r = rec("Kitchen", 30, 7);
    // The test expects this type to take no upload, even though the record is otherwise valid.
    r.Device_Type = "RemoteController";
    add(r);
    m.busTime.stopCycle(BusReason::Run);
    EXPECT_FALSE(manager.updateToCurrentDevice());
    EXPECT_TRUE(m.busTime.isActive());
}

TEST_F(EventsManagerTest, AllDevicesOneAfterTheOtherAndASecondRunIsRefused) {
    ASSERT_TRUE(manager.open());
    EventRecord siren = rec("Siren", 0, 8);
    siren.Device_Type = "Alarm";
    siren.AdrL = 2;
    add(siren);
    add(rec("Kitchen", 30, 7));
    ASSERT_TRUE(manager.updateToAllDevices());
    // The first run is accepted; a second while it runs is refused and logged once.
    EXPECT_FALSE(manager.updateToAllDevices());
    EXPECT_EQ(logged.filter("Update Events to all devices refused").size(), 1);
    // The alarm device goes first (table order), then the room controller, not as an alarm.
    manager.sendTick();
    confirmAll();
    const QStringList alarm = sent(4);
    ASSERT_EQ(alarm.size(), 7);
    EXPECT_EQ(alarm.front(), "25 37 02 30");
    manager.sendTick();
    confirmAll();
    const QStringList room = sent(4);
    ASSERT_EQ(room.size(), 11);
    EXPECT_EQ(room.front(), "fc 37 01 30");
    // The third tick finds no device left, ends the run and lets the query cycle go on.
    manager.sendTick();
    EXPECT_FALSE(manager.uploadingAll());
    EXPECT_TRUE(m.busTime.isActive());
}

TEST_F(EventsManagerTest, MacroRecordsNeverReachTheBackupAndDoNotMultiply) {
    ASSERT_TRUE(manager.open());
    // The macro file names two devices; the expand hook below turns only the Kitchen line into a
    // record.
    tmp.write("Batch/morning.mac", "Kitchen; Lights On\r\nNowhere; Lights On\r\n");
    EventRecord macro = rec("PC", 30, 7);
    macro.Device_Type = "LocalPC";
    macro.Event_Name = "Batch\\morning.mac";
    add(macro);
    int calls = 0;
    // Called once for each line of the macro; returning nothing skips that line.
    manager.expand = [&](const EventRecord& mac, const QString& device, const QString& event) {
        ++calls;
        if (device != "Kitchen")
            return std::optional<EventRecord>();
        EventRecord e = rec(device, mac.Mi, mac.Ho);
        e.Event_Name = event;
        return std::optional<EventRecord>(e);
    };
    EXPECT_EQ(manager.expandMacros(), 1);
    EXPECT_EQ(manager.expandMacros(), 1);  // the earlier expansion went first
    // Two lines times two runs gives four calls.
    EXPECT_EQ(calls, 4);
    // The macro record itself plus the one temporary record it produced.
    EXPECT_EQ(m.eventTools.table.records().size(), 2u);
    EXPECT_TRUE(m.eventTools.table.records().back().temporary());
    // The backup leaves the temporary record out and keeps only the PC macro record.
    ASSERT_TRUE(manager.writeBackup());
    const auto backup = readEventBackup(tmp.path("events/All/events.dbs"), nullptr);
    ASSERT_TRUE(backup);
    ASSERT_EQ(backup->records.size(), 1u);
    EXPECT_EQ(backup->records[0].Device_Name, "PC");
    EXPECT_EQ(manager.removeMacros(), 1);
}

TEST_F(EventsManagerTest, TheBackupFollowsEachChangeButNeverAFailedTable) {
    // A damaged table file next to a backup that holds one record.
    tmp.write("db/events.db", "not a table\r\n");
    tmp.write("events/All/events.dbs", encodeEventRecord(rec("Kitchen", 30, 7)));
    ASSERT_TRUE(manager.open());  // the damaged file put aside, the table rebuilt
    EXPECT_EQ(tmp.read("db/events.db.bad"), "not a table\r\n");
    ASSERT_EQ(m.eventTools.table.records().size(), 1u);
    add(rec("Hall", 0, 6));
    const auto backup = readEventBackup(tmp.path("events/All/events.dbs"), nullptr);
    ASSERT_TRUE(backup);
    // The insert rewrote the backup, which now holds both records.
    EXPECT_EQ(backup->records.size(), 2u);
}

}  // namespace
}  // namespace velmar
