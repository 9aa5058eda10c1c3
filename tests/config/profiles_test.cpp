#include "config/profiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>
#include <map>

#include "config/configuration.h"
#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/kitchen.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

using test::joinedCrLf;
using test::kitchenDeviceLines;

QString hex(const QByteArray& b) {
    return QString::fromLatin1(b.toHex(' ').toUpper());
}

// The Outrel "Garden" at 2-1: the Kitchen's lines with its address, the Outrel box checked and
// the 24 output defaults after line 244.
QStringList gardenLines() {
    QStringList dev = kitchenDeviceLines();
    dev[0] = "Garden";
    dev[2] = "2";
    dev[3] = "1";
    dev[243] = "ON";
    QStringList outrel = dev.mid(0, 244);
    for (int j = 0; j < 24; ++j)
        outrel << "N/A";
    return outrel + dev.mid(244);
}

// The heating controller's programs, as the heating window's files would give them.
struct FakeThermel : ThermelSource {
    std::optional<std::vector<QByteArray>> records;
    bool saveHeating() override { return true; }
    std::optional<QByteArray> configurationBytes(QString*) override { return QByteArray(46, 0); }
    std::optional<std::vector<QByteArray>> programRecords() override { return records; }
};

class ProfilesTest : public ::testing::Test {
  protected:
    ProfilesTest() {
        tmp.mkdir("logs");
        m.rt.log.setSink([this](const QString& l) { logged << l; });
        tmp.write("com.cfg", "/dev/ttyUSB0\r\n115200\r\n");
        tmp.write("devices aliases/2-1.dev", joinedCrLf(gardenLines()));
    }
    void start(const QString& name = "Garden") {
        m.load();
        m.scan();
        model.create();
        ASSERT_EQ(model.settings.DName, name);
        serial.frames.clear();
        logged.clear();
    }
    // The controller confirms every EEPROM block until the upload ends.
    void confirmAll() {
        UploadEngine& engine = m.config.engine;
        for (int i = 0; i < 40 && engine.busy(); ++i) {
            engine.SendCfgTick();
            if (!engine.flash_buff_next)
                m.bus.messages.dispatch(msg::BlockWritten{false});
        }
    }
    std::vector<QByteArray> blocks() const {
        std::vector<QByteArray> b;
        for (const QByteArray& f : serial.frames)
            if (f.size() == 255 && f[3] == 7)
                b.push_back(f);
        return b;
    }
    QStringList lines(const QString& rel) const {
        QStringList l = QString::fromLatin1(tmp.read(rel)).split("\r\n");
        if (!l.isEmpty() && l.back().isEmpty())
            l.removeLast();
        return l;
    }
    bool loggedLine(const QString& part) const { return !logged.filter(part).isEmpty(); }

    // A bank message from `from`: [h][l][7+n] and 249 bytes of the EEPROM from (n-1)*248.
    static msg::MemoryBank bank(int n, const QByteArray& eeprom, DeviceAddress from = {2, 1}) {
        QByteArray b = test::bytes({from.adrh, from.adrl, 7 + n});
        b += eeprom.mid((n - 1) * 248, 249);
        b += QByteArray(4, '\0');
        return {n - 1, b};
    }
    // Plays the controller: each bank request still unanswered gets `reply(bank, copy)`; an
    // empty reply is silence. The bank numbers requested, in order.
    std::vector<int> answer(const std::function<QByteArray(int bank, int copy)>& reply,
                            DeviceAddress from = {2, 1}) {
        const QByteArray request =
            test::bytes({4, from.adrh, from.adrl}) + QByteArray::fromHex("050A0F");
        std::vector<int> asked;
        std::map<int, int> copies;
        for (std::size_t f = 0; f < serial.frames.size() && asked.size() < 100; ++f) {
            const QByteArray frame = serial.frames[f];
            if (frame.size() != 7 || !frame.startsWith(request))
                continue;
            const int n = frame[6];
            asked.push_back(n);
            const QByteArray data = reply(n, ++copies[n]);
            if (!data.isEmpty())
                m.bus.messages.dispatch(bank(n, data, from));
        }
        return asked;
    }

    test::TempRoot tmp;
    test::FakeClock clock;
    test::CaptureSerial serial;
    test::TestModules m{tmp.root(), clock, &serial};
    Configuration& model = m.config.model;
    Profiles& profiles = model.profiles();
    QStringList logged;
};

TEST(ProFile, LinesAndDefaults) {
    using Field = std::function<int(const ProfileTable&)>;
    const Field o1 = [](const ProfileTable& t) { return int(t[0].o[0]); };
    const struct {
        int line;  // 1-based, as the file counts
        const char* text;
        Field field;
        int value;
    } cases[] = {
        {1, "1", o1, 1},
        {1, " 1", o1, 0},  // only exactly "1"
        {25, "1023", [](const ProfileTable& t) { return t[0].adcmin[0]; }, 1023},
        {25, "1024", [](const ProfileTable& t) { return t[0].adcmin[0]; }, 0},
        {27, "abc", [](const ProfileTable& t) { return t[0].adcmin[1]; }, 600},
        {28, "-1", [](const ProfileTable& t) { return t[0].adcmax[1]; }, 604},
        {41, "", [](const ProfileTable& t) { return t[0].profileno; }, 255},
        {1025, "24", [](const ProfileTable& t) { return t[24].profileno; }, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        QStringList lines = Profiles::proLines(Profiles::parsePro({}));
        ASSERT_EQ(lines.size(), 1025);
        lines[c.line - 1] = QLatin1String(c.text);
        const ProfileTable t = Profiles::parsePro(lines);
        EXPECT_EQ(c.field(t), c.value);
        // What was taken is written back as taken.
        EXPECT_EQ(Profiles::parsePro(Profiles::proLines(t)), t);
    }
    // A short file: the programs it does not reach keep their defaults.
    const ProfileTable shortFile = Profiles::parsePro({"1", "1"});
    EXPECT_TRUE(shortFile[0].o[1]);
    EXPECT_EQ(shortFile[3], Profiles::defaultProfile());
}

// "PC; Garden; QLUpdateProfiles" for an Outrel without ".pro".
TEST_F(ProfilesTest, UpdateByRequestWritesTheDefaults) {
    start();
    ASSERT_TRUE(m.rt.actions.run("QLUpdateProfiles", {"Garden"}));
    QDeadlineTimer deadline(10000);  // the action runs a second later
    while (serial.frames.empty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    confirmAll();

    EXPECT_TRUE(loggedLine("Update profile for device: Garden"));
    const QStringList pro = lines("devices aliases/2-1.pro");
    ASSERT_EQ(pro.size(), 1025);
    const QStringList program = QString(
                                    "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
                                    "0 1023 600 604 600 604 0 1023 0 1023 0 1023 0 1023 "
                                    "0 1023 255")
                                    .split(' ');
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(pro.mid(41 * i, 41), program) << i;

    const auto b = blocks();
    ASSERT_EQ(b.size(), 5u) << logged.join('\n').toStdString();
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(hex(b[k].left(5)), QStringLiteral("FC 02 01 07 0%1").arg(k + 1));
    EXPECT_EQ(hex(b[0].mid(5, 40)), "00 00 00 00 00 03 FF 02 58 02 5C 02 58 02 5C" +
                                        QString(" 00 00 03 FF").repeated(5) + " FF FF FF FF 00");
    EXPECT_EQ(hex(b[1].left(8)), "FC 02 01 07 02 58 02 5C");
    EXPECT_EQ(hex(b[4].mid(5, 8)), "00 03 FF FF FF FF FF 18");
    EXPECT_EQ(b[4].mid(13), QByteArray(242, '\xFF'));
    EXPECT_TRUE(loggedLine("Write EEPROM Complete"));
    EXPECT_EQ(m.bus.port.AutoQuery.interval(), 1200);

    // Lines 126, 140, 148: program 3's outputs 3 and 17, input 1's lower limit.
    QStringList edited = pro;
    edited[125] = edited[139] = "1";
    edited[147] = "100";
    tmp.write("devices aliases/2-1.pro", joinedCrLf(edited));
    serial.frames.clear();
    model.pick("Garden");
    ASSERT_TRUE(profiles.updateProfiles());
    confirmAll();
    ASSERT_EQ(blocks().size(), 5u);
    EXPECT_EQ(hex(blocks()[0].mid(125, 7)), "04 00 01 00 64 03 FF");
    EXPECT_EQ(lines("devices aliases/2-1.pro"), edited);
}

TEST_F(ProfilesTest, ProgramsGoIntoTheFieldsOfAnOutrelOnly) {
    QStringList pro = Profiles::proLines(Profiles::parsePro({}));
    pro[0] = "1";     // program 0, output 1
    pro[24] = "100";  // program 0, input 1 from 100
    pro[41 + 2] = "1";
    tmp.write("devices aliases/2-1.pro", joinedCrLf(pro));
    tmp.write("devices aliases/55-1.dev", joinedCrLf(kitchenDeviceLines()));
    tmp.write("devices aliases/55-1.pro", joinedCrLf(pro));
    start();
    // The Outrel's load shows program 0 from its ".pro".
    EXPECT_EQ(model.settings.DevOut[0], "1");
    EXPECT_EQ(model.settings.AdcL[0].index, 100);
    // A room controller's own outputs and thresholds stay what its file says, also at its save.
    ASSERT_TRUE(model.pick("Kitchen"));
    ASSERT_TRUE(model.saveSettingsAndUpdate());
    EXPECT_EQ(lines("devices aliases/55-1.dev"), kitchenDeviceLines());

    ASSERT_TRUE(model.pick("Garden"));
    profiles.selectProgram(1, true);
    EXPECT_EQ(model.settings.DevOut[2], "1");
    model.settings.DevOut[4] = "1";
    model.settings.AdcH[0] = chooseIndex(model.thresholds[0], 700);
    model.settings.AdcL[3] = Choice{"junk", -1};
    EXPECT_FALSE(profiles.saveProfile("Program 99"));
    EXPECT_TRUE(profiles.saveProfile("Program 3"));
    EXPECT_EQ(profiles.selected, 3);
    const profile& p = profiles.profiles[3];
    EXPECT_TRUE(p.o[2] && p.o[4]);
    EXPECT_EQ(p.adcmax[0], 700);
    EXPECT_EQ(p.adcmin[3], 0);  // no selection
    // Input 2 of a device without calibration has no list: its limits stay.
    model.thresholds[1].clear();
    model.settings.AdcL[1] = Choice{"junk", -1};
    EXPECT_TRUE(profiles.saveProfile("Program 3"));
    EXPECT_EQ(p.adcmin[1], 600);
    EXPECT_EQ(p.profileno, 3);
    // ".pro" goes under the loaded address, not the one being edited.
    model.settings.DAddrL = choose(valueLists().addresses, "9");
    ASSERT_TRUE(profiles.SaveProfiles());
    EXPECT_FALSE(tmp.exists("devices aliases/2-9.pro"));
    EXPECT_EQ(Profiles::parsePro(lines("devices aliases/2-1.pro"))[3], p);
}

TEST_F(ProfilesTest, HeatingControllerProgramsFromItsRecords) {
    QStringList dev = gardenLines();
    dev[0] = "Heating";
    dev[2] = "1";
    dev[3] = "1";
    tmp.write("devices aliases/2-1.dev", joinedCrLf(dev));
    FakeThermel thermel;
    thermel.records = std::vector<QByteArray>{QByteArray(25, 'A'), QByteArray(25, 'B')};
    start("Heating");
    model.thermel = &thermel;
    ASSERT_EQ(model.wasadrh, 1);

    ASSERT_TRUE(profiles.updateProfiles());
    EXPECT_FALSE(tmp.exists("devices aliases/1-1.pro"));
    confirmAll();
    const auto b = blocks();
    ASSERT_EQ(b.size(), 5u);
    EXPECT_EQ(hex(b[0].left(5)), "FC 01 01 07 01");
    EXPECT_EQ(b[0].mid(5, 50), QByteArray(23, 'A') + test::bytes({0, 0}) + QByteArray(23, 'B') +
                                   test::bytes({1, 1}));

    // Read back with program 1 changed: the records are compared, 25 bytes each.
    QByteArray eeprom = Profiles::thermelImage(*thermel.records);
    eeprom[30] = 'x';
    serial.frames.clear();
    ASSERT_TRUE(profiles.downloadProfiles());
    answer([&](int, int) { return eeprom; }, {1, 1});
    EXPECT_TRUE(loggedLine("EEPROM differs from the programs of Heating: 1"));

    // Without its records nothing is sent, and nothing is said to match.
    model.thermel = nullptr;
    serial.frames.clear();
    logged.clear();
    EXPECT_FALSE(profiles.updateProfiles());
    EXPECT_TRUE(serial.frames.empty());
    const QString why = "the heating controller is not configured";
    EXPECT_TRUE(loggedLine("Upload refused: heater.evs -> Heating: " + why));
    ASSERT_TRUE(profiles.downloadProfiles());
    answer([&](int, int) { return eeprom; }, {1, 1});
    EXPECT_TRUE(loggedLine("EEPROM of Heating not compared: " + why));
    EXPECT_FALSE(loggedLine("matches"));
}

// "Download Profiles" against a controller holding what the upload wrote.
// Garden has no ".pro" yet.
TEST_F(ProfilesTest, VerifiedRead) {
    start();
    const QByteArray written = Profiles::profileImage(profiles.profiles);
    QByteArray program3 = written;
    program3[120] = 0x05;
    auto spoiled = [](QByteArray e, int n) {
        e[(n - 1) * 248 + 7] = static_cast<char>(e[(n - 1) * 248 + 7] ^ 0x40);
        return e;
    };
    const QString both = "1 1 2 2 3 3 4 4 5 5";
    const QString matches = "EEPROM matches the programs of Garden";
    const struct {
        const char* name;
        std::function<QByteArray(int bank, int copy)> reply;
        QString asked;  // the banks requested, in order
        QString result;
    } cases[] = {
        {"verified", [&](int, int) { return written; }, both, matches},
        // Each copy is compared with the one before: the spoiled first copy is not the reference.
        {"first copy spoiled",
         [&](int n, int c) { return n == 2 && c == 1 ? spoiled(written, 2) : written; },
         "1 1 2 2 2 3 3 4 4 5 5", matches},
        {"copies never agree",
         [&](int n, int c) { return n == 3 ? spoiled(written, 3 + c % 2) : written; },
         "1 1 2 2" + QString(" 3").repeated(10), "Error reading EEPROM of Garden: bank 3"},
        {"program 3 differs", [&](int, int) { return program3; }, both,
         "EEPROM differs from the programs of Garden: 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model.pick("Garden");
        serial.frames.clear();
        logged.clear();
        ASSERT_TRUE(profiles.downloadProfiles());
        EXPECT_TRUE(profiles.disablekeeloqdet);
        QStringList asked;
        for (int n : answer(c.reply))
            asked << QString::number(n);
        EXPECT_EQ(asked.join(' '), c.asked);
        EXPECT_TRUE(loggedLine(c.result)) << logged.join('\n').toStdString();
        const bool read = c.result.startsWith("EEPROM");
        EXPECT_EQ(logged.filter("EEPROM").size(), read ? 2 : 1);
        EXPECT_FALSE(profiles.reading());
        EXPECT_FALSE(profiles.disablekeeloqdet);
        EXPECT_FALSE(profiles.EepromRead.isActive());
        EXPECT_EQ(m.bus.port.AutoQuery.interval(), read ? 1111 : 2222);
        EXPECT_TRUE(m.bus.port.AutoQuery.isActive());
        EXPECT_EQ(loggedLine("Programs of Garden read from the controller into devices "
                             "aliases\\2-1.pro"),
                  &c == &cases[0]);
    }
    // The programs read are taken: program 3 as the controller holds it.
    EXPECT_TRUE(profiles.profiles[3].o[0] && profiles.profiles[3].o[2]);
    // The first read gave the device its ".pro"; later reads leave it alone.
    const ProfileTable saved = Profiles::parsePro(lines("devices aliases/2-1.pro"));
    EXPECT_EQ(saved[7].profileno, 7);
    EXPECT_FALSE(saved[3].o[0]);
}

TEST_F(ProfilesTest, SilentControllerEndsTheReadAtATick) {
    start();
    const QByteArray written = Profiles::profileImage(profiles.profiles);
    // Silent from the start; silent after bank 1 (its answers count for one tick only); bank 5
    // lost (the read's timer runs to the end).
    for (int answeredBanks : {0, 1, 4}) {
        SCOPED_TRACE(answeredBanks);
        serial.frames.clear();
        logged.clear();
        ASSERT_TRUE(profiles.downloadProfiles());
        answer([&](int n, int) { return n <= answeredBanks ? written : QByteArray(); });
        const std::size_t before = serial.frames.size();
        EXPECT_TRUE(profiles.EepromRead.isActive());
        if (answeredBanks > 0) {
            profiles.EepromReadTick();
            EXPECT_TRUE(profiles.reading());
            EXPECT_EQ(serial.frames.size(), before + 1);
        }
        const std::size_t asked = serial.frames.size();
        profiles.EepromReadTick();
        ASSERT_EQ(serial.frames.size(), asked + 1);  // one last request
        EXPECT_EQ(hex(serial.frames.back()),
                  QStringLiteral("04 02 01 05 0A 0F 0%1").arg(answeredBanks + 1));
        EXPECT_EQ(logged.filter("Error reading EEPROM").size(), 1);
        EXPECT_TRUE(loggedLine(
            QStringLiteral("Error reading EEPROM of Garden: bank %1").arg(answeredBanks + 1)));
        EXPECT_FALSE(profiles.disablekeeloqdet);
        EXPECT_EQ(m.bus.port.AutoQuery.interval(), 2222);
        EXPECT_TRUE(m.bus.port.AutoQuery.isActive());
        profiles.EepromReadTick();
        EXPECT_EQ(serial.frames.size(), asked + 1);
    }
}

TEST_F(ProfilesTest, BanksThatAreNotTheReadsAndRadioBanks) {
    start();
    const QByteArray written = Profiles::profileImage(profiles.profiles);
    std::vector<int> radio;
    profiles.radioBanks = [&radio](const msg::MemoryBank& b) { radio.push_back(b.bank); };
    m.bus.messages.dispatch(bank(1, written));
    EXPECT_EQ(radio, std::vector<int>{0});

    ASSERT_TRUE(profiles.downloadProfiles());
    serial.frames.clear();
    m.bus.messages.dispatch(bank(1, written, {2, 2}));  // another controller
    m.bus.messages.dispatch(bank(2, written));          // not the bank being read
    EXPECT_TRUE(serial.frames.empty());
    EXPECT_FALSE(profiles.readok);
    EXPECT_EQ(profiles.current_bank, 0);
    EXPECT_EQ(radio.size(), 1u);
    m.bus.messages.dispatch(bank(1, written));
    EXPECT_TRUE(profiles.readok);
    ASSERT_EQ(serial.frames.size(), 1u);
    EXPECT_EQ(hex(serial.frames[0]), "04 02 01 05 0A 0F 01");  // the same bank, to compare
}

}  // namespace
}  // namespace velmar
