#include "app/manager.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"
#include "support/temp_root.h"
#include "support/wait.h"

namespace velmar {
namespace {

// Records which module moments reached it, in order, into a shared list.
class RecordingModule : public Module {
  public:
    RecordingModule(QStringList& calls, QString name) : calls_(calls), name_(std::move(name)) {}
    QString error;  // what `stop` reports
    void load() override { note("load"); }
    void buildTables() override { note("buildTables"); }
    void tablesBuilt() override { note("tablesBuilt"); }
    void openSerialPort() override { note("openSerialPort"); }
    void started() override { note("started"); }
    void run() override { note("run"); }
    void cancelled() override { note("cancelled"); }
    void stopTimers() override { note("stopTimers"); }
    QString stop() override {
        note("stop");
        return error;
    }

  private:
    void note(const char* moment) { calls_ << name_ + QLatin1String(moment); }
    QStringList& calls_;
    QString name_;
};

using test::waitFor;

// A manager over two modules: the bus ("") and a server above it ("server ").
struct Fixture {
    explicit Fixture(QStringList args)
        : runtime(tmp.root(), clock), manager(runtime, std::move(args)) {
        manager.setModules({&hooks, &server});
    }
    test::TempRoot tmp;
    test::FakeClock clock;
    QStringList calls;
    RecordingModule hooks{calls, QString()};
    RecordingModule server{calls, QStringLiteral("server ")};
    Runtime runtime;
    Manager manager;
};

TEST(Manager, StartUpHooksFollowTheSwitches) {
    struct Case {
        QStringList args;
        int deviceTableBuilds;
        bool serialStarted;
    };
    const std::vector<Case> cases = {
        {{}, 1, true},           {{"/offline"}, 2, false}, {{"/offline", "/tcpquery"}, 3, false},
        {{"/viatcp"}, 2, false}, {{"/Linkel"}, 2, false},
    };
    for (const Case& c : cases) {
        Fixture f(c.args);
        f.manager.start();
        EXPECT_EQ(f.calls.count("tablesBuilt"), c.deviceTableBuilds)
            << c.args.join(' ').toStdString();
        // Each build scans the device files before any module hears that the tables are built.
        EXPECT_EQ(f.calls.count("buildTables"), c.deviceTableBuilds);
        EXPECT_LT(f.calls.indexOf("server buildTables"), f.calls.indexOf("tablesBuilt"));
        EXPECT_EQ(f.calls.contains("openSerialPort"), c.serialStarted);
        EXPECT_EQ(f.calls.first(), QStringLiteral("load"));
        EXPECT_EQ(f.calls.last(), QStringLiteral("server started"));
        EXPECT_TRUE(f.manager.Timer1.isActive());
    }
}

TEST(Manager, AdminSetStaysInMemory) {
    Fixture f({"/admin"});
    f.manager.start();
    EXPECT_EQ(f.manager.settings().timing, TimingSettings::adminSet());
    EXPECT_TRUE(f.tmp.read("autoquery.cfg").contains("\r\n1000\r\n;Querying devices interval"));
    const auto& menu = f.manager.windowState().menu;
    const auto admin = std::find_if(menu.begin(), menu.end(), [](const MenuEntry& e) {
        return e.action == MenuAction::Administration;
    });
    ASSERT_NE(admin, menu.end());
    EXPECT_TRUE(admin->visible);
    const auto alarm = std::find_if(menu.begin(), menu.end(), [](const MenuEntry& e) {
        return e.action == MenuAction::AlarmConfiguration;
    });
    ASSERT_NE(alarm, menu.end());
    EXPECT_TRUE(alarm->visible && alarm->enabled);
}

TEST(Manager, LinkelHidesWindowAndConfigurationEntries) {
    Fixture f({"/Linkel"});
    f.manager.start();
    const MainWindowState& s = f.manager.windowState();
    EXPECT_FALSE(s.mainVisible);
    EXPECT_EQ(f.manager.flags().timer_start, 1);
    for (const MenuEntry& e : s.menu) {
        if (e.action == MenuAction::EventsManager || e.action == MenuAction::QuartelConfiguration) {
            EXPECT_FALSE(e.visible) << e.caption.toStdString();
        }
        if (e.action == MenuAction::RunCommand) {
            EXPECT_TRUE(e.enabled);
        }
    }
}

TEST(Manager, MenuEntriesInOrder) {
    Fixture f({});
    QStringList captions;
    for (const MenuEntry& e : f.manager.windowState().menu) {
        captions << e.caption;
        // Without the Linkel, "Run Command" shows the Execute Event window.
        if (e.action == MenuAction::RunCommand) {
            EXPECT_TRUE(e.visible && e.enabled);
        }
    }
    EXPECT_EQ(captions, QStringList({"Events Manager", "View Results", "Alarm Configuration",
                                     "Quartel Configuration", "Run Command", "Heating", "About",
                                     "Shut down", "Administration", "Administration CD",
                                     "Ethernet Module Configuration"}));
}

TEST(Manager, OneSecondCountdownEndsInRun) {
    Fixture f({"/nd", "/e"});
    f.manager.start();
    EXPECT_TRUE(f.manager.windowState().mainVisible);
    ASSERT_TRUE(waitFor([&] { return f.calls.contains("server run"); }));
    const MainWindowState& s = f.manager.windowState();
    EXPECT_EQ(s.countdownLabel, QStringLiteral("Auto Execute selected options in : 0 s"));
    EXPECT_EQ(s.progress, 3);
    EXPECT_FALSE(s.mainVisible);
    EXPECT_TRUE(s.resultsVisible);
    EXPECT_TRUE(s.trayEnabled);
    EXPECT_TRUE(s.options.updateEvents);
    EXPECT_FALSE(f.manager.Timer1.isActive());
    EXPECT_TRUE(f.manager.Timer2.isActive());
    // The update sequence runs (the events module's, on this timer) before the query cycle.
    EXPECT_TRUE(f.manager.UpdateAfterReset.isActive());
    EXPECT_EQ(f.manager.UpdateAfterReset.interval(), 1000);
}

TEST(Manager, CancelSwitchCancelsAfterTwoSeconds) {
    Fixture f({"/cancel"});
    f.manager.start();
    EXPECT_EQ(f.manager.Cancelbut.interval(), 2000);
    ASSERT_TRUE(waitFor([&] { return f.manager.notstart(); }));
    EXPECT_FALSE(f.calls.contains("run"));
    // The events module starts the query cycle.
    EXPECT_EQ(f.calls.filter("cancelled"), QStringList({"cancelled", "server cancelled"}));
    EXPECT_FALSE(f.manager.Timer1.isActive());
    EXPECT_FALSE(f.manager.Cancelbut.isActive());
    EXPECT_TRUE(f.manager.windowState().trayEnabled);
}

TEST(Manager, OfflineRunsOnceAndStopsEveryTimer) {
    // With "/nd" the countdown ends in "Run" in the same tick in which "/offline" runs.
    Fixture f({"/offline", "/nd"});
    f.manager.start();
    EXPECT_FALSE(f.manager.oneHour.isActive());
    ASSERT_TRUE(waitFor([&] { return f.calls.contains("run"); }));
    EXPECT_EQ(f.calls.count("run"), 1);
    EXPECT_TRUE(f.calls.contains("stopTimers"));  // the bus's cycle among them
    for (QTimer* t : {&f.manager.Timer1, &f.manager.UpdateAfterReset, &f.manager.oneHour,
                      &f.manager.smstimer, &f.manager.minuteClock})
        EXPECT_FALSE(t->isActive());
    EXPECT_TRUE(f.manager.Timer2.isActive());
}

TEST(Manager, OptionClickFreezesCountdown) {
    Fixture f({});
    f.manager.start();
    f.manager.setOption(2, true);
    EXPECT_FALSE(f.manager.Timer1.isActive());
    EXPECT_TRUE(f.manager.windowState().options.resetDevices);
}

TEST(Manager, ShutdownStopsEverythingAndReportsPanelError) {
    Fixture f({});
    f.server.error = QStringLiteral("socket busy");
    QList<int> quit;
    QObject::connect(&f.manager, &Manager::quitRequested, [&quit](int code) { quit << code; });
    f.manager.start();
    f.manager.trigger(MenuAction::ShutDown);
    ASSERT_EQ(quit.size(), 1);
    EXPECT_EQ(quit[0], 0);
    EXPECT_TRUE(f.manager.terminating());
    for (QTimer* t :
         {&f.manager.Timer1, &f.manager.oneHour, &f.manager.smstimer, &f.manager.minuteClock})
        EXPECT_FALSE(t->isActive());
    EXPECT_TRUE(f.tmp.read("logs/errors.logs")
                    .contains("Error deactivating server socket: socket busy\r\n"));
    // The bus closes first, then the server above it.
    const int closeAt = f.calls.indexOf("stop");
    EXPECT_GE(closeAt, 0);
    EXPECT_LT(closeAt, f.calls.indexOf("server stop"));
    f.manager.shutdown();  // a second request does nothing
    EXPECT_EQ(quit.size(), 1);
}

TEST(Manager, RecuperationActionsAndAudioExtension) {
    Fixture f({});
    QByteArray heater;
    for (int i = 1; i <= 80; ++i)
        heater += "line " + QByteArray::number(i) + "\r\n";
    f.tmp.write("heater.evt", heater);
    f.tmp.write("audios/b.wav", "");
    f.tmp.write("audios/A.ogg", "");
    f.manager.start();
    ASSERT_EQ(f.manager.recu_actions().size(), 53);
    EXPECT_EQ(f.manager.recu_actions().first(), QStringLiteral("line 23"));
    EXPECT_EQ(f.manager.recu_actions().last(), QStringLiteral("line 75"));
    EXPECT_EQ(f.manager.audioext(), QStringLiteral(".ogg"));
}

// An unreadable "heater.evt" is logged with its cause.
TEST(Manager, UnreadableRecuperationActions) {
    Fixture f({});
    f.tmp.mkdir("heater.evt");
    f.manager.start();
    EXPECT_TRUE(f.manager.recu_actions().isEmpty());
    EXPECT_TRUE(f.tmp.read("logs/errors.logs")
                    .contains(":    Error reading file: heater.evt -> " +
                              f.tmp.path("heater.evt").toUtf8() +
                              ": file to open is a directory\r\n"));
}

TEST(Manager, UnwritableRootDoesNotStopStartUp) {
    Fixture f({"/nd"});
    f.tmp.write("logs", "a file where the folder should be");
    f.tmp.write("charset.cfg", "");  // empty: both values empty
    f.manager.start();
    EXPECT_TRUE(f.manager.Timer1.isActive());
    EXPECT_EQ(f.manager.settings().charset, QString());
    ASSERT_TRUE(waitFor([&] { return f.calls.contains("run"); }));
}

}  // namespace
}  // namespace velmar
