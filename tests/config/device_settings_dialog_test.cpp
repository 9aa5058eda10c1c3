/*
 * Checks the device settings dialog against a device file at 85-3 whose type template, written in
 * the constructor, captions the first label and fills the name box's list. The first test reads
 * captions, visibility and list items from widgets found by object name. The second types a speed,
 * clicks SaveData, and checks the one frame sent and the rewritten device file.
 */
#include "config/device_settings_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/kitchen.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

// The light barrier 85-3 whose type's template captions the first label "Speed" with 1..3 and
// hides the second.
class DeviceSettingsDialogTest : public ::testing::Test {
  protected:
    DeviceSettingsDialogTest() {
        tmp.mkdir("logs");
        tmp.write("com.cfg", "/dev/ttyUSB0\r\n115200\r\n");
        // A bracketed name captions a label, a range line such as 1---3 gives the items 1, 2 and
        // 3, and a name ending in $ hides its label.
        tmp.write("device type/Alarm.txt", "[Speed]\r\n1---3\r\n[Spare$]\r\n");
        tmp.write("devices aliases/85-3.dev",
                  test::joinedCrLf({"Barrier", "Alarm", "85", "3", "19200", "5", "3", "4", "0", "1",
                                    "40", "50", "10", "10", "0", "0"}));
        // The dialog is built when the fixture is, after the files exist, so it reads them.
        window.show();
    }
    template <typename T>
    T* child(const char* name) {
        // findChild searches all descendants by object name; a missing widget fails the
        // expectation but still returns null, so callers assert before use.
        auto* w = window.findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    test::TempRoot tmp;
    test::FakeClock clock;
    test::CaptureSerial serial;
    test::TestModules m{tmp.root(), clock, &serial};
    DeviceSettingsDialog window{m.config.alarmDevices};
};

TEST_F(DeviceSettingsDialogTest, TemplateCaptionsAndLists) {
    EXPECT_EQ(window.windowTitle(), "Device Settings");
    auto* first = child<QLabel>("Label1");
    auto* second = child<QLabel>("Label2");
    auto* name = child<QComboBox>("DevName");
    ASSERT_TRUE(first && second && name);
    EXPECT_EQ(first->text(), "Speed");
    EXPECT_FALSE(first->isHidden());
    EXPECT_TRUE(second->isHidden());
    QStringList items;
    for (int k = 0; k < name->count(); ++k)
        items << name->itemText(k);
    EXPECT_EQ(items, (QStringList{"1", "2", "3"}));
    EXPECT_EQ(name->currentText(), "Barrier");  // line 1 of the device file
}

TEST_F(DeviceSettingsDialogTest, ButtonsActThroughTheModel) {
    auto* speed = child<QComboBox>("cfg1");
    ASSERT_TRUE(speed);
    speed->setEditText("9600");
    serial.frames.clear();
    child<QPushButton>("SaveData")->click();
    // A save sends exactly one frame, whose bytes carry the device file's values with the new
    // speed.
    ASSERT_EQ(serial.frames.size(), 1u);
    EXPECT_EQ(serial.frames[0].toHex(' '),
              "14 55 03 77 55 55 03 10 05 03 04 00 01 28 32 0a 0a 00 00 00 00 00 00");
    // Splitting on LF keeps the carriage return, so the fifth line reads 9600 followed by it.
    EXPECT_EQ(tmp.read("devices aliases/85-3.dev").split('\n').value(4), "9600\r");
}

}  // namespace
}  // namespace velmar
