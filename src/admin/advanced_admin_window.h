#pragma once

#include <QWidget>

#include "admin/admin_tools.h"

class QComboBox;
class QLineEdit;
class QRadioButton;

namespace velmar {

// The "Advanced Administration" window: the Outrel's KeeloQ key, motor control and transmitter
// mode ("Write Config to OL"), and the first serial number of transmitter programming ("Start
// Programming HCS"). A thin view over the administration tools, as the "Admin" window.
class AdvancedAdminWindow : public QWidget {
    Q_OBJECT
  public:
    explicit AdvancedAdminWindow(AdminTools& tools, QWidget* parent = nullptr);

    void refresh();

  private:
    AdminTools& tools_;
    bool refreshing_ = false;
    QLineEdit* key_ = nullptr;
    QLineEdit* serial_ = nullptr;
    QRadioButton* drivers_ = nullptr;
    QRadioButton* direct_ = nullptr;
    QComboBox* mode_ = nullptr;
};

}  // namespace velmar
