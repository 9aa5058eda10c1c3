/*
 * Tests parseMqttConfig, which reads mqtt.cfg lines as key=value pairs, trims blanks, skips
 * comments and empty lines, and fills an MqttConfig from its defaults. A bad value that has a
 * default is reported and the default is used. Any other fault leaves the config empty, so MQTT
 * stays off. Errors come back in line order. File reading and name resolution are passed in as
 * functions, so the tests serve files from a map.
 */
#include <gtest/gtest.h>

#include <QMap>

#include "mqtt/mqtt_config.h"

namespace velmar {
namespace {

struct Case {
    const char* name;
    QStringList lines;
    bool on;
    QStringList errors;
};

MqttConfigReading read(const QStringList& lines) {
    // Two files exist: a password file, whose first line alone becomes the password, and a CA
    // file; any other path reads as missing.
    const QMap<QString, QByteArray> files{{"/r/pw.txt", "s3cret\r\nignored\r\n"},
                                          {"/abs/ca.pem", "PEM"}};
    return parseMqttConfig(
        lines, "box",
        [files](const QString& path) -> std::optional<QByteArray> {
            if (!files.contains(path))
                return std::nullopt;
            return files.value(path);
        },
        [](const QString& name) { return name.startsWith('/') ? name : "/r/" + name; });
}

// Message for a fault that turns MQTT off; the value is the text after =, or the unknown key, or
// the whole line when it has no =.
QString off(int line, const char* value) {
    return QStringLiteral("Error reading configuration file: mqtt.cfg -> line %1: \"%2\", MQTT off")
        .arg(line)
        .arg(value);
}

// Message for a fault covered by a default, naming the value used instead.
QString fallback(int line, const char* value, const char* used) {
    return QStringLiteral("Error reading configuration file: mqtt.cfg -> line %1: \"%2\", using %3")
        .arg(line)
        .arg(value)
        .arg(used);
}

TEST(MqttConfig, LinesAndTheirFaults) {
    const Case cases[] = {
        {"empty file: defaults", {}, true, {}},
        {"comments and blanks", {"# broker", "", "  host = 127.0.0.1 "}, true, {}},
        {"port too large", {"host=127.0.0.1", "port=99999"}, false, {off(2, "99999")}},
        {"port zero", {"port=0"}, false, {off(1, "0")}},
        {"port not a number", {"port=18x"}, false, {off(1, "18x")}},
        {"host with a blank", {"host=my host"}, false, {off(1, "my host")}},
        {"empty host", {"host="}, false, {off(1, "")}},
        {"empty user", {"user="}, false, {off(1, "")}},
        {"password file missing",
         {"user=u", "password_file=gone.txt"},
         false,
         {off(2, "gone.txt")}},
        {"password without user", {"password_file=pw.txt"}, false, {off(1, "pw.txt")}},
        {"CA file missing", {"tls_ca=/abs/none.pem"}, false, {off(1, "/abs/none.pem")}},
        {"empty CA", {"tls_ca="}, false, {off(1, "")}},
        {"prefix with /", {"prefix=a/b"}, false, {off(1, "a/b")}},
        {"prefix +", {"prefix=+"}, false, {off(1, "+")}},
        {"prefix #", {"prefix=#"}, false, {off(1, "#")}},
        {"empty prefix", {"prefix="}, false, {off(1, "")}},
        {"discovery prefix with #", {"discovery_prefix=ha#"}, false, {off(1, "ha#")}},
        {"unknown key", {"pasword_file=pw.txt"}, false, {off(1, "pasword_file")}},
        {"line without =", {"host"}, false, {off(1, "host")}},
        {"bad retain", {"retain=yes"}, true, {fallback(1, "yes", "on")}},
        {"bad qos", {"qos=2"}, true, {fallback(1, "2", "1")}},
        {"bad discovery", {"discovery=1"}, true, {fallback(1, "1", "on")}},
        {"bad keepalive", {"keepalive=abc"}, true, {fallback(1, "abc", "60")}},
        {"keepalive too short", {"keepalive=2"}, true, {fallback(1, "2", "60")}},
        {"two faults", {"qos=9", "port=-1"}, false, {fallback(1, "9", "1"), off(2, "-1")}},
    };
    // As the two-faults case shows, fallback and fatal messages mix in line order, and one fatal
    // fault is enough to leave the config empty.
    for (const Case& c : cases) {
        const auto r = read(c.lines);
        EXPECT_EQ(r.config.has_value(), c.on) << c.name;
        EXPECT_EQ(r.errors, c.errors) << c.name;
    }
}

TEST(MqttConfig, ValuesAreTakenAndThePasswordNeverLogged) {
    // An empty file gives the defaults; the client id is velmar- followed by the box name.
    const auto d = read({});
    ASSERT_TRUE(d.config);
    EXPECT_EQ(d.config->host, "127.0.0.1");
    EXPECT_EQ(d.config->port, 1883);
    EXPECT_EQ(d.config->clientId, "velmar-box");
    EXPECT_EQ(d.config->prefix, "velmar");
    EXPECT_EQ(d.config->discoveryPrefix, "homeassistant");
    EXPECT_TRUE(d.config->retain && d.config->discovery);
    EXPECT_EQ(d.config->qos, 1);
    EXPECT_TRUE(d.config->tlsCa.isEmpty());

    const auto r = read({"host=broker.lan", "port=8883", "client_id=house", "user=u",
                         "password_file=pw.txt", "tls_ca=/abs/ca.pem", "prefix=home", "retain=OFF",
                         "qos=0", "discovery=off", "discovery_prefix=ha", "keepalive=30"});
    ASSERT_TRUE(r.config) << r.errors.join('\n').toStdString();
    EXPECT_TRUE(r.errors.isEmpty());
    const MqttConfig& c = *r.config;
    EXPECT_EQ(c.host, "broker.lan");
    EXPECT_EQ(c.port, 8883);
    EXPECT_EQ(c.clientId, "house");
    // Only the first line of pw.txt is taken.
    EXPECT_EQ(c.password, "s3cret");
    EXPECT_TRUE(c.hasPassword);
    EXPECT_EQ(c.tlsCa, "/abs/ca.pem");
    EXPECT_EQ(c.prefix, "home");
    EXPECT_FALSE(c.retain || c.discovery);
    EXPECT_EQ(c.qos, 0);
    EXPECT_EQ(c.discoveryPrefix, "ha");
    EXPECT_EQ(c.keepalive, 30);
    // system is kept as given and not read as a file, though the reader holds no such file.
    EXPECT_EQ(read({"tls_ca=system"}).config->tlsCa, "system");

    // A bad line after the password: the password is in no error line.
    const auto bad = read({"user=u", "password_file=pw.txt", "port=x"});
    EXPECT_FALSE(bad.config);
    // The port fault comes after the password was read; all error lines are joined and searched.
    EXPECT_FALSE(bad.errors.join('\n').contains("s3cret"));
}

}  // namespace
}  // namespace velmar
