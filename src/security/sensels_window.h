#pragma once

#include <QWidget>
#include <array>

#include "security/sensel_masks.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QRadioButton;

namespace velmar {

// The "Sensels" page of an Outrel: the module selector "1".."5", the zone list `ComboBox66`,
// the 29 alarm ("A") and warning ("W") boxes of the detector inputs, captioned with the inputs'
// names, and the page's buttons. A thin view over `SenselMasks`: each control is one call of the
// model, and the model's changes are shown again. "Change Name" on an alarm box (its context
// menu, or a double click) asks for the input's new name.
class SenselsPage : public QWidget {
    Q_OBJECT
  public:
    explicit SenselsPage(SenselMasks& masks, QWidget* parent = nullptr);

    // Shows the model's module, zones, boxes and captions.
    void refresh();
    // "Change Name" on input k (1..29): asks for the name, then the model renames the input.
    void changeName(int k);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QHBoxLayout* moduleRow();
    QGridLayout* inputGrid();
    QGridLayout* actionButtons();

    SenselMasks& masks_;
    std::array<QRadioButton*, SenselMasks::kModules> modules_{};
    QComboBox* zones_;
    std::array<QCheckBox*, SenselMasks::kInputs> alarms_{};
    std::array<QCheckBox*, SenselMasks::kInputs> warnings_{};
};

}  // namespace velmar
