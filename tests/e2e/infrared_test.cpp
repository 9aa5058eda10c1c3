// Infrared as an installer meets it against the simulator: the IR timing table written into a
// room controller's flash zone by its maintenance request.
#include <QDir>

#include "e2e_fixture.h"

namespace velmar::test {
namespace {

using sim::ControllerType;

class InfraredE2e : public E2eTest {
  protected:
    void SetUp() override {
        E2eTest::SetUp();
        ASSERT_TRUE(sim.addController({55, 1}, ControllerType::Quartel));
        addDevice(55, 1, "Kitchen");
    }
};

TEST_F(InfraredE2e, UpdateRemoteTimingsWritesTheTimingTableIntoTheFlashZone) {
    startVelmar({"/cancel"});
    ASSERT_TRUE(waitForFile("db/AllIR.db", 30000)) << output().toStdString();
    const QString request = "maintanance/Kitchen/support Kitchen - QLUpdateIrTimings.run";
    ASSERT_TRUE(waitForFile(request));
    sim.clearFrames();
    tmp.write("emails/support Kitchen - QLUpdateIrTimings.run", tmp.read(request));
    ASSERT_TRUE(waitForLog("Update IR Timings for Device: Kitchen", 40000))
        << output().toStdString();
    ASSERT_TRUE(waitForLog("Flash zone Upgraded Succesfully: 29/29blocks", 60000))
        << output().toStdString() << framesText();
    // 29 zone frames of 256 bytes, "t" and the block index, in order.
    std::vector<QByteArray> zone;
    for (const auto& f : sim.frames()) {
        if (f.bytes.size() == 256 && f.bytes.startsWith(bytes({0xFD, 0x37, 0x01, 't'})))
            zone.push_back(f.bytes);
    }
    ASSERT_EQ(zone.size(), 29u) << framesText();
    for (int k = 0; k < 29; ++k)
        EXPECT_EQ(static_cast<std::uint8_t>(zone[static_cast<std::size_t>(k)][4]), k);
    EXPECT_TRUE(zone[0].startsWith(bytes({0xFD, 0x37, 0x01, 0x74, 0x00, 0x48, 0xF4, 0x48, 0xF4,
                                          0x48, 0xF4, 0xC2, 0xEA, 0x01, 0xEB, 0x0E, 0xD4})));
    EXPECT_EQ(zone[16].mid(151, 2), bytes({0xEC, 0xF8}));
    // What the controller keeps is the image: the last block's 224 bytes, then filler.
    const auto image = sim.zone({55, 1}, 't');
    ASSERT_TRUE(image);
    EXPECT_GE(image->size(), 7168);
    EXPECT_EQ(image->mid(0, 4), bytes({0x48, 0xF4, 0x48, 0xF4}));
    EXPECT_EQ(stopVelmar(), 0);
}

}  // namespace
}  // namespace velmar::test
