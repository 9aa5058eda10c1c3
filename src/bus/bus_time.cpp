/*
 * Owns the query cycle's one timer, AutoQuery, and decides when it fires. Senders either pace the
 * next tick, ask for a quiet period that a shorter pace cannot cut short, or hold the bus. Holds
 * are a list of reasons, and the cycle restarts only when the last one is released. While any hold
 * stands, pace, quiet and resume requests are dropped and logged. start() leaves the timer off
 * whenever gated() says queries are disabled, and each tick calls the installed callback or stops
 * the timer if none is set.
 */
#include "bus/bus_time.h"

#include <algorithm>

#include "base/clock.h"
#include "log/event_log.h"

namespace velmar {

// Text for debug lines; a value outside the listed cases gives "?".
const char* busReasonText(BusReason reason) {
    switch (reason) {
        case BusReason::CommandSent:
            return "command sent";
        case BusReason::Reception:
            return "status received";
        case BusReason::Confirmation:
            return "event confirmed";
        case BusReason::Alarm:
            return "alarm received";
        case BusReason::Relay:
            return "relay block";
        case BusReason::ExternalEvent:
            return "external event";
        case BusReason::Cancel:
            return "cancel";
        case BusReason::HeatingPoll:
            return "heating controller command";
        case BusReason::SingleBlock:
            return "single block";
        case BusReason::MaintenanceRequest:
            return "maintenance request";
        case BusReason::CardCommand:
            return "card command";
        case BusReason::IrScan:
            return "IR scan";
        case BusReason::RadioLearn:
            return "radio remote learning";
        case BusReason::RadioRemoveAll:
            return "radio remotes removed";
        case BusReason::ZoneCommand:
            return "zone command";
        case BusReason::UpdateSequence:
            return "update sequence";
        case BusReason::AfterRestart:
            return "after restart";
        case BusReason::HardwareTest:
            return "hardware test";
        case BusReason::TransmitterSetup:
            return "transmitter setup";
        case BusReason::BtModule:
            return "BT module";
        case BusReason::DeviceReset:
            return "device reset";
        case BusReason::ExecuteEvent:
            return "execute event";
        case BusReason::Upload:
            return "upload";
        case BusReason::Preparation:
            return "upload preparation";
        case BusReason::EepromRead:
            return "EEPROM read";
        case BusReason::EventsToAll:
            return "events to all devices";
        case BusReason::Run:
            return "run";
        case BusReason::Shutdown:
            return "shutdown";
        case BusReason::LinkDown:
            return "link down";
        case BusReason::CompanionStop:
            return "Linkel companion";
    }
    return "?";
}

BusTime::BusTime(Runtime& rt, const BusFlags& flags, QObject* parent)
    : QObject(parent), rt_(rt), flags_(flags) {
    // 30 s is the interval only until arm, cycleSet or a release sets another.
    AutoQuery.setInterval(30000);
    connect(&AutoQuery, &QTimer::timeout, this, &BusTime::tick);
}

void BusTime::tick() {
    if (tick_)
        tick_();
    else
        AutoQuery.stop();
}

// Offline counts from either the runtime or the port flags. Example: via_linkel on,
// linkel_companion off, tcpqueryen off → gated; the same with tcpqueryen on → not gated.
bool BusTime::gated() const {
    const RuntimeFlags& f = rt_.flags;
    const bool offline = f.offline || flags_.offline;
    return !f.tcpqueryen && ((f.via_linkel && !f.linkel_companion) || offline);
}

// The bus counts as uploading while an Upload hold is anywhere in the list, not only first.
bool BusTime::uploading() const {
    return std::find(holds_.begin(), holds_.end(), BusReason::Upload) != holds_.end();
}

void BusTime::debug(const QString& text) const {
    if (rt_.flags.debugtimer)
        rt_.log.admem(text);
}

bool BusTime::dropWhileHeld(BusReason why, const char* asked) {
    if (holds_.empty())
        return false;
    debug(QLatin1String("Bus held (") + QLatin1String(busReasonText(holds_.front())) +
          QLatin1String("): ") + QLatin1String(asked) + QLatin1String(" for ") +
          QLatin1String(busReasonText(why)) + QLatin1String(" dropped"));
    return true;
}

void BusTime::start() {
    if (!gated())
        AutoQuery.start();
}

// The next tick in `ms`, or when the running quiet period ends if that is later; with `run`
// false the timer is set and stays stopped.
void BusTime::arm(int ms, BusReason why, bool quiet, bool run) {
    const std::int64_t now = steadyMs();
    // A quiet period that has already ended is forgotten, so it no longer stretches this request.
    if (quietUntilMs_ > 0 && quietUntilMs_ <= now)
        quietUntilMs_ = 0;
    AutoQuery.stop();
    // Example: quiet until now + 5000 and pace(1000): interval 5000 with the quiet period's
    // branch. A pace(8000) outlasts the quiet period and is used as asked. kDelayMs selects the
    // Delay branch.
    if (quietUntilMs_ > now + ms) {
        branch_ = quietBranch_;
        AutoQuery.setInterval(static_cast<int>(quietUntilMs_ - now));
        if (run)
            start();
        return;
    }
    branch_ = ms == kDelayMs ? Branch::Delay : Branch::Normal;
    AutoQuery.setInterval(ms);
    if (quiet) {
        quietUntilMs_ = now + ms;
        quietReason_ = why;
        quietBranch_ = branch_;
    }
    if (run)
        start();
}

void BusTime::pace(int ms, BusReason why) {
    if (dropWhileHeld(why, "pace"))
        return;
    arm(ms, why, false, true);
}

void BusTime::paceAfterSend(int ms, BusReason why) {
    if (dropWhileHeld(why, "pace"))
        return;
    // Sets the interval but leaves the timer stopped while offline.
    arm(ms, why, false, !(rt_.flags.offline || flags_.offline));
}

void BusTime::quietFor(int ms, BusReason why) {
    if (dropWhileHeld(why, "quiet period"))
        return;
    debug(QStringLiteral("Bus quiet %1 ms: ").arg(ms) + QLatin1String(busReasonText(why)));
    arm(ms, why, true, true);
}

// Only the reason that began the quiet period can end it early, and only while the timer runs; the
// cycle is then paced with `ms`.
void BusTime::endQuiet(BusReason why, int ms) {
    if (quietUntilMs_ == 0 || quietReason_ != why || !AutoQuery.isActive())
        return;
    quietUntilMs_ = 0;
    pace(ms, why);
}

void BusTime::resume(BusReason why) {
    if (dropWhileHeld(why, "resume"))
        return;
    if (!AutoQuery.isActive())
        start();
}

// Unlike resume, nothing is dropped or logged; it does nothing while held or already running.
void BusTime::afterBroadcast() {
    if (!held() && !AutoQuery.isActive())
        start();
}

void BusTime::stopCycle(BusReason why) {
    if (AutoQuery.isActive())
        debug(QLatin1String("Bus cycle stopped: ") + QLatin1String(busReasonText(why)));
    quietUntilMs_ = 0;
    AutoQuery.stop();
}

// Sets the Wait branch and interval but leaves the timer stopped, so a later start or resume has
// to run it.
void BusTime::waitAfterRestart(int ms) {
    if (dropWhileHeld(BusReason::AfterRestart, "restart wait"))
        return;
    AutoQuery.stop();
    branch_ = Branch::Wait;
    AutoQuery.setInterval(ms);
}

// Holds accumulate and the same reason may be held more than once; each release removes one entry.
// Any quiet period is cancelled.
void BusTime::hold(BusReason why, const QString& what) {
    debug(QLatin1String("Bus held: ") + QLatin1String(busReasonText(why)) +
          (what.isEmpty() ? QString() : QLatin1String(" (") + what + QLatin1Char(')')));
    holds_.push_back(why);
    quietUntilMs_ = 0;
    AutoQuery.stop();
}

// An unknown reason is ignored. Only the release of the last hold restarts the cycle, and start()
// still respects gated().
void BusTime::release(BusReason why) {
    const auto it = std::find(holds_.begin(), holds_.end(), why);
    if (it == holds_.end())
        return;
    holds_.erase(it);
    if (!holds_.empty())
        return;
    debug(QLatin1String("Bus released: ") + QLatin1String(busReasonText(why)));
    start();
}

// With holds left, the interval is only stored, for whatever starts the timer later.
void BusTime::release(BusReason why, int resumeMs) {
    const auto it = std::find(holds_.begin(), holds_.end(), why);
    if (it == holds_.end())
        return;
    holds_.erase(it);
    if (!holds_.empty()) {
        // The hold that remains resumes the cycle with this time.
        branch_ = resumeMs == kDelayMs ? Branch::Delay : Branch::Normal;
        AutoQuery.setInterval(resumeMs);
        return;
    }
    debug(QLatin1String("Bus released: ") + QLatin1String(busReasonText(why)) +
          QStringLiteral(", next poll in %1 ms").arg(resumeMs));
    arm(resumeMs, why, false, true);
}

// Even when this was the last hold, the timer stays stopped.
void BusTime::releaseStopped(BusReason why) {
    const auto it = std::find(holds_.begin(), holds_.end(), why);
    if (it == holds_.end())
        return;
    holds_.erase(it);
    debug(QLatin1String("Bus released, cycle stopped: ") + QLatin1String(busReasonText(why)));
}

// cycleStop, cycleSet and cycleNext drop any quiet period without consulting the holds; only
// cycleNext's restart waits for them.
void BusTime::cycleStop() {
    quietUntilMs_ = 0;
    AutoQuery.stop();
}

void BusTime::cycleSet(Branch branch, int ms) {
    quietUntilMs_ = 0;
    branch_ = branch;
    AutoQuery.setInterval(ms);
}

void BusTime::cycleNext(Branch branch, int ms) {
    AutoQuery.stop();
    cycleSet(branch, ms);
    if (!held())
        start();
}

}  // namespace velmar
