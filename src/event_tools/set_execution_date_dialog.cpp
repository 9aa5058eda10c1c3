/*
 * Implements the "Set Execution Date" dialog over an EventRecordEditor. The left part chooses
 * one-time, repeated or no scheduling, and the right part chooses the device and the event or a
 * program, shows read-only signal fields and, when the editor shows them, minimum and maximum
 * limits. Each operator action becomes one editor call followed by refresh. refresh rewrites every
 * widget from the editor while refreshing_ is set, so the handlers its own setters trigger return
 * early. Update first takes any limit still being typed, then asks the editor to store, and hides
 * the dialog or shows the editor's message. A one-second timer updates the current-time label only
 * while the dialog is shown.
 */
#include "event_tools/set_execution_date_dialog.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStringListModel>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <tuple>

#include "lang/language_window.h"

namespace velmar {

namespace {

// A list model shown by a combo box; replaced only when its items changed, so that a long
// limit list is not rebuilt on every refresh.
void setItems(QStringListModel* list, const QStringList& items) {
    // Comparing first avoids resetting the model, which would otherwise make the attached combo
    // lose its current index on every refresh.
    if (list->stringList() != items)
        list->setStringList(items);
}

// The schedule mode of each button, in the buttons' order.
constexpr std::array<ScheduleMode, 3> kModes = {ScheduleMode::Once, ScheduleMode::Multiple,
                                                ScheduleMode::NotScheduled};

}  // namespace

SetExecutionDateDialog::SetExecutionDateDialog(EventRecordEditor& editor, QWidget* parent)
    : QDialog(parent), editor_(editor) {
    setWindowTitle(QStringLiteral("Set Execution Date"));
    // File picking, messages and the clock are reached only through these members, which the
    // constructor sets to the Qt file dialog, a message box and the system time.
    pickFile = [this] { return QFileDialog::getOpenFileName(this, QStringLiteral("Browse File")); };
    showMessage = [this](const QString& text) {
        QMessageBox::information(this, windowTitle(), text);
    };
    now = [] { return QDateTime::currentDateTime(); };

    update_ = new QPushButton(QStringLiteral("Update"), this);
    update_->setObjectName(QStringLiteral("Update"));
    update_->setToolTip(QStringLiteral("Update Settings"));
    // With auto-default off, pressing Enter in a field, for example to finish a typed limit, does
    // not press Update.
    update_->setAutoDefault(false);
    connect(update_, &QPushButton::clicked, this, &SetExecutionDateDialog::update);

    auto* parts = new QHBoxLayout;
    parts->addWidget(schedulePart(), 0, Qt::AlignTop);
    parts->addWidget(recordPart(), 1, Qt::AlignTop);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(update_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(parts);
    layout->addStretch();
    layout->addLayout(buttons);

    // The timer is only configured here; showEvent starts it and hideEvent stops it.
    clockTimer_.setInterval(1000);
    connect(&clockTimer_, &QTimer::timeout, this, &SetExecutionDateDialog::tick);
    // Fills the widgets once before the "sev" language is applied. Errors from applying it go to
    // the runtime log, and the last callback refreshes the widgets again.
    refresh();
    Runtime& rt = editor_.runtime();
    applyLanguageOnFirstShow(
        this, QStringLiteral("sev"), rt.root, [&rt](const QString& error) { rt.log.admem(error); },
        [this] { refresh(); });
}

QWidget* SetExecutionDateDialog::schedulePart() {
    auto* part = new QWidget(this);
    auto* layout = new QVBoxLayout(part);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(modeRow(part));
    layout->addWidget(onceGroup(part));
    layout->addWidget(multiGroup(part));
    layout->addStretch();
    return part;
}

// The schedule mode buttons.
QHBoxLayout* SetExecutionDateDialog::modeRow(QWidget* part) {
    // The entries must stay in kModes order, because button k sets kModes[k]. "N/A" has no hint.
    const struct {
        const char* name;
        const char* caption;
        const char* hint;
    } modes[] = {
        {"ExecuteOnce", "Execute Once", "Schedule timer event for one time execution"},
        {"MultipleExecutions", "Multiple Executions",
         "Schedule timer event for multiple execution"},
        {"NotScheduled", "N/A", ""},
    };
    auto* group = new QButtonGroup(part);
    auto* row = new QHBoxLayout;
    for (std::size_t k = 0; k < modes_.size(); ++k) {
        auto* b = new QRadioButton(QLatin1String(modes[k].caption), part);
        b->setObjectName(QLatin1String(modes[k].name));
        b->setToolTip(QLatin1String(modes[k].hint));
        group->addButton(b);
        row->addWidget(b);
        // toggled fires for the button turning off as well as for the one turning on; only the
        // latter acts. refresh's own setChecked is ignored through refreshing_.
        connect(b, &QRadioButton::toggled, this, [this, k](bool on) {
            if (refreshing_ || !on)
                return;
            editor_.setMode(kModes[k]);
            refresh();
        });
        modes_[k] = b;
    }
    row->addStretch();
    return row;
}

// The date and time of a single execution, and the current time.
QGroupBox* SetExecutionDateDialog::onceGroup(QWidget* part) {
    once_ = new QGroupBox(QStringLiteral("Once Execution"), part);
    once_->setObjectName(QStringLiteral("OnceExecution"));
    once_->setToolTip(QStringLiteral("One time execution (timer settings)"));
    calendar_ = new QCalendarWidget(once_);
    calendar_->setObjectName(QStringLiteral("Calendar"));
    // The calendar offers only whole years between the two year constants.
    calendar_->setDateRange(QDate(kFirstCalendarYear, 1, 1), QDate(kLastCalendarYear, 12, 31));
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // selectionChanged and timeChanged also fire for refresh's setters, where storeOnce returns
    // early.
    connect(calendar_, &QCalendarWidget::selectionChanged, this,
            &SetExecutionDateDialog::storeOnce);
    time_ = new QTimeEdit(once_);
    time_->setObjectName(QStringLiteral("ExecutionTime"));
    time_->setDisplayFormat(QStringLiteral("HH:mm"));
    connect(time_, &QTimeEdit::timeChanged, this, &SetExecutionDateDialog::storeOnce);
    clock_ = new QLabel(once_);
    clock_->setObjectName(QStringLiteral("CurrentTime"));
    auto* times = new QFormLayout;
    times->addRow(QStringLiteral("Execution Time"), time_);
    times->addRow(QStringLiteral("Current Time"), clock_);
    auto* onceLayout = new QVBoxLayout(once_);
    onceLayout->addWidget(calendar_);
    onceLayout->addLayout(times);
    return once_;
}

// The fields of a repeated execution.
QGroupBox* SetExecutionDateDialog::multiGroup(QWidget* part) {
    multi_ = new QGroupBox(QStringLiteral("Multi Execution"), part);
    multi_->setObjectName(QStringLiteral("MultiExecution"));
    multi_->setToolTip(QStringLiteral("Multiple execution (timer settings)"));
    const MultiLists& lists = multiLists();
    const struct {
        const char* name;
        const char* caption;
        const QStringList* items;
    } fields[] = {
        {"DayOfMonth", "Day Of Month", &lists.dayOfMonth},
        {"DayOfWeek", "Day Of Week", &lists.dayOfWeek},
        {"Month", "Month", &lists.month},
        {"Year", "Year", &lists.year},
        {"Hour", "Hour", &lists.hour},
        {"Minutes", "Minutes", &lists.minute},
    };
    auto* grid = new QGridLayout(multi_);
    // Six boxes in three columns. k / 3 * 2 gives caption rows 0 and 2, each with its box in the
    // row below. For example, k = 4 ("Hour") has its caption in row 2 and its box in row 3, column
    // 1.
    for (std::size_t k = 0; k < multiBoxes_.size(); ++k) {
        auto* box = new QComboBox(multi_);
        box->setObjectName(QLatin1String(fields[k].name));
        box->addItems(*fields[k].items);
        box->setMaxVisibleItems(16);
        // activated fires only for a user's choice, so refresh's setCurrentIndex stores nothing.
        connect(box, &QComboBox::activated, this, &SetExecutionDateDialog::storeMultiple);
        const int r = static_cast<int>(k / 3) * 2;
        const int c = static_cast<int>(k % 3);
        grid->addWidget(new QLabel(QLatin1String(fields[k].caption), multi_), r, c);
        grid->addWidget(box, r + 1, c);
        multiBoxes_[k] = box;
    }
    // Row 4, below both box rows, takes the spare height and keeps the boxes together at the top.
    grid->setRowStretch(4, 1);
    return multi_;
}

// Shared setup for the record combos. The box shows a list model that the dialog owns and replaces
// in refresh, and the minimum contents length keeps its width steady as the items change.
QComboBox* SetExecutionDateDialog::combo(const QString& name, const QString& hint,
                                         QStringListModel* list) {
    auto* box = new QComboBox(this);
    box->setObjectName(name);
    box->setToolTip(hint);
    box->setModel(list);
    box->setMinimumContentsLength(24);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return box;
}

// A list that only shows the selected event's signal: it follows the event, never the operator.
QComboBox* SetExecutionDateDialog::signalBox(const QString& name, const QString& hint,
                                             QStringListModel* list) {
    // Editable but read-only, so the edit text can show the record's value even when it is not an
    // item. Ignoring the mouse and focus keeps the popup from ever opening.
    QComboBox* box = combo(name, hint, list);
    box->setEditable(true);
    box->lineEdit()->setReadOnly(true);
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

QComboBox* SetExecutionDateDialog::limitBox(const QString& name, const QString& hint,
                                            QStringListModel* list, bool minimum) {
    // NoInsert keeps typed text out of the list. The shorter minimum length replaces the 24 set by
    // combo.
    QComboBox* box = combo(name, hint, list);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumContentsLength(10);
    // A chosen item is passed to the editor as its index in the limit list.
    connect(box, &QComboBox::activated, this, [this, minimum](int i) {
        if (refreshing_)
            return;
        if (minimum)
            editor_.setMinimum(i);
        else
            editor_.setMaximum(i);
        refresh();
    });
    // A typed limit is taken when the field is left or Enter is pressed, not letter by letter.
    connect(box->lineEdit(), &QLineEdit::editingFinished, this,
            [this, minimum] { takeTypedLimit(minimum); });
    return box;
}

// Does nothing while refreshing, while limits are hidden, or when the text already equals the
// editor's. Leaving an unchanged field or pressing Update twice therefore sends nothing.
void SetExecutionDateDialog::takeTypedLimit(bool minimum) {
    const QString text = (minimum ? min_ : max_)->currentText();
    const LimitField& field = minimum ? editor_.minimum() : editor_.maximum();
    if (refreshing_ || !editor_.limitsShown() || text == field.text)
        return;
    if (minimum)
        editor_.setMinimumText(text);
    else
        editor_.setMaximumText(text);
    refresh();
}

QWidget* SetExecutionDateDialog::recordPart() {
    auto* part = new QWidget(this);
    auto* form = new QFormLayout(part);
    form->setContentsMargins(0, 0, 0, 0);
    deviceRows(part, form);
    eventRow(form);
    signalRows(part, form);
    limitRows(part, form);
    return part;
}

// The device list, the device's type and its address.
void SetExecutionDateDialog::deviceRows(QWidget* part, QFormLayout* form) {
    devices_ = new QStringListModel(this);
    device_ = combo(QStringLiteral("DeviceName"),
                    QStringLiteral("Select device name to schedule command execution"), devices_);
    connect(device_, &QComboBox::activated, this, [this](int i) {
        if (refreshing_)
            return;
        // The device is passed by name, looked up from the model's list at the chosen index.
        editor_.selectDevice(devices_->stringList().value(i));
        refresh();
    });
    form->addRow(QStringLiteral("Device Name"), device_);

    typeCaption_ = new QLabel(QStringLiteral("Device Type:"), part);
    typeCaption_->setToolTip(QStringLiteral("Device Family type"));
    type_ = new QLabel(part);
    type_->setObjectName(QStringLiteral("DeviceType"));
    type_->setToolTip(QStringLiteral("Device Family type"));
    address_ = new QLabel(part);
    address_->setObjectName(QStringLiteral("Address"));
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(type_);
    typeRow->addStretch();
    typeRow->addWidget(address_);
    form->addRow(typeCaption_, typeRow);
}

// The device's events; "Browse File" on its menu picks a program instead.
void SetExecutionDateDialog::eventRow(QFormLayout* form) {
    events_ = new QStringListModel(this);
    event_ =
        combo(QStringLiteral("EventName"),
              QStringLiteral("Select command of specified device to schedule execution"), events_);
    // The event is chosen from the list (or a program by "Browse File"), never typed; the
    // field still shows a record's program file, which is no item of the list.
    event_->setEditable(true);
    event_->lineEdit()->setReadOnly(true);
    event_->setMaxVisibleItems(20);
    connect(event_, &QComboBox::activated, this, [this](int i) {
        if (refreshing_)
            return;
        editor_.selectEvent(i);
        refresh();
    });
    // Both the combo and its line edit get the custom menu, since the line edit covers most of the
    // box and would otherwise show its own edit menu.
    for (QWidget* w : {static_cast<QWidget*>(event_), static_cast<QWidget*>(event_->lineEdit())}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint& at) { eventMenu(at, w); });
    }
    form->addRow(QStringLiteral("Event Name"), event_);
}

// The selected event's signal, shown only.
void SetExecutionDateDialog::signalRows(QWidget* part, QFormLayout* form) {
    const struct {
        const char* name;
        const char* caption;
        const char* hint;
    } signalFields[] = {
        {"SignalID", "Signal ID", "item's internal ID"},
        {"SignalName", "Signal Name", "Item's assigned name"},
        {"SignalState", "Signal State", "Item's Internal State"},
    };
    // Each of the three signal fields gets its own list model, filled in refresh from the matching
    // event list.
    for (std::size_t k = 0; k < signals_.size(); ++k) {
        signalLists_[k] = new QStringListModel(this);
        signals_[k] = signalBox(QLatin1String(signalFields[k].name),
                                QLatin1String(signalFields[k].hint), signalLists_[k]);
        signalCaptions_[k] = new QLabel(QLatin1String(signalFields[k].caption), part);
        form->addRow(signalCaptions_[k], signals_[k]);
    }
}

// The limits of an analogue event and their percentages.
void SetExecutionDateDialog::limitRows(QWidget* part, QFormLayout* form) {
    minList_ = new QStringListModel(this);
    maxList_ = new QStringListModel(this);
    min_ = limitBox(QStringLiteral("MinimalValue"), QStringLiteral("Minimal value to set"),
                    minList_, true);
    max_ = limitBox(QStringLiteral("MaximalValue"), QStringLiteral("Maximal value to set"),
                    maxList_, false);
    minPercent_ = new QLabel(part);
    minPercent_->setObjectName(QStringLiteral("MinimalPercent"));
    maxPercent_ = new QLabel(part);
    maxPercent_->setObjectName(QStringLiteral("MaximalPercent"));
    // Room for the widest percentage, so that a longer one is not cut.
    for (QLabel* l : {minPercent_, maxPercent_})
        l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QStringLiteral("(100.00%)")));
    minCaption_ = new QLabel(QStringLiteral("Minimal Value:"), part);
    maxCaption_ = new QLabel(QStringLiteral("Maximal Value:"), part);
    // The tuples hold pointers, so the copies in the binding still refer to the dialog's widgets.
    for (auto [caption, box, percent] :
         {std::tuple{minCaption_, min_, minPercent_}, std::tuple{maxCaption_, max_, maxPercent_}}) {
        auto* row = new QHBoxLayout;
        row->addWidget(box);
        row->addWidget(percent);
        row->addStretch();
        form->addRow(caption, row);
    }
}

// The record is loaded into the editor before refresh and show, so the first visible state is the
// record's. raise and activateWindow bring an already open dialog to the front.
void SetExecutionDateDialog::openOn(const EventRecord& record) {
    editor_.edit(record);
    refresh();
    show();
    raise();
    activateWindow();
}

void SetExecutionDateDialog::refresh() {
    // The flag covers the whole pass. Each setter below that emits a signal reaches a handler that
    // checks it, so nothing is written back into the editor.
    refreshing_ = true;
    const ScheduleMode mode = editor_.mode();
    // Only the button of the editor's mode is checked; the group's exclusivity unchecks the
    // others.
    for (std::size_t k = 0; k < modes_.size(); ++k) {
        if (kModes[k] == mode)
            modes_[k]->setChecked(true);
    }
    once_->setVisible(mode == ScheduleMode::Once);
    multi_->setVisible(mode == ScheduleMode::Multiple);
    // Both groups are filled even while hidden, so switching modes shows current values.
    calendar_->setSelectedDate(editor_.onceDate());
    time_->setTime(editor_.onceTime());
    const std::array<int, 6> indexes = multiIndexes(editor_.multiple());
    for (std::size_t k = 0; k < multiBoxes_.size(); ++k)
        multiBoxes_[k]->setCurrentIndex(indexes[k]);

    const EventRecord& r = editor_.record();
    QStringList names;
    for (const EditorDevice& d : editor_.devices())
        names << d.name;
    setItems(devices_, names);
    device_->setCurrentIndex(editor_.deviceIndex());
    type_->setText(r.Device_Type);
    const QString address = editor_.addressLabel();
    address_->setText(address);
    // The address label is hidden when empty, so no blank space is left beside the type.
    address_->setVisible(!address.isEmpty());

    const EventLists& lists = editor_.events();
    const int position = editor_.eventPosition();
    setItems(events_, lists.names);
    // The index is set first, then the edit text is replaced with the record's event name. This
    // also shows a program file that is not in the list.
    event_->setCurrentIndex(position);
    event_->setEditText(r.Event_Name);
    const std::array<const QStringList*, 3> signalItems = {&lists.ids, &lists.signalNames,
                                                           &lists.states};
    const std::array<const QString*, 3> signalTexts = {&r.Signal_ID, &r.Signal_Name,
                                                       &r.Signal_State};
    for (std::size_t k = 0; k < signals_.size(); ++k) {
        setItems(signalLists_[k], *signalItems[k]);
        // The signal boxes follow the event's position, so their items line up with the event list
        // by index. The record's own values then overwrite their edit text.
        signals_[k]->setCurrentIndex(position);
        signals_[k]->setEditText(*signalTexts[k]);
    }

    const bool limits = editor_.limitsShown();
    for (auto [box, list, field, percent, text] :
         {std::tuple{min_, minList_, &editor_.minimum(), minPercent_, editor_.minimumPercent()},
          std::tuple{max_, maxList_, &editor_.maximum(), maxPercent_, editor_.maximumPercent()}}) {
        // Each limit's items, index, typed text and visibility come from the editor; a percentage
        // label shows only when it has text.
        setItems(list, field->items);
        box->setCurrentIndex(field->index);
        box->setEditText(field->text);
        box->setVisible(limits);
        percent->setText(text);
        percent->setVisible(!text.isEmpty());
    }
    minCaption_->setVisible(limits);
    maxCaption_->setVisible(limits);
    // Cleared last, so the signals emitted during the pass have all been ignored.
    refreshing_ = false;
}

void SetExecutionDateDialog::eventMenu(const QPoint& at, QWidget* from) {
    QMenu menu;
    QAction* browse = menu.addAction(QStringLiteral("Browse File"));
    browse->setEnabled(editor_.browseEnabled());
    // exec blocks until the menu closes. Any other choice, including dismissing the menu, returns
    // without action.
    if (menu.exec(from->mapToGlobal(at)) != browse)
        return;
    const QString path = pickFile();
    // A cancelled file dialog gives an empty path, which is not passed on; refresh runs either
    // way.
    if (!path.isEmpty())
        editor_.browseFile(path);
    refresh();
}

void SetExecutionDateDialog::storeOnce() {
    if (refreshing_)
        return;
    editor_.setOnce(calendar_->selectedDate(), time_->time());
    refresh();
}

void SetExecutionDateDialog::storeMultiple() {
    if (refreshing_)
        return;
    // All six boxes are read, so changing one stores the whole combination.
    std::array<int, 6> indexes{};
    for (std::size_t k = 0; k < multiBoxes_.size(); ++k)
        indexes[k] = multiBoxes_[k]->currentIndex();
    editor_.setMultiple(multiFromIndexes(indexes));
    refresh();
}

void SetExecutionDateDialog::update() {
    // A limit still being typed counts.
    takeTypedLimit(true);
    takeTypedLimit(false);
    // refresh runs whether or not the record was stored, so the widgets show what the editor kept.
    // The dialog hides only on success.
    const bool stored = editor_.update();
    refresh();
    if (stored) {
        hide();
        return;
    }
    // A failed store with an empty message shows nothing.
    if (!editor_.message().isEmpty())
        showMessage(editor_.message());
}

void SetExecutionDateDialog::tick() {
    clock_->setText(now().toString(QStringLiteral("HH:mm:ss")));
}

void SetExecutionDateDialog::showEvent(QShowEvent* event) {
    // The label is set before the timer starts, so it does not stay empty or stale for the first
    // second.
    tick();
    clockTimer_.start();
    QDialog::showEvent(event);
}

void SetExecutionDateDialog::hideEvent(QHideEvent* event) {
    // Stopping the timer when hidden leaves no clock updates running for an invisible dialog.
    clockTimer_.stop();
    QDialog::hideEvent(event);
}

}  // namespace velmar
