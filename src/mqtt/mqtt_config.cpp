/*
 * Parses the "key=value" lines of "mqtt.cfg" into an MqttConfig. parseMqttConfig walks the lines,
 * finds each key in kSettings and calls that key's setter. All setters share one Reading, which
 * holds the config built so far, the error lines and the off flag. Setters for settings the
 * connection depends on call offLine, which lets reading go on so that every fault is logged but
 * withholds the config at the end. The lenient ones call fallback and keep the current value.
 * Password and CA files are read only through the caller's readFile and resolve.
 */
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
        // Characters below a space and DEL both count.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    }
    return false;
}

// A host name or an address: letters, digits, ".", "-", ":" (IPv6), "_"; at most 253 characters.
bool isHost(const QString& text) {
    // 253 characters is the longest DNS host name.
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

namespace {

using ReadFile = std::function<std::optional<QByteArray>(const QString&)>;
using Resolve = std::function<QString(const QString&)>;

// One reading of the file: the settings so far, the lines to log, whether MQTT stays off.
struct Reading {
    Reading(const ReadFile& read, const Resolve& resolveName)
        : readFile(read), resolve(resolveName) {}

    // References to the caller's functions: a Reading must not outlive the parseMqttConfig call
    // that made it.
    const ReadFile& readFile;
    const Resolve& resolve;
    MqttConfigReading r;
    MqttConfig c;
    bool off = false;
    QString passwordFile;
    // Kept so that the user-name check after the loop can point at the password_file line.
    int passwordLine = 0;

    // A setting MQTT cannot do without is wrong: logged, and MQTT stays off.
    void offLine(int n, const QString& value) {
        r.errors << QLatin1String("Error reading configuration file: ") + kFile +
                        QLatin1String(" -> line ") + QString::number(n) + QLatin1String(": \"") +
                        logText(value) + QLatin1String("\", MQTT off");
        off = true;
    }
    // A bad setting that keeps its value `used`: logged.
    void fallback(int n, const QString& value, const QString& used) {
        r.errors << configFallbackText(kFile, n, value, used);
    }
};

void setHost(Reading& g, int n, const QString&, const QString& value) {
    if (isHost(value))
        g.c.host = value;
    else
        g.offLine(n, value);
}

void setPort(Reading& g, int n, const QString&, const QString& value) {
    const auto p = parseInt32(value);
    if (p && *p >= 1 && *p <= 65535)
        g.c.port = *p;
    else
        g.offLine(n, value);
}

void setClientId(Reading& g, int n, const QString&, const QString& value) {
    if (!value.isEmpty() && value.size() <= 128 && !hasControl(value))
        g.c.clientId = value;
    else
        g.offLine(n, value);
}

void setUser(Reading& g, int n, const QString&, const QString& value) {
    if (!value.isEmpty() && value.size() <= 256 && !hasControl(value))
        g.c.user = value;
    else
        g.offLine(n, value);
}

void setPasswordFile(Reading& g, int n, const QString&, const QString& value) {
    g.passwordFile = value;
    g.passwordLine = n;
    // An empty file name counts as unreadable without any read being tried.
    const auto bytes = value.isEmpty() ? std::nullopt : g.readFile(g.resolve(value));
    if (!bytes) {
        g.offLine(n, value);
        return;
    }
    const QStringList pw = splitLines(*bytes);
    // Only the first line is used. An empty file gives an empty password that still counts as set.
    g.c.password = pw.value(0);
    g.c.hasPassword = true;
}

void setTlsCa(Reading& g, int n, const QString&, const QString& value) {
    if (value == QLatin1String("system")) {
        g.c.tlsCa = value;
    } else if (!value.isEmpty() && g.readFile(g.resolve(value))) {
        g.c.tlsCa = g.resolve(value);
    } else {
        g.offLine(n, value);
    }
}

// "prefix" and "discovery_prefix".
void setPrefix(Reading& g, int n, const QString& key, const QString& value) {
    if (!isTopicPrefix(value))
        g.offLine(n, value);
    else if (key == QLatin1String("prefix"))
        g.c.prefix = value;
    else
        g.c.discoveryPrefix = value;
}

// "retain" and "discovery": on or off.
void setSwitch(Reading& g, int n, const QString& key, const QString& value) {
    // Only "retain" and "discovery" map to this setter in kSettings, so any other key means
    // "discovery".
    bool& target = key == QLatin1String("retain") ? g.c.retain : g.c.discovery;
    const auto v = onOff(value);
    if (v)
        target = *v;
    else
        g.fallback(n, value, target ? QStringLiteral("on") : QStringLiteral("off"));
}

void setQos(Reading& g, int n, const QString&, const QString& value) {
    const auto q = parseInt32(value);
    // QoS 2 is refused and logged as a fallback.
    if (q && (*q == 0 || *q == 1))
        g.c.qos = *q;
    else
        g.fallback(n, value, QString::number(g.c.qos));
}

void setKeepalive(Reading& g, int n, const QString&, const QString& value) {
    const auto k = parseInt32(value);
    if (k && *k >= 5 && *k <= 65535)
        g.c.keepalive = *k;
    else
        g.fallback(n, value, QString::number(g.c.keepalive));
}

struct Setting {
    const char* key;
    void (*set)(Reading& g, int line, const QString& key, const QString& value);
};

// Searched in order by settingOf. A key given on two lines is set twice, and the later line wins.
const Setting kSettings[] = {
    {"host", setHost},
    {"port", setPort},
    {"client_id", setClientId},
    {"user", setUser},
    {"password_file", setPasswordFile},
    {"tls_ca", setTlsCa},
    {"prefix", setPrefix},
    {"discovery_prefix", setPrefix},
    {"retain", setSwitch},
    {"discovery", setSwitch},
    {"qos", setQos},
    {"keepalive", setKeepalive},
};

const Setting* settingOf(const QString& key) {
    for (const Setting& s : kSettings) {
        if (key == QLatin1String(s.key))
            return &s;
    }
    return nullptr;
}

}  // namespace

MqttConfigReading parseMqttConfig(const QStringList& lines, const QString& hostName,
                                  const ReadFile& readFile, const Resolve& resolve) {
    Reading g(readFile, resolve);
    // Set before the loop so that a client_id line replaces it.
    g.c.clientId = QLatin1String("velmar-") + hostName;
    for (const KeyValueLine& e : keyValueLines(lines)) {
        // A line with no "=" or with an empty key turns MQTT off.
        if (!e.hasValue || e.key.isEmpty()) {
            g.offLine(e.line, e.text.trimmed());
        } else if (const Setting* s = settingOf(e.key)) {
            s->set(g, e.line, e.key, e.value);
        } else {
            // An unknown key may be a misspelt password or CA setting: never connect without it.
            g.offLine(e.line, e.key);
        }
    }
    // A password is sent only with a user name.
    if (g.c.hasPassword && g.c.user.isEmpty())
        g.offLine(g.passwordLine, g.passwordFile);
    // The errors are returned in either case; only the config depends on `off`.
    if (!g.off)
        g.r.config = g.c;
    return g.r;
}

}  // namespace velmar
