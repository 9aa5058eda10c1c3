#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QString>
#include <functional>

namespace velmar::sim {

// A media player on the session bus: owns "org.mpris.MediaPlayer2." + name and serves the
// Player interface at "/org/mpris/MediaPlayer2" (Play, Pause, PlayPause, Stop, Next, Previous,
// Seek; the properties Volume 0.5, Shuffle false and LoopStatus "None", read and set through
// org.freedesktop.DBus.Properties). Every call is printed as one line: "mpris Play",
// "mpris Seek 5000000", "mpris set Volume 0.55". While hung, calls are taken (and printed) but
// their answers are held until the hang ends. Lives on a thread with an event loop.
class MprisPlayer : public QDBusVirtualObject {
  public:
    // `print`: receives each line, without its line break.
    MprisPlayer(QString name, std::function<void(const QByteArray&)> print);

    // Connects to the session bus and takes the name; false with the reason when it cannot.
    bool start(QString* error);
    void setHang(bool on);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

  private:
    QDBusMessage answer(const QDBusMessage& message);
    QDBusMessage setProperty(const QDBusMessage& message);

    QString name_;
    std::function<void(const QByteArray&)> print_;
    double volume_ = 0.5;
    bool shuffle_ = false;
    QString loopStatus_ = QStringLiteral("None");
    bool hang_ = false;
    QList<QDBusMessage> held_;
};

}  // namespace velmar::sim
