/*
 * Tests RadioRemotesPanel over a RadioRemotes for the Outrel "Outside" (2-1), whose ".rfn" holds
 * two remotes. The panel is a member, so it is built before the constructor body writes the files
 * and calls `rr.load()`. Its list showing two rows therefore shows that the panel follows the
 * model's later loads. Widgets are found by object name. The test checks that list selection,
 * typed text and the "Update" and "Remove All" buttons reach the model and the serial frames.
 */
#include "security/radio_remotes_window.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "config/configuration.h"
#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/kitchen.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

// The panel over the remotes of the Outrel "Outside" (2-1).
class RadioRemotesPanelTest : public ::testing::Test {
  protected:
    RadioRemotesPanelTest() {
        tmp.mkdir("logs");
        tmp.write("com.cfg", "/dev/ttyUSB0\r\n115200\r\n");
        tmp.write("devices aliases/2-1.dev", test::joinedCrLf(test::outrelDeviceLines("Outside")));
        tmp.write("rf/2-1.rfn", "Gate (5) {0123456789ABCDEF}\r\nDoor (7) {FEDCBA9876543210}\r\n");
        m.load();
        m.scan();
        model.create();
        rr.load();
        serial.frames.clear();
    }
    template <typename W>
    W* child(const QString& name) {
        // On a missing widget this logs the name and returns null, so callers ASSERT before using
        // anything they dereference.
        auto* w = panel.findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }

    test::TempRoot tmp;
    test::FakeClock clock;
    test::CaptureSerial serial;
    test::TestModules m{tmp.root(), clock, &serial};
    Configuration& model = m.config.model;
    RemoteLists lists;
    RadioRemotes rr{m.rt, m.bus, m.events.commands, m.config.engine, model, lists};
    RadioRemotesPanel panel{rr};
};

TEST_F(RadioRemotesPanelTest, ListFieldsAndButtons) {
    auto* list =
        child<QListWidget>("Remote controller buttons definitions (each code must be unique)");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    // Choosing row 1 in the widget sets the model's selection and fills the three fields from
    // "Door (7) {...}".
    list->setCurrentRow(1);
    EXPECT_EQ(lists.selected, 1);
    EXPECT_EQ(child<QLineEdit>("Name of the button")->text(), "Door");
    EXPECT_EQ(child<QLineEdit>("Remote controller code")->text(), "7");
    EXPECT_EQ(child<QLineEdit>("codeField")->text(), "FEDCBA9876543210");

    // A typed name reaches the model.
    emit child<QLineEdit>("Name of the button")->textEdited("Garage");
    EXPECT_EQ(rr.nameField, "Garage");

    child<QPushButton>("Update")->click();
    ASSERT_EQ(serial.frames.size(), 1u);
    // The frame begins with the five header bytes and then the first remote's code, "Gate"
    // 0123456789ABCDEF.
    EXPECT_EQ(serial.frames[0].left(8).toHex(), "fc02010701012345");
    child<QPushButton>("Remove All")->click();
    // "Remove All" empties the widget's list as well as the model's.
    EXPECT_EQ(list->count(), 0);
}

}  // namespace
}  // namespace velmar
