/*
 * Serves a scripted media player as a Qt D-Bus virtual object. Every message for its one path goes
 * through handleMessage to answer, which dispatches property reads, Set through setProperty, and
 * the six plain Player methods plus Seek, printing each accepted command through print_. Replies
 * are sent at once or, while hang_ is set, queued in held_ until setHang(false) sends them in
 * arrival order. start must run first so the object and the bus name exist. volume_, shuffle_ and
 * loopStatus_ are the state that property reads report and Set changes.
 */
#include "sim/mpris_player.h"

#include <QDBusVariant>

namespace velmar::sim {

namespace {

const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

QDBusMessage invalidArgs(const QDBusMessage& message, const QString& why) {
    return message.createErrorReply(QDBusError::InvalidArgs, why);
}

// Set values arrive wrapped in a D-Bus variant. This takes out the inner value so its own type can
// be checked, and passes anything else through unchanged.
QVariant unwrap(const QVariant& v) {
    return v.canConvert<QDBusVariant>() ? qvariant_cast<QDBusVariant>(v).variant() : v;
}

}  // namespace

MprisPlayer::MprisPlayer(QString name, std::function<void(const QByteArray&)> print)
    : name_(std::move(name)), print_(std::move(print)) {}

// error must not be null, since each failure writes through it.
bool MprisPlayer::start(QString* error) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        *error = QStringLiteral("no session bus: %1").arg(bus.lastError().message());
        return false;
    }
    // The object is registered before the name is taken, so a client that sees the name can
    // already call it.
    if (!bus.registerVirtualObject(kPath, this)) {
        *error = QStringLiteral("cannot serve %1").arg(kPath);
        return false;
    }
    const QString service = QStringLiteral("org.mpris.MediaPlayer2.") + name_;
    if (!bus.registerService(service)) {
        *error = QStringLiteral("cannot own %1: %2").arg(service, bus.lastError().message());
        return false;
    }
    return true;
}

void MprisPlayer::setHang(bool on) {
    hang_ = on;
    if (on)
        return;
    // The list is moved out and cleared before sending, so held_ ends up empty. The replies go out
    // in the order their calls arrived.
    const QList<QDBusMessage> held = std::move(held_);
    held_.clear();
    QDBusConnection bus = QDBusConnection::sessionBus();
    for (const QDBusMessage& reply : held)
        bus.send(reply);
}

QString MprisPlayer::introspect(const QString& path) const {
    // Only the served path has an interface to describe; any other path gets an empty string.
    if (path != kPath)
        return {};
    return QStringLiteral(
        "<interface name=\"org.mpris.MediaPlayer2.Player\">"
        "<method name=\"Play\"/><method name=\"Pause\"/><method name=\"PlayPause\"/>"
        "<method name=\"Stop\"/><method name=\"Next\"/><method name=\"Previous\"/>"
        "<method name=\"Seek\"><arg name=\"Offset\" type=\"x\" direction=\"in\"/></method>"
        "<property name=\"Volume\" type=\"d\" access=\"readwrite\"/>"
        "<property name=\"Shuffle\" type=\"b\" access=\"readwrite\"/>"
        "<property name=\"LoopStatus\" type=\"s\" access=\"readwrite\"/>"
        "</interface>");
}

bool MprisPlayer::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    // Returning false leaves messages for other paths to the connection rather than this object.
    if (message.path() != kPath)
        return false;
    // The answer is computed and any print is done at once; a hang only delays delivery.
    const QDBusMessage reply = answer(message);
    if (hang_)
        held_.append(reply);
    else
        QDBusConnection(connection).send(reply);
    return true;
}

QDBusMessage MprisPlayer::answer(const QDBusMessage& message) {
    const QString member = message.member();
    const QList<QVariant> args = message.arguments();
    if (message.interface() == kProperties) {
        if (member == QLatin1String("Set"))
            return setProperty(message);
        // Get and GetAll need the Player interface name as their first argument. Any other
        // Properties member that is not Set is refused.
        const bool getAll = member == QLatin1String("GetAll");
        if ((!getAll && member != QLatin1String("Get")) || args.isEmpty() ||
            args[0].toString() != kPlayer)
            return invalidArgs(message, QStringLiteral("no such property"));
        // Reading a property is not a command: it is not printed.
        const QVariantMap all{{QStringLiteral("Volume"), volume_},
                              {QStringLiteral("Shuffle"), shuffle_},
                              {QStringLiteral("LoopStatus"), loopStatus_}};
        if (getAll)
            return message.createReply(QVariant::fromValue(all));
        const QString property = args.value(1).toString();
        if (!all.contains(property))
            return invalidArgs(message, QStringLiteral("no property %1").arg(property));
        // Get wraps the value in a D-Bus variant, while GetAll returns the whole map.
        return message.createReply(QVariant::fromValue(QDBusVariant(all.value(property))));
    }
    // An empty interface is accepted, so a call that names only the member still reaches the
    // Player methods.
    if (!message.interface().isEmpty() && message.interface() != kPlayer)
        return message.createErrorReply(QDBusError::UnknownInterface, message.interface());
    static const QStringList plain = {"Play", "Pause", "PlayPause", "Stop", "Next", "Previous"};
    // A plain method called with arguments falls through to the UnknownMethod error below.
    if (plain.contains(member) && args.isEmpty()) {
        print_("mpris " + member.toLatin1());
        return message.createReply();
    }
    // Seek takes exactly one signed 64-bit offset. For example, Seek(5000000) prints "mpris Seek
    // 5000000".
    if (member == QLatin1String("Seek") && args.size() == 1 &&
        args[0].metaType().id() == QMetaType::LongLong) {
        print_("mpris Seek " + QByteArray::number(args[0].toLongLong()));
        return message.createReply();
    }
    return message.createErrorReply(QDBusError::UnknownMethod, member);
}

QDBusMessage MprisPlayer::setProperty(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (args.size() != 3 || args[0].toString() != kPlayer)
        return invalidArgs(message, QStringLiteral("Set needs the Player interface"));
    const QString property = args[1].toString();
    const QVariant value = unwrap(args[2]);
    // Types must match exactly. A Volume sent as an integer, or a LoopStatus other than None,
    // Track or Playlist, is refused and nothing changes.
    const int type = value.metaType().id();
    QByteArray shown;
    if (property == QLatin1String("Volume") && type == QMetaType::Double) {
        volume_ = value.toDouble();
        // At most six significant digits are printed, so 0.55 shows as 0.55.
        shown = QByteArray::number(volume_, 'g', 6);
    } else if (property == QLatin1String("Shuffle") && type == QMetaType::Bool) {
        shuffle_ = value.toBool();
        shown = shuffle_ ? "true" : "false";
    } else if (property == QLatin1String("LoopStatus") && type == QMetaType::QString &&
               QStringList{"None", "Track", "Playlist"}.contains(value.toString())) {
        loopStatus_ = value.toString();
        shown = loopStatus_.toLatin1();
    } else {
        return invalidArgs(message, QStringLiteral("cannot set %1").arg(property));
    }
    // Only an accepted Set reaches this print; a refused one has already returned.
    print_("mpris set " + property.toLatin1() + ' ' + shown);
    return message.createReply();
}

}  // namespace velmar::sim
