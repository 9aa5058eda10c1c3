/*
 * Both paths take one snapshot from RunFigures::collect and pass that same snapshot to the file
 * and to the line. Uptime counts from the monotonic time taken at construction, so wall-clock
 * changes do not affect it.
 */
#include "app/run_status.h"

namespace velmar {

namespace {

// Splits seconds into days and a zero-padded remainder; 90061 s gives "1d 01:01:01".
QString uptimeText(std::int64_t s) {
    const std::int64_t days = s / 86400;
    s %= 86400;
    return QStringLiteral("%1d %2:%3:%4")
        .arg(days)
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

RunStatus::RunStatus(Runtime& rt) : rt_(rt), startedMs_(rt.clock.monotonicMs()) {}

RunStatus::Figures RunStatus::figures() const {
    return RunFigures::collect(rt_, startedMs_);
}

QString RunStatus::line(const Figures& f) {
    return QStringLiteral(
               "Status: uptime %1, frames sent %2, received %3, echo failures %4, serial "
               "reconnects %5, Linkel reconnects %6, panels connected %7, event files waiting "
               "%8, log write failures %9")
        .arg(uptimeText(f.uptimeS))
        .arg(f.framesSent)
        .arg(f.framesReceived)
        .arg(f.echoFailures)
        .arg(f.serialReconnects)
        .arg(f.linkelReconnects)
        .arg(f.panelsConnected)
        .arg(f.eventFilesWaiting)
        .arg(f.logWriteFailures);
}

QByteArray RunStatus::fileText(const Figures& f) {
    return f.fileText();
}

void RunStatus::writeFile(const Figures& f) {
    const QString name = QStringLiteral("logs\\manager.status");
    QString error;
    const bool ok = rt_.logFiles.writeBytes(name, fileText(f), &error);
    // Logged once per failure spell, not once a minute.
    if (!ok && !writeFailed_)
        rt_.log.admem(LogFiles::writeError(name, error));
    // writeFailed_ holds the last result, so a success ends the spell and the next failure is
    // logged again.
    writeFailed_ = !ok;
}

void RunStatus::report() {
    const Figures f = figures();
    // The file first: whoever sees the line finds the same figures in it.
    writeFile(f);
    rt_.log.admem(line(f));
}

void RunStatus::minute() {
    const Figures f = figures();
    writeFile(f);
    if (rt_.flags.debugtimer)
        rt_.log.admem(line(f));
}

}  // namespace velmar
