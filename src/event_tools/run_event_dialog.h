#pragma once

#include <QWidget>

#include "event_tools/run_event_model.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QStatusBar;
class QWidget;

namespace velmar {

// The "Execute Event" window: the device and event selectors with the device's address, "Run",
// "Edit Macro File" with the macro editor and "Execute Bath". A thin view over the model: each
// choice is a model call, and the model's changes are shown again. Showing the window
// activates the model.
class RunEventDialog : public QWidget {
    Q_OBJECT
  public:
    explicit RunEventDialog(RunEventModel& model, QWidget* parent = nullptr);

    // Shows the model's state.
    void sync();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void layOut();
    void connectControls();

    RunEventModel& model_;
    QLabel* deviceLabel_;
    QComboBox* device_;
    QLabel* address_;
    QLabel* eventLabel_;
    QComboBox* event_;
    QPushButton* run_;
    QCheckBox* edit_;
    QCheckBox* bath_;
    QWidget* macroPane_;
    QLabel* batchLabel_;
    QComboBox* macro_;
    QLabel* contentLabel_;
    QListWidget* steps_;
    QPushButton* add_;
    QPushButton* remove_;
    QPushButton* save_;
    QPushButton* removeMacro_;
    QLabel* eventStatus_;
    QLabel* signalStatus_;
};

}  // namespace velmar
