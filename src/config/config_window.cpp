/*
 * Builds the "Quartel Configuration" window over a `Configuration` model. Each page builder
 * creates widgets for fields of `model_.settings`, either through the `choiceBox`, `indexBox`,
 * `picker`, `textEdit` and `checkBox` helpers (each given an accessor to its field) or through
 * direct connections plus closures kept in `refreshers_`. Edits write into the record at once, and
 * every button calls a model method. The model's and the profiles' `changed` signals call
 * `refresh`, which refills the shared list models before it runs the refreshers, with
 * `refreshing_` set meanwhile. Callers may later insert the remote-control and security pages;
 * their tabs show or hide with the Outrel flag `CheckBox2`.
 */
#include "config/config_window.h"

#include <QContextMenuEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "config/profiles_window.h"
#include "lang/language_window.h"

namespace velmar {

namespace {

// The model is parented to `parent`, so Qt deletes it with that object. One model may back several
// combo boxes, so a single `setStringList` changes the entries of all of them at once.
QStringListModel* listModel(QObject* parent, const QStringList& items) {
    return new QStringListModel(items, parent);
}

// The scroll area takes the page over. `setWidgetResizable` lets the page stretch to the area's
// width instead of keeping its own size hint. The area itself has no parent until it is added as a
// tab.
QWidget* scrolled(QWidget* inner) {
    auto* area = new QScrollArea;
    area->setWidget(inner);
    area->setWidgetResizable(true);
    return area;
}

}  // namespace

// The shared list models are made before the pages, because the page builders hand them to their
// combo boxes.
ConfigWindow::ConfigWindow(Configuration& model, QWidget* parent)
    : QWidget(parent), model_(model), pages_(new QTabWidget(this)) {
    setWindowTitle(QStringLiteral("Quartel Configuration"));
    const ValueLists& v = valueLists();
    // Both start empty; `refresh` fills them, the events from the model's pickers and the movement
    // list from the output names.
    events_ = listModel(this, {});
    movement_ = listModel(this, {});
    auto* voltage = listModel(this, v.voltage);
    // Analogue inputs 2 and 3 (indices 1 and 2) get lists of their own, refilled per device from
    // `model_.thresholds`. The other six indices all hold the one voltage model, so
    // `thresholds_[0]` and `thresholds_[7]` are the same object.
    for (std::size_t k = 0; k < 8; ++k)
        thresholds_[k] = k == 1 || k == 2 ? listModel(this, {}) : voltage;
    // The dialog lives on the stack and runs modally. An empty result stands both for "Cancel" and
    // for a name erased by the user.
    askName = [this](const QString& caption) {
        // "Change Name" takes its texts through "ehc" when it is made, before it shows a name.
        QInputDialog dialog(this);
        dialog.setWindowTitle(QStringLiteral("Change Name"));
        dialog.setInputMode(QInputDialog::TextInput);
        dialog.setLabelText(QStringLiteral("Name"));
        Runtime& rt = model_.runtime();
        // Translation errors are not shown to the user; they go to the runtime log.
        applyLanguage(&dialog, QStringLiteral("ehc"), rt.root,
                      [&rt](const QString& error) { rt.log.admem(error); });
        dialog.setTextValue(caption);
        return dialog.exec() == QDialog::Accepted ? dialog.textValue() : QString();
    };
    // Only the "Yes" answer removes the device; "No" or closing the box keeps it.
    confirmRemove = [this](const QString& device) {
        return QMessageBox::question(
                   this, QStringLiteral("Remove Device"),
                   QStringLiteral("Remove device \"%1\" from system ?").arg(device)) ==
               QMessageBox::Yes;
    };

    // Later insertions find their place by looking for the tab text "Advanced". The Light and
    // Temperature pages are not wrapped in a scroll area.
    pages_->addTab(generalPage(), QStringLiteral("General"));
    pages_->addTab(scrolled(analoguePage()), QStringLiteral("Analogue Inputs"));
    pages_->addTab(scrolled(outputsPage()), QStringLiteral("Outputs"));
    pages_->addTab(scrolled(inputsPage()), QStringLiteral("Inputs"));
    pages_->addTab(controllersPage(true), QStringLiteral("Light"));
    pages_->addTab(controllersPage(false), QStringLiteral("Temperature"));
    pages_->addTab(scrolled(outrelPage()), QStringLiteral("Outrel"));
    pages_->addTab(advancedPage(), QStringLiteral("Advanced"));

    // The buttons are parented to the window here and reparented when the button row is added to
    // the layout.
    save_ = new QPushButton(QStringLiteral("Save Settings and Update"), this);
    updateEvents_ = new QPushButton(QStringLiteral("Update Events"), this);
    remove_ = new QPushButton(QStringLiteral("Remove Device"), this);
    auto* bt = new QPushButton(QStringLiteral("Set BT Module"), this);
    auto* reset = new QPushButton(QStringLiteral("Reset"), this);
    thermel_ = new QPushButton(QStringLiteral("Create Thermel Config"), this);
    connect(save_, &QPushButton::clicked, this, [this] { model_.saveSettingsAndUpdate(); });
    connect(updateEvents_, &QPushButton::clicked, this, [this] { model_.updateEvents(); });
    // Nothing happens when no device is loaded (`current` is -1). `value()` gives an empty name
    // for an index outside the list.
    connect(remove_, &QPushButton::clicked, this, [this] {
        if (model_.current >= 0 && confirmRemove(model_.devices.names.value(model_.current)))
            model_.removeDevice();
    });
    connect(bt, &QPushButton::clicked, this, [this] { model_.setBtModule(); });
    connect(reset, &QPushButton::clicked, this, [this] { model_.reset(); });
    connect(thermel_, &QPushButton::clicked, this, [this] { model_.createThermelConfig(); });
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {save_, updateEvents_, remove_, bt, reset, thermel_})
        buttons->addWidget(b);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addLayout(buttons);
    // Every model change, whether a load, a rename or an event rebuild, shows the record again
    // through `refresh`.
    connect(&model_, &Configuration::changed, this, &ConfigWindow::refresh);
    // A program picked or read back goes into the output and threshold fields.
    connect(&model_.profiles(), &Profiles::changed, this, &ConfigWindow::refresh);
    // The texts of "rom" before the fields show a device: the device's values come after.
    Runtime& rt = model_.runtime();
    applyLanguage(this, QStringLiteral("rom"), rt.root,
                  [&rt](const QString& error) { rt.log.admem(error); });
    // The first `refresh` fills the lists and fields. The window then opens at its size hint,
    // grown to at least 760 by 600.
    refresh();
    resize(sizeHint().expandedTo(QSize(760, 600)));
}

// Builds the device identity page: name, type, bus address, speed, restart time, remote type,
// movement inputs and the Outrel flag.
QWidget* ConfigWindow::generalPage() {
    const ValueLists& v = valueLists();
    DeviceSettings& s = model_.settings;
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    device_ = new QComboBox(page);
    device_->setObjectName(QStringLiteral("DName"));
    device_->setEditable(true);
    // Choosing a name that is already in the device list loads that device. When `pick` finds no
    // such name it returns false, and the text becomes the new name of the current record.
    connect(device_, &QComboBox::textActivated, this, [this](const QString& name) {
        if (!model_.pick(name))
            model_.settings.DName = name;
    });
    // `refresh` clears and refills this box and sets its edit text, and each of those steps emits
    // `editTextChanged`. Without the `refreshing_` guard, list entries would be written into
    // `DName` while the device is being shown.
    connect(device_, &QComboBox::editTextChanged, this, [this](const QString& t) {
        if (!refreshing_)
            model_.settings.DName = t;
    });
    form->addRow(QStringLiteral("Device Name"), device_);
    auto* type = new QComboBox(page);
    type->setObjectName(QStringLiteral("DType"));
    type->addItems({QStringLiteral("Quartel"), QStringLiteral("Outrel")});
    // The type is stored as text: the box writes `DType` when the user picks an item, and the
    // refresher shows it again.
    connect(type, &QComboBox::textActivated, this, [&s](const QString& t) { s.DType = t; });
    refreshers_.push_back([type, &s] { type->setCurrentText(s.DType); });
    form->addRow(QStringLiteral("Device Type"), type);
    // Both models are shared: the high and low address boxes use one list, and the restart time
    // and "Time [s]" boxes use the other.
    auto* addresses = listModel(this, v.addresses);
    auto* bytes = listModel(this, v.bytes);
    form->addRow(QStringLiteral("Address High"),
                 choiceBox(page, QStringLiteral("DAddrH"), addresses,
                           [&s]() -> Choice& { return s.DAddrH; }));
    form->addRow(QStringLiteral("Address Low"), choiceBox(page, QStringLiteral("DAddrL"), addresses,
                                                          [&s]() -> Choice& { return s.DAddrL; }));
    form->addRow(QStringLiteral("RS485 Speed"),
                 choiceBox(page, QStringLiteral("RSspeed"), listModel(this, v.speeds),
                           [&s]() -> Choice& { return s.RSspeed; }));
    form->addRow(QStringLiteral("Auto Restart After [min]"),
                 choiceBox(page, QStringLiteral("ModFreq1"), bytes,
                           [&s]() -> Choice& { return s.ModFreq1; }));
    // Kept as a member because `refresh` swaps its entries between the Quartel and the Outrel
    // remote types according to `CheckBox2`.
    rc_ = listModel(this, v.rcQuartel);
    form->addRow(
        QStringLiteral("Remote Controler Type"),
        indexBox(page, QStringLiteral("RCType"), rc_, [&s]() -> int& { return s.RCType; }));
    form->addRow(QStringLiteral("Low Voltage Detection"),
                 choiceBox(page, QStringLiteral("LVD"), listModel(this, v.lvd),
                           [&s]() -> Choice& { return s.LVD; }));
    // `movement_` starts with "-" and then lists the 24 output names, and the field stores the
    // index. So index 0 means no output and, for example, index 3 is the caption of `O[2]`.
    form->addRow(QStringLiteral("Movement Input"),
                 indexBox(page, QStringLiteral("ComboBox14"), movement_,
                          [&s]() -> int& { return s.ComboBox14; }));
    form->addRow(QStringLiteral("Movement Input 2"),
                 indexBox(page, QStringLiteral("ComboBox15"), movement_,
                          [&s]() -> int& { return s.ComboBox15; }));
    // Uses `thresholds_[0]`, which is the shared voltage list.
    form->addRow(QStringLiteral("Light Level"),
                 indexBox(page, QStringLiteral("ComboBox17"), thresholds_[0],
                          [&s]() -> int& { return s.ComboBox17; }));
    form->addRow(QStringLiteral("Time [s]"), indexBox(page, QStringLiteral("ComboBox18"), bytes,
                                                      [&s]() -> int& { return s.ComboBox18; }));
    form->addRow(checkBox(page, QStringLiteral("CheckBox2"), QStringLiteral("Outrel"),
                          [&s]() -> bool& { return s.CheckBox2; }));
    return page;
}

// Builds eight analogue input boxes in a four-row, two-column grid. Each box has low and high
// limits and an event picker for below, above and in range.
QWidget* ConfigWindow::analoguePage() {
    DeviceSettings& s = model_.settings;
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    for (int k = 0; k < 8; ++k) {
        // Every accessor captures the index by value and the record by reference. It therefore
        // reads the model's current record even after `load` assigns a fresh `DeviceSettings` to
        // it.
        const auto uk = static_cast<std::size_t>(k);
        const QString n = QString::number(k + 1);
        auto* box = new QGroupBox(page);
        // The box caption is the "ADC" component named by its number, the same component names
        // that `Configuration::caption` and `rename` accept.
        nameable(box, QLatin1String("ADC") + n);
        auto* form = new QFormLayout(box);
        form->addRow(QStringLiteral("Low"),
                     choiceBox(box, QLatin1String("AdcL") + n, thresholds_[uk],
                               [&s, uk]() -> Choice& { return s.AdcL[uk]; }));
        form->addRow(QStringLiteral("High"),
                     choiceBox(box, QLatin1String("AdcH") + n, thresholds_[uk],
                               [&s, uk]() -> Choice& { return s.AdcH[uk]; }));
        form->addRow(QStringLiteral("Below"),
                     picker(box, QLatin1String("AdcLEv") + n,
                            [&s, uk]() -> QString& { return s.AdcLEv[uk]; }));
        form->addRow(QStringLiteral("Above"),
                     picker(box, QLatin1String("AdcHEv") + n,
                            [&s, uk]() -> QString& { return s.AdcHEv[uk]; }));
        form->addRow(QStringLiteral("In range"),
                     picker(box, QLatin1String("ADCOKEv") + n,
                            [&s, uk]() -> QString& { return s.ADCOKEv[uk]; }));
        // Only the third input carries the "Temperature" box. `CheckBox1` feeds
        // `Configuration::buildThresholdLists`, which produces the lists of `thresholds_[1]` and
        // `thresholds_[2]`.
        if (k == 2)
            form->addRow(checkBox(box, QStringLiteral("CheckBox1"), QStringLiteral("Temperature"),
                                  [&s]() -> bool& { return s.CheckBox1; }));
        // Row `k / 2`, column `k % 2`: input 5 (k = 4) sits at row 2, column 0.
        grid->addWidget(box, k / 2, k % 2);
    }
    return page;
}

// Builds the 24 output states with their nameable captions, the eleven plain output names after
// them, and the programs panel at the bottom.
QWidget* ConfigWindow::outputsPage() {
    DeviceSettings& s = model_.settings;
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    auto* states = listModel(this, valueLists().onOff);
    for (int k = 0; k < 24; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        auto* label = new QLabel(page);
        nameable(label, QStringLiteral("O%1").arg(k + 1));
        // Two columns of twelve: output 13 (k = 12) puts its caption at row 0, column 2 and its
        // state box at column 3.
        grid->addWidget(label, k % 12, (k / 12) * 2);
        auto* state = new QComboBox(page);
        state->setObjectName(QStringLiteral("DevOut%1").arg(k + 1));
        state->setModel(states);
        // The state is stored as the chosen text, not as an index.
        connect(state, &QComboBox::textActivated, this,
                [&s, uk](const QString& t) { s.DevOut[uk] = t; });
        refreshers_.push_back([state, &s, uk] { state->setCurrentText(s.DevOut[uk]); });
        grid->addWidget(state, k % 12, (k / 12) * 2 + 1);
    }
    // Only the two state-box columns stretch; the caption columns keep their width.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    // Outputs 25 to 35 have no state box, only an editable name in `O[24]`..`O[34]`. They take
    // rows 12 to 22 and span columns 1 to 3.
    for (int k = 24; k < 35; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        grid->addWidget(new QLabel(QStringLiteral("Output %1").arg(k + 1), page), 12 + k - 24, 0);
        grid->addWidget(textEdit(page, QStringLiteral("O%1").arg(k + 1),
                                 [&s, uk]() -> QString& { return s.O[uk]; }),
                        12 + k - 24, 1, 1, 3);
    }
    // The programs panel goes on row 23, below the last name row, across all four columns.
    grid->addWidget(new ProfilesPanel(model_.profiles(), model_, page), 23, 0, 1, 4);
    return page;
}

// Builds the digital inputs in column 0 and the "IntInp" inputs in column 1, one row per input
// number. Each input has a level and events for the states 0 and 1.
QWidget* ConfigWindow::inputsPage() {
    DeviceSettings& s = model_.settings;
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    auto* levels = listModel(this, valueLists().levels);
    for (int group = 0; group < 2; ++group) {
        for (int k = 0; k < 8; ++k) {
            const auto uk = static_cast<std::size_t>(k);
            const QString n = QString::number(k + 1);
            auto* box = new QGroupBox(page);
            // The captions follow the `DigitalIn` and `IntInp` components that
            // `Configuration::caption` knows.
            nameable(box, (group == 0 ? QLatin1String("DigitalIn") : QLatin1String("IntInp")) + n);
            auto* form = new QFormLayout(box);
            if (group == 0) {
                form->addRow(QStringLiteral("Level"),
                             choiceBox(box, QLatin1String("InpWL") + n, levels,
                                       [&s, uk]() -> Choice& { return s.InpWL[uk]; }));
                form->addRow(QStringLiteral("On 0"),
                             picker(box, QLatin1String("InputLEv") + n,
                                    [&s, uk]() -> QString& { return s.InputLEv[uk]; }));
                form->addRow(QStringLiteral("On 1"),
                             picker(box, QLatin1String("InputHEv") + n,
                                    [&s, uk]() -> QString& { return s.InputHEv[uk]; }));
            } else {
                form->addRow(QStringLiteral("Level"),
                             choiceBox(box, QLatin1String("intwl") + n, levels,
                                       [&s, uk]() -> Choice& { return s.intwl[uk]; }));
                form->addRow(QStringLiteral("On 0"),
                             picker(box, QLatin1String("intlev") + n,
                                    [&s, uk]() -> QString& { return s.intlev[uk]; }));
                form->addRow(QStringLiteral("On 1"),
                             picker(box, QLatin1String("inthev") + n,
                                    [&s, uk]() -> QString& { return s.inthev[uk]; }));
            }
            grid->addWidget(box, k, group);
        }
    }
    return page;
}

// Builds both controller pages. `light` chooses the value list and the `Light*` fields; otherwise
// the temperature list and the `Temp*`/`Hist` fields are used. The four boxes fill a two-by-two
// grid.
QWidget* ConfigWindow::controllersPage(bool light) {
    DeviceSettings& s = model_.settings;
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    // The page's limit boxes share one model, and its four "Automatic" boxes share the `noYes`
    // model.
    auto* values = listModel(this, light ? valueLists().light : valueLists().temperature);
    auto* noYes = listModel(this, valueLists().noYes);
    for (int k = 0; k < 4; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        const QString n = QString::number(k + 1);
        auto* box = new QGroupBox(page);
        nameable(box, (light ? QLatin1String("LightContr") : QLatin1String("TempContr")) + n);
        auto* form = new QFormLayout(box);
        if (light) {
            form->addRow(QStringLiteral("Low"),
                         choiceBox(box, QLatin1String("LightL") + n, values,
                                   [&s, uk]() -> Choice& { return s.LightL[uk]; }));
            form->addRow(QStringLiteral("High"),
                         choiceBox(box, QLatin1String("LightH") + n, values,
                                   [&s, uk]() -> Choice& { return s.LightH[uk]; }));
            form->addRow(QStringLiteral("Hysteresis"),
                         choiceBox(box, QLatin1String("LightHist") + n, values,
                                   [&s, uk]() -> Choice& { return s.LightHist[uk]; }));
            form->addRow(QStringLiteral("Valid"),
                         picker(box, QLatin1String("LightOkEv") + n,
                                [&s, uk]() -> QString& { return s.LightOkEv[uk]; }));
            form->addRow(QStringLiteral("Below"),
                         picker(box, QLatin1String("LightLEv") + n,
                                [&s, uk]() -> QString& { return s.LightLEv[uk]; }));
            form->addRow(QStringLiteral("Above"),
                         picker(box, QLatin1String("LightHEv") + n,
                                [&s, uk]() -> QString& { return s.LightHEv[uk]; }));
            form->addRow(QStringLiteral("Automatic"),
                         choiceBox(box, QLatin1String("LightOp") + n, noYes,
                                   [&s, uk]() -> Choice& { return s.LightOp[uk]; }));
        } else {
            form->addRow(QStringLiteral("Low"),
                         choiceBox(box, QLatin1String("TempL") + n, values,
                                   [&s, uk]() -> Choice& { return s.TempL[uk]; }));
            form->addRow(QStringLiteral("High"),
                         choiceBox(box, QLatin1String("TempH") + n, values,
                                   [&s, uk]() -> Choice& { return s.TempH[uk]; }));
            form->addRow(QStringLiteral("Hysteresis"),
                         choiceBox(box, QLatin1String("Hist") + n, values,
                                   [&s, uk]() -> Choice& { return s.Hist[uk]; }));
            form->addRow(QStringLiteral("Valid"),
                         picker(box, QLatin1String("TempOkEv") + n,
                                [&s, uk]() -> QString& { return s.TempOkEv[uk]; }));
            form->addRow(QStringLiteral("Below"),
                         picker(box, QLatin1String("TempLEv") + n,
                                [&s, uk]() -> QString& { return s.TempLEv[uk]; }));
            form->addRow(QStringLiteral("Above"),
                         picker(box, QLatin1String("TempHEv") + n,
                                [&s, uk]() -> QString& { return s.TempHEv[uk]; }));
            form->addRow(QStringLiteral("Automatic"),
                         choiceBox(box, QLatin1String("TempOp") + n, noYes,
                                   [&s, uk]() -> Choice& { return s.TempOp[uk]; }));
        }
        grid->addWidget(box, k / 2, k % 2);
    }
    return page;
}

// Builds the Outrel's 24 default output settings. Names come from `OutrelName` through refreshers,
// because the labels are not nameable.
QWidget* ConfigWindow::outrelPage() {
    DeviceSettings& s = model_.settings;
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    // Kept so that `addSecurityPages` can place the remotes and their actions at rows 12 and 13,
    // under the twelve output rows.
    outrelGrid_ = grid;
    for (int j = 0; j < 24; ++j) {
        const auto uj = static_cast<std::size_t>(j);
        auto* name = new QLabel(page);
        refreshers_.push_back([name, &s, uj] { name->setText(s.OutrelName[uj]); });
        grid->addWidget(name, j % 12, (j / 12) * 2);
        // Each output gets its own list from `outrelList(j)`. The box's object name comes from the
        // `kOutrelOutputs` table, not from a numbered pattern.
        grid->addWidget(
            choiceBox(page, QLatin1String(kOutrelOutputs[uj].field), listModel(this, outrelList(j)),
                      [&s, uj]() -> Choice& { return s.OutrelDefault[uj]; }),
            j % 12, (j / 12) * 2 + 1);
    }
    return page;
}

// Builds the bus-count setting, the communication flags and the Bluetooth names.
QWidget* ConfigWindow::advancedPage() {
    DeviceSettings& s = model_.settings;
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    form->addRow(
        QStringLiteral("Velmar 1 Devices Count"),
        indexBox(page, QStringLiteral("DevsCount"), listModel(this, valueLists().devsCount),
                 [&s]() -> int& { return s.DevsCount; }));
    form->addRow(checkBox(page, QStringLiteral("ViaComm"),
                          QStringLiteral("Via Communication Module"),
                          [&s]() -> bool& { return s.ViaComm; }));
    form->addRow(checkBox(page, QStringLiteral("AutoStat"), QStringLiteral("Auto Status Send"),
                          [&s]() -> bool& { return s.AutoStat; }));
    // The Bluetooth fields are bound to the model's `bthost` and `btpass` instead of the device
    // record, because those names are read from and written to the Bluetooth configuration for all
    // devices.
    form->addRow(
        QStringLiteral("BT Host Name"),
        textEdit(page, QStringLiteral("Edit9"), [this]() -> QString& { return model_.bthost; }));
    QLineEdit* password =
        textEdit(page, QStringLiteral("Edit10"), [this]() -> QString& { return model_.btpass; });
    password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("BT Password"), password);
    return page;
}

// Only the first non-null page is taken; later calls change nothing.
void ConfigWindow::addRemoteControlPage(QWidget* page) {
    if (remoteControl_ || !page)
        return;
    // Laid out to fit the window as it is: no scroll area, whose resizing would ignore the
    // wrapped captions.
    remoteControl_ = page;
    // After the room controller's own pages, before "Advanced".
    int at = pages_->count();
    // When no tab reads "Advanced", `at` stays at the tab count and the page is appended at the
    // end.
    for (int k = 0; k < pages_->count(); ++k)
        if (pages_->tabText(k) == QLatin1String("Advanced"))
            at = k;
    pages_->insertTab(at, remoteControl_, QStringLiteral("Remote Control"));
    // Called so that the new tab's visibility follows `CheckBox2` at once.
    refresh();
}

// Takes effect only once, and only when all four widgets are given.
void ConfigWindow::addSecurityPages(QWidget* sensels, QWidget* remotes, QWidget* actions,
                                    QWidget* access) {
    if (sensels_ || !sensels || !remotes || !actions || !access)
        return;
    sensels_ = scrolled(sensels);
    int at = pages_->count();
    for (int k = 0; k < pages_->count(); ++k)
        if (pages_->tabText(k) == QLatin1String("Advanced"))
            at = k;
    // "Sensels" goes before "Advanced" and "Access Control" right after it, so "Advanced" moves
    // two places on.
    pages_->insertTab(at, sensels_, QStringLiteral("Sensels"));
    pages_->insertTab(at + 1, scrolled(access), QStringLiteral("Access Control"));
    // `outrelGrid_` is always set by this point, because the constructor builds the Outrel page.
    outrelGrid_->addWidget(remotes, 12, 0, 1, 4);
    outrelGrid_->addWidget(actions, 13, 0, 1, 4);
    refresh();
}

// The lists are refilled first, then the refreshers select entries in them. In the other order,
// `setCurrentText` would look for texts in stale lists.
void ConfigWindow::refresh() {
    refreshing_ = true;
    // The lists first, then the fields that choose from them.
    const DeviceSettings& s = model_.settings;
    device_->clear();
    device_->addItems(model_.devices.names);
    device_->setEditText(s.DName);
    // Hidden once "1-1.dev" is in the device list, which matches `createThermelConfig` refusing
    // when that file exists. The match is case-sensitive.
    thermel_->setVisible(!model_.devices.files.contains(QStringLiteral("1-1.dev")));
    QStringList movement{QStringLiteral("-")};
    // With "-" in front, the list holds 25 entries, so output k sits at index k.
    for (int k = 0; k < 24; ++k)
        movement << s.O[static_cast<std::size_t>(k)];
    movement_->setStringList(movement);
    events_->setStringList(model_.pickers.evntname);
    thresholds_[1]->setStringList(model_.thresholds[1]);
    thresholds_[2]->setStringList(model_.thresholds[2]);
    rc_->setStringList(s.CheckBox2 ? valueLists().rcOutrel : valueLists().rcQuartel);
    // The remote-control tab is shown for room controllers only and the Sensels tab for Outrels
    // only, both decided by `CheckBox2`.
    if (remoteControl_)
        pages_->setTabVisible(pages_->indexOf(remoteControl_), !s.CheckBox2);
    if (sensels_)
        pages_->setTabVisible(pages_->indexOf(sensels_), s.CheckBox2);
    for (const auto& r : refreshers_)
        r();
    refreshing_ = false;
}

}  // namespace velmar
