/*
 * Drives the remote-actions panel of an Outrel device through its named child widgets and checks
 * the results in the RemoteActions object and the RemoteLists it edits. The fixture writes a
 * serial config and one device file, loads and scans the modules, and picks that device, so each
 * test starts with one remote and one action line. Widget changes reach the lists only when one of
 * the panel's buttons is clicked.
 */
#include "security/remote_actions_window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/kitchen.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

// The Outrel "Outside" (2-1) with one remote, the panel over its actions.
class RemoteActionsPanelTest : public ::testing::Test {
  protected:
    // Members are built before this body runs, so the panel already exists when the files are
    // written, and m.load() reads them afterwards.
    RemoteActionsPanelTest() {
        tmp.mkdir("logs");
        tmp.write("com.cfg", "/dev/ttyUSB0\r\n115200\r\n");
        tmp.write("devices aliases/2-1.dev", test::joinedCrLf(test::outrelDeviceLines("Outside")));
        m.load();
        m.scan();
        model.create();
        model.pick("Outside");
        lists.remotes = QStringList{"Gate (5) {0123456789ABCDEF}"};
        lists.actions = QStringList{"800000000000-3,0,0,0,0,0,0,"};
    }
    // Looks a child up by object name and records a non-fatal failure naming it when none exists.
    template <typename W>
    W* find(const char* name) {
        auto* w = panel.findChild<W*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    test::TempRoot tmp;
    test::FakeClock clock;
    test::CaptureSerial serial;
    // Members initialize in declaration order: tmp must precede m, which takes its root, and lists
    // and actions must precede panel.
    test::TestModules m{tmp.root(), clock, &serial};
    Configuration& model = m.config.model;
    RemoteLists lists;
    RemoteActions actions{m.rt, m.bus.port, m.config.engine, model, lists};
    RemoteActionsPanel panel{actions, model};
};

TEST_F(RemoteActionsPanelTest, SelectorsShowAndChangeTheCombination) {
    actions.setZones({"0", "1", "2", "3"});
    actions.showRemote(0);
    QComboBox* first = find<QComboBox>("Action1");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->currentText(), "Open");
    EXPECT_EQ(find<QComboBox>("Action24")->itemText(3), "Temp On");
    EXPECT_EQ(find<QComboBox>("ActionZone")->currentIndex(), 3);
    EXPECT_EQ(find<QListWidget>("KeyCombinations")->currentRow(), 0);
    // The captions are the Outrel's output names.
    model.settings.OutrelName[0] = "Garage";
    emit model.changed();
    bool captioned = false;
    for (QLabel* l : panel.findChildren<QLabel*>())
        captioned = captioned || l->text() == "Garage";
    EXPECT_TRUE(captioned);

    first->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt fires only on user interaction, so the
    // test emits it to reach the panel's handler.
    emit first->activated(1);  // "Close"
    find<QPushButton>("Change Current")->click();
    EXPECT_EQ(lists.actions[0], "400000000000-3,0,0,0,0,0,0,");

    // Row 2 of the combination list switches the panel to that combination, whose first selector
    // then shows "N/A".
    find<QListWidget>("KeyCombinations")->setCurrentRow(2);
    EXPECT_EQ(actions.combination, 2);
    EXPECT_EQ(first->currentText(), "N/A");
    find<QPushButton>("All On/Open")->click();
    EXPECT_EQ(find<QComboBox>("Action17")->currentText(), "Increment");
}

}  // namespace
}  // namespace velmar
