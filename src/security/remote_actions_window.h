#pragma once

#include <QWidget>
#include <array>

#include "config/configuration.h"
#include "security/remote_actions.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace velmar {

// The action editor of the Outrel's radio remotes: the key-combination list, the 24 action
// selectors ("Action1".."Action24", captioned with the Outrel's output names), the zone
// selector ("ActionZone"), "Change Current", "Deselect All", "All On/Open", "All Off/Close",
// "Save All", "Update All", and the external events ("ExternalEvents", the name field
// "ExternalEventName", "Add", "Remove", "Update Events"). A thin view: each control is one call
// of the model, and the model's changes are shown again.
class RemoteActionsPanel : public QWidget {
    Q_OBJECT
  public:
    RemoteActionsPanel(RemoteActions& actions, Configuration& config, QWidget* parent = nullptr);

    void refresh();

  private:
    RemoteActions& actions_;
    Configuration& config_;
    QListWidget* combinations_;
    std::array<QLabel*, kOutrelActionOutputs> captions_{};
    std::array<QComboBox*, kOutrelActionOutputs> selectors_{};
    QComboBox* zone_;
    QListWidget* events_;
    QLineEdit* eventName_;
};

}  // namespace velmar
