#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "log/runtime.h"

namespace velmar {

// Sends a remote button's command to the media player on the session bus (MPRIS). Each press
// looks the player up again: the first name, in sorted order, that begins
// "org.mpris.MediaPlayer2.", so that a player started later is found. Every call is
// asynchronous with a time-out; the caller's thread never waits for the bus or the player. No
// session bus or no player: nothing happens and nothing is logged. Main thread only.
class MprisClient : public QObject {
  public:
    static constexpr int kTimeoutMs = 2000;
    // Presses whose call is still unanswered; one more is dropped (a "/debug" line).
    static constexpr int kMaxOutstanding = 8;
    static constexpr qint64 kSeekUs = 5000000;
    static constexpr double kVolumeStep = 0.05;

    explicit MprisClient(Runtime& rt, QObject* parent = nullptr);

    // Sends the command of remote button `button` (1..22); buttons without a player command do
    // nothing.
    void press(int button);
    // Presses whose calls have not ended yet.
    int outstanding() const { return outstanding_; }

    // The session bus the calls go to; by default the process's own, or none when no session
    // bus address is known.
    std::function<std::optional<QDBusConnection>()> connectBus;

    // The new values of the toggled and stepped properties.
    static double steppedVolume(double current, double step);
    static QString nextLoopStatus(const QString& current);

  private:
    // One step of a press: sends `call` and runs `next` with its reply when it succeeds.
    void send(QDBusConnection bus, const QDBusMessage& call,
              std::function<void(const QDBusMessage&)> next);
    void toPlayer(QDBusConnection bus, int button, const QString& player);
    void debug(const QString& text);

    Runtime& rt_;
    int outstanding_ = 0;
};

}  // namespace velmar
