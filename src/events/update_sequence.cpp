/*
 * Drives two timer-driven start-up sequences over the device bus. UpdateSequence advances a step
 * counter on each tick: it reloads the schedule, optionally resets all devices, sends the time
 * three times, then waits over the polled registry entries, re-arming its timer through next()
 * with each step's delay. AfterRestart reacts to one device's restart notice: on each of its ticks
 * it sets the time on all devices, and on the third it uploads that device's events. After every
 * tick, both ask the port's timekeeping to keep the query cycle quiet for a while.
 */
#include "events/update_sequence.h"

#include "devices/registry.h"
#include "events/commands.h"
#include "log/event_log.h"

namespace velmar {

void UpdateSequence::next(int ms) {
    UpdateAfterReset_.setInterval(ms);
    UpdateAfterReset_.start();
}

void UpdateSequence::tick() {
    if (rt_.flags.debugtimer)
        rt_.log.admem(QStringLiteral("aftres"));
    switch (updateaftreset_) {
        case 0:
            inx_ = 0;
            rt_.actions.run(QStringLiteral("ReloadScheduledEvents"));
            if (options_.updateEvents) {
                rt_.actions.run(QStringLiteral("ShowEventsManager"));
                if (!rt_.actions.has(QStringLiteral("UploadEvents")))
                    rt_.log.admem(QStringLiteral("Event upload not available: Update Events (/e)"));
                next(100);
            }
            break;
        case 1:
            if (options_.resetDevices) {
                rt_.log.admem(QStringLiteral("update after restart"));
                commands_.reset_all_devs();
                next(15000);
            } else {
                next(10);
            }
            break;
        case 2:
        case 3:
        case 4:
            if (options_.updateTime) {
                // Counter values 2, 3 and 4 all land here, so the time is sent three times, 300 ms
                // apart.
                commands_.settime({0, 0});
                next(300);
            } else {
                next(10);
            }
            break;
        case 5: {
            // Waits 500 ms per registry entry, with inx_ counting up from 0, while inx_ is below
            // kMaxPolled and both of the entry's address bytes are nonzero. The decrement cancels
            // the increment at the end of tick(), so the next tick returns to this step. The first
            // entry with a zero address byte lets the counter move on to 6.
            const auto& entry = registry_.rms[static_cast<std::size_t>(inx_)];
            if (inx_ < DeviceRegistry::kMaxPolled && entry.adrh != 0 && entry.adrl != 0) {
                ++inx_;
                next(500);
                --updateaftreset_;  // stay at this step
            }
            break;
        }
        case 6:
            UpdateAfterReset_.stop();
            rt_.flags.notstart = true;
            break;
        default:
            UpdateAfterReset_.stop();
            break;
    }
    // Whatever the step, the query cycle stays quiet until 15 s after it.
    port_.time.quietFor(15000, BusReason::UpdateSequence);
    ++updateaftreset_;
}

AfterRestart::AfterRestart(Runtime& rt, BusPort& port, Commands& commands,
                           const StartupOptions& options, QObject* parent)
    : QObject(parent), rt_(rt), port_(port), commands_(commands), options_(options) {
    connect(&timer, &QTimer::timeout, this, &AfterRestart::tick);
}

void AfterRestart::start(int ms, DeviceAddress device) {
    ticks_ = 0;
    device_ = device;
    timer.setInterval(ms);
    timer.start();
}

// A notice while isActive() is true is ignored, so the sequence already running keeps its device.
void AfterRestart::onRestartNotice(DeviceAddress device) {
    if (!isActive())
        start(3100, device);
}

void AfterRestart::tick() {
    if (rt_.flags.debugtimer)
        rt_.log.admem(QStringLiteral("aft"));
    if (!port_.time.uploading())
        commands_.set_time_all_devs();
    // Worked timing: start(3100, d) ticks at 3.1 s, 4.1 s and 5.1 s, and only the third tick
    // uploads d's events.
    timer.setInterval(1000);
    if (++ticks_ < 3)
        return;
    if (options_.updateEvents &&
        !rt_.actions.run(QStringLiteral("UploadEvents"),
                         {QString::number(device_.adrh), QString::number(device_.adrl)})) {
        rt_.log.admem(QStringLiteral("Event upload not available: Update Events (/e) -> (") +
                      QString::number(device_.adrh) + QLatin1Char(',') +
                      QString::number(device_.adrl) + QLatin1Char(')'));
    }
    timer.stop();
    port_.time.quietFor(7600, BusReason::AfterRestart);
}

}  // namespace velmar
