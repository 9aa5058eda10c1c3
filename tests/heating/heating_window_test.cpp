/*
 * Drives HeatingWindow over the test modules. The fixture writes controller 1-1 and one program P,
 * then loads, scans and starts the modules. Only then does it build the window over the runtime,
 * HeatingSystem and ThermelStatus. Tests find widgets by object name, feed status frames of 1-1
 * and click buttons. They then check the labels, the files under the temporary root and the serial
 * frames sent.
 */
#include "heating/heating_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/receive_rig.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

// The heating controller "Heating" (1-1) with one program "P", and the window over the modules.
class HeatingWindowTest : public ::testing::Test {
  protected:
    HeatingWindowTest() {
        tmp.mkdir("logs");
        m.rt.log.setSink([this](const QString& l) { logged << l; });
        tmp.write("devices aliases/1-1.dev", test::deviceFile("Heating", 1, 1));
        tmp.write("heater.evs", "P\r\n");
        // Level 1, heating, `gwcon`; `T_RECU` 5, `A_M` "Manual".
        QByteArray p;
        for (int line = 1; line <= 23; ++line)
            p += QByteArray::number(line <= 21 ? 99 + line : 3) + "\r\n";
        tmp.write("heater events/P.evt", p + "69\r\n65\r\n");
        m.load();
        m.scan();
        m.started();
        window = std::make_unique<HeatingWindow>(m.rt, m.heating.system, m.heating.status);
        // Drops the frames sent while starting, so tests see only the ones they cause.
        serial.frames.clear();
    }
    template <typename W>
    W* child(const char* name) {
        W* w = window->findChild<W*>(QLatin1String(name));
        // A missing widget records a failure here, but the null pointer is still returned.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // A status frame of the heating controller: channel 4 and the fireplace level as given.
    void thermelFrame(int raw4, int level) {
        QByteArray f(52, '\0');
        f[0] = 1;
        f[1] = 1;
        f[2] = 's';
        // Channel 4 is bytes 11 and 12, high byte first, and byte 48 is the fireplace level.
        f[11] = static_cast<char>(raw4 >> 8);
        f[12] = static_cast<char>(raw4 & 0xFF);
        f[48] = static_cast<char>(level);
        // Fed doubled to the devices' status decoder, the same way the heating tests send frames.
        m.devices.status.set_ql(f + f);
    }

    test::TempRoot tmp;
    test::FakeClock clock;
    test::CaptureSerial serial;
    test::TestModules m{tmp.root(), clock, &serial};
    QStringList logged;
    std::unique_ptr<HeatingWindow> window;
};

TEST_F(HeatingWindowTest, LiveDisplayOnlyWhileVisible) {
    QLabel* tkom1 = child<QLabel>("TKom1");
    auto* box = qobject_cast<QGroupBox*>(tkom1->parentWidget());
    ASSERT_NE(box, nullptr);
    // While hidden, the window changes neither the label nor the group box title.
    thermelFrame(0x266, 3);  // hidden: nothing touched
    EXPECT_EQ(tkom1->text(), "");
    EXPECT_EQ(box->title(), "Kominek");

    window->show();
    thermelFrame(0x266, 3);
    EXPECT_EQ(tkom1->text(), "26.9");
    EXPECT_EQ(box->title(), "Kominek: (26.9, -273.2, -273.2) [3]");

    window->hide();
    thermelFrame(0x300, 5);
    // Hiding stops updates again: raw 0x300 with level 5 leaves the values of the frame shown
    // earlier.
    EXPECT_EQ(box->title(), "Kominek: (26.9, -273.2, -273.2) [3]");
    EXPECT_EQ(tkom1->text(), "26.9");
}

TEST_F(HeatingWindowTest, CompanionShowsOnlyFieldsAndValues) {
    for (const bool companion : {false, true}) {
        m.rt.flags.linkel_companion = companion;
        HeatingWindow w(m.rt, m.heating.system, m.heating.status);
        w.resize(900, 700);
        w.show();
        for (const char* name :
             {"Edit1", "Edit1Caption", "ListBox1", "ComboBox24", "AddProgram", "DeleteProgram",
              "SaveProgram", "LoadEvents", "RunEvent", "Level", "tnag"}) {
            QWidget* c = w.findChild<QWidget*>(QLatin1String(name));
            ASSERT_NE(c, nullptr) << name;
            const bool field = name == QLatin1String("Level") || name == QLatin1String("tnag");
            // In companion mode only Level and tnag stay visible, and without it every listed
            // widget shows.
            EXPECT_EQ(c->isVisible(), field || !companion) << name;
        }
        // Companion mode gives the window a height of 500 in place of the 700 it was resized to.
        EXPECT_EQ(w.height(), companion ? 500 : 700);
    }
}

TEST_F(HeatingWindowTest, ButtonsWriteTheFieldsAndCallTheModel) {
    // Picking a program shows its file.
    child<QListWidget>("ListBox1")->setCurrentRow(0);
    EXPECT_EQ(child<QLineEdit>("Edit1")->text(), "P");
    EXPECT_EQ(child<QComboBox>("ComboBox1")->currentIndex(), 100);
    EXPECT_EQ(child<QComboBox>("Level")->currentIndex(), 1);
    EXPECT_EQ(child<QComboBox>("T_RECU")->currentIndex(), 5);
    EXPECT_EQ(child<QComboBox>("A_M")->currentText(), "Manual");
    EXPECT_TRUE(child<QCheckBox>("gwcon")->isChecked());
    EXPECT_TRUE(child<QRadioButton>("HeatingC")->isChecked());

    // "Zapisz zmiany": Edit1 "A", Level 2, cooling, Rgwc (gwcon cleared).
    child<QLineEdit>("Edit1")->setText("A");
    child<QComboBox>("Level")->setCurrentIndex(2);
    child<QRadioButton>("CoolingC")->setChecked(true);
    child<QCheckBox>("Rgwc")->setChecked(true);
    child<QCheckBox>("gwcon")->setChecked(false);
    child<QPushButton>("SaveProgram")->click();
    QByteArray a;
    for (int line = 1; line <= 21; ++line)
        a += QByteArray::number(99 + line) + "\r\n";
    // The last line becomes 134, the same went byte get_recu_mode gives for level 2 with cooling
    // and Rgwc.
    EXPECT_EQ(tmp.read("heater events/A.evt"), a + "3\r\n3\r\n69\r\n134\r\n");
    // Saving under a new name writes its file but does not add the name to heater.evs.
    EXPECT_EQ(tmp.read("heater.evs"), "P\r\n");

    // "Dodaj Zdarzenie", then "Usun Zdarzenie" of the entry picked.
    child<QLineEdit>("Edit1")->setText("B");
    child<QPushButton>("AddProgram")->click();
    QListWidget* list = child<QListWidget>("ListBox1");
    EXPECT_EQ(tmp.read("heater.evs"), "P\r\nB\r\n");
    list->setCurrentRow(0);
    child<QPushButton>("DeleteProgram")->click();
    // Deleting the picked row P leaves only B in both the file and the list.
    EXPECT_EQ(tmp.read("heater.evs"), "B\r\n");
    EXPECT_EQ(list->count(), 1);

    // "Uruchom Zdarzenie" of the event picked.
    QComboBox* events = child<QComboBox>("ComboBox24");
    // Index 29 picks the 30th event, coded z in the controller's sev table, and the leading 5
    // counts the bytes after the address 1 1.
    events->setCurrentIndex(29);
    child<QPushButton>("RunEvent")->click();
    ASSERT_FALSE(serial.frames.empty()) << logged.join('\n').toStdString();
    EXPECT_EQ(serial.frames.front().toHex(' '),
              test::bytes({5, 1, 1, 'e', 'E', 'V', 'h', 'z'}).toHex(' '));
}

}  // namespace
}  // namespace velmar
