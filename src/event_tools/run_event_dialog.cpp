/*
 * Builds the "Execute Event" window as a widget over a RunEventModel. The constructor creates and
 * names the controls, lays them out and wires each one to a single model call, then shows the
 * model's state once. Every model `changed` signal runs sync again, which rewrites captions,
 * hints, lists, status texts and visibility from the model. Beyond the model, the widgets keep
 * only the "Edit Macro File" check, the macro name being typed and the step list's current row.
 * Showing the window calls the model's activate, which reads the device and macro lists again.
 */
#include "event_tools/run_event_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace velmar {

namespace {

// Replaces a combo's items only when they differ from the ones shown, so an unchanged list keeps
// its popup state. Signals stay blocked through the whole call, so clear, addItems and
// setCurrentIndex emit nothing. For example, with "A","B" shown and the same items given with
// current 1, only the index moves. An index of -1 selects no item.
void setItems(QComboBox* box, const QStringList& items, int current) {
    const QSignalBlocker block(box);
    QStringList shown;
    for (int i = 0; i < box->count(); ++i)
        shown << box->itemText(i);
    if (shown != items) {
        box->clear();
        box->addItems(items);
    }
    box->setCurrentIndex(current);
}

}  // namespace

RunEventDialog::RunEventDialog(RunEventModel& model, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(model) {
    // Created in the order of the window's language file.
    deviceLabel_ = new QLabel(this);
    device_ = new QComboBox(this);
    eventLabel_ = new QLabel(this);
    event_ = new QComboBox(this);
    run_ = new QPushButton(this);
    edit_ = new QCheckBox(this);
    bath_ = new QCheckBox(this);
    macroPane_ = new QWidget(this);
    batchLabel_ = new QLabel(macroPane_);
    macro_ = new QComboBox(macroPane_);
    macro_->setEditable(true);  // the name "Save Macro File" writes under
    contentLabel_ = new QLabel(macroPane_);
    steps_ = new QListWidget(macroPane_);
    steps_->setMinimumWidth(260);  // "<device>; <event>" lines readable whole
    add_ = new QPushButton(macroPane_);
    remove_ = new QPushButton(macroPane_);
    save_ = new QPushButton(macroPane_);
    removeMacro_ = new QPushButton(macroPane_);
    address_ = new QLabel(this);
    eventStatus_ = new QLabel(this);
    signalStatus_ = new QLabel(this);

    // Only these twelve controls get object names. The four captions, the macro pane and the two
    // status labels stay unnamed.
    const std::pair<QWidget*, const char*> names[] = {
        {device_, "DeviceName"},
        {event_, "EventName"},
        {run_, "Run"},
        {edit_, "EditMacro"},
        {bath_, "ExecuteBath"},
        {macro_, "BatchName"},
        {steps_, "MacroContent"},
        {add_, "Add"},
        {remove_, "Remove"},
        {save_, "SaveMacro"},
        {removeMacro_, "RemoveMacro"},
        {address_, "Address"},
    };
    for (const auto& [w, name] : names)
        w->setObjectName(QLatin1String(name));

    // The model's signal is connected only after the controls exist and are wired. The closing
    // sync fills them before the window is first shown.
    layOut();
    connectControls();
    connect(&model_, &RunEventModel::changed, this, &RunEventDialog::sync);
    sync();
}

// Stacks four parts vertically: a grid with the device, its address, the event and Run; the two
// check boxes; the macro pane with its own grid; and the status line. Layouts created without a
// parent are owned by the layout they are added to.
void RunEventDialog::layOut() {
    auto* grid = new QGridLayout;
    grid->addWidget(deviceLabel_, 0, 0);
    grid->addWidget(device_, 0, 1);
    grid->addWidget(address_, 0, 2);
    grid->addWidget(eventLabel_, 1, 0);
    grid->addWidget(event_, 1, 1);
    grid->addWidget(run_, 1, 2);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(edit_);
    boxes->addWidget(bath_);
    auto* pane = new QGridLayout(macroPane_);
    pane->addWidget(batchLabel_, 0, 0);
    pane->addWidget(macro_, 0, 1);
    pane->addWidget(contentLabel_, 1, 0);
    // The list spans rows 1 to 4 of column 1, so each of the four buttons in column 2 sits beside
    // it.
    pane->addWidget(steps_, 1, 1, 4, 1);
    pane->addWidget(add_, 1, 2);
    pane->addWidget(remove_, 2, 2);
    pane->addWidget(save_, 3, 2);
    pane->addWidget(removeMacro_, 4, 2);
    auto* status = new QHBoxLayout;
    // Stretch factor 1 gives the event status all spare width, which keeps the signal status at
    // the right.
    status->addWidget(eventStatus_, 1);
    status->addWidget(signalStatus_);
    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addLayout(boxes);
    top->addWidget(macroPane_);
    top->addLayout(status);
}

// Each control is one call of the model; "Edit Macro File" only shows or hides the editor.
void RunEventDialog::connectControls() {
    // activated is emitted only for a user's choice, never for the setCurrentIndex in sync, so a
    // refresh does not call the model back.
    connect(device_, &QComboBox::activated, this, [this](int i) { model_.selectDevice(i); });
    connect(event_, &QComboBox::activated, this, [this](int i) { model_.selectEvent(i); });
    connect(run_, &QPushButton::clicked, this, [this] { model_.run(); });
    // Only the dialog reacts to this box: sync shows or hides the editor rows from its state.
    connect(edit_, &QCheckBox::toggled, this, [this] { sync(); });
    // toggled also fires for a programmatic setChecked, which is why sync blocks this box's
    // signals while it mirrors the model.
    connect(bath_, &QCheckBox::toggled, this, [this](bool on) { model_.setBatchMode(on); });
    // The item text, not its index, names the macro to load.
    connect(macro_, &QComboBox::activated, this,
            [this](int i) { model_.loadMacro(macro_->itemText(i)); });
    connect(add_, &QPushButton::clicked, this, [this] { model_.addStep(); });
    // currentRow is -1 when no row is selected, and the model's removeStep rejects an out-of-range
    // index.
    connect(remove_, &QPushButton::clicked, this,
            [this] { model_.removeStep(steps_->currentRow()); });
    // The combo's edit text is used, so a newly typed name saves under that name. trimmed drops
    // surrounding spaces before the model checks the name.
    connect(save_, &QPushButton::clicked, this,
            [this] { model_.saveMacro(macro_->currentText().trimmed()); });
    connect(removeMacro_, &QPushButton::clicked, this,
            [this] { model_.removeMacro(macro_->currentText().trimmed()); });
}

// The base handler runs first. Then activate reads the lists again and emits `changed`, so the
// window is refreshed on every show.
void RunEventDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.activate();
}

// Rewrites every control from the model. It is the dialog's only path from the model to the
// widgets.
void RunEventDialog::sync() {
    using M = RunEventModel;
    setWindowTitle(model_.windowCaption());
    setToolTip(model_.windowHint());
    // Every widget gets its hint, but only labels and buttons get a caption text. The combos and
    // the step list use their entry as a hint only.
    const auto text = [this](QWidget* w, M::Text t) {
        w->setToolTip(model_.caption(t).hint);
        if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(model_.caption(t).text);
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setText(model_.caption(t).text);
    };
    text(deviceLabel_, M::DeviceNameLabel);
    text(device_, M::DeviceCombo);
    text(eventLabel_, M::EventLabel);
    text(event_, M::EventCombo);
    text(run_, M::RunButton);
    text(edit_, M::EditMacroBox);
    text(bath_, M::ExecuteBathBox);
    text(batchLabel_, M::BatchNameLabel);
    text(macro_, M::MacroCombo);
    text(contentLabel_, M::MacroContentLabel);
    text(steps_, M::MacroList);
    text(add_, M::AddButton);
    text(remove_, M::RemoveButton);
    text(save_, M::SaveMacroButton);
    text(removeMacro_, M::RemoveMacroButton);

    setItems(device_, model_.devices(), model_.deviceIndex());
    setItems(event_, model_.events(), model_.eventIndex());
    address_->setText(model_.address());
    eventStatus_->setText(model_.eventStatus());
    signalStatus_->setText(model_.signalStatus());
    run_->setEnabled(model_.runEnabled());
    {
        // Without the blocker, mirroring the flag would fire toggled, call setBatchMode and emit
        // `changed` back into sync.
        const QSignalBlocker block(bath_);
        bath_->setChecked(model_.batchMode());
    }
    // "Execute Bath" puts the macro selector in place of the device and event selectors.
    const bool batch = model_.batchMode();
    for (QWidget* w : {static_cast<QWidget*>(deviceLabel_), static_cast<QWidget*>(device_),
                       static_cast<QWidget*>(address_), static_cast<QWidget*>(eventLabel_),
                       static_cast<QWidget*>(event_)})
        w->setVisible(!batch);
    // The pane shows in batch mode, where the macro is chosen, or while editing. The editor rows
    // inside it appear only when "Edit Macro File" is checked, so batch mode without editing
    // leaves just the batch name row.
    macroPane_->setVisible(batch || edit_->isChecked());
    for (QWidget* w : {static_cast<QWidget*>(contentLabel_), static_cast<QWidget*>(steps_),
                       static_cast<QWidget*>(add_), static_cast<QWidget*>(remove_),
                       static_cast<QWidget*>(save_), static_cast<QWidget*>(removeMacro_)})
        w->setVisible(edit_->isChecked());
    {
        // The macro combo's signals stay blocked across both the refill and the edit-text restore.
        const QSignalBlocker block(macro_);
        const QString typed = macro_->currentText();
        // With no macro loaded, indexOf gives -1. Setting that index can clear an editable combo's
        // text, so the name being typed is saved beforehand and put back.
        setItems(macro_, model_.macros(),
                 static_cast<int>(model_.macros().indexOf(model_.macroName())));
        if (model_.macroName().isEmpty())
            macro_->setEditText(typed);
    }
    // The list is rebuilt from the model on each sync and keeps the selected row, clamped to the
    // last one. For example, with row 3 selected and three steps left, the selection moves to row
    // 2. With no steps, std::min(row, -1) gives -1, which selects nothing.
    const int row = steps_->currentRow();
    steps_->clear();
    for (const M::MacroStep& s : model_.steps())
        steps_->addItem(s.line);
    steps_->setCurrentRow(std::min(row, steps_->count() - 1));
}

}  // namespace velmar
