#include "admin/admin_window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/receive_rig.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

// The window over the modules with the Kitchen (55-1) and Outside (2-1) configured: picking,
// the source and one action go through the model.
TEST(AdminWindow, PicksTheDeviceAndRunsAnAction) {
    test::TempRoot tmp;
    tmp.mkdir("logs");
    test::FakeClock clock;
    test::CaptureSerial serial;
    test::TestModules m{tmp.root(), clock, &serial};
    tmp.write("devices aliases/55-1.dev", test::deviceFile("Kitchen", 55, 1));
    tmp.write("devices aliases/2-1.dev", test::deviceFile("Outside", 2, 1, "Outrel"));
    m.load();
    m.scan();
    m.started();
    serial.frames.clear();
    AdminWindow w(m.admin.tools);
    w.show();
    auto* device = w.findChild<QComboBox*>("DName");
    auto* source = w.findChild<QLabel*>("Source");
    ASSERT_TRUE(device && source);
    EXPECT_EQ(device->count(), 2);

    device->setCurrentText("Kitchen");
    emit device->textActivated("Kitchen");
    EXPECT_EQ(m.config.model.settings.DName, "Kitchen");
    EXPECT_EQ(source->text(), "(55,1)");
    for (QRadioButton* r : w.findChildren<QRadioButton*>())
        if (r->text() == "Any Connected")
            r->click();
    EXPECT_EQ(source->text(), "(0,0)");
    w.findChild<QComboBox*>("AddressHigh")->setCurrentIndex(9);
    w.findChild<QComboBox*>("AddressLow")->setCurrentIndex(19);
    w.findChild<QPushButton*>("AddressChange")->click();
    ASSERT_EQ(serial.frames.size(), 1u);
    EXPECT_EQ(serial.frames.front().toHex(' ').toUpper(), "09 00 00 65 41 44 52 43 48 0A 14 00");
}

// Each list writes its field of the model at once: the index or the text it shows; the model's
// fields shown again are not written back.
TEST(AdminWindow, ListsWriteTheirFields) {
    test::TempRoot tmp;
    tmp.mkdir("logs");
    test::FakeClock clock;
    test::TestModules m{tmp.root(), clock};
    m.load();
    AdminTools& tools = m.admin.tools;
    AdminWindow w(tools);
    const auto index = [](const int& field) { return [&field] { return QString::number(field); }; };
    const auto text = [](const QString& field) { return [&field] { return field; }; };
    const struct {
        const char* name;
        int pick;  // an item, or -1: `typed` is typed
        QString typed;
        std::function<QString()> field;
        QString expected;
    } cases[] = {
        {"AddressHigh", 9, {}, index(tools.addressHighIndex), "9"},
        {"AddressLow", 19, {}, index(tools.addressLowIndex), "19"},
        {"Module", 2, {}, text(tools.moduleText), "3"},
        {"Speed", 0, {}, text(tools.speedText), "9600"},
        {"Speed", -1, "250000", text(tools.speedText), "250000"},
        {"Parity", 2, {}, index(tools.parityIndex), "2"},
    };
    for (const auto& c : cases) {
        auto* box = w.findChild<QComboBox*>(c.name);
        ASSERT_NE(box, nullptr) << c.name;
        if (c.pick >= 0)
            box->setCurrentIndex(c.pick);
        else
            box->setEditText(c.typed);
        EXPECT_EQ(c.field(), c.expected) << c.name;
    }

    tools.parityIndex = 1;
    tools.moduleText = "5";
    w.refresh();
    EXPECT_EQ(w.findChild<QComboBox*>("Parity")->currentIndex(), 1);
    EXPECT_EQ(w.findChild<QComboBox*>("Module")->currentText(), "5");
    EXPECT_EQ(tools.speedText, "250000");
    EXPECT_EQ(tools.addressHighIndex, 9);
}

}  // namespace
}  // namespace velmar
