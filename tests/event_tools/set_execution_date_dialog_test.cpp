/*
 * Tests the dialog that sets when an event record runs, working through the event editor and the
 * event table. Choosing a device fills address and type, and choosing an event fills its signal.
 * "Update" stores a record only when both are set and otherwise shows a message. An analogue event
 * takes typed limits, and a record with "*" fields opens in multiple-execution mode. The fixture
 * writes four parallel event lists, loads, scans, reloads the editor's devices and opens the
 * manager. It then injects the dialog's clock and message hooks so that dates come from the fake
 * clock and messages are collected.
 */
#include "event_tools/set_execution_date_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "support/fake_clock.h"
#include "support/kitchen.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

class SetExecutionDateDialogTest : public ::testing::Test {
  protected:
    SetExecutionDateDialogTest() {
        tmp.mkdir("logs");
        tmp.write("devices aliases/55-1.dev", test::joinedCrLf(test::kitchenDeviceLines()));
        // Line i of the ".lev", ".iev", ".nev" and ".sev" files describes the same event: display
        // name, signal id, signal name and state.
        const auto lists = [this](const char* ext, const QStringList& lines) {
            tmp.write(QStringLiteral("events/Quartel/55-1.") + QLatin1String(ext),
                      test::joinedCrLf(lines));
        };
        lists("lev", {"Pump<-(1)", "Light <-(Min;Max)"});
        lists("iev", {"O3", "ADC1"});
        lists("nev", {"Pump", "Light"});
        lists("sev", {"1", "(Min;Max)"});
        m.load();
        m.scan();
        m.eventTools.editor.reloadDevices();
        EXPECT_TRUE(m.eventTools.manager.open());
        // Without this hook the dialog would not read the fake clock, and the date checks below
        // would depend on the real day.
        dialog.now = [this] { return clock.now(); };
        dialog.showMessage = [this](const QString& text) { messages << text; };
    }
    template <typename W>
    W* child(const char* name) {
        W* w = dialog.findChild<W*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void choose(const char* box, const QString& item) {
        QComboBox* c = child<QComboBox>(box);
        ASSERT_NE(c, nullptr);
        const int i = c->findText(item);
        ASSERT_GE(i, 0) << box << " " << item.toStdString();
        c->setCurrentIndex(i);  // as the operator's choice does, before it is announced
        emit c->activated(i);
    }

    test::TempRoot tmp;
    test::FakeClock clock;
    test::TestModules m{tmp.root(), clock};
    // A reference to the live records, so each check sees what "Update" stored.
    const std::vector<EventRecord>& table = m.eventTools.table.records();
    SetExecutionDateDialog dialog{m.eventTools.editor};
    QStringList messages;
};

TEST_F(SetExecutionDateDialogTest, UpdateStoresACompleteRecordOnly) {
    const struct {
        const char* name;
        const char* device;
        const char* event;
        bool stored;
    } cases[] = {
        {"nothing chosen", nullptr, nullptr, false},
        {"no event", "Kitchen", nullptr, false},
        {"device and event", "Kitchen", "Pump<-(1)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        // An empty record opens in single-execution mode with nothing chosen.
        dialog.openOn(EventRecord{});
        EXPECT_TRUE(child<QRadioButton>("ExecuteOnce")->isChecked());
        if (c.device) {
            choose("DeviceName", QLatin1String(c.device));
            EXPECT_EQ(child<QLabel>("Address")->text(), "Adr=(55,1)");
            EXPECT_EQ(child<QLabel>("DeviceType")->text(), "Quartel");
        }
        if (c.event) {
            choose("EventName", QLatin1String(c.event));
            EXPECT_EQ(child<QComboBox>("SignalID")->currentText(), "O3");
            EXPECT_EQ(child<QComboBox>("SignalName")->currentText(), "Pump");
        }
        child<QPushButton>("Update")->click();
        // The dialog closes only when a record is stored; otherwise it stays open with the
        // message.
        EXPECT_EQ(dialog.isVisible(), !c.stored);
        if (!c.stored) {
            EXPECT_EQ(messages, QStringList{"Not all obligatory fields set"});
            EXPECT_TRUE(table.empty());
            continue;
        }
        EXPECT_TRUE(messages.isEmpty());
        ASSERT_EQ(table.size(), 1u);
        const EventRecord& r = table[0];
        // The id and arguments come from the event's entry: signal O3, state 1.
        EXPECT_EQ((std::array{r.Event_ID, r.Arg1, r.Arg2, r.Arg3, r.Arg4}),
                  (std::array{1, 3, 1, 0, 0}));
        EXPECT_EQ(r.Event_Name, "Pump<-(1)");
        EXPECT_EQ(r.Dat, "09 Dec 2026 (Wed)");  // today, as the calendar opened
        EXPECT_EQ(r.Tim, "10:11");
    }
}

TEST_F(SetExecutionDateDialogTest, TypedLimitsOfAnAnalogueEventAreStored) {
    dialog.openOn(EventRecord{});
    choose("DeviceName", "Kitchen");
    QComboBox* min = child<QComboBox>("MinimalValue");
    QComboBox* max = child<QComboBox>("MaximalValue");
    ASSERT_TRUE(min && max);
    // The limit boxes stay hidden until an event whose state holds "(Min;Max)" is chosen.
    EXPECT_FALSE(min->isVisible());
    choose("EventName", "Light <-(Min;Max)");
    ASSERT_TRUE(min->isVisible());
    EXPECT_EQ(child<QLabel>("MaximalPercent")->text(), "(24.93%)");
    emit min->activated(min->findText("10"));
    max->lineEdit()->setText("80");  // typed, not yet left
    child<QPushButton>("Update")->click();
    ASSERT_EQ(table.size(), 1u);
    // The typed 80 is read from the edit text without leaving the box, and both limits replace
    // "Min" and "Max" in the name and fill Under and Over.
    EXPECT_EQ(table[0].Event_Name, "Light <-(10;80)");
    EXPECT_EQ((std::array{table[0].Under, table[0].Over}), (std::array{10.0, 80.0}));
}

TEST_F(SetExecutionDateDialogTest, ARepeatedScheduleOpensInMultipleMode) {
    EventRecord r;
    // "**" and "***" in a field mean any value, shown as "Any"; a fixed field is shown as it
    // stands.
    r.Dat = "** *** 2026 (Mon)";
    r.Tim = "07:**";
    dialog.openOn(r);
    EXPECT_TRUE(child<QRadioButton>("MultipleExecutions")->isChecked());
    EXPECT_TRUE(child<QGroupBox>("MultiExecution")->isVisible());
    EXPECT_FALSE(child<QGroupBox>("OnceExecution")->isVisible());
    QStringList shown;
    for (const char* box : {"DayOfMonth", "DayOfWeek", "Month", "Year", "Hour", "Minutes"})
        shown << child<QComboBox>(box)->currentText();
    EXPECT_EQ(shown, (QStringList{"Any", "Mon", "Any", "2026", "07", "Any"}));

    // A changed field goes to the editor and is stored with the record.
    choose("Minutes", "45");
    // Choosing in a box updates the editor at once, before "Update".
    EXPECT_EQ(m.eventTools.editor.multiple().minute, 45);
    child<QRadioButton>("NotScheduled")->click();
    EXPECT_FALSE(child<QGroupBox>("MultiExecution")->isVisible());
    // "NotScheduled" hides the multiple-execution group and sets the editor's mode.
    EXPECT_EQ(m.eventTools.editor.mode(), ScheduleMode::NotScheduled);
}

}  // namespace
}  // namespace velmar
