#pragma once

#include <QWidget>
#include <array>

#include "security/access_rights.h"

class QCheckBox;
class QLineEdit;
class QListWidget;

namespace velmar {

// The "Access Control" page: the card list, the fields "Card Nr" and "Card Name", the 100 right
// flags (captioned with the device's names) and the buttons "Add", "Remove", "Update",
// "Init Card Reader" and "Create Card". A thin view: each button is one call of the model, and
// the model's changes are shown again. Object names: the list "Cards", the fields and buttons by
// their captions, the flags "Flag0".."Flag99" by their position in the rights.
class AccessControlPage : public QWidget {
    Q_OBJECT
  public:
    explicit AccessControlPage(AccessRights& model, QWidget* parent = nullptr);

    // Shows the list, the fields, the flags and their captions as the model has them.
    void refresh();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    AccessRights& model_;
    QListWidget* cards_;
    QLineEdit* number_;
    QLineEdit* name_;
    std::array<QCheckBox*, AccessRights::kRights> flags_{};
};

}  // namespace velmar
