// An Outrel's programs written into its EEPROM and read back, verified, against the simulator:
// a clean read, a bank whose first copy was spoiled, a controller whose EEPROM differs, and a
// controller that stops answering.
#include <algorithm>

#include "e2e_fixture.h"
#include "sim/commands.h"

namespace velmar::test {
namespace {

using sim::ControllerType;

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

class ProfilesE2e : public E2eTest {
  protected:
    void SetUp() override {
        E2eTest::SetUp();
        ASSERT_TRUE(sim.addController({2, 1}, ControllerType::Outrel));
        addDevice(2, 1, "Garden", "Quartel", true);
    }
    void simCommand(const char* line) {
        const sim::CommandReply r = sim::CommandInterpreter(sim).run(line);
        ASSERT_TRUE(r.ok) << line << ": " << r.error.toStdString();
    }
    void request(const QString& command) {
        static int n = 0;
        tmp.write(QStringLiteral("emails/support Garden %1.run").arg(++n),
                  "PC; Garden; " + command.toLatin1() + "\r\n");
    }
    int bankRequests(int n) {
        return static_cast<int>(framesEqual(hex("04 02 01 05 0A 0F") + char(n)).size());
    }
    // One read, until the line it is expected to end with; what it logged.
    QString read(const QString& expected) {
        sim.clearFrames();
        const qsizetype start = output().size();
        request("QLDownloadProfiles");
        const bool ended = waitFor([&] { return output().mid(start).contains(expected); }, 60000);
        EXPECT_TRUE(ended) << output().mid(start).toStdString() << framesText();
        return output().mid(start);
    }
};

TEST_F(ProfilesE2e, ProgramsWrittenThenReadBackVerified) {
    startVelmar({"/cancel"});
    ASSERT_TRUE(waitForFile("maintanance/Garden/support Garden - QLUpdateProfiles.run", 30000))
        << output().toStdString();
    request("QLUpdateProfiles");
    ASSERT_TRUE(waitForLog("Update profile for device: Garden", 30000)) << output().toStdString();
    ASSERT_TRUE(waitForLog("Write EEPROM Complete", 40000)) << output().toStdString();
    const QList<QByteArray> pro = tmp.read("devices aliases/2-1.pro").split('\n');
    ASSERT_EQ(pro.size(), 1026);  // 1025 lines and the end after the last line break
    EXPECT_EQ(pro[24], "0\r");
    EXPECT_EQ(pro[25], "1023\r");
    EXPECT_EQ(pro[26], "600\r");
    EXPECT_EQ(pro[40], "255\r");
    std::vector<QByteArray> blocks;
    for (const auto& f : sim.frames())
        if (f.bytes.size() == 255 && f.bytes.startsWith(hex("FC 02 01 07")))
            if (std::find(blocks.begin(), blocks.end(), f.bytes) == blocks.end())
                blocks.push_back(f.bytes);  // a block sent again counts once
    ASSERT_EQ(blocks.size(), 5u) << framesText();
    EXPECT_EQ(blocks[0].mid(5, 40).toHex(' '),
              (hex("00 00 00 00 00 03 FF 02 58 02 5C 02 58 02 5C") +
               hex("00 00 03 FF").repeated(5) + hex("FF FF FF FF 00"))
                  .toHex(' '));
    EXPECT_TRUE(blocks[1].startsWith(hex("FC 02 01 07 02 58 02 5C")));
    EXPECT_EQ(blocks[4].mid(5).toHex(' '),
              (hex("00 03 FF FF FF FF FF 18") + QByteArray(242, '\xFF')).toHex(' '));

    read("EEPROM matches the programs of Garden");
    for (int n = 1; n <= 5; ++n)
        EXPECT_GE(bankRequests(n), 2) << n;
    EXPECT_TRUE(output().contains("Read EEPROM Successfully"));

    simCommand("eeprom 2-1 corrupt 2 1");
    read("EEPROM matches the programs of Garden");
    EXPECT_GE(bankRequests(2), 3);

    simCommand("eeprom 2-1 set 120 05");
    EXPECT_FALSE(read("EEPROM differs from the programs of Garden: 3").contains("matches"));

    simCommand("eeprom 2-1 answer none");
    read("Error reading EEPROM of Garden: bank 1");
    // The first request and one more at the read timer's tick (the last one goes out with the
    // line, and may reach the simulator just after velmar's output reached the test).
    waitFor([&] { return bankRequests(1) >= 2; }, 5000);
    const int asked = bankRequests(1);
    EXPECT_EQ(asked, 2);
    pump(3000);
    EXPECT_EQ(bankRequests(1), asked);                                     // none after the end
    EXPECT_TRUE(waitForFrame(hex("01 02 01 71"), 10000)) << framesText();  // polls resume
    EXPECT_EQ(stopVelmar(), 0);
}

}  // namespace
}  // namespace velmar::test
