#include "admin/advanced_admin_window.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "admin/admin_window.h"

namespace velmar {

AdvancedAdminWindow::AdvancedAdminWindow(AdminTools& tools, QWidget* parent)
    : QWidget(parent), tools_(tools) {
    setWindowTitle(QStringLiteral("Advanced Administration"));
    auto* form = new QFormLayout(this);
    key_ = new QLineEdit(this);
    key_->setObjectName(QStringLiteral("Key"));
    connect(key_, &QLineEdit::textEdited, this, [this](const QString& t) { tools_.key = t; });
    form->addRow(QStringLiteral("KeeloQ Manufacture Key for OL"), key_);
    serial_ = new QLineEdit(this);
    serial_->setObjectName(QStringLiteral("InitialSerial"));
    connect(serial_, &QLineEdit::textEdited, this,
            [this](const QString& t) { tools_.initialSerial = t; });
    form->addRow(QStringLiteral("Initial Serial NR"), serial_);
    drivers_ = new QRadioButton(QStringLiteral("Rollers Motor Control via Somfy drivers"), this);
    direct_ = new QRadioButton(QStringLiteral("Direct Rollers Motor Control"), this);
    connect(drivers_, &QRadioButton::clicked, this, [this] { tools_.directMotorControl = false; });
    connect(direct_, &QRadioButton::clicked, this, [this] { tools_.directMotorControl = true; });
    form->addRow(drivers_);
    form->addRow(direct_);
    mode_ = new QComboBox(this);
    mode_->setObjectName(QStringLiteral("Mode"));
    mode_->addItems(AdminTools::modes());
    connect(mode_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!refreshing_)
            tools_.modeIndex = i;
    });
    form->addRow(QStringLiteral("Mode"), mode_);

    auto* buttons = new QHBoxLayout;
    auto* write = new QPushButton(QStringLiteral("Write Config to OL"), this);
    write->setObjectName(QStringLiteral("WriteConfig"));
    connect(write, &QPushButton::clicked, this,
            [this] { showAdminRefusal(this, tools_.writeOutrelConfig()); });
    auto* hcs = new QPushButton(QStringLiteral("Start Programming HCS"), this);
    hcs->setObjectName(QStringLiteral("StartHcs"));
    hcs->setToolTip(QStringLiteral("Sequential Programming of HCS360 Devs"));
    connect(hcs, &QPushButton::clicked, this,
            [this] { showAdminRefusal(this, tools_.startProgrammingHcs()); });
    buttons->addWidget(write);
    buttons->addWidget(hcs);
    form->addRow(buttons);

    connect(&tools_, &AdminTools::changed, this, &AdvancedAdminWindow::refresh);
    refresh();
}

void AdvancedAdminWindow::refresh() {
    refreshing_ = true;
    key_->setText(tools_.key);
    serial_->setText(tools_.initialSerial);
    (tools_.directMotorControl ? direct_ : drivers_)->setChecked(true);
    mode_->setCurrentIndex(tools_.modeIndex);
    refreshing_ = false;
}

}  // namespace velmar
