/*
 * Checks that the access-control page shows what AccessRights loaded for the Kitchen device
 * (55-1), then edits its cards through the page's widgets. The files are written first. Loading,
 * scanning and `model.create()` run before `acc.load()`, and the page is built last, so its
 * captions and card list come from state that is already loaded. Widgets are found by object name.
 * Selecting a card fills the fields and flags, and "Add" turns the current fields and flags into a
 * new card line.
 */
#include "security/access_rights_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/kitchen.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

TEST(AccessControlPage, CaptionsSelectionAndAdd) {
    test::TempRoot tmp;
    test::FakeClock clock;
    test::NullSerial serial;
    test::TestModules m{tmp.root(), clock, &serial};
    tmp.mkdir("logs");
    tmp.write("com.cfg", "/dev/ttyUSB0\r\n115200\r\n");
    tmp.write("devices aliases/55-1.dev", test::joinedCrLf(test::kitchenDeviceLines()));
    // The card line is number, then the name in brackets, then one digit per flag in braces.
    // "{001}" sets only flag 2.
    tmp.write("devices aliases/55-1.acc", "1 [00000000DEADBEEF] {001}\r\n");
    Configuration& model = m.config.model;
    AccessRights acc{m.rt, m.bus.port, m.events.commands, m.config.engine, model};
    m.load();
    m.scan();
    model.create();
    acc.load();
    AccessControlPage page(acc);

    // Flags are named "Flag<n>" with n counted from zero, so output 3 "Pump" is Flag2.
    const auto flag = [&page](int n) {
        auto* b = page.findChild<QCheckBox*>(QStringLiteral("Flag%1").arg(n));
        EXPECT_NE(b, nullptr) << n;
        return b;
    };
    // The device's names: output 3 "Pump", its inputs and analogue inputs.
    EXPECT_EQ(flag(2)->text(), "Pump");
    EXPECT_EQ(flag(46)->text(), "Fast Input 1");
    EXPECT_EQ(flag(50)->text(), "Light Level");
    EXPECT_EQ(flag(69)->text(), "Output 27 (10s)");

    auto* cards = page.findChild<QListWidget*>("Cards");
    auto* number = page.findChild<QLineEdit*>("Card Nr");
    auto* name = page.findChild<QLineEdit*>("Card Name");
    auto* add = page.findChild<QPushButton*>("Add");
    ASSERT_TRUE(cards && number && name && add);
    ASSERT_EQ(cards->count(), 1);
    // Selecting row 0 puts the card's number and bracketed name into the fields. It also sets each
    // flag from its digit, so flag 2 is checked and flag 0 is not.
    cards->setCurrentRow(0);
    EXPECT_EQ(number->text(), "1");
    EXPECT_EQ(name->text(), "00000000DEADBEEF");
    EXPECT_TRUE(flag(2)->isChecked());
    EXPECT_FALSE(flag(0)->isChecked());

    // A new card from the fields and flags.
    number->setText("2");
    name->setText("0123456789ABCDEF");
    flag(2)->setChecked(false);
    flag(0)->setChecked(true);
    // The new card is flag 0 set and flag 2 cleared. Its stored braces hold 100 digits: a leading
    // "1" for flag 0, then 99 zeros.
    add->click();
    ASSERT_EQ(cards->count(), 2);
    EXPECT_EQ(cards->item(1)->text(),
              "2 [0123456789ABCDEF] {1" + QString(99, QLatin1Char('0')) + "}");
    // After "Add" the new card becomes the current row.
    EXPECT_EQ(cards->currentRow(), 1);
}

}  // namespace
}  // namespace velmar
