#include "event_tools/run_event_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/kitchen.h"
#include "support/receive_rig.h"
#include "support/temp_root.h"
#include "support/test_modules.h"
#include "support/wait.h"

namespace velmar {
namespace {

class RunEventDialogTest : public ::testing::Test {
  protected:
    RunEventDialogTest() {
        tmp.mkdir("logs");
        tmp.write("devices aliases/55-1.dev", test::deviceFile("Kitchen", 55, 1));
        test::writeKitchenEvents(tmp, false);
        m.load();
        m.devices.registry.scanDevices();
        m.events.tablesBuilt();
    }
    template <typename W>
    W* child(const char* name) {
        W* w = dialog.findChild<W*>(QLatin1String(name));
        // A missing widget records a failure naming it but still returns null, so callers must
        // check before dereferencing, as the test does with ASSERT_TRUE.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    test::TempRoot tmp;
    test::FakeClock clock;
    test::CaptureSerial serial;
    test::TestModules m{tmp.root(), clock, &serial};
    // Declared after m because it binds to the model inside m; moving it earlier would bind to an
    // unconstructed member.
    RunEventDialog dialog{m.eventTools.runEvent};
};

// Showing fills the selectors; "Run" is disabled until the lock ends; "Execute Bath" puts the
// macro selector in place of the device and event selectors.
TEST_F(RunEventDialogTest, ShowsTheModelAndRunsThroughIt) {
    dialog.show();
    auto* device = child<QComboBox>("DeviceName");
    auto* event = child<QComboBox>("EventName");
    ASSERT_TRUE(device && event);
    EXPECT_EQ(dialog.windowTitle(), "Execute Event");
    EXPECT_EQ(device->currentText(), "Kitchen");
    EXPECT_EQ(child<QLabel>("Address")->text(), "(55,1)");
    // setCurrentIndex alone does not emit activated, so the test emits it to act as the operator's
    // choice and reach the model.
    event->setCurrentIndex(1);
    emit event->activated(1);
    EXPECT_EQ(m.eventTools.runEvent.event(), "Pump<-(1)");

    auto* run = child<QPushButton>("Run");
    // One click sends exactly one frame and then disables "Run" until the model's lock timer lets
    // it go.
    run->click();
    EXPECT_EQ(serial.frames.size(), 1u);
    EXPECT_FALSE(run->isEnabled());
    test::waitFor([&] { return run->isEnabled(); });
    EXPECT_TRUE(run->isEnabled());

    child<QCheckBox>("EditMacro")->setChecked(true);
    child<QPushButton>("Add")->click();
    EXPECT_EQ(child<QListWidget>("MacroContent")->count(), 1);
    child<QComboBox>("BatchName")->setEditText("Evening");
    child<QPushButton>("SaveMacro")->click();
    // The macro file holds one "device; event" line per step, each ended by CRLF.
    EXPECT_EQ(tmp.read("batch/Evening.mac"), "Kitchen; Pump<-(1)\r\n");
    child<QCheckBox>("ExecuteBath")->setChecked(true);
    EXPECT_TRUE(m.eventTools.runEvent.batchMode());
    EXPECT_TRUE(device->isHidden());
    EXPECT_FALSE(child<QComboBox>("BatchName")->isHidden());
}

}  // namespace
}  // namespace velmar
