#pragma once

#include <QWidget>

#include "config/configuration.h"
#include "config/profiles.h"

class QComboBox;
class QPushButton;

namespace velmar {

// The programs' controls of the configuration window's "Outputs" page: the program list
// `ComboBox65` (the device's ".pgm" names; picking one loads it into the output and threshold
// fields), "Save Profile", "Update Profiles" and "Download Profiles". A thin view: each button is
// one call of the programs' model, and the model's changes are shown again.
class ProfilesPanel : public QWidget {
    Q_OBJECT
  public:
    ProfilesPanel(Profiles& profiles, Configuration& config, QWidget* parent = nullptr);

    // Shows the device's program names and the selected program.
    void refresh();

  private:
    Profiles& profiles_;
    Configuration& config_;
    QComboBox* programs_;
};

}  // namespace velmar
