#include "siblings/siblings_module.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QThread>

#include "support/fake_clock.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

class SiblingsModuleTest : public ::testing::Test {
  protected:
    SiblingsModuleTest() {
        tmp.mkdir("logs");
        m.rt.log.setSink([this](const QString& l) {
            QMutexLocker lock(&mutex);
            logged << l;
        });
    }
    bool waitForLog(const QString& text) {
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents();
            {
                QMutexLocker lock(&mutex);
                if (!logged.filter(text).isEmpty())
                    return true;
            }
            QThread::msleep(10);
        }
        return false;
    }

    test::TempRoot tmp;
    test::FakeClock clock;
    test::TestModules m{tmp.root(), clock};
    SiblingsModule helpers{m.rt, m.config};
    QMutex mutex;
    QStringList logged;
};

TEST_F(SiblingsModuleTest, RestartHelperTimerOnlyWhileSupervisionRuns) {
    helpers.load();
    QTimer& t = helpers.smsemailtimer;
    // Before the start of supervision nothing happens, whichever way it is asked for.
    m.config.parts.restartHelperTimer(60000);
    EXPECT_TRUE(m.rt.actions.run("RestartHelperTimer", {"60000"}));
    EXPECT_FALSE(t.isActive());

    helpers.startSupervision();
    ASSERT_TRUE(t.isActive());
    EXPECT_EQ(t.interval(), 10000);
    m.config.parts.restartHelperTimer(60000);
    EXPECT_TRUE(t.isActive());
    EXPECT_EQ(t.interval(), 60000);
    EXPECT_GT(t.remainingTime(), 50000);
    EXPECT_FALSE(m.rt.actions.run("RestartHelperTimer", {"abc"}));
    EXPECT_EQ(t.interval(), 60000);
    // The tick after the pause goes back to every 10 s.
    helpers.smsemailtimerTimer();
    EXPECT_TRUE(t.isActive());
    EXPECT_EQ(t.interval(), 10000);
    EXPECT_TRUE(helpers.waitIdle(5000));

    // After the timers stopped ("/offline", shutdown) it stays off.
    helpers.stopTimers();
    EXPECT_TRUE(m.rt.actions.run("RestartHelperTimer", {"200000"}));
    EXPECT_FALSE(t.isActive());
}

TEST_F(SiblingsModuleTest, RegistersItselfAndStopsWithinAClose) {
    helpers.load();
    EXPECT_EQ(tmp.read("presence/Velmar Manager.pid"),
              QByteArray::number(QCoreApplication::applicationPid()) + "\r\n");

    // A program that ignores SIGTERM keeps the supervisor in its waits.
    QProcess child;
    // It ignores the polite close; "ready" says the signals are ignored before any is sent (a
    // loaded machine may not have run the trap yet when the close comes).
    child.start("sh", {"-c", "trap '' TERM INT; echo ready; exec sleep 30"});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForReadyRead(10000));
    ASSERT_TRUE(helpers.registry.add("X", child.processId()));
    tmp.write("exec/x.runs", "X\r\nx-gw\r\n\r\n1\r\n1\r\n");
    helpers.started();
    helpers.startSupervision();
    helpers.smsemailtimerTimer();
    ASSERT_TRUE(waitForLog("Trying to Close application: \"X \""));

    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(helpers.stop(), QString());
    EXPECT_LT(elapsed.elapsed(), 200);
    EXPECT_FALSE(helpers.smsemailtimer.isActive());
    EXPECT_FALSE(tmp.exists("presence/Velmar Manager.pid"));
    EXPECT_EQ(child.state(), QProcess::Running);
    QMutexLocker lock(&mutex);
    EXPECT_TRUE(logged.filter("not closed So Far").isEmpty());
}

}  // namespace
}  // namespace velmar
