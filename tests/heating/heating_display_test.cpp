/*
 * Checks the captions and value texts that thermelDisplay builds from a ThermelState, and that
 * listeners hear each decoded status frame of controller 1-1. ThermelRig gives that controller a
 * device file in a temporary root. Its frame() builds a raw status frame and feeds it to set_ql
 * doubled. Removing a listener takes effect even from inside that listener's own call.
 */
#include "heating/heating_display.h"

#include <gtest/gtest.h>

#include <QDir>

#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/receive_rig.h"
#include "support/temp_root.h"

namespace velmar {
namespace {

TEST(ThermelDisplay, CaptionsAndValues) {
    ThermelState t;
    // Every channel gets a distinct value, 10.5 plus its index, so each caption shows which
    // channels it reads: 20.5 is channel 10, 19.5 channel 9, 24.5 channel 14.
    for (std::size_t i = 0; i < t.HADC.size(); ++i)
        t.HADC[i] = 10.5 + static_cast<double>(i);
    t.HADC[4] = 61.5;
    t.HADC[6] = 60;
    t.HADC[5] = 45.25;
    t.HADC[2] = -2.9;
    t.komi = "3";
    t.koci = "ON ,Pompa ON";
    t.sola = "OFF";
    t.went = "ON";
    t._recu_mode = "Level:2, ";
    const ThermelDisplay d = thermelDisplay(t);
    EXPECT_EQ(d.fireplace, "Kominek: (61.5, 60, 45.25) [3]");
    EXPECT_EQ(d.boiler, "Kociol: (20.5) [ON ,Pompa ON]");
    EXPECT_EQ(d.tank, "Zbiornik: (-2.9, 10.5, 21.5)");
    EXPECT_EQ(d.solar, "Solar: (19.5) [OFF]");
    // The ventilation bracket joins went and _recu_mode with nothing between them.
    EXPECT_EQ(d.ventilation, "System Nawiewu: (24.5) [ONLevel:2, ]");
    EXPECT_EQ(d.values[0], "10.5");
    EXPECT_EQ(d.values[6], "60");
    EXPECT_EQ(d.values[15], "25.5");
}

// A heating controller 1-1 with its device file, decoded in-process.
struct ThermelRig {
    test::TempRoot tmp;
    test::FakeClock clock;
    test::NullSerial serial;
    test::ReceiveRig rig{tmp.root(), clock, &serial};
    ThermelStatus& status = rig.modules.heating.status;
    ThermelRig() {
        QDir().mkpath(tmp.path("logs"));
        rig.addDevice(1, 1, "Thermel");
        rig.registry.scanDevices();
        rig.registry.loadnames_ql();
    }
    // A doubled status frame from h-l: channels 4 and 14 at 0x266 (26.9), the rest as given.
    void frame(int h, int l, std::initializer_list<std::pair<int, int>> at = {}) {
        QByteArray f(52, '\0');
        f[0] = static_cast<char>(h);
        f[1] = static_cast<char>(l);
        f[2] = 's';
        // Channel ch sits high byte first at bytes 3 + 2*ch and 4 + 2*ch, so channel 4 is bytes 11
        // and 12 and channel 14 bytes 31 and 32.
        for (int ch : {4, 14}) {
            f[3 + 2 * ch] = 0x02;
            f[4 + 2 * ch] = 0x66;
        }
        // The given raw offsets are applied last and may overwrite the channel bytes.
        for (const auto& [offset, value] : at)
            f[offset] = static_cast<char>(value);
        rig.status.set_ql(f + f);
    }
};

TEST(ThermelDisplay, ListenersHearEachDecodedThermelFrame) {
    ThermelRig r;
    QStringList heard;
    r.status.addListener([&](const ThermelState& t) {
        const ThermelDisplay d = thermelDisplay(t);
        heard << d.fireplace << d.ventilation;
    });
    // Ventilation on at level 2, summer, auto, radiator; fireplace level 3.
    r.frame(1, 1, {{48, 0x03}, {49, 0x20}, {51, 0x82}});
    r.rig.addDevice(55, 1, "Kitchen");
    r.rig.registry.scanDevices();
    r.frame(55, 1);  // another controller: not heard
    r.frame(1, 2);   // not the heating controller, no device file
    // Only the single frame of 1-1 was heard, and channels left at raw 0 show as -273.2.
    EXPECT_EQ(heard, QStringList({"Kominek: (26.9, -273.2, -273.2) [3]",
                                  "System Nawiewu: (26.9) [ONLevel:2, Mode:Summer, Auto, "
                                  "Radiator, ]"}));
}

TEST(ThermelDisplay, ListenerRemovedEvenWhileBeingCalled) {
    ThermelRig r;
    int first = 0, second = 0, third = 0;
    int id1 = -1;
    // id1 is captured by reference, so the listener sees the id that addListener returned even
    // though it is assigned after the lambda is built.
    id1 = r.status.addListener([&](const ThermelState&) {
        ++first;
        r.status.removeListener(id1);
    });
    r.status.addListener([&](const ThermelState&) { ++second; });
    const int id3 = r.status.addListener([&](const ThermelState&) { ++third; });
    r.frame(1, 1);
    r.status.removeListener(id3);
    r.frame(1, 1);
    // The listener that removed itself and the one removed between frames each ran once, and
    // neither removal kept the others from the first frame.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(third, 1);
}

}  // namespace
}  // namespace velmar
