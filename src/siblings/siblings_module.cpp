/*
 * Keeps the sibling programs supervised on a thread of its own, fed by a timer on the main thread.
 * The timer's handler does not run a tick itself: it posts one to a worker object that lives on
 * `thread_`, and the atomic `tickState_` merges ticks that fall due while one is still running.
 * `RegistryHost` is the supervisor's way out to the platform: the presence registry, detached
 * starts, the module's interruptible wait and a shutdown queued back to the main thread. The calls
 * come in this order: `load` registers the manager and the action, `started` reads the ".runs"
 * descriptions, `startSupervision` starts the thread and the timer, and `stop` wakes every wait
 * before it ends the thread.
 */
#include "siblings/siblings_module.h"

#include <unistd.h>

#include <QProcess>
#include <chrono>

#include "base/chkint.h"

namespace velmar {

// The platform: the presence registry, detached starts without a shell, the module's
// interruptible wait, the shutdown handed to the main thread.
class SiblingsModule::RegistryHost : public HelperHost {
  public:
    // Builds its own `PresenceRegistry` from the same runtime, apart from the module's public
    // `registry` member.
    explicit RegistryHost(SiblingsModule& m) : m_(m), registry_(m.rt) {}

    std::optional<std::int64_t> exists(const QString& title) override {
        return registry_.exists(title);
    }
    void close(const QString& title) override { registry_.close(title); }
    void quit(const QString& title) override { registry_.quit(title); }
    void terminate(const QString& title) override { registry_.terminate(title); }
    std::optional<std::int64_t> start(const QString& program, const QStringList& arguments,
                                      const QString& workingDirectory) override {
        qint64 pid = 0;
        // A reported pid of 0 or 1 counts as a failed start as well, so the supervisor never
        // registers such a process.
        if (!QProcess::startDetached(program, arguments, workingDirectory, &pid) || pid <= 1)
            return std::nullopt;
        return pid;
    }
    void registerStarted(const QString& title, std::int64_t pid) override {
        registry_.add(title, pid);
    }
    // True when the whole time passed; false as soon as `stop` sets `stopping_`.
    bool wait(int ms) override { return m_.interruptibleWait(ms); }
    void requestShutdown() override {
        Runtime& rt = m_.rt;
        // The supervisor calls this on its own thread, so the action is queued onto the timer's
        // thread (the main thread) and runs there later.
        QMetaObject::invokeMethod(
            &m_.smsemailtimer,
            [&rt] {
                if (!rt.actions.run(QStringLiteral("ApplicationReboot")))
                    rt.log.admem(QStringLiteral("Shutdown not available: presence\\velmar.pid"));
            },
            Qt::QueuedConnection);
    }
    void log(const QString& line) override { m_.rt.log.admem(line); }

  private:
    SiblingsModule& m_;
    PresenceRegistry registry_;
};

SiblingsModule::SiblingsModule(Runtime& runtime, ConfigModule& config)
    : rt(runtime), registry(runtime), config_(config) {
    smsemailtimer.setInterval(kTickMs);
    QObject::connect(&smsemailtimer, &QTimer::timeout, [this] { smsemailtimerTimer(); });
    // `host_` must exist before the supervisor, because the supervisor keeps a reference to
    // `*host_`.
    host_ = std::make_unique<RegistryHost>(*this);
    supervisor_ = std::make_unique<HelperSupervisor>(*host_, rt.root.root() + "bin/");
    thread_.setObjectName(QStringLiteral("helpers"));
}

SiblingsModule::~SiblingsModule() {
    stop();
    thread_.wait();
    delete worker_;
}

void SiblingsModule::setHost(std::unique_ptr<HelperHost> host) {
    // The supervisor binds to its host when it is built, so it is rebuilt around the new host; the
    // exec list already loaded moves across to it.
    auto execs = std::move(supervisor_->execs);
    host_ = std::move(host);
    supervisor_ = std::make_unique<HelperSupervisor>(*host_, rt.root.root() + "bin/");
    supervisor_->execs = std::move(execs);
}

void SiblingsModule::load() {
    config_.parts.onRestartHelperTimer = [this](int ms) { restartHelperTimer(ms); };
    rt.actions.add(QStringLiteral("RestartHelperTimer"), [this](const QStringList& args) {
        // A missing, unparsable, zero or negative argument makes the action report failure and
        // leaves the timer alone.
        const auto ms = parseInt32(args.value(0));
        if (!ms || *ms <= 0)
            return false;
        restartHelperTimer(*ms);
        return true;
    });
    if (registry.prepare())
        registry.add(QString::fromLatin1(kManagerTitle), ::getpid());
}

void SiblingsModule::started() {
    // Once the supervisor thread runs, the descriptions are not read again, because the
    // supervisor's state now belongs to that thread.
    if (!thread_.isRunning())
        supervisor_->execs = loadexeapps(rt);
}

void SiblingsModule::startSupervision() {
    {
        // The check is made under `waitMutex_`, so no thread is started after `stop` has begun.
        std::lock_guard<std::mutex> lock(waitMutex_);
        if (stopping_)
            return;
    }
    // The thread and its worker are made only once; a later call only resets the counters and
    // restarts the timer.
    if (!thread_.isRunning()) {
        worker_ = new QObject;
        worker_->moveToThread(&thread_);
        thread_.start();
    }
    // Queued to the worker, so it runs on the supervisor thread after any tick already queued
    // there.
    QMetaObject::invokeMethod(
        worker_, [this] { supervisor_->resetCounters(); }, Qt::QueuedConnection);
    supervising_ = true;
    // Starting with `kTickMs` also undoes a shorter interval set by `restartHelperTimer`.
    smsemailtimer.start(kTickMs);
}

void SiblingsModule::restartHelperTimer(int ms) {
    if (!supervising_ || ms <= 0)
        return;
    smsemailtimer.start(ms);
}

void SiblingsModule::smsemailtimerTimer() {
    if (rt.flags.debugtimer)
        rt.log.admem(QStringLiteral("sms email timer"));
    // The interval goes back to normal here. For example, `restartHelperTimer(500)` makes the next
    // tick come after 500 ms, and the one after that after 10 000 ms.
    if (smsemailtimer.interval() != kTickMs)
        smsemailtimer.setInterval(kTickMs);
    if (!worker_)
        return;
    int state = tickState_.load();
    for (;;) {
        if (state == 2)
            return;  // one is due already
        // State 0 becomes 1 and posts `runTicks`; state 1 becomes 2 and posts nothing, because the
        // running loop picks that tick up. A failed exchange reloads `state` and tries again,
        // since `runTicks` may lower it meanwhile.
        if (tickState_.compare_exchange_weak(state, state + 1)) {
            if (state == 0)
                QMetaObject::invokeMethod(
                    worker_, [this] { runTicks(); }, Qt::QueuedConnection);
            return;
        }
    }
}

void SiblingsModule::runTicks() {
    // Each pass runs one tick and then lowers the state. A previous value of 2 means another tick
    // came due, so the loop runs again; a value of 1 means the state is now 0. For example, if the
    // timer fires during a tick, the state goes 1→2, then after the tick 2→1 and a second tick
    // runs, then 1→0.
    for (;;) {
        try {
            supervisor_->tick();
        } catch (const std::exception& e) {
            rt.log.admem(QLatin1String("Error in helper program supervision: ") +
                         QString::fromLocal8Bit(e.what()));
        }
        int state = tickState_.load();
        while (!tickState_.compare_exchange_weak(state, state - 1)) {
        }
        if (state == 1)
            break;  // none due meanwhile
    }
    // The notification is sent under the mutex, so a `waitIdle` between its check and its wait
    // cannot miss it.
    std::lock_guard<std::mutex> lock(waitMutex_);
    waitCv_.notify_all();
}

bool SiblingsModule::waitIdle(int timeoutMs) {
    std::unique_lock<std::mutex> lock(waitMutex_);
    return waitCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this] { return tickState_.load() == 0; });
}

bool SiblingsModule::interruptibleWait(int ms) {
    std::unique_lock<std::mutex> lock(waitMutex_);
    // The result is negated: `wait_for` returns true when stopping woke it, and this method
    // returns true when the full `ms` passed.
    return !waitCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

void SiblingsModule::stopTimers() {
    smsemailtimer.stop();
    supervising_ = false;
}

QString SiblingsModule::stop() {
    stopTimers();
    {
        std::lock_guard<std::mutex> lock(waitMutex_);
        // A second `stop`, for example the destructor's, returns at once.
        if (stopping_)
            return {};
        stopping_ = true;
    }
    // Wakes a supervisor that is blocked in `interruptibleWait`, so its tick ends and the thread
    // can quit within the 200 ms.
    waitCv_.notify_all();
    bool ended = true;
    if (thread_.isRunning()) {
        thread_.quit();
        ended = thread_.wait(200);
        if (!ended)
            rt.log.admem(
                QStringLiteral("Error stopping helper supervision: the supervisor thread did not "
                               "end within 200 ms"));
    }
    // The worker is deleted only when the thread has ended. Otherwise `worker_` stays set, and the
    // destructor waits for the thread without a limit and then deletes it.
    if (ended && worker_) {
        delete worker_;
        worker_ = nullptr;
    }
    // The entry is removed only while it still names this process's pid.
    registry.removeIfOwn(QString::fromLatin1(kManagerTitle), ::getpid());
    return {};
}

}  // namespace velmar
