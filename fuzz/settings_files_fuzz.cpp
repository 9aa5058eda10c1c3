// Files and topics a user or another program writes: "mqtt.cfg", "web.cfg", the command topics
// and payloads from the broker, and a translator's language file. Nothing may crash; a
// configuration that is accepted keeps its promises (a usable prefix, a port, QoS 0 or 1), a
// password never reaches an error line, and a language file never applies more lines than the
// window has.
#include <QFile>
#include <QStringList>
#include <cstdint>

#include "base/data_root.h"
#include "fuzz_support.h"
#include "lang/language_file.h"
#include "mqtt/mqtt_config.h"
#include "mqtt/mqtt_topics.h"
#include "web/web_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmar;
    fuzz::application("settings_files_fuzz");
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList lines = QString::fromUtf8(input).split(QLatin1Char('\n'));

    const QByteArray secret("s3cret-pass");
    const MqttConfigReading mqtt = parseMqttConfig(
        lines, QStringLiteral("host"),
        [&secret](const QString&) { return std::optional<QByteArray>(secret); },
        [](const QString& name) { return QStringLiteral("/root/") + name; });
    for (const QString& e : mqtt.errors)
        if (e.contains(QLatin1String(secret)))
            __builtin_trap();
    if (mqtt.config) {
        const MqttConfig& c = *mqtt.config;
        if (!isTopicPrefix(c.prefix) || c.port == 0 || c.qos < 0 || c.qos > 1)
            __builtin_trap();
        // Each line as a topic from the broker, the next as its payload.
        for (int i = 0; i + 1 < lines.size(); i += 2) {
            if (const auto command = parseCommandTopic(c, lines[i]))
                (void)outputEventSuffix(lines[i + 1].toUtf8());
            (void)isCleanableTopic(c, lines[i]);
        }
    }

    QStringList faults;
    (void)parseWebConfig(lines, &faults);

    // The same bytes as a translator's language file for a window of three lines.
    fuzz::TempRoot temp;
    const DataRoot root(temp.root());
    root.makeDir(QStringLiteral("Lang"));
    QFile file(root.path(languageFileName(1045, QStringLiteral("ehr"))));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(input);
        file.close();
    }
    int applied = 0;
    LanguageTable table;
    for (int i = 0; i < 3; ++i)
        table.add(QStringLiteral("text"), [&applied](const QString&) { ++applied; });
    qputenv("VELMAR_LOCALE_NUMBER", "1045");
    QString error;
    (void)read_comp(root, table, QStringLiteral("ehr"), &error);
    if (applied > 3)
        __builtin_trap();
    return 0;
}
