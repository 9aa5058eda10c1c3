/*
 * Builds the Heating System window over a HeatingSystem model. It has five group boxes of combo
 * boxes, live channel labels and check boxes, plus a program panel with the name edit, program
 * list, event combo and action buttons. A user's choice writes straight into the matching model
 * field, unless refreshing_ is set. Each button first copies every control into the model through
 * storeFields and then calls its model action. The model's changed signal runs refresh, which
 * pushes the model back into the controls. Status frames arrive through a ThermelStatus listener,
 * which is added in the constructor and removed in the destructor.
 */
#include "heating/heating_window.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "config/list_rows_window.h"
#include "heating/heating_display.h"
#include "lang/language_window.h"

namespace velmar {

using HS = HeatingSystem;

// One combo box: the model field it edits, its object name and its caption.
struct HeatingWindow::FieldRow {
    HS::Field field;
    const char* name;
    const char* caption;  // UTF-8
};

// One check box, bound to a bool of the model through a member pointer. hint is an optional tool
// tip.
struct HeatingWindow::CheckRow {
    const char* name;
    const char* caption;
    bool HS::*member;
    const char* hint;
};

namespace {

// The group captions, in the order of `groups_`.
enum Group { Fireplace, Boiler, Tank, Solar, Ventilation };

// The items are rebuilt only when the text differs, so a refresh leaves an unchanged list as it
// is.
void showEntries(QComboBox* box, const QStringList& entries, int selected) {
    bool same = box->count() == entries.size();
    for (int k = 0; same && k < entries.size(); ++k)
        same = box->itemText(k) == entries[k];
    if (!same) {
        box->clear();
        box->addItems(entries);
    }
    // An index beyond the entries leaves the field without selection.
    box->setCurrentIndex(selected >= 0 && selected < box->count() ? selected : -1);
}

}  // namespace

HeatingWindow::HeatingWindow(Runtime& rt, HeatingSystem& model, ThermelStatus& status,
                             QWidget* parent)
    : QWidget(parent), rt_(rt), model_(model), status_(status) {
    setObjectName(QStringLiteral("HeatingSystem"));
    setWindowTitle(QStringLiteral("Heating System"));

    // The last list gives indices into kChannelLabels for the group's live values. Across the five
    // groups, channels 0 to 15 each appear exactly once.
    groups_[Fireplace] = group("Kominek",
                               {{HS::ComboBox1, "ComboBox1", "Zielony"},
                                {HS::ComboBox2, "ComboBox2", "Żólty"},
                                {HS::ComboBox3, "ComboBox3", "Czerwony"},
                                {HS::ComboBox4, "ComboBox4", "Alarm"},
                                {HS::ComboBox13, "ComboBox13", "Histereza"},
                                {HS::ComboBox14, "ComboBox14", "Pompa"},
                                {HS::ComboBox16, "ComboBox16", "Pompa Hist"},
                                {HS::ComboBox11, "ComboBox11", "Konv. Wyl"},
                                {HS::ComboBox15, "ComboBox15", "Konv. Wl"}},
                               {4, 6, 5});
    groups_[Boiler] = group("Kociol",
                            {{HS::ComboBox5, "ComboBox5", "Minimalna T"},
                             {HS::ComboBox6, "ComboBox6", "Histereza"},
                             {HS::ComboBox9, "ComboBox9", "Alarm"},
                             {HS::ComboBox12, "ComboBox12", "Pompa"},
                             {HS::ComboBox17, "ComboBox17", "Pompa Hist"},
                             {HS::ComboBox22, "ComboBox22", "Czyszczenie [m]"},
                             {HS::ComboBox23, "ComboBox23", "Ładowanie [m]"}},
                            {10});
    groups_[Tank] = group(
        "Baniak",
        {{HS::ComboBox7, "ComboBox7", "Baniak T Min"}, {HS::ComboBox8, "ComboBox8", "Histereza"}},
        {2, 0, 11});
    groups_[Solar] = group(
        "Solar",
        {{HS::ComboBox10, "ComboBox10", "Pompa"}, {HS::ComboBox18, "ComboBox18", "Pompa Hist."}},
        {9});
    groups_[Ventilation] =
        group("System Nawiewu",
              {{HS::ComboBox19, "ComboBox19", "T Wewnetrzna"},
               {HS::ComboBox20, "ComboBox20", "Histereza"},
               {HS::ComboBox21, "ComboBox21", "T Nagrzewnicy"},
               {HS::Level, "Level", "Recu Poziom"},
               {HS::S_W, "S_W", "Odzysk Ciepla"},
               {HS::A_M, "A_M", "Tryb Pracy"},
               {HS::T_RECU, "T_RECU", "Temperatura Nawiewu Recu"}},
              {14, 7, 1, 8, 3, 12, 13, 15},
              {{"DGP", "DGP", &HS::DGP, nullptr},
               {"gwcon", "Gruntowy Wymiennik Ciepla", &HS::gwcon, nullptr},
               {"Wgwc", "Wentylator Wspomagający GWC", &HS::Wgwc, nullptr},
               {"Rgwc", "GWC -Radiaror Pompa", &HS::Rgwc, nullptr},
               {"Uncondition", "Unconditional Ventilation", &HS::Uncondition, nullptr},
               {"FullAuto", "Full Auto", &HS::FullAuto,
                "Full Automat to Rich temperature As Soon As Possible"}});

    // Added after the groups so the radio pair sits below the ventilation check boxes.
    addCoolingChoice(groups_[Ventilation]);
    layOut();

    // Each model change refreshes every control.
    connect(&model_, &HeatingSystem::changed, this, &HeatingWindow::refresh);
    // The listener handle is kept so the destructor can remove it.
    listener_ = status_.addListener([this](const ThermelState& s) { showThermel(s); });
    applyLanguage(this, QStringLiteral("hea"), rt_.root,
                  [this](const QString& error) { rt_.log.admem(error); });
    // The combo boxes start empty, so the first refresh fills them and sets their selections.
    refresh();
}

// The radio pair of the ventilation group: the ventilation heats or cools.
void HeatingWindow::addCoolingChoice(QGroupBox* ventilation) {
    // Both buttons share a parent, so Qt makes them mutually exclusive. Only Cooling is connected:
    // turning Heating on turns Cooling off, and that fires Cooling's toggled(false).
    heatingC_ = new QRadioButton(QStringLiteral("Heating"), ventilation);
    heatingC_->setObjectName(QStringLiteral("HeatingC"));
    heatingC_->setToolTip(QStringLiteral("Wentilation is Heating "));
    coolingC_ = new QRadioButton(QStringLiteral("Cooling"), ventilation);
    coolingC_->setObjectName(QStringLiteral("CoolingC"));
    coolingC_->setToolTip(QStringLiteral("Cooling Operation"));
    auto* pair = new QHBoxLayout;
    pair->addWidget(heatingC_);
    pair->addWidget(coolingC_);
    pair->addStretch();
    // Relies on group() having given each box a QVBoxLayout.
    static_cast<QVBoxLayout*>(ventilation->layout())->addLayout(pair);
    connect(coolingC_, &QRadioButton::toggled, this, [this](bool on) {
        if (!refreshing_)
            model_.CoolingC = on;
    });
}

// The groups side by side, scrolled when the window is lower than they are, and the program
// panel beside them.
void HeatingWindow::layOut() {
    auto* fieldsPage = new QWidget;
    auto* grid = new QGridLayout(fieldsPage);
    grid->addWidget(groups_[Fireplace], 0, 0);
    grid->addWidget(groups_[Boiler], 0, 1);
    auto* tankAndSolar = new QVBoxLayout;
    tankAndSolar->addWidget(groups_[Tank]);
    tankAndSolar->addWidget(groups_[Solar]);
    tankAndSolar->addStretch();
    grid->addLayout(tankAndSolar, 0, 2);
    grid->addWidget(groups_[Ventilation], 0, 3);
    // The window may be lower than its fields (the Linkel's companion sets 500).
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(fieldsPage);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(scroll, 1);
    QWidget* programs = programPanel();
    layout->addWidget(programs);
    // Opened, every group shows whole where the screen has room; the scroll bars are for less.
    const QSize fields = fieldsPage->sizeHint();
    // Width covers both parts plus 40. Height is the fields' height plus 24, capped at 800: fields
    // 700 high give 724, and fields 820 high give 800 with a scroll bar.
    resize(fields.width() + programs->sizeHint().width() + 40, std::min(fields.height() + 24, 800));
}

HeatingWindow::~HeatingWindow() {
    // Stops status frames from reaching a destroyed window.
    status_.removeListener(listener_);
}

QGroupBox* HeatingWindow::group(const char* caption, std::initializer_list<FieldRow> fields,
                                std::initializer_list<int> channels,
                                std::initializer_list<CheckRow> checks) {
    auto* box = new QGroupBox(QString::fromUtf8(caption));
    auto* column = new QVBoxLayout(box);
    auto* form = new QFormLayout;
    column->addLayout(form);
    for (const FieldRow& row : fields) {
        auto* combo = new QComboBox(box);
        combo->setObjectName(QLatin1String(row.name));
        const HS::Field f = row.field;
        // activated fires only on a user's choice, not on setCurrentIndex. The flag also guards
        // against changes made during a refresh.
        connect(combo, &QComboBox::activated, this, [this, f](int i) {
            if (!refreshing_)
                model_.selection[f] = i;
        });
        // fields_ is indexed by Field. The groups fill 27 fields, and programPanel adds
        // ComboBox24, making 28. storeFields and refresh visit every entry.
        fields_[f] = combo;
        form->addRow(QString::fromUtf8(row.caption), combo);
    }
    for (int c : channels) {
        const auto i = static_cast<std::size_t>(c);
        auto* value = new QLabel(box);
        value->setObjectName(QLatin1String(kChannelLabels[i].name));
        // Room for any reading: a label of fixed size takes a new text without a new layout.
        value->setText(QStringLiteral("-8888.88"));
        value->setFixedSize(value->sizeHint());
        value->clear();
        values_[i] = value;
        form->addRow(QLatin1String(kChannelLabels[i].caption), value);
    }
    for (const CheckRow& row : checks) {
        auto* check = new QCheckBox(QString::fromUtf8(row.caption), box);
        check->setObjectName(QLatin1String(row.name));
        if (row.hint)
            check->setToolTip(QLatin1String(row.hint));
        // The member pointer is copied out so the lambda does not capture the temporary row.
        bool HS::*member = row.member;
        connect(check, &QCheckBox::toggled, this, [this, member](bool on) {
            if (!refreshing_)
                model_.*member = on;
        });
        // Kept for storeFields and refresh, which copy each check box to and from its member.
        checks_.emplace_back(check, member);
        column->addWidget(check);
    }
    return box;
}

QWidget* HeatingWindow::programPanel() {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);

    auto* caption = new QLabel(QStringLiteral("Nazwa Zdarzenia"), panel);
    caption->setObjectName(QStringLiteral("Edit1Caption"));
    edit1_ = new QLineEdit(panel);
    edit1_->setObjectName(QStringLiteral("Edit1"));
    caption->setBuddy(edit1_);
    // textEdited fires only for user edits, not for setText in refresh, so no guard is needed.
    connect(edit1_, &QLineEdit::textEdited, this, [this](const QString& t) { model_.Edit1 = t; });

    programs_ = new QListWidget(panel);
    programs_->setObjectName(QStringLiteral("ListBox1"));
    programs_->setSelectionMode(QAbstractItemView::SingleSelection);
    // setCurrentRow in refresh also fires this signal, hence the guard. Row -1, for a cleared list
    // or selection, is ignored.
    connect(programs_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!refreshing_ && row >= 0)
            model_.selectProgram(row);
    });

    auto* events = new QComboBox(panel);
    events->setObjectName(QStringLiteral("ComboBox24"));
    // Long event names do not widen the window.
    events->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    events->setMinimumContentsLength(16);
    connect(events, &QComboBox::activated, this, [this](int i) {
        if (!refreshing_)
            model_.selection[HS::ComboBox24] = i;
    });
    fields_[HS::ComboBox24] = events;

    // The program panel's controls, with each action button appended by action(), are the ones
    // showEvent hides.
    programControls_ = {caption, edit1_, programs_, events};
    column->addWidget(caption);
    column->addWidget(edit1_);
    column->addWidget(programs_, 1);
    for (QPushButton* b :
         {action("AddProgram", QStringLiteral("Dodaj Zdarzenie"), &HS::addProgram),
          action("DeleteProgram", QStringLiteral("Usun Zdarzenie"), &HS::deleteProgram),
          action("SaveProgram", QStringLiteral("Zapisz zmiany"), &HS::saveProgram),
          action("LoadEvents", QString::fromUtf8("Zaladuj listę zdarzeń"), &HS::loadEvents)})
        column->addWidget(b);
    column->addSpacing(12);
    column->addWidget(events);
    column->addWidget(action("RunEvent", QStringLiteral("Uruchom Zdarzenie"), &HS::runEvent));
    return panel;
}

QPushButton* HeatingWindow::action(const char* name, const QString& caption,
                                   std::function<bool(HeatingSystem&)> call) {
    auto* b = new QPushButton(caption);
    b->setObjectName(QLatin1String(name));
    // The controls are copied into the model first, including the radio pair and the edit text, so
    // each action sees what is shown. The call's result is dropped.
    connect(b, &QPushButton::clicked, this, [this, call] {
        storeFields();
        call(model_);  // refusals and failures are the model's to log
    });
    programControls_.push_back(b);
    return b;
}

void HeatingWindow::storeFields() {
    // Every field takes its combo box's current index, which is -1 when the box has none.
    for (std::size_t f = 0; f < fields_.size(); ++f)
        model_.selection[f] = fields_[f]->currentIndex();
    for (const auto& [check, member] : checks_)
        model_.*member = check->isChecked();
    model_.CoolingC = coolingC_->isChecked();
    model_.Edit1 = edit1_->text();
    // currentRow is -1 without a selection, which deleteProgram then treats as nothing to remove.
    model_.programIndex = programs_->currentRow();
}

void HeatingWindow::refresh() {
    // Blocks the control signals from writing back into the model while it is being shown.
    refreshing_ = true;
    for (std::size_t f = 0; f < fields_.size(); ++f)
        showEntries(fields_[f], model_.entries(static_cast<HS::Field>(f)), model_.selection[f]);
    for (const auto& [check, member] : checks_)
        check->setChecked(model_.*member);
    (model_.CoolingC ? coolingC_ : heatingC_)->setChecked(true);
    if (edit1_->text() != model_.Edit1)
        edit1_->setText(model_.Edit1);
    showItems(programs_, model_.programs);
    // A programIndex past the list's rows shows no selection. An index of -1 stays -1.
    const int row = model_.programIndex < programs_->count() ? model_.programIndex : -1;
    if (programs_->currentRow() != row)
        programs_->setCurrentRow(row);
    refreshing_ = false;
}

void HeatingWindow::showThermel(const ThermelState& state) {
    // A hidden window ignores frames. Nothing is kept, so a newly shown window shows values only
    // from the next frame.
    if (!isVisible())
        return;
    const ThermelDisplay d = thermelDisplay(state);
    for (std::size_t i = 0; i < values_.size(); ++i)
        values_[i]->setText(d.values[i]);
    groups_[Fireplace]->setTitle(d.fireplace);
    groups_[Boiler]->setTitle(d.boiler);
    groups_[Tank]->setTitle(d.tank);
    groups_[Solar]->setTitle(d.solar);
    groups_[Ventilation]->setTitle(d.ventilation);
    // The labels and captions that changed repaint themselves; nothing else is redrawn.
}

void HeatingWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // With the linkel_companion flag set, each show hides the program panel's controls and sets
    // the height to 500; the fields then scroll.
    if (!rt_.flags.linkel_companion)
        return;
    for (QWidget* w : programControls_)
        w->hide();
    resize(width(), 500);
}

}  // namespace velmar
