#pragma once

// siblings/: the sibling programs the manager keeps alive: the presence registry, the ".runs"
// descriptions and their supervision on a thread of its own. May include every folder up to
// heating/; only app/ includes it.

#include <QObject>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/module.h"
#include "config/config_module.h"
#include "log/runtime.h"
#include "siblings/helper_programs.h"
#include "siblings/presence_registry.h"

namespace velmar {

// Registers "Velmar Manager" in the presence registry at load (removed at shutdown while it
// still names this process), reads "exec\*.runs" when start-up is over, and from the start of
// supervision runs one supervision tick every 10 s on the supervisor thread. The main thread
// only owns the timer `smsemailtimer` and hands each tick over without waiting; the
// supervisor's waits end at once when the module stops. Fills the configuration's
// `restartHelperTimer` slot and registers the internal action "RestartHelperTimer" {ms}.
class SiblingsModule : public Module {
  public:
    static constexpr int kTickMs = 10000;
    static constexpr const char* kManagerTitle = "Velmar Manager";

    SiblingsModule(Runtime& rt, ConfigModule& config);
    ~SiblingsModule() override;

    void load() override;
    // `loadexeapps` (the configuration window's creation).
    void started() override;
    void stopTimers() override;
    QString stop() override;

    // The `smstimer` hook: counters := limits, `smsemailtimer` on at 10 s.
    void startSupervision();
    void supervisionDue() override { startSupervision(); }
    bool supervising() const { return supervising_; }
    // Restarts `smsemailtimer` with `ms` while supervision runs (the next tick goes back to
    // 10 s); otherwise nothing.
    void restartHelperTimer(int ms);
    // The handler of `smsemailtimer`'s tick (main thread): runs one supervision tick on the
    // supervisor thread, or right after the one that runs there now.
    void smsemailtimerTimer();
    // Blocks until the supervisor thread has no tick running or waiting (for tests); false
    // after `timeoutMs`.
    bool waitIdle(int timeoutMs);

    Runtime& rt;
    PresenceRegistry registry;
    QTimer smsemailtimer;

    // The supervision's state lives on the supervisor thread; read it only while idle.
    const HelperSupervisor& supervisor() const { return *supervisor_; }
    // Replaces the platform (tests); call before started().
    void setHost(std::unique_ptr<HelperHost> host);

  private:
    class RegistryHost;
    void runTicks();
    bool interruptibleWait(int ms);

    ConfigModule& config_;
    std::unique_ptr<HelperHost> host_;
    std::unique_ptr<HelperSupervisor> supervisor_;
    QThread thread_;
    QObject* worker_ = nullptr;  // lives on thread_
    bool supervising_ = false;
    // 0: no tick; 1: a tick runs; 2: a tick runs and another is due.
    std::atomic<int> tickState_{0};
    std::mutex waitMutex_;
    std::condition_variable waitCv_;
    bool stopping_ = false;  // guarded by waitMutex_
};

}  // namespace velmar
