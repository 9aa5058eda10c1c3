#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace velmar {

// The settings of "mqtt.cfg" ("key=value" lines; empty lines and lines starting with "#" are
// skipped). Without the file MQTT is off.
struct MqttConfig {
    QString host = QStringLiteral("127.0.0.1");
    int port = 1883;
    QString clientId;  // "velmar-" + host name unless given
    QString user;
    // The password read from `password_file` (its first line); never logged.
    QString password;
    bool hasPassword = false;
    // "" plain TCP, "system" the system's certificate store, else a CA file (absolute path).
    QString tlsCa;
    QString prefix = QStringLiteral("velmar");
    bool retain = true;
    int qos = 1;
    bool discovery = true;
    QString discoveryPrefix = QStringLiteral("homeassistant");
    int keepalive = 60;
};

struct MqttConfigReading {
    // Nothing: MQTT stays off (a setting it cannot do without is wrong).
    std::optional<MqttConfig> config;
    // The lines to log, one per fault.
    QStringList errors;
};

// Reads the lines of "mqtt.cfg". `hostName` makes the default client id; `readFile` reads a
// file the settings name (the password file, the CA file), nothing when it cannot be read;
// `resolve` makes a relative file name absolute. A bad `retain`, `qos`, `discovery` or
// `keepalive` keeps its default; any other bad line turns MQTT off, so that an unreadable
// password or CA file never gives an anonymous or plain connection.
MqttConfigReading parseMqttConfig(
    const QStringList& lines, const QString& hostName,
    const std::function<std::optional<QByteArray>(const QString&)>& readFile,
    const std::function<QString(const QString&)>& resolve);

// A topic prefix that can stand before "/": not empty, no "+", "#" or "/", no control characters.
bool isTopicPrefix(const QString& prefix);

}  // namespace velmar
