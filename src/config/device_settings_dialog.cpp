/*
 * Builds one label and one editable list per alarm-device field, plus a row of buttons. Every
 * button first copies the shown texts into the model with takeTexts, then calls one model
 * operation. The model's changed signal drives refresh, which rebuilds every label and list from
 * model_.fields. While the dialog lives, it gives the model a confirm hook that asks through a
 * Yes/No message box. It also calls model_.open each time it is shown.
 */
#include "config/device_settings_dialog.h"

#include <functional>

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "lang/language_window.h"

namespace velmar {

DeviceSettingsDialog::DeviceSettingsDialog(AlarmDevices& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setWindowTitle(QStringLiteral("Device Settings"));
    static const char* const kNames[] = {"DevName", "DevType", "DevAdrH", "DevAdrL"};
    auto* grid = new QGridLayout;
    for (int k = 0; k < AlarmDeviceFields::kCount; ++k) {
        labels_[k] = new QLabel(this);
        labels_[k]->setObjectName(QStringLiteral("Label%1").arg(k + 1));
        lists_[k] = new QComboBox(this);
        // The first four lists get fixed names; the rest are numbered from one, so k = 4 becomes
        // "cfg1".
        lists_[k]->setObjectName(k < 4 ? QLatin1String(kNames[k])
                                       : QStringLiteral("cfg%1").arg(k - 3));
        lists_[k]->setEditable(true);
        // Typed text is never added to the entries; takeTexts reads it back through currentText.
        lists_[k]->setInsertPolicy(QComboBox::NoInsert);
        grid->addWidget(labels_[k], k, 0);
        grid->addWidget(lists_[k], k, 1);
    }
    lists_[AlarmDeviceFields::DevName]->setToolTip(QStringLiteral("Alarm device name"));
    static const char* const kHints[] = {"RS485 speed (Must be the same for all devices)",
                                         "Length of generated alarm signal",
                                         "Accepted errors count without generating alarm signal",
                                         "Number of installed Laser/IR transmiter/receiver pairs",
                                         "Disable alarm device ",
                                         "Do not check hardware DISABLE input",
                                         "Laser/IR modulation frequency",
                                         "Laser/IR modulation duty cycle",
                                         "Lasers/IR ON time",
                                         "Lasers/IR OFF time"};
    // The ten hints go in order to the lists from Cfg1 onward.
    for (int k = 0; k < 10; ++k)
        lists_[AlarmDeviceFields::Cfg1 + k]->setToolTip(QLatin1String(kHints[k]));

    // Choosing a device name shows that device.
    connect(lists_[AlarmDeviceFields::DevName], &QComboBox::activated, this, [this](int k) {
        // An item text that is not a known device (index -1) is ignored.
        const int i = model_.indexOf(lists_[AlarmDeviceFields::DevName]->itemText(k));
        if (i >= 0)
            model_.showDevice(i);
    });

    auto* buttons = new QHBoxLayout;
    const auto button = [this, buttons](const char* caption, const char* name,
                                        std::function<bool(AlarmDevices&)> act) {
        auto* b = new QPushButton(QLatin1String(caption), this);
        b->setObjectName(QLatin1String(name));
        // The texts are copied first, so the model acts on what is on screen, including typed
        // edits.
        connect(b, &QPushButton::clicked, this, [this, act] {
            takeTexts();
            act(model_);
        });
        buttons->addWidget(b);
        return b;
    };
    button("Save Data", "SaveData", [](AlarmDevices& m) {
        return m.save();
    })->setToolTip(QStringLiteral("Save configuration / Program device"));
    button("Reset", "Reset", [](AlarmDevices& m) { return m.reset(); });
    button("Disable", "Disable", [](AlarmDevices& m) { return m.disable(); });
    button("Enable", "Enable", [](AlarmDevices& m) { return m.enable(); });
    button("Remove Device", "RemoveDevice", [](AlarmDevices& m) { return m.removeDevice(); });
    button("Query", "Query", [](AlarmDevices& m) { return m.removeDevice(); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // The model asks its questions through this hook; only a Yes answer returns true.
    model_.confirm = [this](const QString& question) {
        return QMessageBox::question(this, QStringLiteral("Device Settings"), question,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    // The hook is cleared when the dialog is destroyed. The lambda captures the model, not the
    // dialog being destroyed.
    connect(this, &QObject::destroyed, &model_, [&model] { model.confirm = nullptr; });
    connect(&model_, &AlarmDevices::changed, this, &DeviceSettingsDialog::refresh);
    refresh();
    Runtime& rt = model_.runtime();
    applyLanguageOnFirstShow(
        this, QStringLiteral("alm"), rt.root, [&rt](const QString& error) { rt.log.admem(error); },
        [this] { refresh(); });
}

void DeviceSettingsDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.open();
}

void DeviceSettingsDialog::takeTexts() {
    for (int k = 0; k < AlarmDeviceFields::kCount; ++k)
        model_.fields.texts[k] = lists_[k]->currentText();
}

void DeviceSettingsDialog::refresh() {
    const AlarmDeviceFields& f = model_.fields;
    for (int k = 0; k < AlarmDeviceFields::kCount; ++k) {
        labels_[k]->setText(f.captions[k]);
        labels_[k]->setVisible(f.labelVisible[k]);
        QComboBox* box = lists_[k];
        // The list's signals stay blocked while it is cleared and refilled.
        const QSignalBlocker block(box);
        box->clear();
        box->addItems(f.lists[k]);
        const int at = static_cast<int>(f.lists[k].indexOf(f.texts[k]));
        if (at >= 0)
            box->setCurrentIndex(at);
        // The text is set after the index, so a value that is not among the entries still shows.
        box->setEditText(f.texts[k]);
        box->setVisible(f.listVisible[k]);
    }
}

}  // namespace velmar
