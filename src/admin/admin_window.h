#pragma once

#include <functional>

#include <QWidget>

#include "admin/admin_tools.h"

class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QRadioButton;
class QVBoxLayout;

namespace velmar {

// Shows a refusal of the administration tools as a message box that does not block (the line is
// in the log already); nothing for an empty text.
void showAdminRefusal(QWidget* parent, const QString& reason);

// The "Admin" window: the device list of the configuration (picking one loads it there), the
// address-change source and new address, the Sensel module, the bridge's speed and parity, and
// the seven actions. A thin view: each control writes its field into the model at once and each
// button is one call of it. Activation resets the source to "Current Device" and the type to
// "SN"; closing loads the picked device once more.
class AdminWindow : public QWidget {
    Q_OBJECT
  public:
    explicit AdminWindow(AdminTools& tools, QWidget* parent = nullptr);

    // Shows the model's fields.
    void refresh();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    struct FieldRow;
    QGroupBox* addressGroup();
    QGroupBox* senselGroup();
    QGroupBox* bridgeGroup();
    // A radio button in `box` whose click is `pick` of the model.
    QRadioButton* choice(QWidget* box, const char* caption, std::function<void(AdminTools&)> pick);
    // The lists of `rows` in `box`, each writing its model field; captioned in `form` if given.
    void fields(QWidget* box, QFormLayout* form, std::initializer_list<FieldRow> rows);
    void button(const QString& name, const QString& caption,
                std::function<QString(AdminTools&)> call);

    AdminTools& tools_;
    bool refreshing_ = false;
    QComboBox* device_ = nullptr;
    QRadioButton* currentDevice_ = nullptr;
    QRadioButton* anyConnected_ = nullptr;
    QLabel* source_ = nullptr;
    QComboBox* addressHigh_ = nullptr;
    QComboBox* addressLow_ = nullptr;
    QRadioButton* sn_ = nullptr;
    QRadioButton* sn2_ = nullptr;
    QComboBox* module_ = nullptr;
    QComboBox* speed_ = nullptr;
    QComboBox* parity_ = nullptr;
    QVBoxLayout* buttons_ = nullptr;
};

}  // namespace velmar
