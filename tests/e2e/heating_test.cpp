// The heating controller as a home owner and an installer meet it against the simulator: its
// settings saved and sent, its events and programs loaded into it, one of its events run, and
// the load asked of another device.
#include <algorithm>

#include "base/cp1250.h"
#include "e2e_fixture.h"

namespace velmar::test {
namespace {

using sim::ControllerType;

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

class HeatingE2e : public E2eTest {
  protected:
    void SetUp() override {
        E2eTest::SetUp();
        ASSERT_TRUE(sim.addController({1, 1}, ControllerType::Thermel));
        ASSERT_TRUE(sim.addController({55, 1}, ControllerType::Quartel));
        addDevice(1, 1, "Heating");
        addDevice(55, 1, "Kitchen");
    }
    // The frames of 255 bytes to 1-1 with this command byte, in order; a block sent again (its
    // answer came late on a loaded machine) counts once.
    std::vector<QByteArray> blocks(char command) {
        std::vector<QByteArray> out;
        for (const auto& f : sim.frames())
            if (f.bytes.size() == 255 && f.bytes.startsWith(bytes({0xFC, 1, 1})) &&
                f.bytes[3] == command && std::find(out.begin(), out.end(), f.bytes) == out.end())
                out.push_back(f.bytes);
        return out;
    }
    void request(const QString& line) {
        static int n = 0;
        tmp.write(QStringLiteral("emails/support request %1.run").arg(++n),
                  toCp1250(line + QStringLiteral("\r\n")));
    }
};

TEST_F(HeatingE2e, SettingsEventsAndProgramsReachTheThermel) {
    QByteArray dev;
    for (int i = 1; i <= 28; ++i) {
        const char* v[] = {"41", "6", "2", "1", "1", "21", "12", "0"};
        const int at = i == 11 ? 1 : i >= 23 ? i - 21 : 0;
        dev += QByteArray(v[at]) + "\n";
    }
    tmp.write("heater.dev", dev);
    tmp.write("heater.evs", "A\r\nB\r\n");
    tmp.write("heater events/A.evt",
              "100\r\n110\r\n120\r\n130\r\n50\r\n90\r\n52\r\n80\r\n85\r\n"
              "95\r\n54\r\n140\r\n97\r\n56\r\n105\r\n58\r\n115\r\n60\r\n"
              "92\r\n62\r\n125\r\n6\r\n12\r\n245\r\n134\r\n");
    QByteArray b;
    for (int i = 0; i < 21; ++i)
        b += "41\r\n";
    tmp.write("heater events/B.evt", b + "0\r\n0\r\n0\r\n0\r\n");
    startVelmar({"/cancel"});
    ASSERT_TRUE(waitForFile("heater.evt", 30000)) << output().toStdString();
    EXPECT_EQ(tmp.read("heater.evt").split('\n').value(0),
              hex("57 B3 B9 63 7A 20 4B 6F 63 69 6F B3 0D"));

    // The settings: four blocks; "w" carries the window's fields from "heater.dev".
    request("PC; Heating; QLSaveCfg");
    ASSERT_TRUE(waitFor([&] { return blocks('U').size() == 1; }, 30000)) << output().toStdString();
    const auto w = blocks('w');
    ASSERT_EQ(w.size(), 1u);
    QByteArray settings =
        hex("02 29").repeated(13) + hex("00 00").repeated(7) + hex("02 29 06 00 0C 00");
    EXPECT_EQ(w[0].mid(0, 12).toHex(' '), hex("FC 01 01 77 01 01 60 FF 00 24 32 1F").toHex(' '));
    EXPECT_EQ(w[0].mid(12, 46).toHex(' '), settings.toHex(' '));
    EXPECT_EQ(tmp.read("heater.dev"), dev.replace("\n", "\r\n"));

    // Its events and programs: the event tables of 1-1, the request files, the EEPROM blocks.
    request("PC; Heating; TLLoadEvents");
    ASSERT_TRUE(waitForLog("Write EEPROM Complete", 40000)) << output().toStdString();
    const auto eeprom = blocks(7);
    ASSERT_EQ(eeprom.size(), 5u) << framesText();
    EXPECT_EQ(eeprom[0].mid(0, 55).toHex(' '),
              (hex("FC 01 01 07 01 64 6E 78 82 5A 50 55 5F 8C 61 69 73 5C 02 04 06 08 0A 0C 0E 7D "
                   "86 F5 00 00") +
               hex("29").repeated(13) + hex("00").repeated(7) + hex("29 00 00 01 01"))
                  .toHex(' '));
    EXPECT_EQ(eeprom[0].mid(55), QByteArray(200, '\xFF'));
    const QList<QByteArray> sev = tmp.read("events/Quartel/1-1.sev").split('\n');
    ASSERT_EQ(sev.size(), 33);
    EXPECT_EQ(sev[30], "0\r");
    EXPECT_EQ(tmp.read("events/Quartel/1-1.iev").split('\n').value(31), "PGR1\r");
    EXPECT_EQ(fromCp1250(tmp.read("AllEvents/Heating/Heating - Wlacz Kociol.run")),
              QStringLiteral("Heating; Włącz Kocioł\r\n"));

    // The events run like any device's.
    request("Heating; Włącz Kocioł");
    EXPECT_TRUE(waitForFrame(hex("08 01 01 65 45 56 68 61 00 00 FF"), 30000)) << framesText();
    request("Heating; B");
    EXPECT_TRUE(waitForFrame(hex("08 01 01 65 45 56 AA 01 FF FF FF"), 30000)) << framesText();
    // And from the window's "Uruchom Zdarzenie".
    request("PC; Heating; TLRunEvent; Włącz Kocioł");
    EXPECT_TRUE(waitForFrame(hex("05 01 01 65 45 56 68 61"), 30000)) << framesText();
    EXPECT_EQ(stopVelmar(), 0);
}

TEST_F(HeatingE2e, LoadAskedOfAnotherDeviceSwitchesToTheThermelAndPollsOn) {
    startVelmar({"/cancel"});
    ASSERT_TRUE(waitForFile("maintanance/Kitchen/support Kitchen - TLLoadEvents.run", 30000))
        << output().toStdString();
    request("PC; Kitchen; TLLoadEvents");
    ASSERT_TRUE(waitForLog("Changing Device to Heart, Retry Leter", 30000))
        << output().toStdString();
    sim.clearFrames();
    // Polling resumes (2 s later; a query is "q" to a controller). The wait is wide for a
    // loaded machine.
    EXPECT_TRUE(waitFor(
        [&] {
            for (const auto& f : sim.frames())
                if (f.bytes.size() == 4 && f.bytes[3] == 'q')
                    return true;
            return false;
        },
        20000))
        << framesText();
    EXPECT_FALSE(tmp.exists("events/Quartel/1-1.sev"));
    EXPECT_EQ(stopVelmar(), 0);
}

}  // namespace
}  // namespace velmar::test
