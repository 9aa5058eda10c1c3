/*
 * Checks the AlarmDevices model, which edits alarm and PC device files under "devices aliases".
 * Saving rewrites the .dev file, the four event name files and the speed in com.cfg, then sends a
 * configuration frame; refused saves leave every file as it was. The fixture runs TestModules over
 * a temporary data root, a fake clock and a captured serial output, and collects log lines in
 * logged. openOn shows one device and clears frames and log, so each case sees only its own
 * output; runRequest goes through the action runner and waits on the event loop.
 */
#include "config/alarm_devices.h"

#include <gtest/gtest.h>
#include <functional>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/kitchen.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

using test::joinedCrLf;

// A light barrier at 85,3: name, type, address high and low, then speed 19200 and eleven settings;
// frames carry 5, 3, 4, 0, 1, 40, 50, 10, 10 as 05 03 04 00 01 28 32 0a 0a.
const QStringList kBarrier{"Barrier", "Alarm", "85", "3",  "19200", "5",  "3", "4",
                           "0",       "1",     "40", "50", "10",    "10", "0", "0"};

// The light barrier 85-3 and the Kitchen controller 55-1 in one data root.
class AlarmDevicesTest : public ::testing::Test {
  protected:
    AlarmDevicesTest() {
        tmp.mkdir("logs");
        m.rt.log.setSink([this](const QString& l) { logged << l; });
        // com.cfg starts at 115200; a save rewrites its speed line.
        tmp.write("com.cfg", "/dev/ttyUSB0\r\n115200\r\n");
        // Only Alarm and PC have type files; a save with another type is refused, as the Quartel
        // case shows.
        tmp.write("device type/Alarm.txt", "[Device Name]\r\n");
        tmp.write("device type/PC.txt", "[Device Name]\r\n");
        tmp.write("devices aliases/85-3.dev", joinedCrLf(kBarrier));
        tmp.write("devices aliases/55-1.dev", joinedCrLf(test::kitchenDeviceLines()));
    }
    QStringList lines(const QString& rel) const {
        QStringList l = QString::fromLatin1(tmp.read(rel)).split("\r\n");
        if (!l.isEmpty() && l.back().isEmpty())
            l.removeLast();
        return l;
    }
    bool loggedLine(const QString& part) const { return !logged.filter(part).isEmpty(); }
    QString hex(const QByteArray& b) const { return QString::fromLatin1(b.toHex(' ')); }
    // Opens the model on one device, then clears frames and log so later checks see only what
    // follows.
    void openOn(const QString& name) {
        model.open();
        ASSERT_TRUE(model.showDevice(model.indexOf(name)));
        serial.frames.clear();
        logged.clear();
    }
    // Runs a maintenance action by name, then pumps the Qt event loop in 20 ms slices until a
    // frame is captured, a log line is added or 10 seconds pass, because the action's output need
    // not exist yet when run() returns.
    void runRequest(const QString& command, const QString& device) {
        ASSERT_TRUE(m.rt.actions.run(command, {device}));
        const auto before = logged.size();
        QDeadlineTimer deadline(10000);
        while (serial.frames.empty() && logged.size() == before && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    test::TempRoot tmp;
    test::FakeClock clock;
    test::CaptureSerial serial;
    test::TestModules m{tmp.root(), clock, &serial};
    AlarmDevices& model = m.config.alarmDevices;
    QStringList logged;
};

TEST_F(AlarmDevicesTest, SaveRequestSendsTheFrameAndWritesTheNameFiles) {
    // DSSave sends one frame to 55 03, which is 85,3 in hex, and writes four event files with one
    // line per event: Restart, Disable, Enable and Query.
    runRequest("DSSave", "Barrier");
    ASSERT_EQ(serial.frames.size(), 1u) << logged.join('\n').toStdString();
    EXPECT_EQ(hex(serial.frames[0]),
              "14 55 03 77 55 55 03 20 05 03 04 00 01 28 32 0a 0a 00 00 00 00 00 00");
    EXPECT_EQ(lines("events/Alarm/85-3.lev"),
              (QStringList{"Restart", "Disable", "Enable", "Query"}));
    EXPECT_EQ(lines("events/Alarm/85-3.iev"), (QStringList{"AL", "AL", "AL", "AL"}));
    EXPECT_EQ(lines("events/Alarm/85-3.sev"), (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(lines("events/Alarm/85-3.nev"),
              (QStringList{"Barrier", "Barrier", "Barrier", "Barrier"}));
    EXPECT_EQ(lines("devices aliases/85-3.dev"), kBarrier);
    // The port line is kept, and the speed line takes the device's 19200.
    EXPECT_EQ(lines("com.cfg"), (QStringList{"/dev/ttyUSB0", "19200"}));
}

TEST_F(AlarmDevicesTest, RequestsOnOtherDevicesAreRefused) {
    // Kitchen is a controller rather than an Alarm or PC device, so DSReset is refused before any
    // frame is sent.
    runRequest("DSReset", "Kitchen");
    EXPECT_TRUE(serial.frames.empty());
    EXPECT_TRUE(
        loggedLine("Maintenance request refused: Kitchen - DSReset -> not a device of Device "
                   "Settings"))
        << logged.join('\n').toStdString();
}

TEST_F(AlarmDevicesTest, TemplateSections) {
    const struct {
        const char* name;
        QStringList lines;
        QStringList list0;
        int sections;
    } cases[] = {
        {"integer range", {"[A]", "1---5"}, {"1", "2", "3", "4", "5"}, 1},
        {"tenths counted as integers", {"[A]", "0.1---0.3"}, {"0.1", "0.2", "0.3"}, 1},
        {"entries and a text range", {"x", "[A]", "a", "b---c"}, {"a", "b---c"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A bracketed line starts a section captioned without the brackets. A numeric "a---b"
        // expands step by step, tenths included; a text range stays one entry; lines before the
        // first section are dropped.
        const DeviceTemplate t = parseDeviceTemplate(c.lines);
        EXPECT_EQ(t.lists[0], c.list0);
        EXPECT_EQ(t.sections, c.sections);
        EXPECT_EQ(t.captions[0], "A");
    }
    // Eighteen sections with "$" on the second: only 16 are kept, and "$" marks that section's
    // label as hidden.
    QStringList many;
    for (int k = 1; k <= 18; ++k)
        many << QString("[L%1%2]").arg(k).arg(k == 2 ? "$" : "") << QString::number(k);
    const DeviceTemplate t = parseDeviceTemplate(many);
    EXPECT_EQ(t.sections, 16);
    EXPECT_EQ(t.captions[15], "L16");
    EXPECT_EQ(t.lists[15], QStringList{"16"});
    EXPECT_TRUE(t.labelHidden[1]);
    EXPECT_FALSE(t.labelHidden[0]);
}

TEST_F(AlarmDevicesTest, SavesThatAreRefusedOrNotSent) {
    tmp.write("devices aliases/85-4.dev", "Siren\r\nAlarm\r\n85\r\n4\r\n");
    const struct {
        const char* name;
        int field;
        const char* text;
        const char* logged;
        const char* untouched;  // the file a refused save must leave as it was
    } cases[] = {
        {"onto a controller's file", AlarmDeviceFields::DevAdrH, "55",
         "Save refused: devices aliases\\55-1.dev", "devices aliases/55-1.dev"},
        {"onto another alarm device", AlarmDeviceFields::DevAdrL, "4",
         "Address already assigned to device: Siren. Please change address of second device "
         "first",
         "devices aliases/85-4.dev"},
        {"a controller's type", AlarmDeviceFields::DevType, "Quartel",
         "Save refused: device type \"Quartel\" is neither Alarm nor PC",
         "devices aliases/85-3.dev"},
        {"a name that is a path", AlarmDeviceFields::DevName, "../x",
         "Save refused: device name \"../x\" fails the naming rule", "devices aliases/85-3.dev"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openOn("Barrier");
        // Moving to the free 85,1 first means only the case's field causes the refusal: 55 with
        // low 1 lands on the Kitchen file 55-1, and low 4 lands on the Siren.
        model.fields.texts[AlarmDeviceFields::DevAdrL] = "1";  // 85-1: a free address
        model.fields.texts[c.field] = c.text;
        const QByteArray before = tmp.read(c.untouched);
        EXPECT_FALSE(model.save());
        EXPECT_TRUE(loggedLine(QLatin1String(c.logged))) << logged.join('\n').toStdString();
        EXPECT_TRUE(serial.frames.empty());
        // A refused save writes nothing: the clashing file is unchanged, 85-3 stays and no 85-1
        // file appears.
        EXPECT_EQ(tmp.read(c.untouched), before);
        EXPECT_TRUE(tmp.exists("devices aliases/85-3.dev"));
        EXPECT_FALSE(tmp.exists("devices aliases/85-1.dev"));
    }
}

TEST_F(AlarmDevicesTest, CheckedValuesGoToFileAndFrame) {
    // A PC device at 0,7 with speed 9600, settings 1 and 2, then nine zeros.
    tmp.write(
        "devices aliases/0-7.dev",
        joinedCrLf(QStringList{"Office", "PC", "0", "7", "9600", "1", "2"} + QStringList(9, "0")));
    const struct {
        const char* name;
        const char* device;
        int field;
        const char* text;
        const char* file;
        QStringList expectLines;  // the file's lines from line 5 on, first entries
        const char* frame;        // empty: no frame
        const char* logged;
    } cases[] = {
        {"alarm: out of range written as defaults",
         "Barrier",
         AlarmDeviceFields::Cfg1,
         "200000",
         "devices aliases/85-3.dev",
         {"19200", "5"},
         "14 55 03 77 55 55 03 20 05 03 04 00 01 28 32 0a 0a 00 00 00 00 00 00",
         ""},
        {"alarm: a text setting",
         "Barrier",
         AlarmDeviceFields::Cfg1 + 1,
         "x",
         "devices aliases/85-3.dev",
         {"19200", "0"},
         "14 55 03 77 55 55 03 20 00 03 04 00 01 28 32 0a 0a 00 00 00 00 00 00",
         ""},
        {"pc: speed above 65500",
         "Office",
         AlarmDeviceFields::Cfg1,
         "200000",
         "devices aliases/0-7.dev",
         {"19200", "1"},
         "14 00 07 77 55 00 07 20 01 02 00 00 00 00 00 00 00 00 00 00 00 00 00",
         ""},
        {"pc: a text keeps its line, no frame",
         "Office",
         AlarmDeviceFields::Cfg1 + 2,
         "x",
         "devices aliases/0-7.dev",
         {"19200", "1", "x"},
         "",
         "Settings not sent to Office: cfg3 \"x\" is not a whole number 0..255"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openOn(c.device);
        model.fields.texts[c.field] = c.text;
        // save() succeeds exactly where a frame is expected.
        EXPECT_EQ(model.save(), *c.frame != 0);
        // mid(4) starts at the fifth line, the speed.
        EXPECT_EQ(lines(c.file).mid(4, c.expectLines.size()), c.expectLines);
        if (*c.frame) {
            ASSERT_EQ(serial.frames.size(), 1u);
            EXPECT_EQ(hex(serial.frames[0]), c.frame);
        } else {
            EXPECT_TRUE(serial.frames.empty());
            EXPECT_TRUE(loggedLine(QLatin1String(c.logged))) << logged.join('\n').toStdString();
        }
    }
}

TEST_F(AlarmDevicesTest, MovingADevice) {
    // Each pass restores 85-3 and removes 85-4, so both passes start alike. Moving to low address
    // 4 creates 85-4, and 85-3 remains only when the name becomes Barrier_Default.
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        tmp.write("devices aliases/85-3.dev", joinedCrLf(kBarrier));
        QFile::remove(tmp.path("devices aliases/85-4.dev"));
        openOn("Barrier");
        model.fields.texts[AlarmDeviceFields::DevAdrL] = "4";
        if (keep)
            model.fields.texts[AlarmDeviceFields::DevName] = "Barrier_Default";
        ASSERT_TRUE(model.save());
        EXPECT_TRUE(tmp.exists("devices aliases/85-4.dev"));
        EXPECT_EQ(tmp.exists("devices aliases/85-3.dev"), keep);
        // The device is told its new address at its old one.
        EXPECT_EQ(hex(serial.frames.at(0).left(7)), "14 55 03 77 55 55 04");
    }
}

TEST_F(AlarmDevicesTest, RemoveDeletesOnlyTheShownDevice) {
    tmp.write("devices aliases/85-4.dev", "Siren\r\nAlarm\r\n85\r\n4\r\n");
    QStringList asked;
    bool answer = false;
    // Records each question and returns answer, so the first removal is declined and the second
    // accepted.
    model.confirm = [&](const QString& q) {
        asked << q;
        return answer;
    };
    openOn("Barrier");
    model.fields.texts[AlarmDeviceFields::DevAdrL] = "4";  // edited to name another device
    EXPECT_FALSE(model.removeDevice());
    EXPECT_TRUE(tmp.exists("devices aliases/85-3.dev"));
    answer = true;
    model.fields.texts[AlarmDeviceFields::DevAdrH] = "55";  // or a controller
    model.fields.texts[AlarmDeviceFields::DevAdrL] = "1";
    // Edited address fields do not choose what is removed: both questions name Barrier, and the
    // accepted one deletes only 85-3, leaving 85-4 and 55-1.
    EXPECT_TRUE(model.removeDevice());
    EXPECT_EQ(asked, QStringList(2, "Remove device \"Barrier\" from system ?"));
    EXPECT_FALSE(tmp.exists("devices aliases/85-3.dev"));
    EXPECT_TRUE(tmp.exists("devices aliases/85-4.dev"));
    EXPECT_TRUE(tmp.exists("devices aliases/55-1.dev"));
    // names is updated to the one remaining device.
    EXPECT_EQ(model.names, QStringList{"Siren"});
}

TEST_F(AlarmDevicesTest, DeviceCommands) {
    const struct {
        const char* name;
        std::function<bool(AlarmDevices&)> act;
        bool linkel;
        const char* wire;
    } cases[] = {
        {"reset", &AlarmDevices::reset, false, "06 55 03 65 52 45 53 45 54"},
        {"reset through a Linkel", &AlarmDevices::reset, true, "08 55 03 fe fe 65 52 45 53 45 54"},
        {"disable", &AlarmDevices::disable, false, "07 55 03 65 44 49 53 41 42 4c"},
        {"enable", &AlarmDevices::enable, false, "07 55 03 65 45 4e 41 42 4c 45"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openOn("Barrier");
        // The flag is set on the bus port on every pass; with it, fe fe follows the address and
        // the first byte goes from 06 to 08.
        m.bus.port.flags.linkel_addressing = c.linkel;
        EXPECT_TRUE(c.act(model));
        ASSERT_EQ(serial.frames.size(), 1u);
        EXPECT_EQ(hex(serial.frames[0]), c.wire);
    }
}

}  // namespace
}  // namespace velmar
