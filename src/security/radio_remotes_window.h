#pragma once

#include <QWidget>

#include "security/radio_remotes.h"

class QLineEdit;
class QListWidget;

namespace velmar {

// The radio remotes' part of the Outrel page: the remote list, the fields "Name of the button",
// "Remote controller code" and the code, and the buttons "Learn RF", "Add", "Remove",
// "Remove All" and "Update". A thin view: each control is one call of the model, whose changes
// are shown again.
class RadioRemotesPanel : public QWidget {
    Q_OBJECT
  public:
    explicit RadioRemotesPanel(RadioRemotes& model, QWidget* parent = nullptr);

    // Shows the list, the selection and the fields as the model holds them.
    void refresh();

  private:
    RadioRemotes& model_;
    QListWidget* list_;
    QLineEdit* name_;
    QLineEdit* number_;
    QLineEdit* code_;
};

}  // namespace velmar
