/*
 * Loads the PC's own timed events from the SQLite file db\events.db, opened read-only, and runs
 * them minute by minute. update_pc_events rebuilds pc_events and PCEventsCount from the rows whose
 * Device_Name is "PC", and stores out-of-range time fields as wildcards. local_events handles each
 * wall-clock minute once: it sends the time to the devices, then runs each loaded event that due()
 * matches. run() acts on the event's signal name: it resets all devices, runs the "AutoEvent"
 * action, or logs a file name and passes it to the open callback.
 */
#include "events/pc_events.h"

#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include "base/log_text.h"
#include "events/commands.h"

namespace velmar {

namespace {

// The columns update_pc_events needs in the events table; if any of them is absent, no event is
// loaded and nothing is logged.
const QStringList kColumns = {"Device_Name", "Event_Name", "Signal_Name", "Mi", "Ho",
                              "DOW",         "DOM",        "Mo",          "Ye"};

// Keeps v when it lies in [0, below), otherwise returns the wildcard `every`: atMost(75, 60, 60)
// and atMost(-1, 60, 60) both give 60, which due() reads as any minute.
int atMost(int v, int below, int every) {
    return v < 0 || v >= below ? every : v;
}

// Zero and negative values become 0, the wildcard for the weekday, day, month and year fields in
// due().
int positive(int v) {
    return v <= 0 ? 0 : v;
}

}  // namespace

// Asks xdg-mime for the file's MIME type and then for that type's default application, with 3
// seconds for each query. Returns false when either query fails, times out or names no
// application. Otherwise it returns whether xdg-open could be started detached in the file's
// folder, not whether the file opened.
bool openWithAssociatedProgram(const QString& file) {
    QProcess type;
    type.start(QStringLiteral("xdg-mime"),
               {QStringLiteral("query"), QStringLiteral("filetype"), file});
    if (!type.waitForFinished(3000) || type.exitCode() != 0)
        return false;
    const QString mime = QString::fromUtf8(type.readAllStandardOutput()).trimmed();
    QProcess app;
    app.start(QStringLiteral("xdg-mime"),
              {QStringLiteral("query"), QStringLiteral("default"), mime});
    if (!app.waitForFinished(3000) ||
        QString::fromUtf8(app.readAllStandardOutput()).trimmed().isEmpty())
        return false;
    return QProcess::startDetached(QStringLiteral("xdg-open"), {file},
                                   QFileInfo(file).absolutePath());
}

void PcEvents::update_pc_events() {
    // A Linkel companion returns here before the clear, so pc_events keeps whatever it held.
    if (rt_.flags.linkel_companion)
        return;
    pc_events.clear();
    PCEventsCount = 0;
    const QString path = rt_.root.path(QStringLiteral("db\\events.db"));
    if (!QFileInfo::exists(path))
        return;
    // A fresh connection name on each call, so this connection cannot collide with another named
    // connection in the process.
    const QString connection = QLatin1String("pc-events-") + QUuid::createUuid().toString();
    {
        // The scope closes before removeDatabase, so the QSqlDatabase and QSqlQuery objects on
        // this connection are destroyed before it is removed, as Qt requires.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            rt_.log.admem(QLatin1String("Error opening the event table: db\\events.db -> ") +
                          db.lastError().text());
        } else {
            const QSqlRecord columns = db.record(QStringLiteral("events"));
            bool complete = !columns.isEmpty();
            for (const QString& c : kColumns)
                complete = complete && columns.indexOf(c) >= 0;
            QSqlQuery q(db);
            if (complete &&
                q.exec(QStringLiteral("SELECT Device_Name, Event_Name, Signal_Name, Mi, "
                                      "Ho, DOW, DOM, Mo, Ye FROM events ORDER BY rowid"))) {
                // Rows are read in rowid order and reading stops once kMaxEvents PC rows are
                // stored; rows of other devices are skipped and do not count.
                while (q.next() && PCEventsCount < kMaxEvents) {
                    if (q.value(0).toString() != QLatin1String("PC"))
                        continue;
                    local_event e;
                    e.event_name = q.value(1).toString();
                    e.event_type = q.value(2).toString();
                    // Minutes and hours outside their ranges become the wildcards 60 and 24; in
                    // the later fields, non-positive values become 0 and larger values are kept as
                    // read.
                    e.min = atMost(q.value(3).toInt(), 60, 60);
                    e.hour = atMost(q.value(4).toInt(), 24, 24);
                    e.dayw = positive(q.value(5).toInt());
                    e.daym = positive(q.value(6).toInt());
                    e.month = positive(q.value(7).toInt());
                    // The year is kept as an offset from 2000 (30 stands for 2030), matching the
                    // comparison in due().
                    e.year = positive(q.value(8).toInt());
                    pc_events.push_back(e);
                    ++PCEventsCount;
                }
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
}

bool PcEvents::due(const local_event& e, const QDateTime& now) const {
    const QDate d = now.date();
    const QTime t = now.time();
    // Qt numbers the days Monday 1 to Sunday 7; this turns Sunday 7 into 1, Monday 1 into 2, and
    // so on up to Saturday 6 into 7.
    const int dow = d.dayOfWeek() % 7 + 1;  // 1 = Sunday
    // Each field matches either its wildcard or the current value, so a stored day of month of 31
    // matches nothing in a 30-day month.
    return (e.min == 60 || e.min == t.minute()) && (e.hour == 24 || e.hour == t.hour()) &&
           (e.dayw == 0 || e.dayw == dow) && (e.daym == 0 || e.daym == d.day()) &&
           (e.month == 0 || e.month == d.month()) && (e.year == 0 || e.year + 2000 == d.year());
}

void PcEvents::run(const local_event& e) {
    // The offline flag holds back RESTART and AUTOEVENT, but not EXECUTEF.
    const bool offline = rt_.flags.offline;
    if (e.event_type == QLatin1String("RESTART")) {
        if (!offline)
            commands_.reset_all_devs();
    } else if (e.event_type == QLatin1String("AUTOEVENT")) {
        // The upload says itself when it is refused (one to all devices runs already).
        if (!offline && !rt_.actions.has(QStringLiteral("AutoEvent")))
            rt_.log.admem(QStringLiteral("Event upload not available: AUTOEVENT"));
        else if (!offline)
            rt_.actions.run(QStringLiteral("AutoEvent"));
    } else if (e.event_type == QLatin1String("EXECUTEF")) {
        rt_.log.admem(QLatin1String("Executing: ") + logText(e.event_name));
        // Without an open callback, the file name is only logged.
        if (open)
            open(e.event_name);
    }
}

void PcEvents::local_events() {
    const QDateTime now = rt_.clock.now();
    // now is truncated to the whole minute, so the check below compares minutes, not seconds.
    const QDateTime minute(now.date(), QTime(now.time().hour(), now.time().minute()));
    // Each minute runs once: not again when the timer fires twice in it, nor when the clock is
    // set back over minutes that have run.
    if (lastMinute_.isValid() && minute <= lastMinute_)
        return;
    lastMinute_ = minute;
    // The time goes out unless a controller is being programmed (its blocks' echo reference
    // must not be replaced).
    if (!port_.time.uploading()) {
        // The time goes out once when the serial port is open and the program is online. It goes
        // out again when the TCP gateway is enabled, whatever the offline flag says.
        if (serialOpen && serialOpen() && !rt_.flags.offline)
            commands_.set_time_all_devs();
        if (port_.flags.tcpgatewayenabled)
            commands_.set_time_all_devs();
    }
    // The loop is bounded by both the count and the vector size, so a count out of step with
    // pc_events cannot read past the vector's end.
    for (int i = 0; i < PCEventsCount && i < static_cast<int>(pc_events.size()); ++i) {
        if (due(pc_events[static_cast<std::size_t>(i)], now))
            run(pc_events[static_cast<std::size_t>(i)]);
    }
}

}  // namespace velmar
