// Status frames from the simulator's controllers become files under the data root.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include "e2e_fixture.h"

namespace velmar::test {
namespace {

using sim::ControllerType;

class StatusE2e : public E2eTest {
  protected:
    bool waitForContent(const QString& rel, const QByteArray& expected, int ms = 10000) {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            if (tmp.read(rel) == expected)
                return true;
            pump(20);
        }
        return false;
    }
};

TEST_F(StatusE2e, RoomControllerFramePublishesCacheTextValuesAndOutputs) {
    ASSERT_TRUE(sim.addController({55, 1}, ControllerType::Quartel));
    addDevice(55, 1, "Kitchen");
    startVelmar({"/cancel"});
    // The analog value 0x3E8 is 1000; it shows up as the bytes 03 E8 in the cache checked below.
    ASSERT_TRUE(sim.setAnalog({55, 1}, 1, 0x3E8));
    // 0x05 is binary 101, so outputs 1 and 3 are on; later 0x01 leaves only output 1.
    ASSERT_TRUE(sim.setStatusByte({55, 1}, 19, 0x05));
    ASSERT_TRUE(sim.setStatusByte({55, 1}, 29, 0x02));

    // Sent once it is not a confirmed status frame: nothing is published. The text message
    // after it shows that velmar has handled it.
    sendStatus({55, 1}, false);
    // The text message is a marker: its log line shows that velmar has dealt with the frame before
    // it.
    ASSERT_TRUE(sim.sendText({55, 1}, "lAFTER"));
    ASSERT_TRUE(waitForLog("Kitchen ->    lAFTER")) << output().toStdString();
    EXPECT_FALSE(tmp.exists("logs/status/55-1.stat"));

    sendStatus({55, 1});
    ASSERT_TRUE(waitForFile("logs/status/55-1.stat"));
    const QByteArray cache = tmp.read("logs/status/55-1.stat");
    // The cache is the 54-byte status frame, starting with 0x37 0x01 for the address 55-1 and then
    // the analog value.
    ASSERT_EQ(cache.size(), 54);
    EXPECT_TRUE(cache.startsWith(bytes({0x34, 0x37, 0x01, 0x03, 0xE8})));
    // The .sta file holds the same bytes as the .stat file.
    EXPECT_EQ(tmp.read("logs/status/55-1.sta"), cache);
    ASSERT_TRUE(waitForFile("logs/Kitchen.txt"));
    const QByteArray text = tmp.read("logs/Kitchen.txt");
    EXPECT_TRUE(text.startsWith("Kitchen ")) << text.constData();
    EXPECT_TRUE(text.contains("\r\nProgram:  (2)\r\n")) << text.constData();
    EXPECT_TRUE(
        text.contains("\r\n\r\nActive Outs:\r\nOutput 1\r\nOutput 3\r\n\r\nActive Inputs:\r\n"))
        << text.constData();
    EXPECT_EQ(tmp.read("logs/Kitchen/Temps/Light Level.txt"),
              "215.60\r\n2.20\r\n97.75\r\n\r\n\r\n\r\n\r\n\r\n");
    EXPECT_FALSE(tmp.exists("logs/Kitchen/Temps/Temperature.txt"));  // unchanged channel
    // Each active output gets a file holding "1" in the device folder and in its All folder.
    for (const char* f : {"logs/Kitchen/Output 1.txt", "logs/Kitchen/All/Output 1.txt",
                          "logs/Kitchen/Output 3.txt", "logs/Kitchen/All/Output 3.txt"})
        EXPECT_EQ(tmp.read(f), "1\r\n") << f;

    ASSERT_TRUE(sim.setStatusByte({55, 1}, 19, 0x01));
    sendStatus({55, 1});
    // The files of an output that went off are removed, so the loop waits, at most 10 s, for
    // Output 3's file to go.
    QDeadlineTimer deadline(10000);
    while (tmp.exists("logs/Kitchen/Output 3.txt") && !deadline.hasExpired())
        pump(20);
    EXPECT_FALSE(tmp.exists("logs/Kitchen/Output 3.txt"));
    EXPECT_FALSE(tmp.exists("logs/Kitchen/All/Output 3.txt"));
    EXPECT_TRUE(tmp.exists("logs/Kitchen/Output 1.txt"));
    EXPECT_EQ(stopVelmar(), 0);
}

TEST_F(StatusE2e, ExpanderWarningAndAlarm) {
    ASSERT_TRUE(sim.addController({2, 1}, ControllerType::Outrel));
    addDevice(2, 1, "Outside", "Quartel", true);
    // The third input name, "Win", is the one that names the warning and alarm files.
    tmp.write("devices aliases/Sensel 1.nam", "In 1\r\nIn 2\r\nWin\r\n");
    // Two SMS admins, so one alarm must make two SMS files.
    tmp.write("smsadmins.cfg", "600100200\r\n600100300\r\n");
    startVelmar({"/cancel"});

    // The first frame sets the state the later changes are compared with.
    sendStatus({2, 1});
    ASSERT_TRUE(waitForFile("logs/status/2-1.stat"));  // the first frame is in
    ASSERT_TRUE(sim.setStatusByte({2, 1}, 42, 0x04));  // module 1, warning of input 3
    sendStatus({2, 1});
    // The warning file is named after the input's name from Sensel 1.nam.
    ASSERT_TRUE(waitForFile("logs/Warning/Win.txt"));
    EXPECT_TRUE(tmp.read("logs/Warning.log").contains("Warning ->    Win\r\n"));

    ASSERT_TRUE(sim.setStatusByte({2, 1}, 47, 0x04));  // module 1, alarm of input 3
    sendStatus({2, 1});
    ASSERT_TRUE(waitForFile("logs/Alarm/Win.txt"));
    QDeadlineTimer deadline(5000);
    // The SMS files may appear after the alarm file; wait up to 5 s for both.
    while (QDir(tmp.path("smsout")).entryList(QDir::Files).size() < 2 && !deadline.hasExpired())
        pump(20);
    QStringList sms = QDir(tmp.path("smsout")).entryList(QDir::Files);
    ASSERT_EQ(sms.size(), 2) << sms.join(',').toStdString();
    // QDir lists by name by default, so the 600100200 file comes first.
    EXPECT_TRUE(sms[0].startsWith("600100200-"));
    EXPECT_EQ(tmp.read("smsout/" + sms[0]), "600100200\r\nAlarm: Win\r\n");

    // The alarm again while the requests still wait: no second request. Each frame is waited
    // for by its effect on the status cache, the text message after the last one shows that
    // velmar has handled it.
    const QByteArray alarmed = tmp.read("logs/status/2-1.stat");
    ASSERT_TRUE(sim.setStatusByte({2, 1}, 47, 0x00));
    sendStatus({2, 1});
    QDeadlineTimer changed(10000);
    // Clearing the alarm changes the cache; waiting for that change shows the frame was handled
    // before the alarm is raised again.
    while (tmp.read("logs/status/2-1.stat") == alarmed && !changed.hasExpired())
        pump(20);
    ASSERT_NE(tmp.read("logs/status/2-1.stat"), alarmed);
    ASSERT_TRUE(sim.setStatusByte({2, 1}, 47, 0x04));
    sendStatus({2, 1});
    ASSERT_TRUE(sim.sendText({2, 1}, "lAFTER"));
    ASSERT_TRUE(waitForLog("Outside ->    lAFTER")) << output().toStdString();
    // The cache is back in the alarmed state, yet the SMS count must stay at 2.
    EXPECT_EQ(tmp.read("logs/status/2-1.stat"), alarmed);
    EXPECT_EQ(QDir(tmp.path("smsout")).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(stopVelmar(), 0);
}

}  // namespace
}  // namespace velmar::test
