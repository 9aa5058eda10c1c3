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
    return QString::fromLatin1(b.toHex(' ').toUpper());
}
QString repeat(const char* bytes, int n) {
    QStringList l;
    for (int i = 0; i < n; ++i)
        l << QLatin1String(bytes);
    return l.join(' ');
}
QByteArray lf(const QStringList& lines) {
    return lines.join('\n').toLatin1() + "\n";
}

TEST(HeatingLists, TemperatureEntriesAndEventCodes) {
    const QStringList& t = H::temperatureList();
    ASSERT_EQ(t.size(), 259);
    const std::pair<int, const char*> temperatures[] = {
        {0, "-22.9"}, {41, "-2.9"}, {48, "0.6"}, {100, "26"}, {258, "103.2"}};
    for (const auto& [i, text] : temperatures)
        EXPECT_EQ(t[i], text) << i;
    const std::pair<int, QByteArray> codes[] = {{0, "a"},   {10, "+"},      {11, "-"},
                                                {17, "p"},  {18, "r"},      {29, "z"},
                                                {30, "Ra"}, {188, "R\xFF"}, {189, ""}};
    for (const auto& [j, code] : codes)
        EXPECT_EQ(H::eventCode(j), code) << j;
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
        h.DGP = h.gwcon = h.Wgwc = h.Uncondition = r.others;
        h.FullAuto = r.fullAuto;
        h.recu_mode = r.before;
        EXPECT_EQ(h.get_recu_mode(), std::make_pair(r.recu, r.went)) << r.recu << " " << r.went;
    }
    h.recu_mode = 245;
    h.went_mode = 134;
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
        tmp.write(QStringLiteral("devices aliases/%1-%2.dev").arg(h).arg(l), joinedCrLf(dev));
    }
    void start() {
        m.load();
        m.scan();
        m.started();
    }
    // A maintenance request as a "PC; ..." file gives it; its action runs a second later.
    void request(const QString& text, const std::function<bool()>& done) {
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
    // The programs A and B of the acceptance, and their records.
    void writeProgramsAB() {
        const QStringList a{"100", "110", "120", "130", "50", "90",  "52", "80",  "85",
                            "95",  "54",  "140", "97",  "56", "105", "58", "115", "60",
                            "92",  "62",  "125", "6",   "12", "245", "134"};
        tmp.write("heater events/A.evt", joinedCrLf(a));
        QStringList b(21, "41");
        b += QStringList(4, "0");
        tmp.write("heater events/B.evt", joinedCrLf(b));
    }
    static constexpr const char* kRecordA =
        "64 6E 78 82 5A 50 55 5F 8C 61 69 73 5C 02 04 06 08 0A 0C 0E 7D 86 F5 00 00";
    static QString recordB() {
        return repeat("29", 13) + " " + repeat("00", 7) + " 29 00 00 01 01";
    }
    bool loggedLine(const QString& part) const { return !logged.filter(part).isEmpty(); }
    QString log() const { return logged.join('\n'); }

    test::TempRoot tmp;
    test::FakeClock clock;
    test::CaptureSerial serial;
    test::TestModules m{tmp.root(), clock, &serial};
    H& h = m.heating.system;
    QStringList logged;
};

TEST_F(HeatingSystemTest, EventListIsWrittenWhenMissingAndKeptOtherwise) {
    start();
    const QByteArray evt = tmp.read("heater.evt");
    EXPECT_EQ(hex(evt.left(14)), "57 B3 B9 63 7A 20 4B 6F 63 69 6F B3 0D 0A");
    EXPECT_EQ(lines("heater.evt").value(29), "PWM3-");
    EXPECT_EQ(lines("heater.evt"), h.events);
    EXPECT_EQ(h.selection[H::ComboBox1], 41);
    EXPECT_EQ(h.selection[H::Level], -1);
    EXPECT_EQ(h.selection[H::ComboBox24], 0);

    const QByteArray own = "Grzanie\nStop\xB3";  // LF, no final line break
    tmp.write("heater.evt", own);
    h.create();
    EXPECT_EQ(tmp.read("heater.evt"), own);
    EXPECT_EQ(h.events, (QStringList{"Grzanie", "Stop\u0142"}));
}

TEST_F(HeatingSystemTest, SettingsFileSelections) {
    struct Row {
        H::Field field;
        const char* line;
        int want;
    };
    const Row rows[] = {
        {H::ComboBox1, "258", 258}, {H::ComboBox2, "259", -1},  // beyond the list
        {H::ComboBox3, "260", -1},  {H::ComboBox4, "261", 48},  // outside 0..260
        {H::ComboBox13, "x", 48},   {H::ComboBox22, "255", 255}, {H::ComboBox23, "256", -1},
        {H::Level, "3", 3},         {H::Level, "4", -1},         {H::A_M, "", -1},
        {H::T_RECU, "30", 30},      {H::ComboBox24, "29", 29},   {H::ComboBox24, "30", -1},
    };
    start();
    for (const Row& r : rows) {
        QStringList dev(28, "41");
        dev[r.field] = r.line;
        tmp.write("heater.dev", lf(dev));
        h.create();
        EXPECT_EQ(h.selection[r.field], r.want) << H::kFieldNames[r.field] << " " << r.line;
    }
    tmp.write("heater.dev", "7\r\n");  // missing lines read as empty
    h.create();
    EXPECT_EQ(h.selection[H::ComboBox1], 7);
    EXPECT_EQ(h.selection[H::ComboBox2], 48);
    EXPECT_EQ(h.selection[H::S_W], -1);
}

// "heater.dev" as the configuration's save of 1-1 leaves it, and the "w" block's bytes 12..57.
TEST_F(HeatingSystemTest, SettingsRoundTripAndConfigurationBytes) {
    addDevice("Heating", 1, 1);
    QStringList dev(28, "41");
    dev[10] = "6";
    dev[22] = "2";
    dev[23] = "1";
    dev[24] = "1";
    dev[25] = "21";
    dev[26] = "12";
    dev[27] = "0";
    tmp.write("heater.dev", lf(dev));
    start();
    ASSERT_EQ(m.config.model.settings.DName, "Heating");
    request("Heating; QLSaveCfg", [this] { return m.config.engine.busy(); });
    if (m.config.engine.SendCfg.isActive())  // it waits for the bus to fall quiet
        m.config.engine.SendCfgTick();
    ASSERT_FALSE(serial.frames.empty()) << log().toStdString();
    const QByteArray w = serial.frames.front();
    ASSERT_EQ(w.size(), 255);
    EXPECT_EQ(hex(w.left(7)), "FC 01 01 77 01 01 60");
    EXPECT_EQ(hex(w.mid(12, 46)),
              repeat("02 29", 13) + " " + repeat("00 00", 7) + " 02 29 06 00 0C 00");
    EXPECT_EQ(tmp.read("heater.dev"), joinedCrLf(dev));

    // No selection: "260", which reads back as none, and counts 0 in the bytes.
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
    EXPECT_FALSE(h.configurationBytes(&error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(HeatingSystemTest, ProgramFilesAndTheirRecords) {
    start();
    // Written by the window: "Zapisz zmiany" with Level 2, cooling, Rgwc.
    h.Edit1 = "C";
    h.selection[H::Level] = 2;
    h.CoolingC = h.Rgwc = true;
    h.selection[H::ComboBox22] = -1;
    ASSERT_TRUE(h.saveProgram());
    QStringList want(21, "41");
    want += QStringList{"0", "0", "0", "134"};
    EXPECT_EQ(tmp.read("heater events/C.evt"), joinedCrLf(want));
    EXPECT_TRUE(h.programs.isEmpty());  // saving leaves the list as it is

    writeProgramsAB();
    // Out of range: no selection (counts 0); 258 stays 255 and an index below 48 gives 0.
    QStringList odd(25, "-5");
    odd[0] = "258";
    odd[1] = "abc";
    odd[2] = "1024";
    odd[4] = "20";
    odd[23] = "300";
    tmp.write("heater events/D.evt", joinedCrLf(odd));
    h.programs = QStringList{"A", "B", "D"};
    const auto records = h.programRecords();
    ASSERT_TRUE(records) << log().toStdString();
    ASSERT_EQ(records->size(), 3u);
    EXPECT_EQ(hex((*records)[0]), kRecordA);
    EXPECT_EQ(hex((*records)[1]), recordB());
    EXPECT_EQ(hex((*records)[2].left(4)), "FF 00 00 00");
    EXPECT_EQ(hex((*records)[2].mid(13, 1)), "00");  // ComboBox13 index 20

    // Selected, the program's file goes into the fields; recu_mode 300 is 0.
    h.selectProgram(2);
    EXPECT_EQ(h.Edit1, "D");
    EXPECT_EQ(h.selection[H::ComboBox1], 258);
    EXPECT_EQ(h.selection[H::ComboBox3], -1);
    EXPECT_EQ(h.selection[H::ComboBox2], 0);
    EXPECT_EQ(h.recu_mode, 0);
    h.selectProgram(0);
    EXPECT_EQ(h.selection[H::ComboBox14], 90);
    EXPECT_EQ(h.selection[H::Level], 2);
    EXPECT_EQ(h.selection[H::T_RECU], 21);
    EXPECT_EQ(h.get_recu_mode(), std::make_pair(245, 134));
}

TEST_F(HeatingSystemTest, ProgramsThatCannotBeUploaded) {
    start();
    tmp.write("heater events/A.evt", "41\r\n");
    struct Row {
        QStringList programs;
        const char* logged;
    };
    const Row rows[] = {
        {{"A", "Gone"}, "Upload refused: heater events\\Gone.evt -> Gone: the file is missing"},
        {{"A", "../A"},
         "Upload refused: heater events\\../A.evt -> ../A: the name fails the naming rule"},
    };
    for (const Row& r : rows) {
        logged.clear();
        h.programs = r.programs;
        EXPECT_FALSE(h.programRecords());
        EXPECT_EQ(logged, QStringList{r.logged});
    }
    // Past the 40th: left out, logged.
    logged.clear();
    h.programs = QStringList(42, "A");
    h.programs[41] = "Last";
    const auto records = h.programRecords();
    ASSERT_TRUE(records);
    EXPECT_EQ(records->size(), 40u);
    EXPECT_EQ(logged, (QStringList{"Left out of the upload: heater.evs -> A",
                                   "Left out of the upload: heater.evs -> Last"}));
}

TEST_F(HeatingSystemTest, ProgramListActions) {
    start();
    h.Edit1 = "A";
    ASSERT_TRUE(h.addProgram());
    h.Edit1 = "B";
    ASSERT_TRUE(h.addProgram());
    EXPECT_EQ(lines("heater.evs"), (QStringList{"A", "B"}));
    for (const char* name : {"../x", "a/b", "", ".."}) {
        logged.clear();
        h.Edit1 = name;
        EXPECT_FALSE(h.addProgram()) << name;
        EXPECT_FALSE(h.saveProgram()) << name;
        EXPECT_TRUE(loggedLine("fails the naming rule")) << name;
    }
    EXPECT_EQ(h.programs, (QStringList{"A", "B"}));
    EXPECT_FALSE(tmp.exists("x.evt"));

    tmp.write("events/Quartel/1-1.lev", "x\r\n");
    h.selectProgram(0);
    ASSERT_TRUE(h.deleteProgram());
    EXPECT_EQ(lines("heater.evs"), QStringList{"B"});
    EXPECT_TRUE(tmp.exists("heater events/A.evt"));  // the file stays
    EXPECT_FALSE(tmp.exists("events/Quartel/1-1.lev"));
}

TEST_F(HeatingSystemTest, LoadEventsBuildsTheThermelsTables) {
    addDevice("Heating", 1, 1);
    start();
    QStringList events = H::defaultEvents();
    events << "Extra";
    tmp.write("heater.evt", toCp1250(events.join("\r\n")) + "\r\n");
    tmp.write("heater.evs", "A\r\nB\r\n");
    writeProgramsAB();
    tmp.write("AllEvents/Heating/Heating - B.run", "Heating; A\r\n");  // stale: rewritten
    h.create();
    logged.clear();
    request("Heating; TLLoadEvents", [this] { return tmp.exists("events/Quartel/1-1.iev"); });
    ASSERT_TRUE(loggedLine("Update Heating events.")) << log().toStdString();

    const QStringList names = events + QStringList{"A", "B"};
    for (const char* ext : {"lev", "nev", "cev"})
        EXPECT_EQ(lines(QLatin1String("events/Quartel/1-1.") + ext), names) << ext;
    QStringList sev, iev;
    for (int j = 0; j <= 30; ++j) {
        sev << fromCp1250(H::eventCode(j));
        iev << "heart" + sev.back();
    }
    EXPECT_EQ(sev.join(""), "abcdefghij+-klmnoprstuWwXxYyZzRa");
    EXPECT_EQ(lines("events/Quartel/1-1.sev"), sev + QStringList({"0", "1"}));
    EXPECT_EQ(lines("events/Quartel/1-1.iev"), iev + QStringList({"PGR0", "PGR1"}));
    EXPECT_EQ(lines("AllEvents/Heating/Heating - Wlacz Kociol.run"),
              QStringList{"Heating; Włącz Kocioł"});
    EXPECT_EQ(tmp.read("AllEvents/Heating/Heating - B.run"), "Heating; B\r\n");
    // Then the programs go into the EEPROM.
    if (m.config.engine.SendCfg.isActive())
        m.config.engine.SendCfgTick();
    ASSERT_FALSE(serial.frames.empty()) << log().toStdString();
    const QByteArray bank1 = serial.frames.back();
    ASSERT_EQ(bank1.size(), 255);
    EXPECT_EQ(hex(bank1.left(5)), "FC 01 01 07 01");
    EXPECT_EQ(hex(bank1.mid(5, 50)), QLatin1String(kRecordA) + " " + recordB());
    EXPECT_EQ(bank1.mid(55), QByteArray(200, '\xFF'));
    m.config.engine.stop();

    // The registry has the new lists: requests for the Thermel's events and programs resolve.
    const char* const requests[] = {"Heating; Włącz Kocioł", "Heating; Extra", "Heating; B"};
    for (int i = 0; i < 3; ++i)
        tmp.write(QStringLiteral("emails/r%1.run").arg(i),
                  toCp1250(QString::fromUtf8(requests[i])) + "\r\n");
    serial.frames.clear();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(m.events.files.step().taken) << requests[i] << log().toStdString();
    QStringList frames;
    for (const QByteArray& f : serial.frames)
        frames << hex(f);
    EXPECT_EQ(frames,
              (QStringList{"08 01 01 65 45 56 68 61 00 00 FF", "08 01 01 65 45 56 68 52 61 00 FF",
                           "08 01 01 65 45 56 AA 01 FF FF FF"}));

    // A listed program without its file: nothing is uploaded, and polling goes on.
    tmp.write("heater.evs", "A\r\nGone\r\n");
    h.create();
    logged.clear();
    m.bus.port.AutoQuery.start();
    EXPECT_FALSE(h.loadEvents());
    EXPECT_TRUE(loggedLine("Upload refused: heater events\\Gone.evt -> Gone: the file is missing"))
        << log().toStdString();
    EXPECT_FALSE(m.config.engine.busy());
    EXPECT_TRUE(m.bus.port.AutoQuery.isActive());
}

// "Zaladuj listę zdarzeń" with the Kitchen loaded: the Thermel is loaded when configured, and
// polling resumes either way; no table is written.
class LoadWithAnotherDevice : public HeatingSystemTest,
                              public ::testing::WithParamInterface<bool> {};

TEST_P(LoadWithAnotherDevice, SwitchesOrTellsAndPollingResumes) {
    const bool heating = GetParam();
    addDevice("Kitchen", 55, 1);
    if (heating)
        addDevice("Heating", 1, 1);
    start();
    m.config.model.pick("Kitchen");
    logged.clear();
    int restarted = 0;
    m.config.parts.onRestartHelperTimer = [&restarted](int ms) { restarted = ms; };
    request("Kitchen; TLLoadEvents", [this] { return !logged.isEmpty(); });
    EXPECT_EQ(logged, QStringList{heating ? "Changing Device to Heart, Retry Leter"
                                          : "Heating controller not configured: devices "
                                            "aliases\\1-1.dev"});
    EXPECT_EQ(m.config.model.settings.DName, heating ? "Heating" : "Kitchen");
    EXPECT_FALSE(tmp.exists("events/Quartel/1-1.lev"));
    EXPECT_EQ(restarted, 60000);
    // The Thermel is polled 2 s later.
    EXPECT_TRUE(m.bus.port.AutoQuery.isActive());
    EXPECT_EQ(m.bus.port.AutoQuery.interval(), 2000);
}
INSTANTIATE_TEST_SUITE_P(HeatingSystem, LoadWithAnotherDevice, ::testing::Bool());

TEST_F(HeatingSystemTest, RequestsOfTheWindow) {
    addDevice("Heating", 1, 1);
    start();
    h.events << "Extra";
    struct Row {
        const char* request;
        const char* frame;   // the command sent, "" for none
        const char* logged;  // a refusal, "" for none
    };
    const Row rows[] = {
        {"Heating; TLRunEvent; Włącz Kocioł", "05 01 01 65 45 56 68 61", ""},
        {"Heating; TLRunEvent; Extra", "06 01 01 65 45 56 68 52 61", ""},
        {"Heating; TLRunEvent; Nothing", "",
         "Maintenance request refused: Heating - TLRunEvent; Nothing -> no event Nothing"},
        {"Heating; TLSelectProgram; Nothing", "",
         "Maintenance request refused: Heating - TLSelectProgram; Nothing -> no program "
         "Nothing"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.request);
        serial.frames.clear();
        logged.clear();
        m.bus.port.AutoQuery.stop();
        request(QString::fromUtf8(r.request),
                [this] { return !serial.frames.empty() || !logged.isEmpty(); });
        if (*r.frame) {
            ASSERT_FALSE(serial.frames.empty()) << log().toStdString();
            EXPECT_EQ(hex(serial.frames.front()), r.frame);
            EXPECT_TRUE(m.bus.port.AutoQuery.isActive());
            EXPECT_EQ(m.bus.port.AutoQuery.interval(), 2000);
        } else {
            EXPECT_TRUE(serial.frames.empty());
            EXPECT_TRUE(loggedLine(r.logged)) << log().toStdString();
        }
    }

    // Programs by name: added from the fields, selected into them, deleted.
    h.selection[H::ComboBox1] = 100;
    request("Heating; TLAddProgram; Night", [this] { return !h.programs.isEmpty(); });
    EXPECT_EQ(lines("heater events/Night.evt").value(0), "100");
    h.selection[H::ComboBox1] = 5;
    request("Heating; TLSelectProgram; Night", [this] { return h.selection[H::ComboBox1] == 100; });
    EXPECT_EQ(h.programIndex, 0);
    request("Heating; TLDeleteProgram; Night", [this] { return h.programs.isEmpty(); });
    EXPECT_EQ(tmp.read("heater.evs"), "");
}

}  // namespace
}  // namespace velmar
