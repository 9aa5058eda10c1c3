/*
 * Builds the "Events Manager" window over an EventsManager and keeps it in step with it.
 * EventGridModel mirrors the manager's view as a six-column read-only grid. The navigator buttons,
 * the sort and filter combo boxes and the menu "Events" each turn a user action into one manager
 * call. The manager's `changed` signal drives `refresh`, which re-syncs the model, the selection,
 * the buttons' enabled states and the selectors. `refreshing_` stops the selection changes made
 * during a refresh from being sent back to the manager, and `followingManager_` stops showing and
 * closing from bouncing between the window and the manager.
 */
#include "event_tools/events_manager_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "event_tools/set_execution_date_dialog.h"
#include "lang/language_window.h"

namespace velmar {

namespace {

// The grid's columns: the table columns they show.
const std::array<const char*, 6> kGridColumns = {"Dat",        "Tim",   "Device_Name",
                                                 "Event_Name", "Under", "Over"};

// `gridColumn` must be 0..5, because the array is indexed without a check. For example, grid
// column 2 gives the position of "Device_Name" in eventColumns().
int tableColumn(int gridColumn) {
    return static_cast<int>(
        eventColumns().indexOf(QLatin1String(kGridColumns[static_cast<std::size_t>(gridColumn)])));
}

}  // namespace

// `shown_` is a snapshot of the manager's view, and `sync` compares the view against it to tell a
// changed set of records from unchanged ones.
EventGridModel::EventGridModel(const EventsManager& manager, QObject* parent)
    : QAbstractTableModel(parent), manager_(manager), shown_(manager.view()) {}

// A flat table: only the invisible root has rows.
int EventGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int EventGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(kGridColumns.size());
}

// Cells are read from the snapshot, so the grid shows what it last synced, not the manager's
// current view.
QVariant EventGridModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
        return {};
    return columnText(*shown_[static_cast<std::size_t>(index.row())], tableColumn(index.column()));
}

QVariant EventGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return {};
    // The titles sit at the even positions of the title/width pairs; for example, section 2 reads
    // entry 4. `value` gives an empty string until the texts are loaded.
    return manager_.columnTitles.value(section * 2);
}

// The same pointers can still point to records whose contents changed, so an unchanged view still
// repaints every cell. The header is always re-announced because the titles may have arrived since
// the last sync.
void EventGridModel::sync() {
    if (shown_ != manager_.view()) {
        beginResetModel();
        shown_ = manager_.view();
        endResetModel();
    } else if (!shown_.empty()) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

EventsManagerWindow::EventsManagerWindow(EventsManager& manager, EventRecordEditor& editor,
                                         QWidget* parent)
    : QWidget(parent),
      manager_(manager),
      model_(new EventGridModel(manager, this)),
      grid_(new QTableView(this)),
      sort_(new QComboBox(this)),
      filterField_(new QComboBox(this)),
      maskLabel_(new QLabel(QStringLiteral("Filter Mask"), this)),
      filterMask_(new QComboBox(this)),
      menuBar_(new QMenuBar(this)),
      dialog_(new SetExecutionDateDialog(editor, this)) {
    setWindowTitle(QStringLiteral("Events Manager"));
    // A window of its own, not a part of whatever owns it.
    setWindowFlag(Qt::Window);
    // The default question needs an explicit Yes; any other answer keeps the record.
    confirmDelete = [this] {
        return QMessageBox::question(this, windowTitle(), QStringLiteral("Delete record?")) ==
               QMessageBox::Yes;
    };

    setUpGrid();
    // `navigatorRow` fills `buttons_`, which `refresh` reads through `button()`, so the initial
    // `refresh` below must come after it.
    QHBoxLayout* navigator = navigatorRow();
    QHBoxLayout* selectors = selectorRow();
    fillMenu();

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar_);
    layout->addLayout(navigator);
    layout->addWidget(grid_);
    layout->addLayout(selectors);

    connect(&manager_, &EventsManager::changed, this, &EventsManagerWindow::refresh);
    refresh();
    resize(820, 520);
    Runtime& rt = manager_.runtime();
    // Errors are written to the runtime's log through `admem`, and the grid is refreshed
    // afterwards so that the new texts appear.
    applyLanguageOnFirstShow(
        this, QStringLiteral("evs"), rt.root, [&rt](const QString& error) { rt.log.admem(error); },
        [this] { refresh(); });
}

void EventsManagerWindow::setUpGrid() {
    grid_->setObjectName(QStringLiteral("Grid"));
    grid_->setModel(model_);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->horizontalHeader()->setHighlightSections(false);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setWordWrap(false);
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now) {
                // Setting the selection in `refresh` also fires this signal. The `refreshing_`
                // flag and the row comparison keep that from calling `setCurrent` again, which
                // would emit `changed` and start another refresh.
                if (!refreshing_ && now.isValid() && now.row() != manager_.current())
                    manager_.setCurrent(now.row());
            });
    connect(grid_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (!index.isValid())
            return;
        // The double-clicked row becomes current first so that `editCurrent` opens that record.
        manager_.setCurrent(index.row());
        editCurrent();
    });
}

QHBoxLayout* EventsManagerWindow::navigatorRow() {
    // In the order of `Button`. The grid is read-only: nothing is ever posted or cancelled in
    // it, so "Post" and "Cancel" have no action and stay disabled.
    const struct {
        const char* name;
        const char* glyph;
        QStyle::StandardPixmap icon;
        std::function<void()> action;
    } nav[] = {
        {"First", "|<", QStyle::SP_MediaSkipBackward, [this] { manager_.setCurrent(0); }},
        {"Prior", "<", QStyle::SP_MediaSeekBackward,
         [this] { manager_.setCurrent(std::max(0, manager_.current() - 1)); }},
        {"Next", ">", QStyle::SP_MediaSeekForward,
         [this] { manager_.setCurrent(manager_.current() + 1); }},
        {"Last", ">|", QStyle::SP_MediaSkipForward,
         [this] { manager_.setCurrent(static_cast<int>(manager_.view().size()) - 1); }},
        {"Insert", "+", QStyle::SP_FileIcon, [this] { dialog_->openOn(EventRecord{}); }},
        {"Delete", "-", QStyle::SP_TrashIcon,
         [this] {
             // Deleting needs both a current record and a confirmation, so an empty view never
             // asks the question.
             if (manager_.currentRecord() && confirmDelete())
                 manager_.removeCurrent();
         }},
        {"Edit", "^", QStyle::SP_FileDialogDetailedView, [this] { editCurrent(); }},
        {"Post", "\u2713", QStyle::SP_DialogApplyButton, nullptr},
        {"Cancel", "x", QStyle::SP_DialogCancelButton, nullptr},
        {"Refresh", "\u21bb", QStyle::SP_BrowserReload, [this] { manager_.refresh(); }},
    };
    auto* navigator = new QHBoxLayout;
    navigator->setSpacing(1);
    // `nav` has one entry per `Button` value, in the same order, so index `k` names the same
    // button in both arrays.
    for (std::size_t k = 0; k < buttons_.size(); ++k) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(nav[k].name));
        b->setProperty(kNavigatorButton, true);
        b->setText(QString::fromUtf8(nav[k].glyph));
        // When the style has no icon, the glyph set above stays as the button's text.
        const QIcon icon = style()->standardIcon(nav[k].icon, nullptr, b);
        if (!icon.isNull()) {
            b->setIcon(icon);
            b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        }
        b->setAutoRaise(false);
        navigator->addWidget(b);
        buttons_[k] = b;
    }
    navigator->addStretch();
    // Buttons without an action (Post, Cancel) are disabled rather than left connected to nothing.
    for (std::size_t k = 0; k < buttons_.size(); ++k) {
        if (nav[k].action)
            connect(buttons_[k], &QToolButton::clicked, this, nav[k].action);
        else
            buttons_[k]->setEnabled(false);
    }
    return navigator;
}

QHBoxLayout* EventsManagerWindow::selectorRow() {
    sort_->setObjectName(QStringLiteral("SortBy"));
    sort_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    filterField_->setObjectName(QStringLiteral("FilterField"));
    filterField_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    filterMask_->setObjectName(QStringLiteral("FilterMask"));
    filterMask_->setMinimumContentsLength(16);
    filterMask_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // `activated` and `textActivated` fire only on user choices, so the `setCurrentIndex` calls in
    // `refresh` do not call back into the manager.
    connect(sort_, &QComboBox::activated, this, [this](int i) { manager_.setSortOrder(i); });
    connect(filterField_, &QComboBox::activated, this,
            [this](int i) { manager_.setFilterField(i); });
    connect(filterMask_, &QComboBox::textActivated, this,
            [this](const QString& mask) { manager_.setFilterMask(mask); });
    auto* selectors = new QHBoxLayout;
    selectors->addWidget(new QLabel(QStringLiteral("Sort By:"), this));
    selectors->addWidget(sort_);
    selectors->addSpacing(16);
    selectors->addWidget(new QLabel(QStringLiteral("Filter Field"), this));
    selectors->addWidget(filterField_);
    selectors->addSpacing(16);
    selectors->addWidget(maskLabel_);
    selectors->addWidget(filterMask_);
    selectors->addStretch();
    return selectors;
}

// The menu "Events".
void EventsManagerWindow::fillMenu() {
    const struct {
        const char* caption;
        // Each `std::function` wraps a member pointer whose return value (bool or int) is
        // discarded here.
        std::function<void(EventsManager&)> call;
    } items[] = {
        {"Update Events to current device", &EventsManager::updateToCurrentDevice},
        {"Update Events to all devices", &EventsManager::updateToAllDevices},
        {"Recover Events Database", &EventsManager::recover},
        {"Remove Obsolete Events", &EventsManager::removeObsolete},
    };
    QMenu* events = menuBar_->addMenu(QStringLiteral("Events"));
    events->setObjectName(QStringLiteral("Events"));
    for (const auto& item : items)
        events->addAction(QLatin1String(item.caption), this,
                          [this, call = item.call] { call(manager_); });
}

EventsManagerWindow::~EventsManagerWindow() = default;

void EventsManagerWindow::applyTexts() {
    // The texts are applied once, and only after the manager has loaded them; before that, the
    // combo boxes stay empty.
    if (textsApplied_ || manager_.columnTitles.isEmpty())
        return;
    textsApplied_ = true;
    refreshing_ = true;
    sort_->clear();
    sort_->addItems(manager_.sortNames);
    filterField_->clear();
    filterField_->addItems(manager_.filterNames);
    // Each tooltip comes from `navigatorHints` at the button's `Button` index, and is empty when
    // the list is shorter.
    for (std::size_t k = 0; k < buttons_.size(); ++k)
        buttons_[k]->setToolTip(manager_.navigatorHints.value(static_cast<int>(k)));
    refreshing_ = false;
    fitColumns();
}

// The widths of the texts, but never so narrow that a title or a cell is cut.
void EventsManagerWindow::fitColumns() {
    if (!textsApplied_)
        return;
    // The last column is skipped because the header stretches it. Each other column takes the
    // largest of the width from the text file, its contents' width and its width before, so
    // columns only grow. For example, a listed width of 80 and contents of 95 give 95; later
    // contents of 70 keep it at 95.
    for (int c = 0; c < model_->columnCount() - 1; ++c) {
        bool ok = false;
        const int width = manager_.columnTitles.value(c * 2 + 1).toInt(&ok);
        const int before = columnsFitted_ ? grid_->columnWidth(c) : 0;
        grid_->resizeColumnToContents(c);
        grid_->setColumnWidth(c, std::max({ok ? width : 0, grid_->columnWidth(c), before}));
    }
    columnsFitted_ = true;
}

void EventsManagerWindow::refresh() {
    refreshing_ = true;
    applyTexts();
    model_->sync();
    const int row = manager_.current();
    if (row >= 0) {
        // The current index keeps the column the user was on; `max` turns the -1 of "no current
        // index" into column 0.
        const QModelIndex index = model_->index(row, std::max(0, grid_->currentIndex().column()));
        grid_->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        grid_->scrollTo(index);
    } else {
        grid_->selectionModel()->clear();
    }
    fitColumns();

    const int last = static_cast<int>(manager_.view().size()) - 1;
    // With 5 rows and row 0 current, First and Prior are disabled and Next and Last are enabled (0
    // < 4); with row 4, the reverse. An empty view (row -1) leaves only Insert and Refresh
    // enabled.
    button(First)->setEnabled(row > 0);
    button(Prior)->setEnabled(row > 0);
    button(Next)->setEnabled(row >= 0 && row < last);
    button(Last)->setEnabled(row >= 0 && row < last);
    button(Delete)->setEnabled(row >= 0);
    button(Edit)->setEnabled(row >= 0);

    sort_->setCurrentIndex(manager_.sortOrder());
    filterField_->setCurrentIndex(manager_.filterField());
    // Field 0 means "None", so the mask selector is hidden.
    const bool masked = manager_.filterField() != 0;
    maskLabel_->setVisible(masked);
    filterMask_->setVisible(masked);
    if (masked) {
        const QStringList masks = manager_.filterMasks();
        QStringList items;
        for (int i = 0; i < filterMask_->count(); ++i)
            items << filterMask_->itemText(i);
        // The items are replaced only when the list differs, so an unchanged list is not cleared
        // and refilled on every refresh.
        if (items != masks) {
            filterMask_->clear();
            filterMask_->addItems(masks);
        }
        const QString mask = manager_.filterMask();
        // An empty mask means no filter and is shown as "*". A mask that is not in the list gives
        // index -1, which leaves the combo box with no current item.
        filterMask_->setCurrentIndex(
            static_cast<int>(masks.indexOf(mask.isEmpty() ? QStringLiteral("*") : mask)));
    }
    refreshing_ = false;
}

void EventsManagerWindow::editCurrent() {
    // Does nothing when the view has no current record.
    if (const EventRecord* r = manager_.currentRecord())
        dialog_->openOn(*r);
}

void EventsManagerWindow::followManager(bool visible) {
    // While the flag is set, `showEvent` and `closeEvent` do not call the manager, which has
    // already made this change itself.
    followingManager_ = true;
    setVisible(visible);
    if (visible)
        raise();
    followingManager_ = false;
}

void EventsManagerWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window was shown directly rather than by the manager, so the manager is told, as shown
    // by the operator.
    if (!followingManager_) {
        followingManager_ = true;
        manager_.show(true);
        followingManager_ = false;
    }
    refresh();
}

void EventsManagerWindow::closeEvent(QCloseEvent* event) {
    // The edit dialog goes before the window so that it does not stay open over a closed manager.
    dialog_->hide();
    if (!followingManager_) {
        followingManager_ = true;
        manager_.close();
        followingManager_ = false;
    }
    event->accept();
}

}  // namespace velmar
