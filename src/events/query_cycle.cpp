#include "events/query_cycle.h"

#include <QFile>

#include "base/clock.h"
#include "devices/registry.h"
#include "events/commands.h"
#include "events/event_files.h"
#include "events/rotation.h"
#include "log/event_log.h"
#include "log/log_files.h"

namespace velmar {

void QueryCycle::debugLog(const QString& text) {
    if (rt_.flags.debugtimer)
        rt_.log.admem(text);
}

void QueryCycle::restart() {
    const DeviceRegistry& reg = registry_;
    state_.current_device =
        firstRoomIndex(reg.quartel_max, reg.extern_device_index, rt_.settings.disableExtern);
    state_.backup_current_device = state_.current_device;
    state_.extern_notroom = false;
}

// Silence is measured on the monotonic clock: a step of the wall clock neither hides a silent
// controller nor makes every controller look silent.
bool QueryCycle::silent(int index) const {
    const deviceadr& e = registry_.rms[static_cast<std::size_t>(index)];
    return rt_.clock.monotonicMs() - e.recentMs > kSilentMs;
}

void QueryCycle::announce(const char* source, const char* target) {
    const QString from = QLatin1String("audios\\") + QLatin1String(source) + rt_.settings.audioext;
    const QString to =
        QLatin1String("audio to play\\") + QLatin1String(target) + rt_.settings.audioext;
    if (rt_.logFiles.cp(from, to, false))
        return;
    // A missing recording is an installation without announcements, not a fault.
    if (QFile::exists(rt_.root.path(from)))
        rt_.log.admem(QLatin1String("Error copying file: ") + from + QLatin1String(" -> ") + to);
}

void QueryCycle::tick() {
    BusTime& timer = port_.time;
    const TimingSettings& timing = rt_.settings.timing;
    // Offline or Linkel-only, and while a controller is being programmed (the upload restarts
    // the cycle when it ends), nothing goes out.
    timer.cycleStop();
    if (timer.gated() || timer.uploading())
        return;
    if (copyScheduled_) {
        copyScheduled_ = false;
        rt_.actions.run(QStringLiteral("RunScheduledEvents"));
    }
    const EventFiles::Step files = files_.step();
    if (files.taken)
        timer.cycleSet(BusTime::Branch::Normal, timing.EMAIL_RUN);
    if (rt_.flags.querydevdisable)
        return;
    if (!deviceStep())
        return;
    // The interval rule: straight on to the next waiting file, otherwise the next poll.
    if (files.waiting)
        timer.cycleNext(BusTime::Branch::Normal, timing.EMAIL_RUN);
    else
        timer.cycleNext(BusTime::Branch::Poll, timing.QUERY_DEV);
}

// The device work the timer's branch picks. False when the branch has set the next tick itself.
bool QueryCycle::deviceStep() {
    BusTime& timer = port_.time;
    const int count = std::min(registry_.quartel_max, DeviceRegistry::kMaxPolled);
    if (state_.current_device < 0 || state_.current_device >= count)
        state_.current_device = 0;
    // With no controller there is no device work: never a poll or a reset of 0,0.
    switch (timer.branch()) {
        case BusTime::Branch::Delay:
            debugLog(QStringLiteral("delay 3000"));
            timer.cycleNext(BusTime::Branch::Normal, BusTime::kAfterDelayMs);
            return false;
        case BusTime::Branch::Wait:
            debugLog(QStringLiteral("wait for reset dev"));
            if (count > 0 && silent(state_.current_device))
                reportStillSilent(count);
            timer.cycleNext(BusTime::Branch::Poll, rt_.settings.timing.QUERY_DEV);
            return false;
        case BusTime::Branch::Poll:
            if (count > 0)
                return pollOrReset(count);
            return true;
        case BusTime::Branch::Normal:
            break;
    }
    return true;
}

// The wait after a reset found the controller still silent: reported, and the rotation moves
// on.
void QueryCycle::reportStillSilent(int count) {
    QueryCycleState& s = state_;
    deviceadr& entry = registry_.rms[static_cast<std::size_t>(s.current_device)];
    rt_.log.admem(dateTimeText(rt_.clock.now()) + QLatin1String(" Device (") +
                  QString::number(entry.adrh) + QLatin1Char(',') + QString::number(entry.adrl) +
                  QLatin1String(") not responded. Turn off then on power supply"));
    entry.recent = rt_.clock.now();
    entry.recentMs = rt_.clock.monotonicMs();
    int next = s.current_device + 1;
    const deviceadr& n = registry_.rms[static_cast<std::size_t>(std::min(next, count))];
    if (next >= count || n.adrh == 0 || n.adrl == 0)
        next = 0;
    s.current_device = next;
    announce("fail to reset device", "fail reset dev");
}

// The controller in turn is polled, or reset when it has been silent for four minutes (then
// the wait follows, and false is returned).
bool QueryCycle::pollOrReset(int count) {
    QueryCycleState& s = state_;
    deviceadr& entry = registry_.rms[static_cast<std::size_t>(s.current_device)];
    const auto h = static_cast<std::uint8_t>(entry.adrh);
    const auto l = static_cast<std::uint8_t>(entry.adrl);
    if (silent(s.current_device)) {
        commands_.run_command({h, l}, QByteArrayLiteral("eRESET"));
        port_.time.cycleNext(BusTime::Branch::Wait, rt_.settings.timing.WAIT_FOR_RESET_DEV);
        entry.recent = rt_.clock.now();
        entry.recentMs = rt_.clock.monotonicMs();
        rt_.log.admem(QLatin1String("Trying restart device which not responded for 4 minutes (") +
                      QString::number(h) + QLatin1Char(',') + QString::number(l) +
                      QLatin1Char(')'));
        announce("trying reseting device", "trying reset dev");
        return false;
    }
    commands_.query_device({h, l});
    debugLog(QLatin1String("autoq ") + entry.name);
    rotateAfterPoll(s, registry_.rms, count, registry_.extern_device_index,
                    rt_.settings.disableExtern);
    return true;
}

}  // namespace velmar
