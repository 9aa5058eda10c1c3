// The "Execute Event" model on a real serial line: the program's modules in this process, the
// serial link on the simulator's terminal and the query cycle ticking on its timer. A single
// run is sent once and waits for its confirmation; a "Batch" request submits the macro's steps
// as files that the cycle sends.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QThread>
#include <memory>

#include "base/clock.h"
#include "e2e_fixture.h"
#include "support/kitchen.h"
#include "support/test_modules.h"

namespace velmar::test {
namespace {

using sim::ControllerType;

const QByteArray kPumpOn =
    bytes({0x08, 0x37, 0x01, 0x65, 0x45, 0x56, 0x01, 0x03, 0x01, 0x00, 0x00});
const QByteArray kProgram7 =
    bytes({0x08, 0x37, 0x01, 0x65, 0x45, 0x56, 0x02, 0x07, 0xFF, 0xFF, 0xFF});

class RunEventE2e : public E2eTest {
  protected:
    void SetUp() override {
        E2eTest::SetUp();
        ASSERT_TRUE(sim.addController({55, 1}, ControllerType::Quartel));
        addDevice(55, 1, "Kitchen");
        writeKitchenEvents(tmp);
        tmp.mkdir("logs");
        tmp.mkdir("emails");
        m = std::make_unique<TestModules>(tmp.root(), clock);
        m->setSerial(&m->bus.serial);
        m->rt.log.setSink([this](const QString& l) { logged << l; });
        // A file sent is not taken again for 5 s: long enough to see that a second "Run" sends
        // nothing by itself.
        m->rt.settings.timing.QUERY_DEV = 5000;
        m->load();
        m->devices.registry.scanDevices();
        m->events.tablesBuilt();
        m->bus.openSerialPort();
        ASSERT_TRUE(until([this] { return m->bus.serial.isOpen(); }, 10000));
        m->eventTools.runEvent.activate();
    }
    void TearDown() override {
        m->busTime.stopCycle(BusReason::Run);
        m->bus.joinThreads(2000);
        m.reset();
        E2eTest::TearDown();
    }
    // The fixture's waits read velmar's output; here velmar runs in this process.
    bool until(const std::function<bool()>& done, int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        return true;
    }
    bool sent(const QByteArray& frame, int timeoutMs = 10000) {
        return until([&] { return !framesEqual(frame).empty(); }, timeoutMs);
    }
    void spin(int ms) {
        until([] { return false; }, ms);
    }
    QStringList emails() const {
        return QDir(tmp.path("emails")).entryList(QDir::Files, QDir::Name);
    }
    bool loggedLine(const QString& text) const {
        return std::any_of(logged.begin(), logged.end(),
                           [&](const QString& l) { return l.contains(text); });
    }

    SystemClock clock;
    std::unique_ptr<TestModules> m;
    QStringList logged;
};

TEST_F(RunEventE2e, SingleRunWaitsForItsConfirmation) {
    RunEventModel& model = m->eventTools.runEvent;
    ASSERT_TRUE(sim.setNoConfirm({55, 1}, true));
    model.selectEvent(1);
    ASSERT_TRUE(model.run());
    EXPECT_EQ(tmp.read("emails/Kitchen, Pump -(1).run"),
              "Kitchen; Pump<-(1)\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
              "Direct Event Dont change this file\r\n55\r\n1\r\n1\r\n3\r\n1\r\n0\r\n0\r\n");
    ASSERT_TRUE(sent(kPumpOn)) << framesText();

    // Unconfirmed: another "Run" (after the lock) writes and sends nothing.
    ASSERT_TRUE(until([&] { return model.runEnabled(); }, 5000));
    const QByteArray before = tmp.read("emails/Kitchen, Pump -(1).run");
    ASSERT_TRUE(model.run());
    spin(500);
    EXPECT_EQ(framesEqual(kPumpOn).size(), 1u) << framesText();
    EXPECT_EQ(emails(), QStringList{"Kitchen, Pump -(1).run"});
    EXPECT_EQ(tmp.read("emails/Kitchen, Pump -(1).run"), before);

    // Confirmed again: the cycle sends the file once more, and the confirmation removes it.
    ASSERT_TRUE(sim.setNoConfirm({55, 1}, false));
    ASSERT_TRUE(until([&] { return framesEqual(kPumpOn).size() >= 2; }, 20000)) << framesText();
    ASSERT_TRUE(until([&] { return emails().isEmpty(); }, 10000))
        << emails().join(",").toStdString();
    EXPECT_TRUE(loggedLine("Kitchen - Pump<-(1)"));
}

TEST_F(RunEventE2e, BatchRequestSubmitsTheMacroSteps) {
    tmp.write("batch/Morning.mac",
              "Kitchen; Pump<-(1)\r\nKitchen; Program 7\r\nKitchen; Pump<-(0)\r\n");
    tmp.write("batch/Morning.mca", "55,1,1,3,1,0,0\r\n55,1,2,7,255,255,255\r\n");
    ASSERT_TRUE(sim.setNoConfirm({55, 1}, true));
    tmp.write("emails/r.run", "Batch; Morning\r\n");
    m->busTime.pace(100, BusReason::CommandSent);

    // The request is gone, one file per step that has its code.
    const auto stepFiles = [&] {
        QStringList steps;
        for (const QString& f : emails())
            if (f.startsWith("Kitchen; "))
                steps << f;
        return steps;
    };
    ASSERT_TRUE(until([&] { return stepFiles().size() == 2; }, 10000))
        << emails().join(",").toStdString();
    EXPECT_FALSE(tmp.exists("emails/r.run"));
    const QStringList files = stepFiles();
    const QRegularExpression time(
        R"( \d{4}-[1-9]\d?-[1-9]\d?_\d{1,2}-\d{1,2}-\d{1,2}-\d{1,3}\.run$)");
    ASSERT_TRUE(files[0].startsWith("Kitchen; Program 7 ")) << files[0].toStdString();
    ASSERT_TRUE(files[1].startsWith("Kitchen; Pump -(1) ")) << files[1].toStdString();
    EXPECT_TRUE(time.match(files[0]).hasMatch()) << files[0].toStdString();
    EXPECT_EQ(tmp.read("emails/" + files[0]),
              "Kitchen; Program 7\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
              "Direct Event Dont change this file\r\n55\r\n1\r\n2\r\n7\r\n255\r\n255\r\n255\r\n");
    EXPECT_EQ(tmp.read("emails/" + files[1]),
              "Kitchen; Pump<-(1)\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
              "Direct Event Dont change this file\r\n55\r\n1\r\n1\r\n3\r\n1\r\n0\r\n0\r\n");
    EXPECT_TRUE(loggedLine("Error in batch macro: Morning step 3"));

    ASSERT_TRUE(sent(kPumpOn, 20000)) << framesText();
    ASSERT_TRUE(sent(kProgram7, 20000)) << framesText();
    ASSERT_TRUE(sim.setNoConfirm({55, 1}, false));
    ASSERT_TRUE(until([&] { return emails().isEmpty(); }, 30000))
        << emails().join(",").toStdString();
    for (const auto& f : sim.frames())
        EXPECT_FALSE(f.bytes.size() > 2 && f.bytes[1] == '\xFF' && f.bytes[2] == '\xFF')
            << f.line().toStdString();
}

}  // namespace
}  // namespace velmar::test
