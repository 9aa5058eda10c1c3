/*
 * Exercises HeatingSystem: its fixed temperature and event-code lists, the packing of ventilation
 * modes into recu_mode and went_mode, and the reading and writing of heater.dev, heater.evt,
 * heater.evs and the program files under heater events. HeatingSystemTest builds a temporary root
 * with logs and a serial configuration, and start() runs load, scan and started in that order
 * before the system is used. Maintenance requests go in as text through the events' support files
 * and are awaited by pumping the Qt event loop. Each test then checks the resulting files, serial
 * frames and log lines.
 */
#include "heating/heating_system.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "base/cp1250.h"
#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/kitchen.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

using test::joinedCrLf;
using test::kitchenDeviceLines;
using H = HeatingSystem;

QString hex(const QByteArray& b) {
    // Uppercase hex bytes joined by single spaces, e.g. "02 00".
    return QString::fromLatin1(b.toHex(' ').toUpper());
}
QByteArray lf(const QStringList& lines) {
    // Lines joined with LF and ended with one, so heater.dev is also read with LF breaks.
    return lines.join('\n').toLatin1() + "\n";
}

TEST(HeatingLists, TemperatureEntriesAndEventCodes) {
    const QStringList& t = H::temperatureList();
    // Indices run 0..258, so 259 and 260 in the settings test lie past the list.
    ASSERT_EQ(t.size(), 259);
    const std::pair<int, const char*> temperatures[] = {
        {0, "-22.9"}, {41, "-2.9"}, {48, "0.6"}, {100, "26"}, {258, "103.2"}};
    for (const auto& [i, text] : temperatures)
        EXPECT_EQ(t[i], text) << i;
    EXPECT_EQ(H::eventCode(188), "R\xFF");
    // A code past the end of the event table gives an empty string.
    EXPECT_EQ(H::eventCode(189), "");
}

TEST(HeatingLists, ModeBytes) {
    // Level, T_RECU, A_M, S_W (-1: no selection), the check boxes, the recu_mode held before.
    struct Row {
        int level, supply, manual, recovery;
        bool cooling, rgwc, others, fullAuto;
        int before, recu, went;
    };
    const Row rows[] = {
        {2, -1, -1, -1, true, true, false, false, 0, 0, 134},
        {-1, 21, 1, 1, false, false, false, true, 0, 245, 0},
        {-1, -1, 0, 0, false, false, true, false, 0, 0, 8 + 16 + 32 + 64},
        // Without a supply temperature the mode starts from 0, not from the value held.
        {-1, -1, -1, -1, false, false, false, true, 245, 32, 0},
    };
    test::TempRoot tmp;
    test::FakeClock clock;
    test::TestModules m(tmp.root(), clock);
    H& h = m.heating.system;
    for (const Row& r : rows) {
        h.selection[H::Level] = r.level;
        h.selection[H::T_RECU] = r.supply;
        h.selection[H::A_M] = r.manual;
        h.selection[H::S_W] = r.recovery;
        h.CoolingC = r.cooling;
        h.Rgwc = r.rgwc;
        // These four check boxes are set and cleared together, and when all are on they add 8 + 16
        // + 32 + 64 = 120 to went.
        h.DGP = h.gwcon = h.Wgwc = h.Uncondition = r.others;
        h.FullAuto = r.fullAuto;
        h.recu_mode = r.before;
        // get_recu_mode computes both bytes from the selections and check boxes. The fourth row
        // shows that recu_mode is rebuilt, not added to the value held: 245 before still gives 32.
        EXPECT_EQ(h.get_recu_mode(), std::make_pair(r.recu, r.went)) << r.recu << " " << r.went;
    }
    h.recu_mode = 245;
    h.went_mode = 134;
    // set_recu_mode is the inverse. From recu_mode 245 and went_mode 134 it restores the
    // selections and check boxes of the first two rows together, and packing them again gives the
    // same pair.
    h.set_recu_mode();
    EXPECT_EQ(h.selection[H::Level], 2);
    EXPECT_EQ(h.selection[H::T_RECU], 21);
    EXPECT_TRUE(h.CoolingC && h.Rgwc && h.FullAuto);
    EXPECT_FALSE(h.DGP || h.gwcon || h.Wgwc || h.Uncondition);
    EXPECT_EQ(h.get_recu_mode(), std::make_pair(245, 134));
}

class HeatingSystemTest : public ::testing::Test {
  protected:
    HeatingSystemTest() {
        tmp.mkdir("logs");
        tmp.mkdir("emails");
        // The lines without their time stamps.
        m.rt.log.setSink([this](const QString& l) {
            const qsizetype at = l.indexOf(QLatin1String(" : "));
            // Keeps only the text after the first " : " so expectations do not depend on the time
            // stamp, and keeps lines without it whole.
            logged << (at < 0 ? l : l.mid(at + 3).trimmed());
        });
        tmp.write("com.cfg", "/dev/ttyUSB0\r\n115200\r\n");
    }
    void addDevice(const char* name, int h, int l) {
        QStringList dev = kitchenDeviceLines();
        dev[0] = name;
        dev[2] = QString::number(h);
        dev[3] = QString::number(l);
        dev[4] = "115200";
        // The file is named h-l.dev after the address and holds the kitchen device lines in CRLF
        // form, with name, address and baud rate replaced.
        tmp.write(QStringLiteral("devices aliases/%1-%2.dev").arg(h).arg(l), joinedCrLf(dev));
    }
    void start() {
        m.load();
        m.scan();
        m.started();
    }
    // A maintenance request as a "PC; ..." file gives it; its action runs a second later.
    void request(const QString& text, const std::function<bool()>& done) {
        // support() only queues the request. The loop then processes events every 20 ms until
        // done() holds or 10 s pass, and a timeout is not reported here, so the expectations that
        // follow fail instead.
        m.events.files.support(text);
        QDeadlineTimer deadline(10000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QStringList lines(const QString& rel) const {
        QStringList l = fromCp1250(tmp.read(rel)).split("\r\n");
        if (!l.isEmpty() && l.back().isEmpty())
            l.removeLast();  // after the last line break
        return l;
    }
    // True when any captured line contains part as a substring.
    bool loggedLine(const QString& part) const { return !logged.filter(part).isEmpty(); }
    QString log() const { return logged.join('\n'); }

    test::TempRoot tmp;
    test::FakeClock clock;
    test::CaptureSerial serial;
    // Declared after tmp, clock and serial, which it is constructed from, since members initialise
    // in declaration order.
    test::TestModules m{tmp.root(), clock, &serial};
    H& h = m.heating.system;
    QStringList logged;
};

TEST_F(HeatingSystemTest, EventListIsWrittenWhenMissingAndKeptOtherwise) {
    start();
    // With no heater.evt present, start writes the current event list, one CRLF line per event.
    EXPECT_EQ(lines("heater.evt"), h.events);
    const QByteArray own = "Grzanie\nStop\xB3";  // LF, no final line break
    tmp.write("heater.evt", own);
    h.create();
    EXPECT_EQ(tmp.read("heater.evt"), own);
    // The file is kept byte for byte, yet it is read with LF breaks, no final break and CP1250
    // decoding, where 0xB3 becomes ł.
    EXPECT_EQ(h.events, (QStringList{"Grzanie", "Stop\u0142"}));
}

TEST_F(HeatingSystemTest, SettingsFileSelections) {
    struct Row {
        H::Field field;
        const char* line;
        int want;
    };
    // In heater.dev, 259 and 260 and any index past a shorter list's end mean no selection. For
    // the temperature combo boxes, a number outside 0..260 or a non-number falls back to 48, while
    // an empty A_M gives no selection.
    const Row rows[] = {
        {H::ComboBox1, "258", 258}, {H::ComboBox2, "259", -1},  // beyond the list
        {H::ComboBox3, "260", -1},  {H::ComboBox4, "261", 48},  // outside 0..260
        {H::ComboBox13, "x", 48},   {H::ComboBox22, "255", 255}, {H::ComboBox23, "256", -1},
        {H::Level, "3", 3},         {H::Level, "4", -1},         {H::A_M, "", -1},
        {H::T_RECU, "30", 30},      {H::ComboBox24, "29", 29},   {H::ComboBox24, "30", -1},
    };
    start();
    for (const Row& r : rows) {
        // Each of the 28 lines is the valid index 41, so only the row's own field varies; a
        // field's enum value is its line number.
        QStringList dev(28, "41");
        dev[r.field] = r.line;
        tmp.write("heater.dev", lf(dev));
        h.create();
        EXPECT_EQ(h.selection[r.field], r.want) << H::kFieldNames[r.field] << " " << r.line;
    }
    tmp.write("heater.dev", "7\r\n");  // missing lines read as empty
    h.create();
    EXPECT_EQ(h.selection[H::ComboBox1], 7);
    // ComboBox2's missing line reads as empty, so like "x" it becomes 48, while S_W becomes no
    // selection.
    EXPECT_EQ(h.selection[H::ComboBox2], 48);
    EXPECT_EQ(h.selection[H::S_W], -1);

    // No selection is saved as "260", which reads back as none, and counts 0 in the bytes.
    h.selection[H::ComboBox1] = -1;
    h.selection[H::ComboBox13] = -1;
    h.selection[H::ComboBox22] = -1;
    ASSERT_TRUE(h.saveHeating());
    EXPECT_EQ(lines("heater.dev").value(0), "260");
    h.create();
    EXPECT_EQ(h.selection[H::ComboBox1], -1);
    QString error;
    const auto bytes = h.configurationBytes(&error);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(hex(bytes->left(2)), "02 00");
    EXPECT_EQ(hex(bytes->mid(26, 2)), "00 00");  // ComboBox13: 0 - 48 is outside 0..1023
    EXPECT_EQ(hex(bytes->mid(42, 2)), "00 00");  // ComboBox22

    QFile::remove(tmp.path("heater.dev"));
    // Without heater.dev there are no bytes, and the reason is set in error.
    EXPECT_FALSE(h.configurationBytes(&error));
    EXPECT_FALSE(error.isEmpty());
}

// Out of range in a program file: no selection (counts 0); 258 stays 255 and an index below 48
// gives 0; recu_mode 300 is 0. Selected, the file goes into the fields.
TEST_F(HeatingSystemTest, ProgramRecordsClamped) {
    start();
    QStringList odd(25, "-5");
    odd[0] = "258";
    odd[1] = "abc";
    odd[2] = "1024";
    odd[4] = "20";
    odd[23] = "300";
    tmp.write("heater events/D.evt", joinedCrLf(odd));
    h.programs = QStringList{"D"};
    // One record per name in programs, built from that program's file.
    const auto records = h.programRecords();
    ASSERT_TRUE(records) << log().toStdString();
    ASSERT_EQ(records->size(), 1u);
    // 258 gives FF, and abc, 1024 and -5 each give 00.
    EXPECT_EQ(hex((*records)[0].left(4)), "FF 00 00 00");
    EXPECT_EQ(hex((*records)[0].mid(13, 1)), "00");  // ComboBox13 index 20

    h.selectProgram(0);
    EXPECT_EQ(h.Edit1, "D");
    EXPECT_EQ(h.selection[H::ComboBox1], 258);
    EXPECT_EQ(h.selection[H::ComboBox3], -1);
    // Read into the fields, abc becomes 0 while 1024 becomes no selection, unlike heater.dev,
    // where a non-number gives 48.
    EXPECT_EQ(h.selection[H::ComboBox2], 0);
    EXPECT_EQ(h.recu_mode, 0);
}

TEST_F(HeatingSystemTest, ProgramsThatCannotBeUploaded) {
    start();
    tmp.write("heater events/A.evt", "41\r\n");
    logged.clear();
    h.programs = QStringList{"A", "../A"};
    // One bad name refuses the whole upload even though A alone would pass, and the logged path
    // has a backslash before the name.
    EXPECT_FALSE(h.programRecords());
    EXPECT_EQ(logged, QStringList{"Upload refused: heater events\\../A.evt -> ../A: the name "
                                  "fails the naming rule"});
    // Past the 40th: left out, logged.
    logged.clear();
    h.programs = QStringList(42, "A");
    h.programs[41] = "Last";
    const auto records = h.programRecords();
    ASSERT_TRUE(records);
    // Only the first 40 programs become records. Each one past them is logged by name, and the
    // upload still succeeds.
    EXPECT_EQ(records->size(), 40u);
    EXPECT_EQ(logged, (QStringList{"Left out of the upload: heater.evs -> A",
                                   "Left out of the upload: heater.evs -> Last"}));
    // Names that would leave the folder are neither listed nor saved.
    h.programs.clear();
    for (const char* name : {"../x", "a/b", "", ".."}) {
        logged.clear();
        h.Edit1 = name;
        // Both calls refuse parent steps, a separator and the empty name before the list or any
        // file is touched.
        EXPECT_FALSE(h.addProgram()) << name;
        EXPECT_FALSE(h.saveProgram()) << name;
        EXPECT_TRUE(loggedLine("fails the naming rule")) << name;
    }
    EXPECT_TRUE(h.programs.isEmpty());
    EXPECT_FALSE(tmp.exists("x.evt"));
}

// "Zaladuj listę zdarzeń": the tables of 1-1 for the events and programs listed, with a 31st
// event; then a listed program without its file.
TEST_F(HeatingSystemTest, LoadEventsBuildsTheThermelsTables) {
    addDevice("Heating", 1, 1);
    start();
    QStringList events = H::defaultEvents();
    // Appending to the defaults makes Extra the 31st event, whose code is the last one in sev, Ra.
    events << "Extra";
    tmp.write("heater.evt", toCp1250(events.join("\r\n")) + "\r\n");
    tmp.write("heater.evs", "A\r\nB\r\n");
    tmp.write("heater events/A.evt", "41\r\n");
    tmp.write("heater events/B.evt", "41\r\n");
    tmp.write("AllEvents/Heating/Heating - B.run", "Heating; A\r\n");  // stale: rewritten
    h.create();
    logged.clear();
    // The .iev table is awaited as the sign that the tables have been written.
    request("Heating; TLLoadEvents", [this] { return tmp.exists("events/Quartel/1-1.iev"); });
    ASSERT_TRUE(loggedLine("Update Heating events.")) << log().toStdString();
    // The configuration engine is stopped once the tables exist, before they are read back.
    m.config.engine.stop();

    const QStringList names = events + QStringList{"A", "B"};
    for (const char* ext : {"lev", "nev", "cev"})
        EXPECT_EQ(lines(QLatin1String("events/Quartel/1-1.") + ext), names) << ext;
    const QStringList sev =
        QString("a b c d e f g h i j + - k l m n o p r s t u W w X x Y y Z z Ra").split(' ');
    QStringList iev;
    for (const QString& code : sev)
        iev << "heart" + code;
    EXPECT_EQ(lines("events/Quartel/1-1.sev"), sev + QStringList({"0", "1"}));
    // Events get "heart" plus their code and programs get PGR plus their index, matching the sev
    // codes followed by 0 and 1.
    EXPECT_EQ(lines("events/Quartel/1-1.iev"), iev + QStringList({"PGR0", "PGR1"}));
    // The run file of program B is rewritten to name B.
    EXPECT_EQ(tmp.read("AllEvents/Heating/Heating - B.run"), "Heating; B\r\n");

    // A listed program without its file: nothing is uploaded, and polling goes on.
    tmp.write("heater.evs", "A\r\nGone\r\n");
    h.create();
    logged.clear();
    // Polling is resumed first, so the checks below show that the failed load leaves it running.
    m.busTime.resume(BusReason::Run);
    // A missing program file makes loadEvents return false without sending anything.
    EXPECT_FALSE(h.loadEvents());
    EXPECT_TRUE(loggedLine("Upload refused: heater events\\Gone.evt -> Gone: the file is missing"))
        << log().toStdString();
    EXPECT_FALSE(m.config.engine.busy());
    EXPECT_TRUE(m.busTime.isActive());
}

// "Zaladuj listę zdarzeń" with the Kitchen loaded and no heating controller configured: no
// table is written, and polling resumes.
TEST_F(HeatingSystemTest, LoadWithoutTheThermelsDeviceFile) {
    addDevice("Kitchen", 55, 1);
    start();
    m.config.model.pick("Kitchen");
    logged.clear();
    int restarted = 0;
    // Records the interval the helper timer is restarted with, instead of starting it.
    m.config.parts.onRestartHelperTimer = [&restarted](int ms) { restarted = ms; };
    request("Kitchen; TLLoadEvents", [this] { return !logged.isEmpty(); });
    // The request is refused for want of the 1-1 device file, and that single line is all that is
    // logged.
    EXPECT_EQ(logged, QStringList{"Heating controller not configured: devices aliases\\1-1.dev"});
    // The picked model stays Kitchen.
    EXPECT_EQ(m.config.model.settings.DName, "Kitchen");
    EXPECT_FALSE(tmp.exists("events/Quartel/1-1.lev"));
    // The helper timer restarts at 60 s, and polling resumes every 2 s.
    EXPECT_EQ(restarted, 60000);
    EXPECT_TRUE(m.busTime.isActive());
    EXPECT_EQ(m.busTime.interval(), 2000);
}

TEST_F(HeatingSystemTest, RequestsOfTheWindow) {
    addDevice("Heating", 1, 1);
    start();
    h.events << "Extra";
    request("Heating; TLRunEvent; Extra", [this] { return !serial.frames.empty(); });
    ASSERT_FALSE(serial.frames.empty()) << log().toStdString();
    // The first byte counts what follows the address 01 01: e, E, V, h and then Extra's two-letter
    // code R a, six bytes in all.
    EXPECT_EQ(hex(serial.frames.front()), "06 01 01 65 45 56 68 52 61");
    EXPECT_TRUE(m.busTime.isActive());
    EXPECT_EQ(m.busTime.interval(), 2000);
    // Each entry is the request before " ->", followed by the refusal the log must show after
    // "Heating - ".
    for (const QString refused : {"TLRunEvent; Nothing -> no event Nothing",
                                  "TLSelectProgram; Nothing -> no program Nothing"}) {
        serial.frames.clear();
        logged.clear();
        // Waits for any log line, since a refused request sends no frame.
        request("Heating; " + refused.section(" ->", 0, 0), [this] { return !logged.isEmpty(); });
        EXPECT_TRUE(serial.frames.empty());
        EXPECT_TRUE(loggedLine("Maintenance request refused: Heating - " + refused))
            << log().toStdString();
    }

    // Programs by name: added from the fields, selected into them, deleted (its file stays, the
    // event table of 1-1 goes).
    h.selection[H::ComboBox1] = 100;
    // TLAddProgram saves the current fields to Night.evt, with ComboBox1's 100 on its first line,
    // and lists the name.
    request("Heating; TLAddProgram; Night", [this] { return !h.programs.isEmpty(); });
    EXPECT_EQ(lines("heater events/Night.evt").value(0), "100");
    h.selection[H::ComboBox1] = 5;
    request("Heating; TLSelectProgram; Night", [this] { return h.selection[H::ComboBox1] == 100; });
    // Selecting by name reloads the file into the fields and sets programIndex to the program's
    // place in the list.
    EXPECT_EQ(h.programIndex, 0);
    tmp.write("events/Quartel/1-1.lev", "x\r\n");
    request("Heating; TLDeleteProgram; Night", [this] { return h.programs.isEmpty(); });
    EXPECT_EQ(tmp.read("heater.evs"), "");
    EXPECT_TRUE(tmp.exists("heater events/Night.evt"));
    // Deleting empties heater.evs and removes the controller's event table, but the program file
    // stays.
    EXPECT_FALSE(tmp.exists("events/Quartel/1-1.lev"));
}

}  // namespace
}  // namespace velmar
