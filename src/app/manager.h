#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <memory>
#include <vector>

#include "app/config_files.h"
#include "app/language_tables.h"
#include "app/main_window_state.h"
#include "app/run_status.h"
#include "app/switches.h"
#include "base/module.h"
#include "log/log_digest.h"
#include "log/runtime.h"

namespace velmar {

// The main window's model: its timers and the start-up, countdown, "Run", "Cancel" and shutdown
// logic over the runtime (data root, log, settings, flags); each step reaches the program's
// modules through their moments, in their order. Windows are thin views over it.
class Manager : public QObject {
    Q_OBJECT
  public:
    // `arguments` are the documented switches only (the Linux options already taken out).
    Manager(Runtime& rt, QStringList arguments, QObject* parent = nullptr);
    ~Manager() override;

    // Start-up steps 1-36, then the timers run.
    void start();

    Runtime& runtime() { return rt_; }
    const DataRoot& dataRoot() const { return rt_.root; }
    const Clock& clock() const { return rt_.clock; }
    EventLog& log() { return rt_.log; }
    LogFiles& logFiles() { return rt_.logFiles; }
    LogDigest& logDigest() { return digest_; }
    const Settings& settings() const { return rt_.settings; }
    const RuntimeFlags& flags() const { return rt_.flags; }
    const MainWindowState& windowState() const { return state_; }
    const QString& audioext() const { return rt_.settings.audioext; }
    const QStringList& recu_actions() const { return recu_actions_; }
    bool notstart() const { return rt_.flags.notstart; }
    void setNotstart(bool value) { rt_.flags.notstart = value; }
    bool terminating() const { return Terminat_.load(); }
    const QStringList& arguments() const { return arguments_; }
    // The program's modules, lowest layer first; set once, before start().
    void setModules(std::vector<Module*> modules) { modules_ = std::move(modules); }
    // The start-up option boxes, read by the update sequence.
    const StartupOptions& options() const { return state_.options; }

    // Operator actions
    void setOption(int index, bool checked);  // 0 time, 1 events, 2 reset, 3 configuration
    void run();
    void cancel();
    void shutdown();
    void mainWindowActivated();
    void trigger(MenuAction action);
    // The running figures: one log line and "logs\manager.status" (SIGUSR1).
    void reportStatus() { status_.report(); }

    // The main window's timers, under their documented names (the query cycle's is the bus's,
    // and the update sequence's ticks reach the events module).
    QTimer Timer1;
    QTimer UpdateAfterReset;
    QTimer Cancelbut;
    QTimer oneHour;
    QTimer smstimer;
    QTimer Timer2;
    // The configuration window's one-minute clock (log digest, PC-side schedule).
    QTimer minuteClock;

  signals:
    void stateChanged();
    // A window the model cannot show itself (Results, About, and the later windows).
    void windowRequested(velmar::MenuAction action);
    void quitRequested(int exitCode);

  private:
    void debugLog(const char* word);
    void timer1Tick();
    void cancelbutTick();
    void oneHourTick();
    void smstimerTick();
    void timer2Tick();
    void minuteClockTick();
    void armMinuteClock();
    void buildMenu();
    void startTcpEventHelpers();
    void loadRecuActions();
    void findAudioExt();
    void stopMainTimers();
    void readConfiguration();
    void prepareLogsAndTimers();
    void applyStartSwitches();
    void buildDeviceTables();
    // Every module's `moment`, in their order.
    template <typename Moment>
    void each(Moment moment) {
        for (Module* m : modules_)
            (m->*moment)();
    }
    void makeDirs(std::initializer_list<const char*> names);

    Runtime& rt_;
    QStringList arguments_;
    LogDigest digest_;
    RunStatus status_;
    SwitchEffects effects_;
    MainWindowState state_;
    std::vector<Module*> modules_;
    QString captionn_;
    QStringList recu_actions_;
    bool notmanulalexec_ = false;
    bool started_ = false;
    bool ran_ = false;
    bool shutDown_ = false;
    std::atomic<bool> Terminat_{false};
};

}  // namespace velmar
