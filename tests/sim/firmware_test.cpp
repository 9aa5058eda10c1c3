#include <gtest/gtest.h>

#include "config/firmware.h"
#include "sim/bus.h"

namespace velmar::sim {
namespace {

// A direct-bus frame as the PC's writer sends it: [payload length][h][l] payload.
QByteArray wire(Address to, const QByteArray& payload) {
    return QByteArray(1, char(payload.size())) + char(to.high) + char(to.low) + payload;
}

// Sends the frame and the PC's "OK" after its echo; the controller's text answer, if any.
QByteArray confirmed(Bus& bus, Address to, const QByteArray& payload) {
    bus.onFrame(wire(to, payload), true);
    QByteArray answer;
    for (const Transmission& t : bus.onFrame(wire(to, "OK"), true))
        answer += t.bytes;
    return answer;
}

// Block `index` of an image of three blocks holding P[i] = i mod 256 (496 bytes), scrambled
// for `to` by the manager's own block builder; its wire payload.
QByteArray firmwareBlock(Address to, int index) {
    firmware::Image image{QByteArray(3 * 248, char(255)), 496};
    for (int i = 0; i < 496; ++i)
        image.buff[i] = char(i % 256);
    const QByteArray frame = firmware::buildBlock(image, index, {to.high, to.low}).frame;
    return frame.mid(3, 251);
}

TEST(SimFirmware, EraseBlocksMarkAndAddressChange) {
    Bus bus;
    ASSERT_TRUE(bus.add({55, 1}, ControllerType::Quartel));
    ASSERT_TRUE(bus.add({55, 2}, ControllerType::Quartel));
    Controller& c = *bus.find({55, 1});
    c.program = "old";

    // Blocks before the erase count too; the erase starts the image afresh.
    EXPECT_TRUE(confirmed(bus, {55, 1}, "eFCLR").isEmpty());
    EXPECT_TRUE(c.programErased);
    EXPECT_TRUE(c.program.isEmpty());
    // Out of order, refused and unanswered blocks: only the acknowledged ones are kept.
    const struct {
        int index;
        std::optional<ProgramAnswer> answer;
        const char* text;
    } steps[] = {
        {2, std::nullopt, "lOKWRROM"},
        {0, ProgramAnswer::Refuse, "lERWRROM"},
        {0, ProgramAnswer::None, ""},
        {0, std::nullopt, "lOKWRROM"},
    };
    for (const auto& s : steps) {
        c.programAnswer = s.answer;
        c.programBlocks = s.answer ? 1 : 0;
        EXPECT_TRUE(confirmed(bus, {55, 1}, firmwareBlock({55, 1}, s.index)).contains(s.text))
            << s.index;
    }
    QByteArray expected(3 * 248, char(255));
    for (int i = 0; i < 248; ++i)
        expected[i] = char(i);
    EXPECT_EQ(c.program.toHex(), expected.toHex());
    EXPECT_FALSE(c.programDone);
    confirmed(bus, {55, 1}, "ePROK");
    EXPECT_TRUE(c.programDone);

    // "eADRCH" h l 0: to a free address only.
    confirmed(bus, {55, 1}, QByteArray("eADRCH\x37\x02\x00", 9));
    EXPECT_TRUE(bus.find({55, 1}));
    confirmed(bus, {55, 1}, QByteArray("eADRCH\x0A\x14\x00", 9));
    EXPECT_FALSE(bus.find({55, 1}));
    ASSERT_TRUE(bus.find({10, 20}));
    EXPECT_EQ(bus.find({10, 20})->statusMessage().left(2), QByteArray("\x0A\x14", 2));
}

TEST(SimFirmware, AlarmDeviceKeepsItsSettingsFrame) {
    Bus bus;
    ASSERT_TRUE(bus.add({85, 3}, ControllerType::Alarm));
    const QByteArray frame = QByteArray::fromHex("7755550320050304000128320a0a000000000000");
    EXPECT_TRUE(confirmed(bus, {85, 3}, frame).contains("lOKWRROM"));
    EXPECT_EQ(bus.find({85, 3})->memory['w'], frame);
    // A firmware block is not for it.
    EXPECT_TRUE(confirmed(bus, {85, 3}, firmwareBlock({85, 3}, 0)).contains("lERWRROM"));
}

}  // namespace
}  // namespace velmar::sim
