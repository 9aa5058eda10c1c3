/*
 * Drives AdminTools through the test modules, with a capturing serial line and a fake clock. Each
 * test checks a maintenance command's wire frame, its refusal text and log lines, and how long the
 * query cycle is paused afterwards. The fixture loads two device files, picks Kitchen and clears
 * the output of start-up, so each test sees only its own frames and lines. Table tests set the
 * tool's fields as the window would, call one button and compare the hex of what was sent. The
 * last two tests send requests through the events' file path, wait for the delayed action and
 * check the /admin and /superadmin switches.
 */
#include "admin/admin_tools.h"

#include <gtest/gtest.h>
#include <functional>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/receive_rig.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

// Formats bytes as uppercase hex with a space between them, e.g. 0x0A 0xFF gives "0A FF", the form
// the expected frames are written in.
QString hex(const QByteArray& b) {
    return QString::fromLatin1(b.toHex(' ').toUpper());
}

// The Kitchen (55-1) loaded on the configuration, the Outrel Outside (2-1) beside it.
class AdminToolsTest : public ::testing::Test {
  protected:
    AdminToolsTest() {
        tmp.mkdir("logs");
        tmp.mkdir("emails");
        // The sink keeps only the trimmed text after the first " : ", so assertions compare
        // message text without the line's leading part. A line without that separator is kept
        // whole.
        m.rt.log.setSink([this](const QString& l) {
            const qsizetype at = l.indexOf(QLatin1String(" : "));
            logged << (at < 0 ? l : l.mid(at + 3).trimmed());
        });
        tmp.write("devices aliases/55-1.dev", test::deviceFile("Kitchen", 55, 1));
        tmp.write("devices aliases/2-1.dev", test::deviceFile("Outside", 2, 1, "Outrel"));
        m.load();
        m.scan();
        m.started();
        // Kitchen becomes the configuration's current device; the "current" address rows and the
        // source text follow it.
        EXPECT_TRUE(m.config.model.pick("Kitchen"));
        // Start-up frames and log lines are cleared, so each test begins with neither.
        serial.frames.clear();
        logged.clear();
    }
    // A maintenance request as a "PC; ..." file gives it; its action runs a second later.
    void request(const QString& text) {
        m.events.files.support(text);
        // The action runs later, so events are processed in 20 ms steps for up to 10 s, until a
        // frame is sent or a new line is logged. A frame already in the list ends the wait at
        // once, which is why callers clear serial.frames between requests.
        QDeadlineTimer deadline(10000);
        const qsizetype before = logged.size();
        while (serial.frames.empty() && logged.size() == before && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QStringList sent() const {
        QStringList out;
        for (const QByteArray& f : serial.frames)
            out << hex(f);
        return out;
    }

    test::TempRoot tmp;
    test::FakeClock clock;
    test::CaptureSerial serial;
    // Declared after tmp, clock and serial because it is built from them, and members are
    // constructed in declaration order.
    test::TestModules m{tmp.root(), clock, &serial};
    AdminTools& t = m.admin.tools;
    BusTime& query = m.busTime;
    QStringList logged;
};

// Each button's frame from the fields as the window leaves them, or its refusal (logged,
// nothing sent).
TEST_F(AdminToolsTest, FramesAndRefusals) {
    // An empty frame means the call must send nothing and return the refusal, and the refusal must
    // be the only line logged.
    struct Row {
        const char* what;
        std::function<void(AdminTools&)> fields;
        std::function<QString(AdminTools&)> call;
        const char* frame;    // empty: refused
        const char* refusal;  // the line logged
    };
    // Each helper returns a setter for the fields one button reads, so each row names its inputs
    // without a lambda of its own.
    const auto bridge = [](const char* speed, int parity) {
        return [=](AdminTools& a) {
            a.speedText = speed;
            a.parityIndex = parity;
        };
    };
    const auto address = [](bool current, int h, int l) {
        return [=](AdminTools& a) {
            a.setCurrentDeviceSource(current);
            a.addressHighIndex = h;
            a.addressLowIndex = l;
        };
    };
    const auto module = [](const char* text) {
        return [=](AdminTools& a) { a.moduleText = text; };
    };
    const auto hcs = [](const char* serial, int mode) {
        return [=](AdminTools& a) {
            a.initialSerial = serial;
            a.modeIndex = mode;
        };
    };
    // The rows pair accepted and refused inputs for each button: an unsupported speed, address
    // indices out of range or unset (-1), a module other than 5, and serials outside 0..65535. A
    // serial that is not a number is still sent, not refused.
    const Row rows[] = {
        {"odd", bridge("9600", 2), &AdminTools::transparentBridge, "05 37 01 F8 08 F8 08 02", ""},
        {"none", bridge("115200", 0), &AdminTools::transparentBridge, "05 37 01 F8 60 F8 60 01",
         ""},
        {"speed", bridge("14400", 2), &AdminTools::transparentBridge, "", "Wrong rs speed"},
        {"any", address(false, 0, 0), &AdminTools::changeAddress,
         "09 00 00 65 41 44 52 43 48 01 01 00", ""},
        {"current", address(true, 249, 9), &AdminTools::changeAddress,
         "09 37 01 65 41 44 52 43 48 FA 0A 00", ""},
        {"251", address(true, 250, 0), &AdminTools::changeAddress, "", "wrong address"},
        {"none", address(true, 0, -1), &AdminTools::changeAddress, "", "wrong address"},
        {"m5", module("5"), &AdminTools::clearSenselFirmware, "06 02 01 F7 65 65 43 4C 52", ""},
        {"m6", module("6"), &AdminTools::clearSenselFirmware, "", "Wrong Sensel module: 6"},
        {"m x", module("x"), &AdminTools::upgradeSenselFirmware, "", "Wrong Sensel module: x"},
        {"hcs", hcs("513", 1), &AdminTools::startProgrammingHcs,
         "0D 02 01 65 48 43 53 50 47 4D 02 01 01 00 00 00", ""},
        {"max", hcs("65535", 2), &AdminTools::startProgrammingHcs,
         "0D 02 01 65 48 43 53 50 47 4D FF FF 02 00 00 00", ""},
        {"not a number", hcs("x", -1), &AdminTools::startProgrammingHcs,
         "0D 02 01 65 48 43 53 50 47 4D 00 00 00 00 00 00", ""},
        {"over", hcs("65536", 0), &AdminTools::startProgrammingHcs, "",
         "Initial Serial NR out of range 0..65535: 65536"},
        {"below", hcs("-1", 0), &AdminTools::startProgrammingHcs, "",
         "Initial Serial NR out of range 0..65535: -1"},
    };
    for (const Row& r : rows) {
        // Frames and log are cleared per row so each row checks only its own call; the row's name
        // tags every failure.
        serial.frames.clear();
        logged.clear();
        r.fields(t);
        const QString refused = r.call(t);
        const QString frame = QLatin1String(r.frame);
        EXPECT_EQ(sent(), frame.isEmpty() ? QStringList() : QStringList{frame}) << r.what;
        EXPECT_EQ(refused, QLatin1String(r.refusal)) << r.what;
        // A refusal must be logged exactly once and alone.
        if (!refused.isEmpty()) {
            EXPECT_EQ(logged, QStringList{refused}) << r.what;
        }
    }
}

TEST_F(AdminToolsTest, OutrelConfigurationKey) {
    struct Row {
        const char* key;
        bool direct;
        int mode;
        const char* shown;  // the key field afterwards
        const char* bytes;  // bytes 3..13 of the wire frame
    };
    const Row rows[] = {
        {"12345", true, 2, "12345000", "53 00 31 32 33 34 35 30 30 30 82"},
        {"123456789", false, 1, "123456789", "53 00 31 32 33 34 35 36 37 38 01"},
        {"", false, -1, "", "53 00 00 00 00 00 00 00 00 00 00"},
    };
    // Each row expects exactly one 255-byte frame: 3 head bytes, the 11 checked bytes and 241 zero
    // bytes of padding.
    for (const Row& r : rows) {
        serial.frames.clear();
        t.key = r.key;
        t.directMotorControl = r.direct;
        t.modeIndex = r.mode;
        EXPECT_EQ(t.writeOutrelConfig(), "");
        ASSERT_EQ(serial.frames.size(), 1u) << r.key;
        const QByteArray f = serial.frames.front();
        ASSERT_EQ(f.size(), 255) << r.key;
        EXPECT_EQ(hex(f.left(3)), "FC 02 01");
        EXPECT_EQ(hex(f.mid(3, 11)), r.bytes) << r.key;
        EXPECT_EQ(f.mid(14), QByteArray(241, '\0'));
        // The key field is rewritten: a short key is padded with "0" to eight characters ("12345"
        // becomes "12345000"), a longer one stays as typed, and an empty one stays empty.
        EXPECT_EQ(t.key, r.shown);
        EXPECT_GE(t.modeIndex, 0);  // none selected becomes "Velmar"
        // After sending, the query cycle is paused for kOutrelPauseMs rather than left stopped.
        EXPECT_TRUE(query.isActive());
        EXPECT_EQ(query.interval(), AdminTools::kOutrelPauseMs);
    }
}

// The tests and the bridge keep the bus from the query cycle for 120 s after their command
// (not the command's own short pause); the transmitter programming resumes it after 10 s.
TEST_F(AdminToolsTest, QueryCyclePauses) {
    struct Row {
        std::function<QString(AdminTools&)> call;
        const char* frame;
        int pause;
        QStringList lines;
    };
    const Row rows[] = {
        {&AdminTools::manufactureTest,
         "06 37 01 65 4D 54 45 53 54",
         120000,
         {"Manufacture test of hardware", "Please disconnect all conections, sensors from module,",
          "except RS-485 data bus an power supply"}},
        {&AdminTools::loopTest,
         "05 37 01 65 54 45 53 54",
         120000,
         {"Loop-back test of hardware", "Please Connect loop connections to the controller,",
          "Available on Evaluation Module (at the bottom)"}},
        {&AdminTools::transparentBridge,
         "05 37 01 F8 10 F8 10 01",
         120000,
         {"Transparent Usart Mode", "Please restart device manually after completion"}},
        {&AdminTools::startProgrammingHcs,
         "0D 02 01 65 48 43 53 50 47 4D 00 00 00 00 00 00",
         10000,
         {}},
    };
    for (const Row& r : rows) {
        serial.frames.clear();
        logged.clear();
        // The cycle is stopped before each call, so isActive afterwards shows that the command
        // itself armed the pause.
        query.stopCycle(BusReason::Run);
        EXPECT_EQ(r.call(t), "");
        EXPECT_EQ(sent(), QStringList{r.frame});
        // The tests and the bridge log their instructions for the user; the transmitter
        // programming logs nothing.
        EXPECT_EQ(logged, r.lines);
        EXPECT_TRUE(query.isActive()) << r.frame;
        EXPECT_EQ(query.interval(), r.pause) << r.frame;
    }
}

TEST_F(AdminToolsTest, SourceFollowsThePickedDevice) {
    t.activate();
    // The address indices sit one below the address shown: (55,1) leaves 54 and 0.
    EXPECT_EQ(t.sourceText(), "(55,1)");
    EXPECT_EQ(t.addressHighIndex, 54);
    EXPECT_EQ(t.addressLowIndex, 0);
    // With the current-device source off, the text stays (0,0) even when another device is picked.
    // Turning it back on shows the picked device, and picking also changes the configuration's
    // device name.
    t.setCurrentDeviceSource(false);
    EXPECT_EQ(t.sourceText(), "(0,0)");
    ASSERT_TRUE(t.pickDevice("Outside"));
    EXPECT_EQ(t.sourceText(), "(0,0)");
    t.setCurrentDeviceSource(true);
    EXPECT_EQ(t.sourceText(), "(2,1)");
    EXPECT_EQ(m.config.model.settings.DName, "Outside");
}

TEST_F(AdminToolsTest, RequestsWithTheSwitches) {
    m.rt.flags.admins = true;
    // With /admin set, address and Sensel requests go out. An address of 251 is refused, and the
    // refusal line joins the request's words with "; ".
    request("Kitchen; AdminAddress 10 20");
    EXPECT_EQ(sent(), QStringList{"09 37 01 65 41 44 52 43 48 0A 14 00"});
    serial.frames.clear();
    request("Outside; AdminSNClear 5");
    EXPECT_EQ(sent(), QStringList{"06 02 01 F7 65 65 43 4C 52"});
    serial.frames.clear();
    logged.clear();
    request("Kitchen; AdminAddressAny 251 1");
    EXPECT_TRUE(serial.frames.empty());
    EXPECT_TRUE(logged.contains(
        "Maintenance request refused: Kitchen - AdminAddressAny; 251; 1 -> wrong address"))
        << logged.join('\n').toStdString();
    // The module number is the Sensel's address low; without its files nothing is sent.
    logged.clear();
    request("Kitchen; AdminSNFlash SN2 3");
    EXPECT_TRUE(serial.frames.empty());
    // Only the second and third lines are checked: the upgrade notice naming the module, then the
    // firmware file error.
    ASSERT_GE(logged.size(), 3) << logged.join('\n').toStdString();
    EXPECT_EQ(logged[1], "Upgrade firmware for SenselBis: 3");
    EXPECT_TRUE(logged[2].startsWith("Error reading firmware file: ")) << logged[2].toStdString();
    // "/admin" alone does not reach the Outrel's configuration.
    logged.clear();
    request("Kitchen; AdminOLConfig direct HCS360 12345");
    EXPECT_TRUE(serial.frames.empty());
    EXPECT_EQ(logged, QStringList{"Maintenance request refused: Kitchen - AdminOLConfig; direct; "
                                  "HCS360; 12345 -> the switch /superadmin is not set"});
    m.rt.flags.superadmin = true;
    request("Kitchen; AdminOLConfig direct HCS360");  // the key is optional
    ASSERT_EQ(serial.frames.size(), 1u) << logged.join('\n').toStdString();
    EXPECT_EQ(hex(serial.frames.front().mid(3, 11)), "53 00 00 00 00 00 00 00 00 00 82");
}

TEST_F(AdminToolsTest, RequestsWithoutTheSwitches) {
    // Without either switch, both requests are refused naming the switch they lack and nothing is
    // sent. Each wait ends on its own refusal line, so no clearing is needed between them.
    request("Kitchen; AdminMTest");
    request("Kitchen; AdminOLConfig direct HCS360 12345");
    EXPECT_TRUE(serial.frames.empty());
    EXPECT_EQ(logged, (QStringList{"Maintenance request refused: Kitchen - AdminMTest -> the "
                                   "switch /admin is not set",
                                   "Maintenance request refused: Kitchen - AdminOLConfig; direct; "
                                   "HCS360; 12345 -> the switch /superadmin is not set"}));
}

}  // namespace
}  // namespace velmar
