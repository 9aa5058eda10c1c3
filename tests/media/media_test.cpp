/*
 * Tests the media remote. winampLineCode reads a button's code from one line of the user file, and
 * WinampControl maps a received code to a button number: the 1-based position of the first line
 * with that code. MprisClient's volume and loop helpers are checked too, and MediaModule is shown
 * passing bus messages to the player. Player access goes through a replaceable connectBus, so the
 * module test counts connection attempts with no real bus.
 */
#include <gtest/gtest.h>

#include <QTimer>

#include "base/text_file.h"
#include "bus/bus_module.h"
#include "ir/ir_codes.h"
#include "media/media_module.h"
#include "support/fake_clock.h"
#include "support/temp_root.h"

namespace velmar {
namespace {

TEST(WinampLineCode, ReadsTheHexadecimalCodeAfterTheFirstHash) {
    const struct {
        const char* line;
        std::int32_t code;
    } cases[] = {
        {"Play/Pause{$2#399}", 0x399},
        {"Repeat{$1#523D}", 0x523D},
        {"A#B#12}", 0},         // after the first "#": "B#12" holds a "#"
        {"Stop{$1#5cc2}", 0},   // lower case is not read
        {"Stop{$1#5C C2}", 0},  // nor any other character
        {"Empty{$2#}", 0},      // nothing left once the last character goes
        {"Nothing{$2#", 0},     // no text after the "#"
        {"399}", 0x399},        // no "#": from the first character
        {"", 0},
        {"Max{$2#FFFF}", 0xFFFF},
        {"Wide{$2#10000}", 0},       // above 65535: unreadable
        {"Wraps{$2#100000399}", 0},  // must not wrap round to 0x399
        {"Huge{$2#FFFFFFFFFFFFFFFFFFFF}", 0},
    };
    // For example Play/Pause{$2#399}: after the first # comes 399}, the last character is dropped,
    // and 399 reads as 0x399.
    for (const auto& c : cases)
        EXPECT_EQ(winampLineCode(QString::fromLatin1(c.line)), c.code) << c.line;
}

class WinampControlTest : public ::testing::Test {
  protected:
    test::FakeClock clock;
    test::TempRoot tmp;
    // Runtime gives init_winamp the data root to read ir/winamp.usr from and the log it reports
    // to; the control starts empty.
    Runtime rt{tmp.root(), clock};
    WinampControl control;
};

TEST_F(WinampControlTest, InstalledFileMapsTheRemoteButtons) {
    // What the first run installs.
    tmp.write("ir/winamp.usr", joinLines(IrCodeLists::mediaUserFunctions() + QStringList{""}));
    control.init_winamp(rt.root, rt.log);
    const struct {
        std::int32_t code;
        int button;
    } cases[] = {{921, 1},  {23746, 2}, {982, 4},  {983, 5},    {924, 8},  {923, 9},
                 {146, 17}, {147, 18},  {984, 20}, {21053, 21}, {961, 14}, {12345, 0}};
    // Each code maps to its line's position in the installed list; 12345 matches no line and gives
    // 0.
    for (const auto& c : cases)
        EXPECT_EQ(control.run_winamp(c.code), c.button) << c.code;
    EXPECT_EQ(control.winamp_remote[22], 0);
    // Code 0 changes nothing: the last button stays.
    control.run_winamp(921);
    EXPECT_EQ(control.run_winamp(0), 0);
    EXPECT_EQ(control.winamp_mode, 1);
}

TEST_F(WinampControlTest, MissingFileOrLinesGiveZeroAndTheLowestButtonWins) {
    // Filled with 7 so the check below proves a missing file clears the table rather than leaving
    // it.
    control.winamp_remote.fill(7);
    control.init_winamp(rt.root, rt.log);
    EXPECT_EQ(control.winamp_remote, decltype(control.winamp_remote){});
    // a and c share code 0x10; the lookup returns 1, for the first line holding it.
    control.setRemote({"a{$2#10}", "b{$2#20}", "c{$2#10}"});
    EXPECT_EQ(control.run_winamp(0x10), 1);
    EXPECT_EQ(control.run_winamp(0x20), 2);
    EXPECT_EQ(control.winamp_remote[4], 0);
}

TEST_F(WinampControlTest, DisplayButtonCyclesRemainingNothingElapsed) {
    // Thirteen filler lines put Display at button 14.
    QStringList lines(13, QStringLiteral("x{$2#1}"));
    lines << QStringLiteral("Display{$2#3C1}");
    control.setRemote(lines);
    std::vector<int> displays;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(control.run_winamp(0x3C1), 14);
        displays.push_back(control.winamp_display);
    }
    // Each press moves winamp_display on from 0 through 1 and 2, then back to 0.
    EXPECT_EQ(displays, (std::vector<int>{1, 2, 0, 1}));
}

TEST(MprisClientValues, VolumeStaysWithinRangeAndLoopToggles) {
    // The sum is clamped to the range 0 to 1: 0.98 + 0.05 gives 1.0 and 0.02 - 0.05 gives 0.0.
    EXPECT_DOUBLE_EQ(MprisClient::steppedVolume(0.5, 0.05), 0.55);
    EXPECT_DOUBLE_EQ(MprisClient::steppedVolume(0.98, 0.05), 1.0);
    EXPECT_DOUBLE_EQ(MprisClient::steppedVolume(0.02, -0.05), 0.0);
    // None becomes Playlist, and any other status becomes None.
    EXPECT_EQ(MprisClient::nextLoopStatus("None"), "Playlist");
    EXPECT_EQ(MprisClient::nextLoopStatus("Playlist"), "None");
    EXPECT_EQ(MprisClient::nextLoopStatus("Track"), "None");
}

// The module: each "ired-" code reaches the player as its button; codes without a player
// command never ask for the bus, and without a bus nothing is logged.
TEST(MediaModuleTest, ReceivedCodesReachThePlayerOnlyForItsCommands) {
    test::FakeClock clock;
    test::TempRoot tmp;
    tmp.write("ir/winamp.usr",
              "Play{$2#399}\r\nStop{$1#5CC2}\r\n\r\nNext{$2#3D6}\r\n"
              "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nDisplay{$2#3C1}\r\n");
    Runtime rt(tmp.root(), clock);
    rt.flags.debugtimer = true;
    QStringList logged;
    rt.log.setSink([&logged](const QString& line) { logged << line; });
    BusModule bus(rt);
    MediaModule media(rt, bus);
    int asked = 0;
    // Counts attempts and returns no connection, so no call ever reaches a player.
    media.player.connectBus = [&asked]() -> std::optional<QDBusConnection> {
        ++asked;
        return std::nullopt;
    };
    media.load();
    const struct {
        int code;
        int asked;
    } cases[] = {{921, 1}, {23746, 2}, {961, 2}, {982, 3}, {1000, 3}, {0, 3}};
    for (const auto& c : cases) {
        bus.messages.dispatch(msg::MediaCommand{c.code});
        EXPECT_EQ(asked, c.asked) << c.code;
    }
    // The one Display press moved the display from 0 to 1.
    EXPECT_EQ(media.winamp.winamp_display, 1);
    EXPECT_EQ(media.player.outstanding(), 0);
    // filter is case-sensitive, and edia matches both Media and media.
    EXPECT_TRUE(logged.filter("edia").isEmpty()) << logged.join('\n').toStdString();
}

}  // namespace
}  // namespace velmar
