#include "mqtt/mqtt_config.h"

#include "base/chkint.h"
#include "base/cp1250.h"
#include "base/log_text.h"
#include "base/text_file.h"

namespace velmar {

namespace {

const QString kFile = QStringLiteral("mqtt.cfg");

bool hasControl(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    }
    return false;
}

// A host name or an address: letters, digits, ".", "-", ":" (IPv6), "_"; at most 253 characters.
bool isHost(const QString& text) {
    if (text.isEmpty() || text.size() > 253)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                        (u >= '0' && u <= '9') || u == '.' || u == '-' || u == ':' || u == '_';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<bool> onOff(const QString& v) {
    if (v.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0)
        return true;
    if (v.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

}  // namespace

bool isTopicPrefix(const QString& prefix) {
    return !prefix.isEmpty() && !prefix.contains(QLatin1Char('+')) &&
           !prefix.contains(QLatin1Char('#')) && !prefix.contains(QLatin1Char('/')) &&
           !hasControl(prefix) && prefix.size() <= 100;
}

MqttConfigReading parseMqttConfig(
    const QStringList& lines, const QString& hostName,
    const std::function<std::optional<QByteArray>(const QString&)>& readFile,
    const std::function<QString(const QString&)>& resolve) {
    MqttConfigReading r;
    MqttConfig c;
    c.clientId = QLatin1String("velmar-") + hostName;
    bool off = false;
    QString passwordFile;
    int passwordLine = 0;
    const auto offLine = [&](int n, const QString& value) {
        r.errors << QLatin1String("Error reading configuration file: ") + kFile +
                        QLatin1String(" -> line ") + QString::number(n) + QLatin1String(": \"") +
                        logText(value) + QLatin1String("\", MQTT off");
        off = true;
    };
    const auto fallback = [&](int n, const QString& value, const QString& used) {
        r.errors << configFallbackText(kFile, n, value, used);
    };

    for (const KeyValueLine& e : keyValueLines(lines)) {
        const int n = e.line;
        if (!e.hasValue || e.key.isEmpty()) {
            offLine(n, e.text.trimmed());
            continue;
        }
        const QString& key = e.key;
        const QString& value = e.value;
        if (key == QLatin1String("host")) {
            if (isHost(value))
                c.host = value;
            else
                offLine(n, value);
        } else if (key == QLatin1String("port")) {
            const auto p = parseInt32(value);
            if (p && *p >= 1 && *p <= 65535)
                c.port = *p;
            else
                offLine(n, value);
        } else if (key == QLatin1String("client_id")) {
            if (!value.isEmpty() && value.size() <= 128 && !hasControl(value))
                c.clientId = value;
            else
                offLine(n, value);
        } else if (key == QLatin1String("user")) {
            if (!value.isEmpty() && value.size() <= 256 && !hasControl(value))
                c.user = value;
            else
                offLine(n, value);
        } else if (key == QLatin1String("password_file")) {
            passwordFile = value;
            passwordLine = n;
            const auto bytes = value.isEmpty() ? std::nullopt : readFile(resolve(value));
            if (!bytes) {
                offLine(n, value);
                continue;
            }
            const QStringList pw = splitLines(*bytes);
            c.password = pw.value(0);
            c.hasPassword = true;
        } else if (key == QLatin1String("tls_ca")) {
            if (value == QLatin1String("system")) {
                c.tlsCa = value;
            } else if (!value.isEmpty() && readFile(resolve(value))) {
                c.tlsCa = resolve(value);
            } else {
                offLine(n, value);
            }
        } else if (key == QLatin1String("prefix") || key == QLatin1String("discovery_prefix")) {
            if (!isTopicPrefix(value))
                offLine(n, value);
            else if (key == QLatin1String("prefix"))
                c.prefix = value;
            else
                c.discoveryPrefix = value;
        } else if (key == QLatin1String("retain") || key == QLatin1String("discovery")) {
            bool& target = key == QLatin1String("retain") ? c.retain : c.discovery;
            const auto v = onOff(value);
            if (v)
                target = *v;
            else
                fallback(n, value, target ? QStringLiteral("on") : QStringLiteral("off"));
        } else if (key == QLatin1String("qos")) {
            const auto q = parseInt32(value);
            if (q && (*q == 0 || *q == 1))
                c.qos = *q;
            else
                fallback(n, value, QString::number(c.qos));
        } else if (key == QLatin1String("keepalive")) {
            const auto k = parseInt32(value);
            if (k && *k >= 5 && *k <= 65535)
                c.keepalive = *k;
            else
                fallback(n, value, QString::number(c.keepalive));
        } else {
            // An unknown key may be a misspelt password or CA setting: never connect without it.
            offLine(n, key);
        }
    }
    // A password is sent only with a user name.
    if (c.hasPassword && c.user.isEmpty())
        offLine(passwordLine, passwordFile);
    if (!off)
        r.config = c;
    return r;
}

}  // namespace velmar
