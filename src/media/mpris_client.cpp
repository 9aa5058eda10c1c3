/*
 * Turns media-remote button presses into asynchronous MPRIS calls to a player on the D-Bus session
 * bus. press filters the buttons, caps the calls in flight, lists the bus names and picks the
 * first MPRIS name in sorted order; toPlayer then makes either one method call or a property read
 * followed by a write. send counts each call in outstanding_ until its reply is handled, and a
 * follow-up sends its own call before the count drops, so a chain for one press holds its place to
 * the end. connectBus can be replaced to supply another bus or none.
 */
#include "media/mpris_client.h"

#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <algorithm>

#include "media/winamp_codes.h"

namespace velmar {

namespace {

const QString kPlayerPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kPlayerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Returns nothing when no session bus address is set or when the connection is not up.
std::optional<QDBusConnection> processSessionBus() {
    // Without an address the library would try to launch a bus of its own: no bus then.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    return bus;
}

QDBusMessage playerCall(const QString& player, const QString& interface, const QString& method) {
    return QDBusMessage::createMethodCall(player, kPlayerPath, interface, method);
}

QDBusMessage getPropertyCall(const QString& player, const QString& name) {
    QDBusMessage call = playerCall(player, kProperties, QStringLiteral("Get"));
    call << kPlayerInterface << name;
    return call;
}

QDBusMessage setPropertyCall(const QString& player, const QString& name, const QVariant& value) {
    QDBusMessage call = playerCall(player, kProperties, QStringLiteral("Set"));
    call << kPlayerInterface << name << QVariant::fromValue(QDBusVariant(value));
    return call;
}

// The value of a Properties.Get reply; invalid when the reply holds none.
QVariant propertyValue(const QDBusMessage& reply) {
    if (reply.arguments().isEmpty())
        return {};
    const QVariant first = reply.arguments().constFirst();
    if (first.canConvert<QDBusVariant>())
        return qvariant_cast<QDBusVariant>(first).variant();
    return first;
}

}  // namespace

MprisClient::MprisClient(Runtime& rt, QObject* parent)
    : QObject(parent), connectBus(processSessionBus), rt_(rt) {}

double MprisClient::steppedVolume(double current, double step) {
    return std::clamp(current + step, 0.0, 1.0);
}

// Only "None" goes to "Playlist"; every other status, "Track" included, goes to "None".
QString MprisClient::nextLoopStatus(const QString& current) {
    return current == QLatin1String("None") ? QStringLiteral("Playlist") : QStringLiteral("None");
}

void MprisClient::press(int button) {
    using namespace winamp_button;
    // Only these ten buttons go on; any other returns before the counter or the bus is touched.
    switch (button) {
        case Play:
        case Stop:
        case NextTrack:
        case PreviousTrack:
        case Forward:
        case Backward:
        case VolumeUp:
        case VolumeDown:
        case Shuffle:
        case Repeat:
            break;
        default:
            return;  // the display cycle and the other buttons send nothing
    }
    // A full queue drops the press before anything else: a hung player costs the receive side
    // no more than no player at all.
    if (outstanding_ >= kMaxOutstanding) {
        if (rt_.flags.debugtimer)
            debug(QStringLiteral("Media player command dropped: %1 calls outstanding")
                      .arg(outstanding_));
        return;
    }
    // With no connectBus function or no bus, the press is dropped without a message.
    const std::optional<QDBusConnection> bus = connectBus ? connectBus() : std::nullopt;
    if (!bus)
        return;
    const QDBusMessage listNames = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    // The bus is copied into the callback because it runs after press returns; sorting the names
    // makes the choice stable when several players are on the bus, and with none nothing is sent.
    send(*bus, listNames, [this, bus = *bus, button](const QDBusMessage& reply) {
        QStringList names = reply.arguments().isEmpty()
                                ? QStringList()
                                : reply.arguments().constFirst().toStringList();
        names.sort();
        const auto player = std::find_if(names.cbegin(), names.cend(), [](const QString& n) {
            return n.startsWith(kPlayerPrefix);
        });
        if (player != names.cend())
            toPlayer(bus, button, *player);
    });
}

void MprisClient::toPlayer(QDBusConnection bus, int button, const QString& player) {
    using namespace winamp_button;
    const auto method = [&](const char* name) {
        return playerCall(player, kPlayerInterface, QLatin1String(name));
    };
    // Reads a property, then sets it to what `change` makes of it (nothing when it gives an
    // invalid value).
    const auto update = [&](const QString& name, std::function<QVariant(const QVariant&)> change) {
        send(bus, getPropertyCall(player, name),
             [this, bus, player, name, change](const QDBusMessage& reply) {
                 const QVariant value = change(propertyValue(reply));
                 if (value.isValid())
                     send(bus, setPropertyCall(player, name, value), nullptr);
             });
    };
    switch (button) {
        case Play:
            send(bus, method("Play"), nullptr);
            break;
        case Stop:
            send(bus, method("Stop"), nullptr);
            break;
        case NextTrack:
            send(bus, method("Next"), nullptr);
            break;
        case PreviousTrack:
            send(bus, method("Previous"), nullptr);
            break;
        case Forward:
        case Backward: {
            QDBusMessage seek = method("Seek");
            // The offset is in microseconds, negated for Backward.
            seek << QVariant::fromValue<qint64>(button == Forward ? kSeekUs : -kSeekUs);
            send(bus, seek, nullptr);
            break;
        }
        case VolumeUp:
        case VolumeDown: {
            const double step = button == VolumeUp ? kVolumeStep : -kVolumeStep;
            update(QStringLiteral("Volume"), [step](const QVariant& v) -> QVariant {
                bool ok = false;
                const double current = v.toDouble(&ok);
                // A value that does not convert to a number gives an invalid result, and no Set is
                // sent.
                return ok ? QVariant(steppedVolume(current, step)) : QVariant();
            });
            break;
        }
        case Shuffle:
            update(QStringLiteral("Shuffle"), [](const QVariant& v) -> QVariant {
                // Only a boolean Shuffle is flipped; any other type leaves it as it is.
                return v.metaType().id() == QMetaType::Bool ? QVariant(!v.toBool()) : QVariant();
            });
            break;
        case Repeat:
            update(QStringLiteral("LoopStatus"), [](const QVariant& v) -> QVariant {
                return v.metaType().id() == QMetaType::QString
                           ? QVariant(nextLoopStatus(v.toString()))
                           : QVariant();
            });
            break;
        default:
            break;
    }
}

void MprisClient::send(QDBusConnection bus, const QDBusMessage& call,
                       std::function<void(const QDBusMessage&)> next) {
    // The count rises before the call goes out and falls only at the end of the finished handler,
    // after any follow-up has sent its own call.
    ++outstanding_;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kTimeoutMs), this);
    const QString member = call.member();
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, member, next = std::move(next)] {
                // The watcher is deleted later because this handler runs inside its own signal.
                watcher->deleteLater();
                const QDBusMessage reply = watcher->reply();
                // The press keeps its place until its next call is on its way.
                if (reply.type() == QDBusMessage::ErrorMessage) {
                    debug(QStringLiteral("Media player call failed: %1 -> %2: %3")
                              .arg(member, reply.errorName(), reply.errorMessage()));
                } else if (next) {
                    // An exception from the follow-up is caught and logged so the count below
                    // still falls.
                    try {
                        next(reply);
                    } catch (const std::exception& e) {
                        debug(QStringLiteral("Media player call failed: %1 -> %2")
                                  .arg(member, QString::fromLocal8Bit(e.what())));
                    }
                }
                --outstanding_;
            });
}

// Debug lines reach the event log only while the debugtimer flag is set.
void MprisClient::debug(const QString& text) {
    if (rt_.flags.debugtimer)
        rt_.log.admem(text);
}

}  // namespace velmar
