/*
 * Tests BusTime, the timer that paces the bus cycle, through the modules that ask it for pauses.
 * It checks which pause each request starts, how a new pause combines with a running quiet period,
 * a hold or an upload, and how the offline modes keep the timer off. The fixture loads one device
 * file, scans, creates the model and captures every log line, with debugtimer set, under which the
 * quiet-period reasons below are expected. Each table row stops the cycle before it asks, so no
 * row depends on the one before it.
 */
#include "bus/bus_time.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/kitchen.h"
#include "support/temp_root.h"
#include "support/test_modules.h"
#include "support/wait.h"

namespace velmar {
namespace {

class BusTimeTest : public ::testing::Test {
  protected:
    BusTimeTest() {
        m.rt.flags.debugtimer = true;
        m.rt.log.setSink([this](const QString& line) { logged << line; });
        tmp.write("devices aliases/55-1.dev", test::joinedCrLf(test::kitchenDeviceLines()));
        m.load();
        m.scan();
        m.config.model.create();
        // The log is cleared after setup, so the checks see only lines that the test itself
        // caused.
        logged.clear();
    }
    // Matches by substring, so any prefix the log puts on a line does not matter.
    bool loggedLine(const QString& text) const {
        for (const QString& l : logged)
            if (l.contains(text))
                return true;
        return false;
    }

    test::TempRoot tmp;
    test::FakeClock clock;
    test::CaptureSerial serial;
    // This member is built from tmp, clock and serial, and members are built in the order they are
    // declared, so those three must stay above it.
    test::TestModules m{tmp.root(), clock, &serial};
    // This is a reference into m, valid for as long as the fixture lives.
    BusTime& time = m.busTime;
    QStringList logged;
};

// Each pause the program asks for, from the part that asks, with its length and, for a quiet
// period, the reason "/debug" logs.
TEST_F(BusTimeTest, EachPauseWithItsReason) {
    // Gives the maintenance-request row an action named Probe to ask for.
    m.rt.actions.add(
        QStringLiteral("Probe"), [](const QStringList&) { return true; },
        ActionTable::Request::Device);
    const struct {
        const char* what;
        std::function<void()> ask;
        int ms;
        const char* quiet;  // the "/debug" reason of a quiet period; nullptr for a pace
    } rows[] = {
        {"a command's answer",
         [&] {
             m.events.commands.query_device({55, 1});
         },
         5000, nullptr},
        {"a controller's maintenance request",
         [&] { m.events.files.support(QStringLiteral("Kitchen; Probe")); }, 120000, nullptr},
        {"Cancel", [&] { m.events.cancelled(); }, 5000, nullptr},
        {"a single block",
         [&] { m.config.engine.sendSingle(QByteArray(255, '\xFF'), "Kitchen", "x", 5100); }, 5100,
         nullptr},
        {"a Sensel zone's command", [&] { m.security.senselMasks.activateZone(); }, 3507, nullptr},
        {"a card reader's command", [&] { m.security.accessRights.initCardReader(); }, 60000,
         "Bus quiet 60000 ms: card command"},
        {"an IR scan", [&] { m.ir.capture.capture(IrCapture::Button::RemoteButtons); }, 30000,
         "Bus quiet 30000 ms: IR scan"},
        {"a hardware test", [&] { m.admin.tools.manufactureTest(); }, 120000,
         "Bus quiet 120000 ms: hardware test"},
        {"the Outrel's transmitter", [&] { m.admin.tools.writeOutrelConfig(); }, 10000,
         "Bus quiet 10000 ms: transmitter setup"},
        {"Set BT Module", [&] { m.config.model.setBtModule(); }, 120000,
         "Bus quiet 120000 ms: BT module"},
        {"Reset", [&] { m.config.model.reset(); }, 10000, "Bus quiet 10000 ms: device reset"},
        {"a step of the update sequence", [&] { m.events.update.tick(); }, 15000,
         "Bus quiet 15000 ms: update sequence"},
        {"a restarted controller's third broadcast",
         [&] {
             m.events.afterRestart.start(1, {55, 1});  // three ticks, 1 s apart
             // Waits up to 10 s for all three ticks to finish, because the pause checked is the
             // one that the third tick sets.
             test::waitFor([&] { return !m.events.afterRestart.isActive(); }, 10000);
         },
         7600, "Bus quiet 7600 ms: after restart"},
    };
    // Gives the Sensel row a loaded zone list with zone 1 selected, before activateZone is called.
    m.security.senselMasks.load();
    m.security.senselMasks.zones = {"Day", "Night"};
    m.security.senselMasks.selectZone(1);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Stopping the cycle first makes sure the pause seen is the row's own and not one left
        // over from the row before.
        time.stopCycle(BusReason::Run);
        logged.clear();
        r.ask();
        EXPECT_TRUE(time.isActive());
        // The interval is the length that was asked for, not the time still left.
        EXPECT_EQ(time.interval(), r.ms);
        if (r.quiet) {
            EXPECT_TRUE(loggedLine(QLatin1String(r.quiet))) << logged.join('\n').toStdString();
        }
    }
}

// The rules, each on a cycle that a pace has started: what follows, and when the next tick
// comes (within a loaded machine's margin).
TEST_F(BusTimeTest, LongerQuietPeriodsHoldsAndGates) {
    const auto hardwareTest = [&] { m.admin.tools.manufactureTest(); };
    const auto broadcast = [&] { m.events.commands.set_time_all_devs(); };
    const auto singleBlock = [&] {
        m.config.engine.sendSingle(QByteArray(255, '\xFF'), "Kitchen", "x", 5100);
    };
    const auto upload = [&] { time.holdForUpload(QStringLiteral("configuration for Kitchen")); };
    const auto refusedRequest = [&] { m.config.model.upgradeSensel(9, false); };
    const struct {
        const char* what;
        std::vector<std::function<void()>> steps;
        int leftAtLeastMs;  // -1: the timer is off
        int leftAtMostMs;
    } rows[] = {
        {"a 120 s quiet period, the minute's broadcast and a 5100 ms pace",
         {hardwareTest, broadcast, singleBlock},
         110000,
         120000},
        {"a 120 s quiet period and a longer one",
         {hardwareTest, [&] { time.quietFor(200000, BusReason::BtModule); }},
         190000,
         200000},
        {"a pace after a pace", {singleBlock, [&] { time.pace(700, BusReason::Relay); }}, 0, 700},
        {"an upload, the broadcast and a refused request",
         {upload, broadcast, refusedRequest},
         -1,
         -1},
        {"the upload's end",
         {upload, hardwareTest, [&] { time.releaseAfterUpload(7000); }},
         6000,
         7000},
        {"a hold ends the quiet period before it",
         {hardwareTest, [&] { time.hold(BusReason::Preparation); },
          [&] { time.release(BusReason::Preparation, 2000); }},
         1000,
         2000},
        {"an inner hold's time is the outer hold's",
         {[&] { time.hold(BusReason::EventsToAll); }, upload,
          [&] { time.releaseAfterUpload(7000); }, [&] { time.release(BusReason::EventsToAll); }},
         6000,
         7000},
        {"the end of a quiet period that no longer decides",
         {[&] { m.ir.capture.capture(IrCapture::Button::RemoteButtons); }, hardwareTest,
          [&] { time.endQuiet(BusReason::IrScan, 100); }},
         110000,
         120000},
        {"the end of its own quiet period",
         {[&] { m.ir.capture.capture(IrCapture::Button::RemoteButtons); },
          [&] { time.endQuiet(BusReason::IrScan, 100); }},
         0,
         100},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        time.stopCycle(BusReason::Run);
        // Every row starts from a running 1000 ms pace, so each rule is seen acting on a cycle
        // that is already going.
        time.pace(1000, BusReason::CommandSent);
        for (const auto& step : r.steps)
            step();
        // While an upload holds the bus, the timer stays off whatever else is asked. The upload is
        // then released so that the next row starts unheld.
        if (r.leftAtLeastMs < 0) {
            EXPECT_FALSE(time.isActive());
            EXPECT_TRUE(time.uploading());
            time.releaseAfterUpload(7000);
            continue;
        }
        EXPECT_TRUE(time.isActive());
        EXPECT_FALSE(time.held());
        // For example, after the 120 s hardware test, the broadcast and a 5100 ms pace, at least
        // 110000 ms must remain, so the shorter requests did not cut the quiet period short.
        EXPECT_GE(time.remainingMs(), r.leftAtLeastMs);
        // A coarse timer may fire up to 5 % late.
        EXPECT_LE(time.remainingMs(), r.leftAtMostMs + r.leftAtMostMs / 20 + 1);
    }
    // These lines may come from any of the upload rows, so they are checked once, after the loop.
    EXPECT_TRUE(loggedLine("Bus held: upload (configuration for Kitchen)"));
    EXPECT_TRUE(loggedLine("Bus released: upload, next poll in 7000 ms"));
    EXPECT_TRUE(loggedLine("Bus held (upload): pace for command sent dropped"));
}

// "/offline" and the Linkel-only mode keep the timer off whatever anyone asks; "/tcpquery"
// lets the cycle run.
TEST_F(BusTimeTest, OfflineAndLinkelOnlyKeepTheTimerOff) {
    const struct {
        const char* what;
        bool offline, viaLinkel, tcpquery, companion;
        bool runs;
    } rows[] = {
        {"/offline", true, false, false, false, false},
        {"/viatcp", false, true, false, false, false},
        {"/Linkel", false, true, false, true, true},
        {"/offline /tcpquery", true, true, true, false, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        RuntimeFlags& f = m.rt.flags;
        f.offline = r.offline;
        f.via_linkel = r.viaLinkel;
        f.tcpqueryen = r.tcpquery;
        f.linkel_companion = r.companion;
        // Each row tries every way of starting the timer: a quiet period, the broadcast, a resume
        // after link loss, and a released hold.
        time.stopCycle(BusReason::Run);
        time.quietFor(10000, BusReason::DeviceReset);
        m.events.commands.set_time_all_devs();
        time.resume(BusReason::LinkDown);
        time.hold(BusReason::Preparation);
        time.release(BusReason::Preparation, 2000);
        // "/offline /tcpquery" runs even with offline and via_linkel set, because tcpqueryen lets
        // the cycle run. "/Linkel" runs through linkel_companion.
        EXPECT_EQ(time.isActive(), r.runs);
    }
}

}  // namespace
}  // namespace velmar
