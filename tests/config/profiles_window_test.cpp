#include "config/profiles_window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>

#include "config/config_window.h"
#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/kitchen.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

// The Outrel "Garden" (2-1) with named programs, its window open on the "Outputs" page.
class ProfilesPanelTest : public ::testing::Test {
  protected:
    ProfilesPanelTest() {
        tmp.mkdir("logs");
        tmp.write("com.cfg", "/dev/ttyUSB0\r\n115200\r\n");
        tmp.write("devices aliases/2-1.dev", test::joinedCrLf(test::outrelDeviceLines("Garden")));
        tmp.write("devices aliases/2-1.pgm", "Night\r\nDay\r\nAway\r\n");
        QStringList pro = Profiles::proLines(Profiles::parsePro({}));
        pro[41 + 4] = "1";  // "Day": output 5 on
        tmp.write("devices aliases/2-1.pro", test::joinedCrLf(pro));
        m.load();
        m.scan();
        model.create();
        serial.frames.clear();
    }
    QComboBox* box(const QString& name) {
        auto* b = window.findChild<QComboBox*>(name);
        EXPECT_NE(b, nullptr) << name.toStdString();
        return b;
    }
    void click(const char* name) {
        auto* b = window.findChild<QPushButton*>(QLatin1String(name));
        ASSERT_NE(b, nullptr) << name;
        b->click();
    }

    test::TempRoot tmp;
    test::FakeClock clock;
    test::CaptureSerial serial;
    test::TestModules m{tmp.root(), clock, &serial};
    Configuration& model = m.config.model;
    Profiles& profiles = model.profiles();
    ConfigWindow window{model};
};

TEST_F(ProfilesPanelTest, ProgramsPickedSavedSentAndRead) {
    QComboBox* programs = box("ComboBox65");
    ASSERT_EQ(programs->count(), 3);
    EXPECT_EQ(programs->itemText(1), "Day");
    EXPECT_EQ(programs->currentText(), "Night");

    // Picking "Day" shows its outputs in the page's fields.
    emit programs->activated(1);
    EXPECT_EQ(profiles.selected, 1);
    EXPECT_EQ(box("DevOut5")->currentText(), "1");

    // "Save Profile" stores the form under the typed name, and selects it.
    model.settings.DevOut[6] = "1";
    programs->setEditText("Away");
    click("SaveProfile");
    EXPECT_TRUE(profiles.profiles[2].o[6]);
    EXPECT_EQ(programs->currentIndex(), 2);

    click("UpdateProfiles");
    EXPECT_TRUE(m.config.engine.busy());
    m.config.engine.stop();
    serial.frames.clear();
    clock.advanceMs(1000);  // the bus quiet: the first request goes at once
    click("DownloadProfiles");
    EXPECT_TRUE(profiles.reading());
    ASSERT_EQ(serial.frames.size(), 1u);
    EXPECT_EQ(serial.frames[0].toHex(' '), "04 02 01 05 0a 0f 01");
}

}  // namespace
}  // namespace velmar
