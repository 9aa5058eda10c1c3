#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <vector>

#include "bus/frame_writer.h"
#include "log/runtime.h"

namespace velmar {

// Why bus time is taken. Each hold and each quiet period names one; with "/debug" the log says
// it. The numbers are the program's own: a pause's length stays with the part that asks for it.
enum class BusReason : std::uint8_t {
    // Paces: when the next tick comes after what was just sent, asked or heard.
    CommandSent,         // a command's answer is awaited: 5 x QUERY_DEV
    Reception,           // a heating controller's status: AFTER_RECEPTION
    Confirmation,        // an event confirmed: SECU_RECEPTION, OTHER_RECEPTION
    Alarm,               // an alarm: AFTER_ALARM_RECEPTION
    Relay,               // a relay block passed on: 489 ms
    ExternalEvent,       // an external event's file: EMAIL_RUN
    Cancel,              // "Cancel": the cycle starts 5000 ms later
    HeatingPoll,         // the heating controller polled 2000 ms after its command
    SingleBlock,         // 5100 ms after a single block (radio codes, Sensel masks)
    ZoneCommand,         // 3507 ms after a Sensel zone's command
    RadioRemoveAll,      // 3000 ms after the radio remotes are removed
    ExecuteEvent,        // 488 ms around "Execute Event"
    MaintenanceRequest,  // 120000 ms after a controller's request is taken, unless its action
                         // (a second later) says otherwise
    // Quiet periods: a controller is busy; no poll for at least their length.
    CardCommand,       // 60000 ms after a card reader command
    IrScan,            // 30000 ms while a room controller scans an IR signal
    RadioLearn,        // 30000 ms while an Outrel learns a radio remote
    UpdateSequence,    // 15000 ms after each step of the update sequence
    AfterRestart,      // 7600 ms after a restarted controller's third time broadcast
    HardwareTest,      // 120000 ms after a hardware test or the transparent bridge
    TransmitterSetup,  // 10000 ms after the Outrel's motors or a transmitter are set up
    BtModule,          // 120000 ms after "Set BT Module"
    DeviceReset,       // 10000 ms after "Reset"
    // Holds: no poll until the holder lets go.
    Upload,       // a block upload, from its start to its end
    Preparation,  // an upload's files and checks, before its first frame
    EepromRead,   // the verified read of a controller's EEPROM
    EventsToAll,  // the Events Manager's upload to every device, device after device
    // The cycle stopped until someone paces it.
    Run,           // "Run": the update sequence comes first
    Shutdown,      // the program ends
    LinkDown,      // the Linkel's transparent link is down (/tcpquery)
    CompanionStop  // a heating controller's status with the Linkel's companion
};

// The text "/debug" logs for a reason.
const char* busReasonText(BusReason reason);

// Bus time: the query cycle's timer (`AutoQuery`) and who may keep the bus quiet, and for how
// long. Everything above bus/ asks through these intents and never stops, starts or re-times
// the timer itself. The rules, in one place:
// - A pace sets when the next tick comes; a quiet period is a pace that also keeps every later
//   pace or shorter quiet period from ending it sooner. Neither is changed by the minute's time
//   broadcast, which does not touch bus time at all.
// - A hold stops the cycle until its holder releases it; paces and quiet periods asked for
//   meanwhile are dropped, and the quiet period that ran before the hold ends with it: the
//   release says when polls resume. An upload's hold ends only with that upload.
// - "/offline" (unless "/tcpquery") and the Linkel-only mode ("/viatcp") keep the timer off
//   whatever anyone asks.
// - The interval is the cycle's state: 3000 ms is the delay branch (3000 ms, then 2500 ms),
//   and the query cycle keeps its own branch (poll, wait after a reset) beside it, so equal
//   configured values cannot make one branch shadow another.
// Main thread only.
class BusTime : public QObject {
    Q_OBJECT
  public:
    enum class Branch {
        Normal,  // the interval rule picks the next state (after a pause or a taken file)
        Delay,   // 3000 ms, then 2500 ms
        Wait,    // wait after a reset (WAIT_FOR_RESET_DEV)
        Poll,    // poll the next controller (QUERY_DEV)
    };
    static constexpr int kDelayMs = 3000;
    static constexpr int kAfterDelayMs = 2500;

    // `flags`: the bus's own ("offline" as the writers see it).
    BusTime(Runtime& rt, const BusFlags& flags, QObject* parent = nullptr);

    // The query cycle's tick; without one a tick stops the timer.
    void onTick(std::function<void()> tick) { tick_ = std::move(tick); }

    // The next tick in `ms` (a running quiet period still holds it back).
    void pace(int ms, BusReason why);
    // The same after a frame of the PC's own (a command, the heating controller's readings):
    // offline, with "/tcpquery" too, the interval is set and the cycle stays stopped.
    void paceAfterSend(int ms, BusReason why);
    // No tick for at least `ms`.
    void quietFor(int ms, BusReason why);
    // Ends the quiet period of `why` if it is still the one that decides, the next tick then in
    // `ms` (as a pace).
    void endQuiet(BusReason why, int ms);
    // A stopped cycle goes on with its interval as it stands; a running one keeps its time.
    void resume(BusReason why);
    // The minute's time broadcast went out: a running tick keeps what is left of its time (a
    // pause of a minute or more would never end if each broadcast restarted it), a stopped
    // cycle starts with its interval, a held one stays held.
    void afterBroadcast();
    // The cycle stops until a pace, a quiet period or a resume starts it again (the quiet period
    // that ran ends with it).
    void stopCycle(BusReason why);
    // A controller announced its restart: the cycle stops, its next tick will wait for the
    // controller (`Branch::Wait`, `ms`).
    void waitAfterRestart(int ms);

    // Holds: `what` names the job in the "/debug" line.
    void hold(BusReason why, const QString& what = QString());
    // The hold of `why` ends; when it was the last, the cycle resumes with its interval, or its
    // next tick comes in `resumeMs`.
    void release(BusReason why);
    void release(BusReason why, int resumeMs);
    // The hold ends and the cycle stays stopped.
    void releaseStopped(BusReason why);
    void holdForUpload(const QString& job) { hold(BusReason::Upload, job); }
    void releaseAfterUpload(int resumeMs) { release(BusReason::Upload, resumeMs); }
    bool uploading() const;
    bool held() const { return !holds_.empty(); }
    // "/offline" (unless "/tcpquery") or the Linkel-only mode: the timer stays off.
    bool gated() const;

    // The query cycle's own moves, at its tick (nobody else uses them).
    void cycleStop();
    // Sets the next branch and its interval (a running timer restarts, a stopped one stays).
    void cycleSet(Branch branch, int ms);
    // The same, and the timer runs.
    void cycleNext(Branch branch, int ms);

    Branch branch() const { return branch_; }
    bool isActive() const { return AutoQuery.isActive(); }
    int interval() const { return AutoQuery.interval(); }
    int remainingMs() const { return AutoQuery.remainingTime(); }

  private:
    void tick();
    void arm(int ms, BusReason why, bool quiet, bool run);
    void start();
    void debug(const QString& text) const;
    bool dropWhileHeld(BusReason why, const char* asked);

    Runtime& rt_;
    const BusFlags& flags_;
    QTimer AutoQuery;
    Branch branch_ = Branch::Normal;
    std::function<void()> tick_;
    std::vector<BusReason> holds_;
    // The running quiet period: its end (steady clock), its reason and branch; none when
    // `quietUntilMs_` is 0.
    std::int64_t quietUntilMs_ = 0;
    BusReason quietReason_ = BusReason::SingleBlock;
    Branch quietBranch_ = Branch::Normal;
};

// A hold for the length of a scope: the preparation of an upload (its files and checks) keeps
// the bus quiet; when the scope ends without an upload holding the bus, the cycle resumes.
class BusHold {
  public:
    BusHold(BusTime& time, BusReason why) : time_(&time), why_(why) { time.hold(why); }
    ~BusHold() {
        if (time_)
            time_->release(why_);
    }
    BusHold(const BusHold&) = delete;
    BusHold& operator=(const BusHold&) = delete;
    // Ends the hold now, the next tick in `ms` (when no other hold remains).
    void releaseAfter(int ms) {
        if (time_)
            time_->release(why_, ms);
        time_ = nullptr;
    }
    // Ends the hold now, leaving the cycle stopped.
    void releaseStopped() {
        if (time_)
            time_->releaseStopped(why_);
        time_ = nullptr;
    }

  private:
    BusTime* time_;
    BusReason why_;
};

}  // namespace velmar
