/*
 * Builds the remote-actions panel and keeps it in step with its `RemoteActions` model. The
 * constructor creates the widgets and connects each control to one model call. `refresh` copies
 * the model's state and the configuration's output names back into the widgets. `refresh` runs
 * once at construction and again on every `changed` signal of either object. Signal blockers
 * around each programmatic update stop that redisplay from feeding back into the model as if the
 * user had acted.
 */
#include "security/remote_actions_window.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace velmar {

namespace {

// The object name defaults to the caption, so "Change Current" is found as "Change Current". Only
// "Add" and "Remove" get separate names.
QPushButton* button(QWidget* parent, const char* caption, const char* name = nullptr) {
    auto* b = new QPushButton(QLatin1String(caption), parent);
    b->setObjectName(QLatin1String(name ? name : caption));
    return b;
}

void showItems(QListWidget* list, const QStringList& items, int current) {
    // Blocked so that refilling the list or setting its row does not emit `currentRowChanged`,
    // which would call back into the model's `selectCombination` or `selectEvent`.
    const QSignalBlocker block(list);
    QStringList shown;
    for (int k = 0; k < list->count(); ++k)
        shown << list->item(k)->text();
    // The list is rebuilt only when its texts differ, so an unchanged list keeps its items and
    // scroll position.
    if (shown != items) {
        list->clear();
        list->addItems(items);
    }
    // A row outside the list clears the selection: with two items, a current of 3 or -1 both give
    // -1.
    list->setCurrentRow(current >= 0 && current < list->count() ? current : -1);
}

}  // namespace

RemoteActionsPanel::RemoteActionsPanel(RemoteActions& actions, Configuration& config,
                                       QWidget* parent)
    : QWidget(parent),
      actions_(actions),
      config_(config),
      combinations_(new QListWidget(this)),
      zone_(new QComboBox(this)),
      events_(new QListWidget(this)),
      eventName_(new QLineEdit(this)) {
    combinations_->setObjectName(QStringLiteral("KeyCombinations"));
    combinations_->addItems(keyCombinations());
    zone_->setObjectName(QStringLiteral("ActionZone"));
    events_->setObjectName(QStringLiteral("ExternalEvents"));
    eventName_->setObjectName(QStringLiteral("ExternalEventName"));

    auto* grid = new QGridLayout;
    // Output k goes to row k % 12 and column pair (k / 12) * 2. For example, k = 13 lands on row
    // 1, caption in column 2 and selector in column 3. Row 12 is left for the zone.
    for (int k = 0; k < kOutrelActionOutputs; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        captions_[uk] = new QLabel(this);
        selectors_[uk] = new QComboBox(this);
        selectors_[uk]->setObjectName(QStringLiteral("Action%1").arg(k + 1));
        selectors_[uk]->addItems(actionChoices(k));
        // `activated` fires only on a user's choice, not on `setCurrentIndex`, so `refresh`
        // setting the index never reaches `setSelector`. k is captured by value, one per selector.
        connect(selectors_[uk], &QComboBox::activated, this,
                [this, k](int index) { actions_.setSelector(k, index); });
        grid->addWidget(captions_[uk], k % 12, (k / 12) * 2);
        grid->addWidget(selectors_[uk], k % 12, (k / 12) * 2 + 1);
    }
    grid->addWidget(new QLabel(QStringLiteral("Zone"), this), 12, 0);
    // The zone selector spans columns 1 to 3 of row 12, under both column pairs.
    grid->addWidget(zone_, 12, 1, 1, 3);

    // `currentRowChanged` also fires on programmatic changes, which is why `showItems` blocks this
    // list's signals while it redisplays.
    connect(combinations_, &QListWidget::currentRowChanged, this,
            [this](int j) { actions_.selectCombination(j); });
    connect(zone_, &QComboBox::activated, this, [this](int z) { actions_.setZone(z); });
    connect(events_, &QListWidget::currentRowChanged, this,
            [this](int e) { actions_.selectEvent(e); });
    // `textEdited` fires only on typing, and the name is written straight into the model's field
    // with no model call.
    connect(eventName_, &QLineEdit::textEdited, this,
            [this](const QString& t) { actions_.eventName = t; });

    auto* change = button(this, "Change Current");
    auto* none = button(this, "Deselect All");
    auto* on = button(this, "All On/Open");
    auto* off = button(this, "All Off/Close");
    auto* save = button(this, "Save All");
    auto* update = button(this, "Update All");
    auto* add = button(this, "Add", "AddExternalEvent");
    auto* remove = button(this, "Remove", "RemoveExternalEvent");
    auto* updateEvents = button(this, "Update Events");
    connect(change, &QPushButton::clicked, this, [this] { actions_.changeCurrent(); });
    // `setAll` takes 0 for "Deselect All", 1 for "All Off/Close" and 2 for "All On/Open". The
    // column below lists On before Off, unlike these connections.
    connect(none, &QPushButton::clicked, this, [this] { actions_.setAll(0); });
    connect(off, &QPushButton::clicked, this, [this] { actions_.setAll(1); });
    connect(on, &QPushButton::clicked, this, [this] { actions_.setAll(2); });
    connect(save, &QPushButton::clicked, this, [this] { actions_.saveAll(); });
    connect(update, &QPushButton::clicked, this, [this] { actions_.updateAll(); });
    connect(add, &QPushButton::clicked, this, [this] { actions_.addEvent(); });
    connect(remove, &QPushButton::clicked, this, [this] { actions_.removeEvent(); });
    connect(updateEvents, &QPushButton::clicked, this, [this] { actions_.updateEvents(); });

    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {change, none, on, off, save, update})
        buttons->addWidget(b);
    buttons->addStretch(1);

    auto* external = new QVBoxLayout;
    external->addWidget(events_, 1);
    external->addWidget(eventName_);
    auto* externalButtons = new QHBoxLayout;
    for (QPushButton* b : {add, remove, updateEvents})
        externalButtons->addWidget(b);
    external->addLayout(externalButtons);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(combinations_);
    layout->addLayout(grid, 1);
    layout->addLayout(buttons);
    layout->addLayout(external);

    // Either model changing redraws the whole panel, and the first call fills the widgets before
    // the panel is shown.
    connect(&actions_, &RemoteActions::changed, this, &RemoteActionsPanel::refresh);
    connect(&config_, &Configuration::changed, this, &RemoteActionsPanel::refresh);
    refresh();
}

void RemoteActionsPanel::refresh() {
    for (int k = 0; k < kOutrelActionOutputs; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        // The captions follow the configuration's output names, so renaming an output there
        // updates the labels through `Configuration::changed`.
        captions_[uk]->setText(config_.settings.OutrelName[uk]);
        const QSignalBlocker block(selectors_[uk]);
        selectors_[uk]->setCurrentIndex(actions_.selectors[uk]);
    }
    {
        // Follows the same pattern as `showItems`, applied to the combo box: the box is rebuilt
        // only when the zone texts differ, with signals blocked throughout.
        const QSignalBlocker block(zone_);
        QStringList shown;
        for (int z = 0; z < zone_->count(); ++z)
            shown << zone_->itemText(z);
        if (shown != actions_.zones) {
            zone_->clear();
            zone_->addItems(actions_.zones);
        }
        zone_->setCurrentIndex(actions_.zone < zone_->count() ? actions_.zone : -1);
    }
    showItems(combinations_, keyCombinations(), actions_.combination);
    showItems(events_, actions_.events, actions_.event);
    // Text is set only when it differs, because `setText` resets the cursor and would disturb a
    // user who is typing in the field.
    if (eventName_->text() != actions_.eventName)
        eventName_->setText(actions_.eventName);
}

}  // namespace velmar
