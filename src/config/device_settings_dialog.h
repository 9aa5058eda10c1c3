#pragma once

#include <QWidget>
#include <array>

#include "config/alarm_devices.h"

class QComboBox;
class QLabel;

namespace velmar {

// "Device Settings": the alarm devices and the PC entry. Sixteen labels and sixteen editable
// selection lists (`DevName`, `DevType`, `DevAdrH`, `DevAdrL`, `cfg1`..`cfg12`) whose captions
// and entries come from the device type's template, and the buttons "Save Data", "Reset",
// "Disable", "Enable", "Remove Device" and "Query". A thin view: every button is one call of
// the model with the texts as shown; the lists are read again each time the dialog is shown.
class DeviceSettingsDialog : public QWidget {
    Q_OBJECT
  public:
    explicit DeviceSettingsDialog(AlarmDevices& model, QWidget* parent = nullptr);

    // Shows the model's fields.
    void refresh();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // The texts as typed or chosen go to the model before an action.
    void takeTexts();

    AlarmDevices& model_;
    std::array<QLabel*, AlarmDeviceFields::kCount> labels_{};
    std::array<QComboBox*, AlarmDeviceFields::kCount> lists_{};
};

}  // namespace velmar
