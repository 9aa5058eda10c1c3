/*
 * Loads the web server's settings and its POST token from the data root, and checks bearer headers
 * against that token. `readWebConfig` reads "web.cfg" with a size limit and hands its lines to
 * `parseWebConfig`, which collects fallback messages that the reader then logs. `loadWebToken`
 * reads "web.token`", or makes a random one through `createToken` when the file is absent; a
 * failure or a short token leaves the token empty, which turns POST off. A missing web.cfg leaves
 * the server off, while one that exists but cannot be read turns it on with the defaults.
 */
#include "web/web_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <array>
#include <cerrno>
#include <cstring>

#include "base/chkint.h"
#include "base/log_text.h"
#include "base/text_file.h"
#include "log/log_files.h"

namespace velmar {

namespace {

const QString kConfigFile = QStringLiteral("web.cfg");
const QString kTokenFile = QStringLiteral("web.token");

// Creates the token file with O_EXCL and mode 0600: a file that appeared meanwhile is kept.
bool createToken(const QString& path, const QByteArray& token, QString* error) {
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL fails when the file now exists, for example made by another process since the
    // existence check; that file is left untouched and POST stays off for this run.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const bool ok = writeAll(fd, token.constData(), token.size());
    if (!ok)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    // A close error after a good write also counts as a failure. After a failed write, the write's
    // error text is kept. Either way the partly written file is removed, so the next start cannot
    // read a cut-off token.
    if (::close(fd) != 0 && ok) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(name.constData());
        return false;
    }
    if (!ok)
        ::unlink(name.constData());
    return ok;
}

}  // namespace

WebConfig parseWebConfig(const QStringList& lines, QStringList* faults) {
    WebConfig c;
    // Parsing happens only when the file exists, and an existing file means a server is wanted.
    c.enabled = true;
    for (const KeyValueLine& e : keyValueLines(lines)) {
        const int n = e.line;
        const QString& key = e.key;
        const QString& value = e.value;
        if (key == QLatin1String("port")) {
            const auto port = parseInt32(value);
            // A non-numeric port, 0 or 70000 keeps 8765 and logs the fallback.
            if (port && *port >= 1 && *port <= 65535)
                c.port = static_cast<std::uint16_t>(*port);
            else
                faults->append(configFallbackText(kConfigFile, n, value,
                                                  QString::number(WebConfig::kDefaultPort)));
        } else if (key == QLatin1String("address")) {
            QHostAddress a;
            if (!value.isEmpty() && a.setAddress(value)) {
                c.address = a;
            } else {
                c.address = QHostAddress(QHostAddress::LocalHost);
                faults->append(
                    configFallbackText(kConfigFile, n, value, QStringLiteral("127.0.0.1")));
            }
        } else {
            // Unknown keys are logged with the line's text and otherwise ignored.
            faults->append(QLatin1String("Error reading configuration file: ") + kConfigFile +
                           QLatin1String(" -> line ") + QString::number(n) + QLatin1String(": \"") +
                           logText(e.text) + QLatin1String("\", ignored"));
        }
    }
    return c;
}

WebConfig readWebConfig(const DataRoot& root, EventLog& log) {
    bool exists = false;
    const QString path = root.path(kConfigFile, &exists);
    if (!exists)
        return {};
    // Reading is limited to 64 KiB, and anything other than a regular file is not read.
    const BoundedRead r = readRegularFile(path, 64 * 1024);
    if (r.result != BoundedRead::Result::Read) {
        // The file is there, so a server is wanted: on this machine's own address only.
        log.admem(QLatin1String("Error reading configuration file: ") + kConfigFile +
                  QLatin1String(" -> ") +
                  (r.error.isEmpty() ? fileKindName(r.facts.mode) : r.error) +
                  QLatin1String(", using 127.0.0.1:") + QString::number(WebConfig::kDefaultPort));
        WebConfig c;
        c.enabled = true;
        return c;
    }
    QStringList faults;
    const WebConfig c = parseWebConfig(splitLines(r.bytes), &faults);
    for (const QString& f : faults)
        log.admem(f);
    return c;
}

WebToken loadWebToken(const DataRoot& root, EventLog& log) {
    WebToken t;
    bool exists = false;
    const QString path = root.path(kTokenFile, &exists);
    if (!exists) {
        // Eight 32-bit words make 32 bytes, which in hexadecimal give 64 characters, well above
        // `kMinTokenLength`.
        std::array<quint32, 8> words{};
        QRandomGenerator::system()->fillRange(words.data(), words.size());
        const QByteArray token =
            QByteArray(reinterpret_cast<const char*>(words.data()), sizeof words).toHex();
        QString error;
        // On failure the token stays empty, so `postEnabled` is false.
        if (!createToken(path, token, &error)) {
            log.admem(LogFiles::writeError(kTokenFile, error + QLatin1String(", POST off")));
            return t;
        }
        t.token = token;
        return t;
    }
    const BoundedRead r = readRegularFile(path, 4096);
    if (r.result != BoundedRead::Result::Read) {
        log.admem(LogFiles::readError(kTokenFile,
                                      (r.error.isEmpty() ? fileKindName(r.facts.mode) : r.error) +
                                          QLatin1String(", POST off")));
        return t;
    }
    // Surrounding whitespace, such as a trailing newline left by an editor, does not count as part
    // of the token.
    t.token = r.bytes.trimmed();
    if (!t.postEnabled()) {
        log.admem(QLatin1String("Web token too short: web.token holds ") +
                  QString::number(t.token.size()) + QLatin1String(" characters, at least ") +
                  QString::number(WebToken::kMinTokenLength) + QLatin1String(" needed, POST off"));
        // The token is cleared so that a short one never matches: `bearerMatches` refuses an empty
        // token.
        t.token.clear();
    }
    return t;
}

bool bearerMatches(const QByteArray& authorization, const QByteArray& token) {
    static constexpr char kScheme[] = "Bearer ";
    constexpr qsizetype kSchemeLen = sizeof kScheme - 1;
    // The scheme is compared without regard to case, so "bearer x" is accepted; an empty token
    // always gives false.
    if (token.isEmpty() || authorization.size() < kSchemeLen ||
        authorization.left(kSchemeLen).compare(QByteArray(kScheme), Qt::CaseInsensitive) != 0)
        return false;
    const QByteArray given = authorization.mid(kSchemeLen).trimmed();
    // Every byte of the token is compared, whatever the length or content of the given one.
    unsigned diff = given.size() == token.size() ? 0u : 1u;
    for (qsizetype i = 0; i < token.size(); ++i) {
        const char g = i < given.size() ? given[i] : 0;
        diff |= static_cast<unsigned char>(g ^ token[i]);
    }
    return diff == 0;
}

}  // namespace velmar
