#include "admin/admin_window.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "config/device_settings.h"

namespace velmar {

void showAdminRefusal(QWidget* parent, const QString& reason) {
    if (reason.isEmpty())
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, parent->windowTitle(), reason,
                                QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

namespace {

QComboBox* combo(QWidget* parent, const QString& name, const QStringList& items) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->addItems(items);
    return box;
}

}  // namespace

AdminWindow::AdminWindow(AdminTools& tools, QWidget* parent) : QWidget(parent), tools_(tools) {
    setWindowTitle(QStringLiteral("Admin"));
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    layout->addLayout(left);
    buttons_ = new QVBoxLayout;
    layout->addLayout(buttons_);

    auto* form = new QFormLayout;
    left->addLayout(form);
    device_ = combo(this, QStringLiteral("DName"), {});
    connect(device_, &QComboBox::textActivated, this,
            [this](const QString& name) { tools_.pickDevice(name); });
    form->addRow(QStringLiteral("Device"), device_);

    auto* address = new QGroupBox(QStringLiteral("Address Change"), this);
    auto* addressForm = new QFormLayout(address);
    currentDevice_ = new QRadioButton(QStringLiteral("Current Device"), address);
    anyConnected_ = new QRadioButton(QStringLiteral("Any Connected"), address);
    source_ = new QLabel(address);
    source_->setObjectName(QStringLiteral("Source"));
    connect(currentDevice_, &QRadioButton::clicked, this,
            [this] { tools_.setCurrentDeviceSource(true); });
    connect(anyConnected_, &QRadioButton::clicked, this,
            [this] { tools_.setCurrentDeviceSource(false); });
    auto* sources = new QHBoxLayout;
    sources->addWidget(currentDevice_);
    sources->addWidget(anyConnected_);
    sources->addWidget(source_);
    addressForm->addRow(sources);
    const QStringList& addresses = valueLists().addresses;
    addressHigh_ = combo(address, QStringLiteral("AddressHigh"), addresses);
    addressLow_ = combo(address, QStringLiteral("AddressLow"), addresses);
    connect(addressHigh_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!refreshing_)
            tools_.addressHighIndex = i;
    });
    connect(addressLow_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!refreshing_)
            tools_.addressLowIndex = i;
    });
    addressForm->addRow(QStringLiteral("Address High"), addressHigh_);
    addressForm->addRow(QStringLiteral("Address Low"), addressLow_);
    left->addWidget(address);

    auto* sensel = new QGroupBox(QStringLiteral("Sensel"), this);
    auto* senselRow = new QHBoxLayout(sensel);
    sn_ = new QRadioButton(QStringLiteral("SN"), sensel);
    sn2_ = new QRadioButton(QStringLiteral("SN2"), sensel);
    connect(sn_, &QRadioButton::clicked, this, [this] { tools_.senselIo = false; });
    connect(sn2_, &QRadioButton::clicked, this, [this] { tools_.senselIo = true; });
    module_ = combo(sensel, QStringLiteral("Module"), AdminTools::modules());
    connect(module_, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        if (!refreshing_)
            tools_.moduleText = t;
    });
    senselRow->addWidget(sn_);
    senselRow->addWidget(sn2_);
    senselRow->addWidget(module_);
    left->addWidget(sensel);

    auto* bridge = new QGroupBox(QStringLiteral("Transparent Mode"), this);
    auto* bridgeForm = new QFormLayout(bridge);
    speed_ = combo(bridge, QStringLiteral("Speed"), AdminTools::speeds());
    speed_->setEditable(true);
    connect(speed_, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        if (!refreshing_)
            tools_.speedText = t;
    });
    parity_ = combo(bridge, QStringLiteral("Parity"), AdminTools::parities());
    connect(parity_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!refreshing_)
            tools_.parityIndex = i;
    });
    bridgeForm->addRow(QStringLiteral("Speed"), speed_);
    bridgeForm->addRow(QStringLiteral("Parity"), parity_);
    left->addWidget(bridge);

    button(QStringLiteral("UpgradeFirmware"),
           QStringLiteral("Upgrade Firmware to current device (QL, OL, TL)"),
           &AdminTools::upgradeFirmwareCurrent);
    button(QStringLiteral("ManufactureTest"),
           QStringLiteral("Manufacture Test (Without any connections except RS485)"),
           &AdminTools::manufactureTest);
    button(QStringLiteral("LoopTest"),
           QStringLiteral("Hardware test with Loop (available on evaluation module)"),
           &AdminTools::loopTest);
    button(QStringLiteral("Transparent"), QStringLiteral("Transparent RS485-UART 2"),
           &AdminTools::transparentBridge);
    button(QStringLiteral("AddressChange"), QStringLiteral("Execute Address Change"),
           &AdminTools::changeAddress);
    button(QStringLiteral("UpgradeSensel"), QStringLiteral("Upgrade FW to SN"),
           &AdminTools::upgradeSenselFirmware);
    button(QStringLiteral("ClearSensel"), QStringLiteral("Clear SN Firmware"),
           &AdminTools::clearSenselFirmware);
    buttons_->addStretch();

    connect(&tools_, &AdminTools::changed, this, &AdminWindow::refresh);
    refresh();
}

void AdminWindow::button(const QString& name, const QString& caption,
                         std::function<QString(AdminTools&)> call) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    connect(b, &QPushButton::clicked, this, [this, call] { showAdminRefusal(this, call(tools_)); });
    buttons_->addWidget(b);
}

void AdminWindow::refresh() {
    refreshing_ = true;
    device_->clear();
    device_->addItems(tools_.deviceNames());
    device_->setCurrentText(tools_.currentDeviceName());
    (tools_.currentDeviceSource ? currentDevice_ : anyConnected_)->setChecked(true);
    source_->setText(tools_.sourceText());
    addressHigh_->setCurrentIndex(tools_.addressHighIndex);
    addressLow_->setCurrentIndex(tools_.addressLowIndex);
    (tools_.senselIo ? sn2_ : sn_)->setChecked(true);
    module_->setCurrentText(tools_.moduleText);
    speed_->setCurrentText(tools_.speedText);
    parity_->setCurrentIndex(tools_.parityIndex);
    refreshing_ = false;
}

void AdminWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    tools_.activate();
}

void AdminWindow::closeEvent(QCloseEvent* event) {
    tools_.closed();
    QWidget::closeEvent(event);
}

}  // namespace velmar
