// The exports of the running program: "/mobile" writes the pages and the mobile files, "/cdr" the
// layer list and ends the program, a configuration save the Pocketview set.
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>

#include "e2e_fixture.h"
#include "support/kitchen.h"

namespace velmar::test {
namespace {

// Adds only kitchen() to the base fixture, and no simulated controllers. A test that needs the
// Kitchen on the bus adds it itself.
class ExportsE2e : public E2eTest {
  protected:
    // The Kitchen's device file and a complete definition set of three events, which the
    // start-up keeps as it is.
    void kitchen() {
        tmp.write("devices aliases/55-1.dev", joinedCrLf(kitchenDeviceLines()));
        writeKitchenEvents(tmp);
        tmp.write("events/Quartel/55-1.cev", joinedCrLf({"a", "b", "c"}));
    }
};

TEST_F(ExportsE2e, MobileWritesPagesAndEventFiles) {
    // The second line, "EN", is the language the expected pages declare in their meta tag.
    tmp.write("charset.cfg", "windows-1250\r\nEN\r\n");
    kitchen();
    // With "/offline", startVelmar returns without waiting for the serial port.
    startVelmar({"/offline", "/mobile", "/nd"});
    // The device tables' build writes the pages; "Run" the event files, through the run-event
    // dialog's activation.
    ASSERT_TRUE(waitFor([&] { return tmp.exists("html/runner.htm"); }, 10000))
        << output().toStdString();
    EXPECT_TRUE(waitFor([&] { return tmp.exists("mobile/Kitchen - P.dxt"); }, 10000))
        << output().toStdString();
    EXPECT_FALSE(output().contains("Mobile export not available"));
    const struct {
        const char* file;
        QByteArray bytes;
    } rows[] = {
        {"mobile/devices.txt", "Batch\r\nKitchen\r\nKitchen - E\r\nKitchen - P\r\n"},
        {"mobile/Kitchen.dxt",
         "37010103000000000000\r\n37010103010000000000\r\n37010207FFFFFF000000\r\n"},
        {"mobile/Kitchen - E.dxt", "37010103000000000000\r\n37010103010000000000\r\n"},
        {"mobile/Kitchen - P.dxt", "37010207FFFFFF000000\r\n"},
        {"html/runner.htm",
         "<html><head>\r\n"
         "<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"/>\r\n"
         "<meta name=\"language\" content=\"EN\"/>\r\n"
         "<title>Velmar System www.velmar.example</title>\r\n</head><body>\r\n"
         "<a href=\"Batch.htm\" target=\"_blank\">Bath</a><br>\r\n"
         "<a href=\"Kitchen.htm\" target=\"_blank\">Kitchen</a><br>\r\n</BODY></HTML>\r\n"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(tmp.read(r.file), r.bytes) << r.file;
    const QByteArray page = tmp.read("html/Kitchen.htm");
    EXPECT_TRUE(page.contains("<meta name=\"language\" content=\"EN\"/>\r\n"));
    // A "<" in an output name is written as "&lt;" in both the option's value and its label.
    EXPECT_TRUE(page.contains("<option value=\"Pump&lt;-(1)\">Pump&lt;-(1)</option>\r\n"));
    EXPECT_FALSE(tmp.exists("html/Batch.htm"));
    EXPECT_TRUE(QDir(tmp.path("html/emails")).exists());
    EXPECT_TRUE(QDir(tmp.path("XML/emails")).exists());
    EXPECT_EQ(stopVelmar(), 0);
}

TEST_F(ExportsE2e, CdrWritesTheLayerListAndEnds) {
    tmp.write("devices aliases/Sensel 1.nam", "Door\r\n");
    QStringList heating = kitchenDeviceLines();
    heating[0] = "Heating";
    heating[2] = "1";
    for (int k = 0; k < 24; ++k)
        heating[194 + k] = QStringLiteral("T%1").arg(k + 1);
    tmp.write("devices aliases/1-1.dev", joinedCrLf(heating));
    QStringList evt;
    // 31 lines, H0 to H30: H0 to H29 each get one letter in the expected layers, and H30 gets two
    // codes.
    for (int j = 0; j <= 30; ++j)
        evt << QStringLiteral("H%1").arg(j);
    tmp.write("heater.evt", joinedCrLf(evt));

    QElapsedTimer t;
    t.start();
    // velmar is started directly: with "/cdr" it ends by itself, and startVelmar would wait for
    // the start line and the serial port.
    velmar.setProcessChannelMode(QProcess::MergedChannels);
    velmar.start(QStringLiteral(VELMAR_BIN_DIR "/velmar"),
                 {"--headless", "--root", tmp.root(), "/cdr", "/offline"});
    ASSERT_TRUE(velmar.waitForFinished(10000)) << output().toStdString();
    // The whole export and the exit must happen within 3 s.
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_EQ(velmar.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(velmar.exitCode(), 0) << output().toStdString();
    EXPECT_FALSE(output().contains("Layer generation not available"));

    QByteArray want;
    const QByteArray alarm =
        "\x13"
        "2,1,252,a,255,255,255,255,255,255,1\r\n";
    // Each of the three prefixes gives a "(1)" and a "(0)" line for the sensor named in "Sensel
    // 1.nam", all with the same suffix.
    for (const char* object : {"Alarm - ", "Warning - ", "Active - "})
        want += object + QByteArray("Door (1)") + alarm + object + "Door (0)" + alarm;
    want += "Alarm (1)" + alarm + "Alarm (0)" + alarm;
    const char* letters = "abcdefghij+-klmnoprstuWwXxYyZz";
    // The letter is written as its character code: H0 takes 'a' as 97, and H10 takes '+' as 43.
    for (int j = 0; j < 30; ++j)
        want += "Heating - H" + QByteArray::number(j) + "\x13" + "1,1,104," +
                QByteArray::number(int(letters[j])) + ",255,255,255,255,255,255,1\r\n";
    want +=
        "Heating - H30\x13"
        "1,1,104,82,97,255,255,255,255,255,1\r\n";
    // Each of T1 to T24 gives two lines, "(0)" before "(1)", with no suffix.
    for (int k = 1; k <= 24; ++k)
        want += "Heating - T" + QByteArray::number(k) + " (0)\r\nHeating - T" +
                QByteArray::number(k) + " (1)\r\n";
    want += "Heating\r\n\r\n";
    EXPECT_EQ(tmp.read("layers-gen.txt"), want);
}

TEST_F(ExportsE2e, SaveRequestWritesPocketview) {
    ASSERT_TRUE(sim.addController({55, 1}, sim::ControllerType::Quartel));
    tmp.write("devices aliases/55-1.dev", joinedCrLf(kitchenDeviceLines()));
    startVelmar({"/cancel"});
    ASSERT_TRUE(waitForFile("maintanance/Kitchen/support Kitchen - QLSaveCfg.run", 15000))
        << output().toStdString();
    // Copying the generated run file into "emails" hands it back to velmar as a request, and that
    // request writes the Pocketview set.
    tmp.write("emails/support Kitchen - QLSaveCfg.run",
              tmp.read("maintanance/Kitchen/support Kitchen - QLSaveCfg.run"));
    ASSERT_TRUE(waitForFile("Pocketview/devs/Kitchen.dev", 15000)) << output().toStdString();
    const QStringList k = kitchenDeviceLines();
    QStringList want{"Kitchen", "55", "1", "QL"};
    want << k.mid(186, 8) << QStringList(8, QString()) << k.mid(194, 24);
    for (int n = 25; n <= 35; ++n)
        want << QStringLiteral("Output %1").arg(n);
    want << k.mid(218, 16);
    // 4 + 8 + 8 + 24 + 11 + 16 = 71 lines.
    ASSERT_EQ(want.size(), 71);
    EXPECT_EQ(tmp.read("Pocketview/devs/Kitchen.dev"), joinedCrLf(want));
    EXPECT_EQ(tmp.read("Pocketview/AlarmSensors.txt"),
              (QByteArray("\r\n").repeated(39) + "40\r\n").repeated(3));
    EXPECT_EQ(stopVelmar(), 0);
}

}  // namespace
}  // namespace velmar::test
