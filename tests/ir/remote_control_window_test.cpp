#include "ir/remote_control_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <utility>

#include "config/config_window.h"
#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/kitchen.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

QStringList items(const QListWidget* list) {
    QStringList l;
    for (int k = 0; k < list->count(); ++k)
        l << list->item(k)->text();
    return l;
}

QString hex(const QByteArray& b) {
    return QString::fromLatin1(b.toHex(' ').toUpper());
}

// The controller's reply to "eIRSCAN": [h][l]"r"[0] and 125 counts, high byte first. These are a
// SONY12 key, code $81 at 40 MHz.
QByteArray sonyReply() {
    std::vector<int> c{3000, 750, 1500, 750};
    for (int bit = 0; bit < 10; ++bit)
        c.insert(c.end(), {bit == 6 ? 1500 : 750, 750});
    c.insert(c.end(), {750, 31250});
    QByteArray b = test::bytes({55, 1, 'r', 0});
    for (int k = 0; k < 125; ++k) {
        const int v = k < static_cast<int>(c.size()) ? c[static_cast<std::size_t>(k)] : 0;
        b.append(static_cast<char>(v >> 8));
        b.append(static_cast<char>(v & 0xff));
    }
    return b;
}

// The Kitchen (55-1) with a television code, a user function with an event, and the page in the
// configuration window.
class RemoteControlPageTest : public ::testing::Test {
  protected:
    RemoteControlPageTest() {
        tmp.mkdir("logs");
        tmp.mkdir("emails");
        m.rt.flags.admins = true;  // the decoder takes every sender
        m.rt.log.setSink([this](const QString& l) { logged << l; });
        tmp.write("com.cfg", "/dev/ttyUSB0\r\n115200\r\n");
        tmp.write("devices aliases/55-1.dev", test::joinedCrLf(test::kitchenDeviceLines()));
        tmp.write("ir/Kitchen.ext", "TV {$11#20DF10EF}\r\n");
        tmp.write("ir/Kitchen.usr", "Lamp{$2#3C9}[Pump<-(1)]\r\nUser #2\r\n");
        m.load();
        m.scan();
        model.create();
        window.addRemoteControlPage(page);
        serial.frames.clear();
    }
    template <typename W>
    W* field(const char* name) {
        W* w = page->findChild<W*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void type(const char* name, const QString& text) {
        QLineEdit* edit = field<QLineEdit>(name);
        edit->setText(text);
        emit edit->textEdited(text);
    }
    void click(const char* name) { field<QPushButton>(name)->click(); }

    test::TempRoot tmp;
    test::FakeClock clock;
    test::CaptureSerial serial;
    test::TestModules m{tmp.root(), clock, &serial};
    Configuration& model = m.config.model;
    IrCodeLists& codes = m.ir.codes;
    IrCapture& capture = m.ir.capture;
    ConfigWindow window{model};
    RemoteControlPage* page = new RemoteControlPage(codes, capture, m.ir.timings, model);
    QStringList logged;
};

TEST_F(RemoteControlPageTest, ShowsTheListsOfTheLoadedDevice) {
    const QStringList defaults = IrCodeLists::defaultButtons();
    EXPECT_EQ(items(field<QListWidget>("RemoteButtons")), defaults);
    EXPECT_EQ(items(field<QListWidget>("UserFunctions")),
              QStringList({"Lamp{$2#3C9}[Pump<-(1)]", "User #2"}));
    EXPECT_EQ(items(field<QListWidget>("ExternalCodes")), QStringList{"TV {$11#20DF10EF}"});
    EXPECT_EQ(items(field<QListWidget>("Macros")), QStringList{"TV {$11#20DF10EF}"});
    // The first user function is selected: its name and event are shown.
    EXPECT_EQ(field<QLineEdit>("UserName")->text(), "Lamp");
    EXPECT_EQ(field<QComboBox>("UserEvent")->currentText(), "Pump<-(1)");
    EXPECT_EQ(field<QComboBox>("MacroPart1")->currentText(), "TV {$11#20DF10EF}");

    // A Quartel shows the page, an Outrel does not.
    QTabWidget* tabs = window.pages();
    const int at = tabs->indexOf(page);
    ASSERT_GE(at, 0);
    EXPECT_TRUE(tabs->isTabVisible(at));
    model.settings.CheckBox2 = true;
    window.refresh();
    EXPECT_FALSE(tabs->isTabVisible(at));
}

TEST_F(RemoteControlPageTest, EditsAndButtonsReachTheLists) {
    // Remote buttons: select, Remove leaves the name, Add puts the typed code back.
    field<QListWidget>("RemoteButtons")->setCurrentRow(1);
    EXPECT_EQ(field<QLineEdit>("ButtonName")->text(), "1");
    EXPECT_EQ(field<QLineEdit>("ButtonCode")->text(), "$2#380");
    click("RemoveButton");
    EXPECT_EQ(codes.buttons[1], "1");
    EXPECT_EQ(field<QListWidget>("RemoteButtons")->item(1)->text(), "1");
    type("ButtonCode", "$2#384");
    click("AddButton");
    EXPECT_EQ(codes.buttons[1], "1 {$2#384}");

    // User functions: an event picked, then dropped with the empty entry.
    field<QListWidget>("UserFunctions")->setCurrentRow(1);
    QComboBox* event = field<QComboBox>("UserEvent");
    emit event->textActivated(QStringLiteral("Pump<-(1)"));
    EXPECT_EQ(codes.userFunctions[1], "User #2[Pump<-(1)]");
    emit event->textActivated(QString());
    EXPECT_EQ(codes.userFunctions[1], "User #2");

    // External codes: Add appends, a macro built from it, Remove deletes.
    type("ExternalName", "Radio");
    type("CapturedCode", "$11#1FE48B7");
    click("AddExternal");
    EXPECT_EQ(items(field<QListWidget>("ExternalCodes")),
              QStringList({"TV {$11#20DF10EF}", "Radio {$11#1FE48B7}"}));
    click("AddMacro");
    QComboBox* second = field<QComboBox>("MacroPart2");
    second->setCurrentIndex(2);
    emit second->activated(2);
    EXPECT_EQ(codes.macros.value(1), ";Radio {$11#1FE48B7};;");
    field<QListWidget>("ExternalCodes")->setCurrentRow(0);
    click("RemoveExternal");
    EXPECT_EQ(codes.externalCodes, QStringList{"Radio {$11#1FE48B7}"});
    click("RemoveMacro");
    EXPECT_EQ(codes.macros, QStringList{"TV {$11#20DF10EF}"});
}

TEST_F(RemoteControlPageTest, UpdateCodesStartsTheIrUpload) {
    click("UpdateCodes");
    ASSERT_TRUE(m.config.engine.busy()) << logged.join('\n').toStdString();
    if (serial.frames.empty())
        m.config.engine.SendCfgTick();  // it waited for the bus to fall quiet
    ASSERT_FALSE(serial.frames.empty());
    EXPECT_EQ(hex(serial.frames.front().left(6)), "FC 37 01 70 03 03");
}

// A capture button, its caption while scanning, and where the code captured twice goes.
struct CaptureCase {
    const char* button;
    const char* caption;
    const char* scanning;
    const char* field;  // where the stored code shows: a field, or the first user function
    const char* shown;
    bool scansAgain;  // the third press starts the next scan
};

class RemoteControlCaptureTest : public RemoteControlPageTest,
                                 public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(RemoteControlCaptureTest, ScansShowsTheResultAndStoresTheCode) {
    const CaptureCase& c = GetParam();
    QPushButton* scan = field<QPushButton>(c.button);
    EXPECT_EQ(scan->text(), c.caption);
    const QString scanFrame = "07 37 01 65 49 52 53 43 41 4E";
    for (int press = 0; press < 2; ++press) {
        scan->click();
        ASSERT_EQ(serial.frames.size(), 1u) << press;
        EXPECT_EQ(hex(std::exchange(serial.frames, {}).front()), scanFrame);
        EXPECT_EQ(scan->text(), c.scanning);
        m.bus.decoder.DecodeMessageBuff(sonyReply());
        EXPECT_EQ(scan->text(), "#81");
        EXPECT_EQ(field<QPlainTextEdit>("ResultWindow")->toPlainText(),
                  "Device Type: SONY12 Code: #81\nPress \"Scan\" button again");
    }
    // The third press compares the two captures and stores the code.
    scan->click();
    EXPECT_EQ(field<QPlainTextEdit>("ResultWindow")->toPlainText().section('\n', 0, 0),
              "Signal Captured Successfully");
    auto* list = page->findChild<QListWidget*>(QLatin1String(c.field));
    EXPECT_EQ(list ? list->item(0)->text() : field<QLineEdit>(c.field)->text(), c.shown);
    EXPECT_EQ(serial.frames.size(), c.scansAgain ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, RemoteControlCaptureTest,
    ::testing::Values(
        CaptureCase{"CaptureRemoteButtons", "Capture IR", "Scan RC Code", "ButtonCode", "$2#81",
                    true},
        CaptureCase{"CaptureExternalCodes", "Capture IR Signal", "Scan RC Code", "CapturedCode",
                    "$2#81", true},
        // The first user function, selected when the device was loaded, keeps its event.
        CaptureCase{"CaptureUserFunctions", "Capture IR", "Scaning RC Code", "UserFunctions",
                    "Lamp{$2#81}[Pump<-(1)]", false}));

}  // namespace
}  // namespace velmar
