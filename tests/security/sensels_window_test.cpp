/*
 * Exercises the Sensels page over a SenselMasks object for the Outrel "Outside": clicking its
 * boxes and buttons must change only the file of the current module and column. The fixture writes
 * the ten mask files and the zone file at their defaults, then loads the modules and the masks;
 * page and masks are members, so both exist before that body runs. alarmBox finds an alarm
 * checkbox by its visible caption.
 */
#include "security/sensels_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>

#include "config/configuration.h"
#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/kitchen.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

// The "Sensels" page of the Outrel "Outside" (2-1), its eleven files at their defaults.
class SenselsPageTest : public ::testing::Test {
  protected:
    SenselsPageTest() {
        tmp.mkdir("logs");
        tmp.write("com.cfg", "/dev/ttyUSB0\r\n115200\r\n");
        tmp.write("devices aliases/2-1.dev", test::joinedCrLf(test::outrelDeviceLines("Outside")));
        for (int k = 1; k <= 5; ++k) {
            tmp.write(QString("devices aliases/Sensel %1.ext").arg(k),
                      test::joinedCrLf(SenselMasks::defaultMasks()));
            tmp.write(QString("devices aliases/Sensel %1w.ext").arg(k),
                      test::joinedCrLf(SenselMasks::defaultMasks()));
        }
        tmp.write("devices aliases/Sensel zones.ext",
                  test::joinedCrLf(SenselMasks::defaultZones()));
        m.load();
        m.scan();
        m.config.model.create();
        EXPECT_TRUE(m.config.model.pick("Outside"));
        masks.load();
    }
    // Matches on an object name starting with "Alarm" and on the caption; records a failure and
    // returns null when nothing matches.
    QCheckBox* alarmBox(const QString& caption) {
        for (QCheckBox* b : page.findChildren<QCheckBox*>())
            if (b->objectName().startsWith("Alarm") && b->text() == caption)
                return b;
        ADD_FAILURE() << caption.toStdString();
        return nullptr;
    }

    test::TempRoot tmp;
    test::FakeClock clock;
    test::NullSerial serial;
    test::TestModules m{tmp.root(), clock, &serial};
    SenselMasks masks{m.rt, m.bus.port, m.events.commands, m.config.engine, m.config.model};
    SenselsPage page{masks};
};

TEST_F(SenselsPageTest, UpdateLocalWritesTheCheckedInputsOnly) {
    EXPECT_TRUE(page.findChild<QRadioButton*>("RadioButton1")->isChecked());
    auto* zones = page.findChild<QComboBox*>("ComboBox66");
    ASSERT_NE(zones, nullptr);
    // The zone selector is expected to list 28 zones with the first one selected.
    EXPECT_EQ(zones->count(), 28);
    EXPECT_EQ(zones->currentIndex(), 0);

    QStringList files;
    for (int k = 1; k <= 5; ++k)
        files << QString("Sensel %1.ext").arg(k) << QString("Sensel %1w.ext").arg(k);
    files << "Sensel zones.ext";
    std::vector<QByteArray> before;
    for (const QString& f : files)
        before.push_back(tmp.read("devices aliases/" + f));

    // Clicking toggles inputs 1 and 10 of module 1, zone 0; the expected line below shows both
    // set.
    alarmBox("Input 1")->click();
    alarmBox("Input 10")->click();
    page.findChild<QPushButton*>("UpdateLocal")->click();

    QStringList expected = SenselMasks::defaultMasks();
    // Input 1 is index 31 and input 10 is index 22.
    expected[0] = QString(22, '0') + "1" + QString(8, '0') + "1";
    EXPECT_EQ(tmp.read("devices aliases/Sensel 1.ext"), test::joinedCrLf(expected));
    // Starts at 1 because files[0], "Sensel 1.ext", is the only file expected to change.
    for (int i = 1; i < files.size(); ++i)
        EXPECT_EQ(tmp.read("devices aliases/" + files[i]), before[static_cast<std::size_t>(i)])
            << files[i].toStdString();

    // "Deselect All Alarms" clears the boxes; module 2 shows its own (empty) masks.
    page.findChild<QPushButton*>("DeselectAllAlarms")->click();
    EXPECT_FALSE(alarmBox("Input 1")->isChecked());
    // The radio buttons select the module, so RadioButton2 switches the masks to module 2.
    page.findChild<QRadioButton*>("RadioButton2")->click();
    EXPECT_EQ(masks.module, 2);
}

}  // namespace
}  // namespace velmar
