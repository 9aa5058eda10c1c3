/*
 * Plays a sibling program. runSibling parses its arguments, publishes its PID as
 * presence/TITLE.pid under the root through writeAtomic, and appends a line to siblings.log. It
 * then blocks until stopFd is readable and withdraws its entry. writeText carries the one-line
 * messages to the given descriptors.
 */
#include "sim/sibling.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmar::sim {

namespace {

// The first failed or zero-length write ends the message, including one interrupted by a signal.
void writeText(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return;
        done += n;
    }
}

bool writeAtomic(const QString& path, const QByteArray& bytes) {
    // The temporary file sits beside the target, so rename stays within one directory. It carries
    // the PID, so two siblings never share one.
    const QString tmp = QFileInfo(path).path() + "/.~velmar-sibling-" + QString::number(::getpid());
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    // rename replaces the entry in one step, so a reader sees the old PID or the new one, never a
    // partial file.
    return ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) == 0;
}

}  // namespace

int runSibling(const QStringList& args, int outFd, int errFd, int stopFd) {
    QString title, root;
    QStringList rest;
    bool ignoreTerm = false, ignoreInt = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--sibling") && hasValue) {
            title = args[++i];
        } else if (a == QLatin1String("--root") && hasValue) {
            root = args[++i];
        } else if (a == QLatin1String("--ignore") && hasValue) {
            for (const QString& s : args[++i].split(QLatin1Char(','))) {
                ignoreTerm |= s == QLatin1String("term");
                ignoreInt |= s == QLatin1String("int");
            }
        } else {
            // Unrecognised arguments, and a flag given last without its value, are kept only for
            // the log line.
            rest << a;
        }
    }
    // Rejecting '/', '.' and '..' keeps the entry a plain file directly inside presence.
    if (title.isEmpty() || title.contains(QLatin1Char('/')) || title == QLatin1String(".") ||
        title == QLatin1String("..") || root.isEmpty()) {
        writeText(errFd, "velmar-sim: --sibling needs a title and --root a folder\n");
        return 2;
    }
    if (ignoreTerm)
        ::signal(SIGTERM, SIG_IGN);
    if (ignoreInt)
        ::signal(SIGINT, SIG_IGN);

    const QByteArray pid = QByteArray::number(::getpid());
    const QString presence = root + QStringLiteral("/presence");
    // The presence folder is made below without checking the result. An existing folder is fine,
    // and a missing one makes the entry write fail.
    const QString entry = presence + QLatin1Char('/') + title + QStringLiteral(".pid");
    ::mkdir(QFile::encodeName(presence).constData(), 0700);
    QFile log(root + QStringLiteral("/siblings.log"));
    if (!writeAtomic(entry, pid + "\r\n") || !log.open(QIODevice::Append) ||
        log.write(pid + ' ' + QFile::encodeName(QDir::currentPath()) + ' ' +
                  rest.join(QLatin1Char(' ')).toLocal8Bit() + '\n') < 0) {
        writeText(errFd, "velmar-sim: cannot write the sibling's files\n");
        return 1;
    }
    log.close();
    writeText(outFd, "sibling " + pid + '\n');

    pollfd p{stopFd, POLLIN, 0};
    // The wait is retried when a signal interrupts it. Any event on stopFd ends it.
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    QFile f(entry);
    // trimmed() drops the CRLF written after the PID. The entry is removed only while it still
    // holds this PID, so one rewritten by another sibling with the same title is left alone.
    if (f.open(QIODevice::ReadOnly) && f.readLine().trimmed() == pid) {
        f.close();
        QFile::remove(entry);
    }
    return 0;
}

}  // namespace velmar::sim
