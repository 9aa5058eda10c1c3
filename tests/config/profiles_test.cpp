#include "config/profiles.h"

#include <gtest/gtest.h>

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
        tmp.write("devices aliases/2-1.dev", joinedCrLf(test::outrelDeviceLines("Garden")));
    }
    void start(const QString& name = "Garden") {
        m.load();
        m.scan();
        model.create();
        ASSERT_EQ(model.settings.DName, name);
        serial.frames.clear();
        logged.clear();
    }
    QStringList lines(const QString& rel) const {
        QStringList l = QString::fromLatin1(tmp.read(rel)).split("\r\n");
        if (!l.isEmpty() && l.back().isEmpty())
            l.removeLast();
        return l;
    }
    // "Download Profiles" with the bus quiet since its last frame: the first request goes at once.
    bool download() {
        clock.advanceMs(1000);
        return profiles.downloadProfiles();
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

TEST(ProFile, ImageBlocksAndReadBack) {
    // Lines 126, 140, 148: program 3's outputs 3 and 17, input 1's lower limit.
    QStringList pro = Profiles::proLines(Profiles::parsePro({}));
    pro[125] = pro[139] = "1";
    pro[147] = "100";
    const ProfileTable table = Profiles::parsePro(pro);
    const QByteArray image = Profiles::profileImage(table);
    const auto b = Profiles::eepromBlocks(image, 2, 1);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(hex(b[k].left(5)), QStringLiteral("FE 02 01 07 0%1").arg(k + 1));
    EXPECT_EQ(hex(b[0].mid(125, 7)), "04 00 01 00 64 03 FF");
    profile program3 = table[3];
    program3.profileno = 3;  // an image holds each program's number
    EXPECT_EQ(Profiles::decode_profiles(image)[3], program3);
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
    QStringList dev = test::outrelDeviceLines("Garden");
    dev[0] = "Heating";
    dev[2] = "1";
    dev[3] = "1";
    tmp.write("devices aliases/2-1.dev", joinedCrLf(dev));
    FakeThermel thermel;
    thermel.records = std::vector<QByteArray>{QByteArray(25, 'A'), QByteArray(25, 'B')};
    start("Heating");
    model.thermel = &thermel;
    ASSERT_TRUE(profiles.updateProfiles());
    EXPECT_FALSE(tmp.exists("devices aliases/1-1.pro"));  // its programs live in its files
    m.config.engine.stop();

    // Read back with program 1 changed: the records are compared, 25 bytes each.
    QByteArray eeprom = Profiles::thermelImage(*thermel.records);
    eeprom[30] = 'x';
    serial.frames.clear();
    ASSERT_TRUE(download());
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
    ASSERT_TRUE(download());
    answer([&](int, int) { return eeprom; }, {1, 1});
    EXPECT_TRUE(loggedLine("EEPROM of Heating not compared: " + why));
    EXPECT_FALSE(loggedLine("matches"));
}

// "Download Profiles" of Garden, which has no ".pro" yet: a bank whose copies never agree ends
// the read at the 10th; a verified read gives the device its ".pro". Then a controller silent
// after bank 1 (its answers count for one tick only), and one that loses bank 5 (the read's
// timer runs to the end).
TEST_F(ProfilesTest, VerifiedReadEnds) {
    start();
    const QByteArray written = Profiles::profileImage(profiles.profiles);
    auto spoiled = [](QByteArray e, int n) {
        e[(n - 1) * 248 + 7] = static_cast<char>(e[(n - 1) * 248 + 7] ^ 0x40);
        return e;
    };
    const struct {
        std::function<QByteArray(int bank, int copy)> reply;
        QString asked;  // the banks requested, in order
        QString result;
    } cases[] = {
        {[&](int n, int c) { return n == 3 ? spoiled(written, 3 + c % 2) : written; },
         "1 1 2 2" + QString(" 3").repeated(10), "Error reading EEPROM of Garden: bank 3"},
        {[&](int, int) { return written; }, "1 1 2 2 3 3 4 4 5 5",
         "EEPROM matches the programs of Garden"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result.toStdString());
        serial.frames.clear();
        logged.clear();
        ASSERT_TRUE(download());
        EXPECT_TRUE(profiles.disablekeeloqdet);
        QStringList asked;
        for (int n : answer(c.reply))
            asked << QString::number(n);
        EXPECT_EQ(asked.join(' '), c.asked);
        EXPECT_TRUE(loggedLine(c.result)) << logged.join('\n').toStdString();
        const bool read = &c == &cases[1];
        EXPECT_EQ(logged.filter("EEPROM").size(), read ? 2 : 1);
        EXPECT_FALSE(profiles.reading() || profiles.disablekeeloqdet ||
                     profiles.EepromRead.isActive());
        EXPECT_EQ(m.busTime.interval(), read ? 1111 : 2222);
        EXPECT_TRUE(m.busTime.isActive());
        EXPECT_EQ(tmp.exists("devices aliases/2-1.pro"), read);
    }
    EXPECT_TRUE(
        loggedLine("Programs of Garden read from the controller into devices "
                   "aliases\\2-1.pro"));

    for (int answeredBanks : {1, 4}) {
        SCOPED_TRACE(answeredBanks);
        serial.frames.clear();
        logged.clear();
        ASSERT_TRUE(download());
        answer([&](int n, int) { return n <= answeredBanks ? written : QByteArray(); });
        const std::size_t before = serial.frames.size();
        profiles.EepromReadTick();
        EXPECT_TRUE(profiles.reading());
        ASSERT_EQ(serial.frames.size(), before + 1);
        profiles.EepromReadTick();
        ASSERT_EQ(serial.frames.size(), before + 2);  // one last request
        EXPECT_EQ(hex(serial.frames.back()),
                  QStringLiteral("04 02 01 05 0A 0F 0%1").arg(answeredBanks + 1));
        EXPECT_EQ(logged.filter("Error reading EEPROM").size(), 1);
        EXPECT_TRUE(loggedLine(
            QStringLiteral("Error reading EEPROM of Garden: bank %1").arg(answeredBanks + 1)));
        EXPECT_FALSE(profiles.disablekeeloqdet);
        EXPECT_EQ(m.busTime.interval(), 2222);
        EXPECT_TRUE(m.busTime.isActive());
        profiles.EepromReadTick();
        EXPECT_EQ(serial.frames.size(), before + 2);
    }
}

TEST_F(ProfilesTest, BanksThatAreNotTheReadsAndRadioBanks) {
    start();
    const QByteArray written = Profiles::profileImage(profiles.profiles);
    std::vector<int> radio;
    profiles.radioBanks = [&radio](const msg::MemoryBank& b) { radio.push_back(b.bank); };
    m.bus.messages.dispatch(bank(1, written));
    EXPECT_EQ(radio, std::vector<int>{0});

    ASSERT_TRUE(download());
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
