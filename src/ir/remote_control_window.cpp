/*
 * Builds the remote-control page: four groups (buttons, user functions, external codes, macros),
 * each pairing a list with edit fields and action buttons, plus a result area. User edits are
 * written straight into IrCodeLists or IrCapture through member pointers or lambdas. The changed
 * signals of those objects and of the configuration call refresh, which copies their whole state
 * back into the widgets. refreshing_ is set for the length of refresh, so the signals that widget
 * updates emit are kept out of the model. captureButtons_ and macroParts_ are filled while the
 * groups are built, before the constructor's first refresh reads them.
 */
#include "ir/remote_control_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>

#include "config/list_rows_window.h"

namespace velmar {

namespace {

using Button = IrCapture::Button;

// The selection changes only when it differs, which avoids extra currentRowChanged signals. A row
// at or past count (e.g. 5 in a 3-entry list) clears the selection with -1; a negative row is
// passed on as is.
void showRow(QListWidget* list, int row) {
    if (list->currentRow() != row)
        list->setCurrentRow(row < list->count() ? row : -1);
}

void showText(QLineEdit* edit, const QString& text) {
    // setText moves the cursor to the end, so it is skipped when the text is already the same.
    if (edit->text() != text)
        edit->setText(text);
}

// A field with its caption above it.
void addField(QVBoxLayout* column, const QString& caption, QWidget* field) {
    auto* label = new QLabel(caption);
    label->setWordWrap(true);
    // The buddy links the caption to its field, so the label's mnemonic focuses the field.
    label->setBuddy(field);
    column->addWidget(label);
    column->addWidget(field);
}

// A list box that does not widen the page to its longest entry.
void narrow(QComboBox* box) {
    // The box is sized for 8 characters plus an icon instead of its longest entry.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(8);
}

// A group's layout: its list with the list's own buttons below it, and its fields beside them.
void arrange(QGroupBox* box, QListWidget* list, std::initializer_list<QWidget*> listButtons,
             QVBoxLayout* fields) {
    // Stretch factor 1 on both sides splits the group in halves. The stretch added to fields keeps
    // them at the top.
    auto* left = new QVBoxLayout;
    left->addWidget(list, 1);
    auto* buttons = new QHBoxLayout;
    for (QWidget* b : listButtons)
        buttons->addWidget(b);
    left->addLayout(buttons);
    fields->addStretch();
    auto* layout = new QHBoxLayout(box);
    layout->addLayout(left, 1);
    layout->addLayout(fields, 1);
}

}  // namespace

RemoteControlPage::RemoteControlPage(IrCodeLists& codes, IrCapture& capture, IrTimings& timings,
                                     Configuration& config, QWidget* parent)
    : QWidget(parent), codes_(codes), capture_(capture), timings_(timings), config_(config) {
    setObjectName(QStringLiteral("RemoteControl"));
    // Both models are owned by the page. parts_ is shared by all four macro boxes.
    events_ = new QStringListModel(this);
    parts_ = new QStringListModel(this);

    auto* grid = new QGridLayout(this);
    grid->addWidget(buttonsGroup(), 0, 0);
    grid->addWidget(userFunctionsGroup(), 0, 1);
    grid->addWidget(externalGroup(), 1, 0);
    grid->addWidget(macrosGroup(), 1, 1);
    // The result row spans both columns and, having no stretch, keeps its height while rows 0 and
    // 1 share the extra space.
    grid->addWidget(resultGroup(), 2, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(0, 1);
    grid->setRowStretch(1, 1);

    connect(&codes_, &IrCodeLists::changed, this, &RemoteControlPage::refresh);
    connect(&capture_, &IrCapture::changed, this, &RemoteControlPage::refresh);
    // The lists are loaded before the device's events are read: the selected user function's
    // event is looked up again in the list that is there now, or a code captured for it would
    // be stored without its event.
    connect(&config_, &Configuration::changed, this, [this] {
        if (codes_.userFunction >= 0)
            codes_.selectUserFunction(codes_.userFunction);
        refresh();
    });
    // Fills the widgets before any signal arrives.
    refresh();
}

QLineEdit* RemoteControlPage::textEdit(QWidget* parent, const QString& name,
                                       QString IrCodeLists::*field) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    // textEdited fires only when the user types, never for refresh's setText, so it needs no
    // refreshing_ check. field names a QString member, e.g. &IrCodeLists::buttonName.
    connect(edit, &QLineEdit::textEdited, this,
            [this, field](const QString& t) { codes_.*field = t; });
    return edit;
}

QListWidget* RemoteControlPage::list(QWidget* parent, const QString& name,
                                     void (IrCodeLists::*select)(int)) {
    auto* view = new QListWidget(parent);
    view->setObjectName(name);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setMinimumWidth(100);
    // currentRowChanged also fires when refresh sets the row or replaces the items; refreshing_
    // keeps those out, and k >= 0 ignores a cleared selection.
    connect(view, &QListWidget::currentRowChanged, this, [this, select](int k) {
        if (!refreshing_ && k >= 0)
            (codes_.*select)(k);
    });
    return view;
}

QPushButton* RemoteControlPage::button(QWidget* parent, const QString& name,
                                       const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

QWidget* RemoteControlPage::buttonsGroup() {
    auto* box = new QGroupBox(QStringLiteral("Defining standard Remote controler buttons"));
    buttons_ = list(box, QStringLiteral("RemoteButtons"), &IrCodeLists::selectButton);
    buttonName_ = textEdit(box, QStringLiteral("ButtonName"), &IrCodeLists::buttonName);
    buttonCode_ = textEdit(box, QStringLiteral("ButtonCode"), &IrCodeLists::buttonCode);
    // No caption yet: refresh sets the text from capture_.caption.
    QPushButton* scan = button(box, QStringLiteral("CaptureRemoteButtons"), {});
    QPushButton* add = button(box, QStringLiteral("AddButton"), QStringLiteral("Add"));
    QPushButton* remove = button(box, QStringLiteral("RemoveButton"), QStringLiteral("Remove"));
    // The array is indexed by the Button value; refresh casts each index back to Button to fetch
    // its caption.
    captureButtons_[static_cast<std::size_t>(Button::RemoteButtons)] = scan;
    connect(scan, &QPushButton::clicked, this, [this] { capture_.capture(Button::RemoteButtons); });
    connect(add, &QPushButton::clicked, this, [this] { codes_.addButton(); });
    connect(remove, &QPushButton::clicked, this, [this] { codes_.removeButton(); });

    auto* fields = new QVBoxLayout;
    addField(fields, QStringLiteral("Name of the button"), buttonName_);
    addField(fields, QStringLiteral("Remote controller code"), buttonCode_);
    fields->addWidget(scan);
    arrange(box, buttons_, {add, remove}, fields);
    return box;
}

QWidget* RemoteControlPage::userFunctionsGroup() {
    auto* box = new QGroupBox(QStringLiteral("User programmable IR functions"));
    userFunctions_ = list(box, QStringLiteral("UserFunctions"), &IrCodeLists::selectUserFunction);
    userName_ = textEdit(box, QStringLiteral("UserName"), &IrCodeLists::userName);
    // The device's events; an empty pick drops the entry's event, and an "lExtDev-" code the
    // list does not hold can be typed.
    userEvent_ = new QComboBox(box);
    userEvent_->setObjectName(QStringLiteral("UserEvent"));
    userEvent_->setEditable(true);
    // NoInsert keeps typed text out of events_, so the list holds only the configuration's events.
    userEvent_->setInsertPolicy(QComboBox::NoInsert);
    userEvent_->setModel(events_);
    narrow(userEvent_);
    // textActivated fires for a pick from the list and for Enter in the edit field. When
    // pickUserEvent refuses, refresh restores the entry's stored event.
    connect(userEvent_, &QComboBox::textActivated, this, [this](const QString& event) {
        if (!refreshing_ && !codes_.pickUserEvent(event))
            refresh();  // refused: the entry's event is shown again
    });
    QPushButton* scan = button(box, QStringLiteral("CaptureUserFunctions"), {});
    QPushButton* remove =
        button(box, QStringLiteral("RemoveUserFunction"), QStringLiteral("Remove"));
    captureButtons_[static_cast<std::size_t>(Button::UserFunctions)] = scan;
    connect(scan, &QPushButton::clicked, this, [this] { capture_.capture(Button::UserFunctions); });
    connect(remove, &QPushButton::clicked, this, [this] { codes_.removeUserFunction(); });

    auto* fields = new QVBoxLayout;
    addField(fields, QStringLiteral("Type the name of IR code"), userName_);
    addField(fields, QStringLiteral("Event"), userEvent_);
    fields->addWidget(scan);
    arrange(box, userFunctions_, {remove}, fields);
    return box;
}

QWidget* RemoteControlPage::externalGroup() {
    auto* box = new QGroupBox(QStringLiteral("Defining IR control signals"));
    externals_ = list(box, QStringLiteral("ExternalCodes"), &IrCodeLists::selectExternal);
    externalName_ = textEdit(box, QStringLiteral("ExternalName"), &IrCodeLists::externalName);
    capturedCode_ = textEdit(box, QStringLiteral("CapturedCode"), &IrCodeLists::capturedCode);
    QPushButton* scan = button(box, QStringLiteral("CaptureExternalCodes"), {});
    QPushButton* add = button(box, QStringLiteral("AddExternal"), QStringLiteral("Add"));
    QPushButton* remove = button(box, QStringLiteral("RemoveExternal"), QStringLiteral("Remove"));
    captureButtons_[static_cast<std::size_t>(Button::ExternalCodes)] = scan;
    connect(scan, &QPushButton::clicked, this, [this] { capture_.capture(Button::ExternalCodes); });
    connect(add, &QPushButton::clicked, this, [this] { codes_.addExternal(); });
    connect(remove, &QPushButton::clicked, this, [this] { codes_.removeExternal(); });

    auto* fields = new QVBoxLayout;
    addField(fields, QStringLiteral("Put the name for IR code (eg. TV ON/OFF)"), externalName_);
    addField(fields, QStringLiteral("Captured IR code"), capturedCode_);
    fields->addWidget(scan);
    arrange(box, externals_, {add, remove}, fields);
    return box;
}

QWidget* RemoteControlPage::macrosGroup() {
    auto* box = new QGroupBox(QStringLiteral("List of macros combaining max 4. IR codes"));
    macros_ = list(box, QStringLiteral("Macros"), &IrCodeLists::selectMacro);
    auto* fields = new QVBoxLayout;
    // Four boxes, matching macroParts_ and the loop in refresh.
    for (int s = 0; s < 4; ++s) {
        // Entry 0 is "none"; the others are the external codes in their order.
        auto* part = new QComboBox(box);
        part->setObjectName(QStringLiteral("MacroPart%1").arg(s + 1));
        part->setModel(parts_);
        narrow(part);
        connect(part, &QComboBox::activated, this, [this, s](int i) {
            if (!refreshing_)
                codes_.setMacroPart(s, i - 1);
        });
        macroParts_[static_cast<std::size_t>(s)] = part;
        fields->addWidget(part);
    }
    QPushButton* add = button(box, QStringLiteral("AddMacro"), QStringLiteral("Add"));
    QPushButton* remove = button(box, QStringLiteral("RemoveMacro"), QStringLiteral("Remove"));
    connect(add, &QPushButton::clicked, this, [this] { codes_.addMacro(); });
    connect(remove, &QPushButton::clicked, this, [this] { codes_.removeMacro(); });
    arrange(box, macros_, {add, remove}, fields);
    return box;
}

QWidget* RemoteControlPage::resultGroup() {
    auto* box = new QGroupBox(QStringLiteral("Result Window"));
    memo_ = new QPlainTextEdit(box);
    memo_->setObjectName(QStringLiteral("ResultWindow"));
    memo_->setReadOnly(true);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Room for the four lines of a learned remote's advice.
    memo_->setMinimumHeight(memo_->fontMetrics().lineSpacing() * 4 + 2 * memo_->frameWidth() + 8);
    learn_ = new QCheckBox(QStringLiteral("Learn Code"), box);
    learn_->setObjectName(QStringLiteral("LearnCode"));
    connect(learn_, &QCheckBox::toggled, this, [this](bool on) {
        // setChecked in refresh emits toggled, which refreshing_ keeps from writing the value
        // back.
        if (!refreshing_)
            capture_.learnCode = on;
    });
    QPushButton* update =
        button(box, QStringLiteral("UpdateCodes"), QStringLiteral("Update Codes"));
    QPushButton* timings =
        button(box, QStringLiteral("UpdateRemoteTimings"), QStringLiteral("Update Remote Timings"));
    connect(update, &QPushButton::clicked, this, [this] { codes_.updateCodes(); });
    // The result is dropped; updateRemoteTimings logs its own refusal.
    connect(timings, &QPushButton::clicked, this, [this] { timings_.updateRemoteTimings(); });

    auto* actions = new QVBoxLayout;
    actions->addWidget(learn_);
    actions->addWidget(update);
    actions->addWidget(timings);
    actions->addStretch();
    auto* layout = new QHBoxLayout(box);
    layout->addWidget(memo_, 1);
    layout->addLayout(actions);
    return box;
}

void RemoteControlPage::refresh() {
    // Set for the whole refresh, so the widget signals it triggers are ignored by the lambdas
    // above.
    refreshing_ = true;
    // Items are set before rows, because showRow compares the row against the new count.
    showItems(buttons_, codes_.buttons);
    showItems(userFunctions_, codes_.userFunctions);
    showItems(externals_, codes_.externalCodes);
    showItems(macros_, codes_.macros);
    showRow(buttons_, codes_.button);
    showRow(userFunctions_, codes_.userFunction);
    showRow(externals_, codes_.external);
    showRow(macros_, codes_.macro);
    showText(buttonName_, codes_.buttonName);
    showText(buttonCode_, codes_.buttonCode);
    showText(userName_, codes_.userName);
    showText(externalName_, codes_.externalName);
    showText(capturedCode_, codes_.capturedCode);

    // The leading empty entry is the choice that drops an entry's event.
    const QStringList events = QStringList{QString()} + config_.pickers.evntname;
    if (events_->stringList() != events)
        events_->setStringList(events);
    // indexOf gives -1 for a typed code that is not in the list, which clears the edit field; the
    // setEditText after it shows the code anyway.
    userEvent_->setCurrentIndex(static_cast<int>(events.indexOf(codes_.userEvent)));
    userEvent_->setEditText(codes_.userEvent);

    const QStringList parts = QStringList{QString()} + codes_.externalCodes;
    if (parts_->stringList() != parts)
        parts_->setStringList(parts);
    for (std::size_t s = 0; s < 4; ++s)
        macroParts_[s]->setCurrentIndex(codes_.macroParts[s] + 1);

    // Captions come from capture_, so the capture buttons' text follows its state.
    for (std::size_t b = 0; b < captureButtons_.size(); ++b)
        captureButtons_[b]->setText(capture_.caption(static_cast<Button>(b)));
    const QString memo = capture_.memo.join(QLatin1Char('\n'));
    // setPlainText resets the scroll position, so the text is replaced only when it differs.
    if (memo_->toPlainText() != memo)
        memo_->setPlainText(memo);
    learn_->setChecked(capture_.learnCode);
    refreshing_ = false;
}

}  // namespace velmar
