#pragma once

#include <functional>

#include <QWidget>
#include <array>

#include "heating/heating_system.h"
#include "heating/thermel_status.h"
#include "log/runtime.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace velmar {

// The "Heating System" window: the program fields of the heating model in five groups, the
// program name, the program list, the event list and the five actions, and the live values of
// the heating controller. A thin view: each edit goes into the model at once, each button
// writes every field into the model and makes one call of it, and the model's changes are
// shown again. The live display follows the controller's frames only while the window is
// visible. Created once; the model and the status stay the caller's.
class HeatingWindow : public QWidget {
    Q_OBJECT
  public:
    HeatingWindow(Runtime& rt, HeatingSystem& model, ThermelStatus& status,
                  QWidget* parent = nullptr);
    ~HeatingWindow() override;

    // Shows the model's fields and lists.
    void refresh();
    // The live display: the value labels and group captions from `state`, while visible;
    // otherwise nothing is touched.
    void showThermel(const ThermelState& state);

  protected:
    // Activation: as the Linkel's companion only the program fields and the live values show.
    void showEvent(QShowEvent* event) override;

  private:
    struct FieldRow;
    struct CheckRow;
    QGroupBox* group(const char* caption, std::initializer_list<FieldRow> fields,
                     std::initializer_list<int> channels,
                     std::initializer_list<CheckRow> checks = {});
    void addCoolingChoice(QGroupBox* ventilation);
    void layOut();
    QWidget* programPanel();
    QPushButton* action(const char* name, const QString& caption,
                        std::function<bool(HeatingSystem&)> call);
    // Every field of the window into the model.
    void storeFields();

    Runtime& rt_;
    HeatingSystem& model_;
    ThermelStatus& status_;
    int listener_ = -1;
    std::array<QComboBox*, HeatingSystem::kFieldCount> fields_{};
    std::vector<std::pair<QCheckBox*, bool HeatingSystem::*>> checks_;
    QRadioButton* heatingC_ = nullptr;
    QRadioButton* coolingC_ = nullptr;
    std::array<QLabel*, HeatingTables::kChannels> values_{};
    // The group captions the live display sets: fireplace, boiler, tank, solar, ventilation.
    std::array<QGroupBox*, 5> groups_{};
    QLineEdit* edit1_ = nullptr;
    QListWidget* programs_ = nullptr;
    // What the Linkel's companion does not show.
    std::vector<QWidget*> programControls_;
    bool refreshing_ = false;
};

}  // namespace velmar
