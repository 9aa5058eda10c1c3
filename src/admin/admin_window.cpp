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

// A list of the window and the model field it writes at once: its index or its text.
struct AdminWindow::FieldRow {
    const char* caption = nullptr;  // in a form; none in a row of its own
    const char* name;
    QComboBox* AdminWindow::*box;
    const QStringList& items;
    int AdminTools::*index = nullptr;
    QString AdminTools::*text = nullptr;
    bool editable = false;
};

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
    left->addWidget(addressGroup());
    left->addWidget(senselGroup());
    left->addWidget(bridgeGroup());

    const struct {
        const char* name;
        const char* caption;
        QString (AdminTools::*call)();
    } actions[] = {
        {"UpgradeFirmware", "Upgrade Firmware to current device (QL, OL, TL)",
         &AdminTools::upgradeFirmwareCurrent},
        {"ManufactureTest", "Manufacture Test (Without any connections except RS485)",
         &AdminTools::manufactureTest},
        {"LoopTest", "Hardware test with Loop (available on evaluation module)",
         &AdminTools::loopTest},
        {"Transparent", "Transparent RS485-UART 2", &AdminTools::transparentBridge},
        {"AddressChange", "Execute Address Change", &AdminTools::changeAddress},
        {"UpgradeSensel", "Upgrade FW to SN", &AdminTools::upgradeSenselFirmware},
        {"ClearSensel", "Clear SN Firmware", &AdminTools::clearSenselFirmware},
    };
    for (const auto& a : actions)
        button(QLatin1String(a.name), QLatin1String(a.caption), a.call);
    buttons_->addStretch();

    connect(&tools_, &AdminTools::changed, this, &AdminWindow::refresh);
    refresh();
}

QGroupBox* AdminWindow::addressGroup() {
    auto* address = new QGroupBox(QStringLiteral("Address Change"), this);
    auto* form = new QFormLayout(address);
    currentDevice_ =
        choice(address, "Current Device", [](AdminTools& t) { t.setCurrentDeviceSource(true); });
    anyConnected_ =
        choice(address, "Any Connected", [](AdminTools& t) { t.setCurrentDeviceSource(false); });
    source_ = new QLabel(address);
    source_->setObjectName(QStringLiteral("Source"));
    auto* sources = new QHBoxLayout;
    sources->addWidget(currentDevice_);
    sources->addWidget(anyConnected_);
    sources->addWidget(source_);
    form->addRow(sources);
    const QStringList& addresses = valueLists().addresses;
    fields(address, form,
           {{.caption = "Address High",
             .name = "AddressHigh",
             .box = &AdminWindow::addressHigh_,
             .items = addresses,
             .index = &AdminTools::addressHighIndex},
            {.caption = "Address Low",
             .name = "AddressLow",
             .box = &AdminWindow::addressLow_,
             .items = addresses,
             .index = &AdminTools::addressLowIndex}});
    return address;
}

QGroupBox* AdminWindow::senselGroup() {
    auto* sensel = new QGroupBox(QStringLiteral("Sensel"), this);
    auto* row = new QHBoxLayout(sensel);
    sn_ = choice(sensel, "SN", [](AdminTools& t) { t.senselIo = false; });
    sn2_ = choice(sensel, "SN2", [](AdminTools& t) { t.senselIo = true; });
    fields(sensel, nullptr,
           {{.name = "Module",
             .box = &AdminWindow::module_,
             .items = AdminTools::modules(),
             .text = &AdminTools::moduleText}});
    row->addWidget(sn_);
    row->addWidget(sn2_);
    row->addWidget(module_);
    return sensel;
}

QGroupBox* AdminWindow::bridgeGroup() {
    auto* bridge = new QGroupBox(QStringLiteral("Transparent Mode"), this);
    auto* form = new QFormLayout(bridge);
    fields(bridge, form,
           {{.caption = "Speed",
             .name = "Speed",
             .box = &AdminWindow::speed_,
             .items = AdminTools::speeds(),
             .text = &AdminTools::speedText,
             .editable = true},
            {.caption = "Parity",
             .name = "Parity",
             .box = &AdminWindow::parity_,
             .items = AdminTools::parities(),
             .index = &AdminTools::parityIndex}});
    return bridge;
}

QRadioButton* AdminWindow::choice(QWidget* box, const char* caption,
                                  std::function<void(AdminTools&)> pick) {
    auto* b = new QRadioButton(QLatin1String(caption), box);
    connect(b, &QRadioButton::clicked, this, [this, pick] { pick(tools_); });
    return b;
}

void AdminWindow::fields(QWidget* box, QFormLayout* form, std::initializer_list<FieldRow> rows) {
    for (const FieldRow& row : rows) {
        QComboBox* c = combo(box, QLatin1String(row.name), row.items);
        if (row.editable)
            c->setEditable(true);
        if (int AdminTools::*index = row.index) {
            connect(c, &QComboBox::currentIndexChanged, this, [this, index](int i) {
                if (!refreshing_)
                    tools_.*index = i;
            });
        } else {
            QString AdminTools::*text = row.text;
            connect(c, &QComboBox::currentTextChanged, this, [this, text](const QString& t) {
                if (!refreshing_)
                    tools_.*text = t;
            });
        }
        this->*row.box = c;
    }
    if (!form)
        return;
    // Captioned once all the lists are made: the form's labels follow them.
    for (const FieldRow& row : rows)
        form->addRow(QLatin1String(row.caption), this->*row.box);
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
