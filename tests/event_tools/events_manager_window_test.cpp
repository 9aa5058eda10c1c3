/*
 * Tests the events manager window against a real manager and editor. The grid shows the manager's
 * sorted and filtered view, the combo boxes drive sort and filter, and navigator buttons, double
 * clicks and menu items act on the current record. The fixture scans the Kitchen device, reloads
 * the editor's device list and ties the manager's setVisible hook to the window, so showing and
 * closing work from either side. Records are inserted through the table directly and read back
 * through the grid's model.
 */
#include "event_tools/events_manager_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTableView>
#include <QToolButton>

#include "event_tools/set_execution_date_dialog.h"
#include "support/fake_clock.h"
#include "support/kitchen.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

EventRecord rec(const QString& device, int ye, int options = 0) {
    EventRecord r;
    r.Device_Name = device;
    r.Device_Type = QStringLiteral("Quartel");
    r.Event_Name = device + QStringLiteral(" on");
    // The date text carries the full year, 2000 + ye, as the grid's first column shows it.
    r.Dat = QStringLiteral("** *** %1 (**)").arg(2000 + ye);
    r.Tim = QStringLiteral("07:30");
    r.Ye = ye;
    r.Ho = 7;
    r.Mi = 30;
    r.Over = 100;
    r.Options = options;
    return r;
}

class EventsManagerWindowTest : public ::testing::Test {
  protected:
    EventsManagerWindowTest() {
        tmp.mkdir("logs");
        tmp.write("devices aliases/55-1.dev", test::joinedCrLf(test::kitchenDeviceLines()));
        m.load();
        m.scan();
        m.eventTools.editor.reloadDevices();
        // The manager's requests to show or hide reach the window through followManager.
        manager.setVisible = [this](bool visible) { window.followManager(visible); };
        EXPECT_TRUE(manager.open());
    }
    std::int64_t add(const EventRecord& r) { return *m.eventTools.table.insert(r); }
    template <typename W>
    W* child(const char* name) {
        // EXPECT_NE reports a missing child by name but still returns null, so callers assert
        // before using it.
        W* w = window.findChild<W*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // A column of the grid, top to bottom.
    QStringList column(int c) const {
        QStringList out;
        const QAbstractItemModel* model = window.grid()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            out << model->index(r, c).data().toString();
        return out;
    }
    void doubleClickRow(int row) {
        QTableView* grid = window.grid();
        // Aims at the centre of the row's Device Name cell.
        const QPoint at = grid->visualRect(grid->model()->index(row, 2)).center();
        QWidget* port = grid->viewport();
        // Press, release, double-click, release: the order a real double click produces. Each
        // release reports no button held.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                  QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, port->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
            QApplication::sendEvent(port, &e);
        }
    }

    test::TempRoot tmp;
    test::FakeClock clock;
    test::TestModules m{tmp.root(), clock};
    EventsManager& manager = m.eventTools.manager;
    EventsManagerWindow window{manager, m.eventTools.editor};
};

TEST_F(EventsManagerWindowTest, GridShowsTheSortedViewAndTheFilterNarrowsIt) {
    add(rec("Kitchen", 26));
    add(rec("Hall", 0));
    add(rec("Attic", 27));
    add(rec("Kitchen", 27));
    window.show();
    ASSERT_TRUE(manager.shown());
    QHeaderView* header = window.grid()->horizontalHeader();
    QStringList titles;
    for (int c = 0; c < 6; ++c)
        titles << window.grid()->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, (QStringList{"Date", "Time", "Device Name", "Event Name", "Under", "Over"}));
    EXPECT_GE(header->sectionSize(2), 200);
    EXPECT_EQ(column(2), (QStringList{"Hall", "Kitchen", "Attic", "Kitchen"}));  // by year
    EXPECT_EQ(column(0).first(), "** *** 2000 (**)");

    QComboBox* sort = child<QComboBox>("SortBy");
    QComboBox* field = child<QComboBox>("FilterField");
    QComboBox* mask = child<QComboBox>("FilterMask");
    ASSERT_TRUE(sort && field && mask);
    EXPECT_EQ(sort->count(), 10);
    // The mask box stays hidden until a filter field is chosen.
    EXPECT_FALSE(mask->isVisible());
    emit sort->activated(3);  // device name, Z..A
    EXPECT_EQ(column(2), (QStringList{"Kitchen", "Kitchen", "Hall", "Attic"}));

    emit field->activated(4);  // year: the records of any year stay
    ASSERT_TRUE(mask->isVisible());
    QStringList masks;
    for (int i = 0; i < mask->count(); ++i)
        masks << mask->itemText(i);
    EXPECT_EQ(masks, (QStringList{"*", "26", "0", "27"}));
    emit mask->textActivated(QStringLiteral("27"));
    // Year 27 keeps both year-27 records and Hall's year 0; the Z..A sort chosen before still
    // applies.
    EXPECT_EQ(column(2), (QStringList{"Kitchen", "Hall", "Attic"}));
    EXPECT_EQ(mask->currentText(), "27");

    emit field->activated(0);
    // Field 0 hides the mask again and brings back all four rows.
    EXPECT_FALSE(mask->isVisible());
    EXPECT_EQ(column(2).size(), 4);
}

TEST_F(EventsManagerWindowTest, DoubleClickAndNavigatorWorkOnTheCurrentRecord) {
    add(rec("Attic", 27));
    const std::int64_t hall = add(rec("Hall", 26));
    window.show();
    ASSERT_EQ(column(2), (QStringList{"Hall", "Attic"}));
    // Prior is disabled because the first row is current.
    EXPECT_FALSE(window.button(EventsManagerWindow::Post)->isEnabled());
    EXPECT_FALSE(window.button(EventsManagerWindow::Prior)->isEnabled());

    doubleClickRow(0);
    ASSERT_TRUE(window.dialog()->isVisible());
    // The editor is loaded with the clicked record, matched by its key.
    EXPECT_EQ(m.eventTools.editor.record().Idx, hall);
    EXPECT_EQ(m.eventTools.editor.record().Device_Name, "Hall");
    window.dialog()->hide();

    window.button(EventsManagerWindow::Next)->click();
    EXPECT_EQ(manager.currentRecord()->Device_Name, "Attic");
    EXPECT_EQ(window.grid()->currentIndex().row(), 1);
    int asked = 0;
    bool answer = false;
    // Asked on every Delete; a false answer keeps the record.
    window.confirmDelete = [&] {
        ++asked;
        return answer;
    };
    window.button(EventsManagerWindow::Delete)->click();
    EXPECT_EQ(column(2).size(), 2);  // not confirmed
    answer = true;
    window.button(EventsManagerWindow::Delete)->click();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(column(2), (QStringList{"Hall"}));
}

// Each navigator button from the row it starts on; a button that would leave the table is
// disabled, and its click does nothing.
TEST_F(EventsManagerWindowTest, NavigatorButtonsMoveTheCurrentRecord) {
    add(rec("Attic", 27));
    add(rec("Hall", 26));
    add(rec("Kitchen", 0));
    window.show();
    ASSERT_EQ(column(2), (QStringList{"Kitchen", "Hall", "Attic"}));
    using W = EventsManagerWindow;
    const struct {
        W::Button button;
        int from;
        int to;
    } cases[] = {
        {W::First, 2, 0}, {W::Prior, 2, 1}, {W::Next, 0, 1}, {W::Last, 0, 2},
        {W::First, 0, 0}, {W::Prior, 0, 0}, {W::Next, 2, 2}, {W::Last, 2, 2},
    };
    // setCurrent before each click; the grid's current row has to follow the manager's.
    for (const auto& c : cases) {
        manager.setCurrent(c.from);
        window.button(c.button)->click();
        EXPECT_EQ(manager.current(), c.to) << c.button << " from " << c.from;
        EXPECT_EQ(window.grid()->currentIndex().row(), c.to) << c.button << " from " << c.from;
    }

    // "Insert" opens the dialog on a new record, "Edit" on the current one.
    window.button(W::Insert)->click();
    ASSERT_TRUE(window.dialog()->isVisible());
    // Idx 0: the editor holds a new record, not a stored one.
    EXPECT_EQ(m.eventTools.editor.record().Idx, 0);
    window.dialog()->hide();
    manager.setCurrent(1);
    window.button(W::Edit)->click();
    ASSERT_TRUE(window.dialog()->isVisible());
    EXPECT_EQ(m.eventTools.editor.record().Device_Name, "Hall");
}

// The table's items of the menu "Events", each its call of the manager.
TEST_F(EventsManagerWindowTest, MenuItemsWorkOnTheTable) {
    add(rec("Hall", 20));  // its year is past: obsolete
    add(rec("Attic", 27));
    window.show();
    QMenu* events = window.menuBar()->findChild<QMenu*>("Events");
    ASSERT_NE(events, nullptr);
    const auto trigger = [&](const QString& caption) {
        for (QAction* a : events->actions()) {
            if (a->text() == caption) {
                a->trigger();
                return;
            }
        }
        ADD_FAILURE() << caption.toStdString();
    };
    const struct {
        const char* caption;
        std::vector<EventRecord> backup;  // written before the item, when not empty
        QStringList devices;
    } cases[] = {
        {"Remove Obsolete Events", {}, {"Attic"}},
        {"Recover Events Database", {rec("Kitchen", 26), rec("Hall", 28)}, {"Kitchen", "Hall"}},
    };
    // Remove Obsolete leaves Attic. Recover replaces the table with the backup, shown in year
    // order: Kitchen (26), Hall (28).
    for (const auto& c : cases) {
        if (!c.backup.empty()) {
            ASSERT_TRUE(writeEventBackup(tmp.path("events/All/events.dbs"), c.backup));
        }
        trigger(QLatin1String(c.caption));
        EXPECT_EQ(column(2), c.devices) << c.caption;
    }
}

TEST_F(EventsManagerWindowTest, OnlyTheOperatorsShowingRemovesMacroRecords) {
    add(rec("Kitchen", 26));
    add(rec("Kitchen", 27, 1));  // made from a batch macro
    // An upload shows the window: the macro records stay for it.
    ASSERT_TRUE(manager.show(false));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(m.eventTools.table.records().size(), 2u);
    // Closing the window marks the manager as not shown, and the backup file is there afterwards.
    window.close();
    EXPECT_FALSE(manager.shown());
    EXPECT_TRUE(tmp.exists("events/All/events.dbs"));

    // The operator's own showing removes the macro record, leaving one.
    window.show();
    EXPECT_TRUE(manager.shown());
    EXPECT_EQ(m.eventTools.table.records().size(), 1u);
    manager.close();  // the manager's own close hides the window
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace velmar
