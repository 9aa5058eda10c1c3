#pragma once

#include <QAbstractTableModel>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

#include "event_tools/event_record_editor.h"
#include "event_tools/events_manager.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QMenuBar;
class QTableView;
class QToolButton;

namespace velmar {

class SetExecutionDateDialog;

// The grid's rows: the manager's view, six columns (Date, Time, Device Name, Event Name,
// Under, Over) titled by the manager's texts. Read-only.
class EventGridModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit EventGridModel(const EventsManager& manager, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The manager's view again: a reset when its records changed, else the cells repainted.
    void sync();

  private:
    const EventsManager& manager_;
    std::vector<const EventRecord*> shown_;
};

// The "Events Manager" window: the event table's grid, its navigator, the sort and filter
// selectors and the menu "Events". A thin view over the manager: every choice is a model
// call, and the model's changes are shown again. Records are edited in the "Set Execution
// Date" dialog over the record editor.
class EventsManagerWindow : public QWidget {
    Q_OBJECT
  public:
    // The navigator's buttons, in order.
    enum Button { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh };

    EventsManagerWindow(EventsManager& manager, EventRecordEditor& editor,
                        QWidget* parent = nullptr);
    ~EventsManagerWindow() override;

    // The manager shows or hides the window (an upload, its own close): the manager is not
    // told again. Wire the manager's `setVisible` here.
    void followManager(bool visible);
    // Shows the model's state (the view, the current record, the selectors).
    void refresh();

    QTableView* grid() const { return grid_; }
    QToolButton* button(Button b) const { return buttons_[static_cast<std::size_t>(b)]; }
    SetExecutionDateDialog* dialog() const { return dialog_; }
    QMenuBar* menuBar() const { return menuBar_; }

    // The question before the current record is deleted; replaceable by tests.
    std::function<bool()> confirmDelete;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void setUpGrid();
    QHBoxLayout* navigatorRow();
    QHBoxLayout* selectorRow();
    void fillMenu();
    void applyTexts();
    void fitColumns();
    void editCurrent();

    EventsManager& manager_;
    EventGridModel* model_;
    QTableView* grid_;
    std::array<QToolButton*, 10> buttons_{};
    QComboBox* sort_;
    QComboBox* filterField_;
    QLabel* maskLabel_;
    QComboBox* filterMask_;
    QMenuBar* menuBar_;
    SetExecutionDateDialog* dialog_;
    bool refreshing_ = false;
    bool followingManager_ = false;
    bool textsApplied_ = false;
    bool columnsFitted_ = false;
};

}  // namespace velmar
