// The event table's file: opening it, checking that it is the event table, setting a foreign or
// damaged file aside and building a new table from the backup.
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>

#include "base/log_text.h"
#include "base/text_file.h"
#include "event_tools/event_table.h"
#include "event_tools/event_table_rows.h"

namespace velmar {

using namespace event_rows;

namespace {

// SQLite's primary result codes that tell a file that is no database, or a damaged one.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

// The companions SQLite keeps beside a database; they belong to the file they were made for.
const char* const kCompanions[] = {"-journal", "-wal", "-shm"};

bool isDamage(const QSqlError& e) {
    const int code = e.nativeErrorCode().toInt() & 0xff;  // also when extended codes are on
    return code == kSqliteCorrupt || code == kSqliteNotADatabase;
}

// Moves the journal and WAL files of the database `path` to "<name>.bad" names: SQLite would
// play an old journal into a new file of the same name.
void setAsideCompanions(const QString& path) {
    const QFileInfo info(path);
    for (const char* c : kCompanions) {
        const QString companion = path + QLatin1String(c);
        if (QFileInfo(companion).exists() || QFileInfo(companion).isSymLink())
            renameUnique(companion, info.absolutePath(), info.fileName() + QLatin1String(c),
                         QStringLiteral(".bad"), nullptr);
    }
}

void removeWithCompanions(const QString& path) {
    QFile::remove(path);
    for (const char* c : kCompanions)
        QFile::remove(path + QLatin1String(c));
}

}  // namespace

void EventTable::openFailed(const QString& reason) {
    rt_.log.admem(QLatin1String("Error opening the event table: ") + kTableFile +
                  QLatin1String(" -> ") + reason);
    close();
}

bool EventTable::open() {
    if (open_)
        return true;
    if (!rt_.root.makeDir(QStringLiteral("db"))) {
        openFailed(QStringLiteral("the folder db cannot be created"));
        return false;
    }
    const QString path = rt_.root.path(kTableFile);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return build(path);
    if (!info.isFile()) {
        const QString kind = info.isSymLink() ? QStringLiteral("broken symbolic link")
                                              : (info.isDir() ? QStringLiteral("folder")
                                                              : QStringLiteral("special file"));
        return setAside(path, QLatin1String("not a regular file but a ") + kind) && build(path);
    }
    if (info.size() == 0)
        return build(path);

    // SQLite accepts nearly anything as a database until it is read; its header tells.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        openFailed(file.errorString());
        return false;
    }
    const QByteArray header = file.read(16);
    file.close();
    if (header != QByteArray("SQLite format 3", 16))
        return setAside(path, QStringLiteral("not an SQLite database")) && build(path);

    return openFile(path, true);
}

// Opens the connection to `path` and checks the table. A file that is not an event table is
// set aside and rebuilt when `mayRebuild`, else the open fails.
bool EventTable::openFile(const QString& path, bool mayRebuild) {
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db_.setDatabaseName(path);
    db_.setConnectOptions(QLatin1String("QSQLITE_BUSY_TIMEOUT=") +
                          QString::number(std::max(0, busyTimeoutMs)));
    if (!db_.open()) {
        openFailed(db_.lastError().text());
        return false;
    }
    const auto notATable = [&](const QString& reason) {
        if (!mayRebuild) {
            openFailed(reason);
            return false;
        }
        close();
        return setAside(path, reason) && build(path);
    };
    QString reason;
    switch (checkTable(&reason)) {
        case Check::Failed:
            openFailed(reason);
            return false;
        case Check::Foreign:
            return notATable(reason);
        case Check::Valid:
            break;
    }
    QSqlError error;
    if (!loadAll(&records_, &error)) {
        if (isDamage(error))
            return notATable(error.text());
        openFailed(error.text());
        return false;
    }
    open_ = true;
    return true;
}

EventTable::Check EventTable::checkTable(QString* reason) {
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    const auto failed = [&] {
        *reason = q.lastError().text();
        return isDamage(q.lastError()) ? Check::Foreign : Check::Failed;
    };
    if (!q.exec(QStringLiteral("PRAGMA quick_check")))
        return failed();
    QStringList problems;
    while (q.next())
        problems << q.value(0).toString();
    if (problems != QStringList{QStringLiteral("ok")}) {
        *reason = QLatin1String("damaged: ") + logText(problems.join(QLatin1String("; ")));
        return Check::Foreign;
    }
    if (!q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND "
                               "name = 'events' COLLATE NOCASE")))
        return failed();
    if (!q.next()) {
        *reason = QStringLiteral("no table \"events\"");
        return Check::Foreign;
    }
    if (!q.exec(QStringLiteral("PRAGMA table_info(\"events\")")))
        return failed();
    QStringList names;
    bool keyed = false;  // "Idx" is the INTEGER PRIMARY KEY, the record's own number
    int keys = 0;
    while (q.next()) {
        names << q.value(1).toString();
        const int pk = q.value(5).toInt();
        keys += pk > 0 ? 1 : 0;
        if (names.size() == 1)
            keyed = pk == 1 && q.value(2).toString().compare(QLatin1String("INTEGER"),
                                                             Qt::CaseInsensitive) == 0;
    }
    bool same = names.size() == eventColumns().size();
    for (qsizetype i = 0; same && i < names.size(); ++i)
        same = names[i].compare(eventColumns()[i], Qt::CaseInsensitive) == 0;
    if (!same || !keyed || keys != 1) {
        *reason = QLatin1String("the table \"events\" is not the event table (columns ") +
                  logText(names.join(QLatin1String(", "))) + QLatin1Char(')');
        return Check::Foreign;
    }
    return Check::Valid;
}

bool EventTable::loadAll(std::vector<EventRecord>* out, QSqlError* error) {
    return loadRows(db_, out, error);
}

// Moves the file at `path`, and the companions SQLite kept for it, out of the way.
bool EventTable::setAside(const QString& path, const QString& reason) {
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    QString error;
    const auto moved = renameUnique(path, dir, info.fileName(), QStringLiteral(".bad"), &error);
    if (!moved) {
        openFailed(reason + QLatin1String("; it cannot be set aside: ") + error);
        return false;
    }
    rt_.log.admem(QLatin1String("Error opening the event table: ") + kTableFile +
                  QLatin1String(" -> ") + reason + QLatin1String("; kept as db\\") +
                  QFileInfo(*moved).fileName());
    setAsideCompanions(path);
    return true;
}

// The backup's records. A missing backup gives no records when `missingIsEmpty`; otherwise, and
// when the backup cannot be read, the failure is logged and the result is nothing. A torn end
// is logged and left out.
std::optional<std::vector<EventRecord>> EventTable::readBackup(bool missingIsEmpty) {
    const QString path = rt_.root.path(kBackupFile);
    const QFileInfo info(path);
    if (missingIsEmpty && !info.exists() && !info.isSymLink())
        return std::vector<EventRecord>{};
    const QString prefix =
        QLatin1String("Error reading the event backup: ") + kBackupFile + QLatin1String(" -> ");
    QString error;
    auto read = readEventBackup(path, &error);
    if (!read) {
        rt_.log.admem(prefix + error);
        return std::nullopt;
    }
    if (read->tornBytes > 0)
        rt_.log.admem(prefix + QLatin1String("the last ") + QString::number(read->tornBytes) +
                      QLatin1String(" bytes are no whole record, left out"));
    return std::move(read->records);
}

// Builds a new table from the backup under a temporary name and puts it in place of `path`
// (missing, empty or set aside), then opens it.
bool EventTable::build(const QString& path) {
    // A backup that is there but cannot be read is not replaced by an empty table (whose
    // backup would then overwrite it).
    const auto records = readBackup(true);
    if (!records) {
        close();
        return false;
    }
    const QFileInfo info(path);
    const QString tmp = info.absolutePath() + QLatin1Char('/') + QLatin1String(kTempPrefix) +
                        info.fileName() + QLatin1Char('-') +
                        QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString buildConnection = connection_ + QLatin1String("-build");
    QSqlError error;
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), buildConnection);
        db.setDatabaseName(tmp);
        if (db.open()) {
            {
                QSqlQuery q(db);
                ok = q.exec(createSql()) && db.transaction();
                if (!ok)
                    error = q.lastError().isValid() ? q.lastError() : db.lastError();
                q.prepare(insertSql());
                for (std::size_t i = 0; ok && i < records->size(); ++i) {
                    EventRecord r = (*records)[i];
                    r.Options = 0;
                    bindColumns(q, r);
                    ok = q.exec();
                    if (!ok)
                        error = q.lastError();
                }
            }
            if (ok && !db.commit()) {
                ok = false;
                error = db.lastError();
            }
            db.close();
        } else {
            error = db.lastError();
        }
    }
    QSqlDatabase::removeDatabase(buildConnection);
    if (!ok) {
        removeWithCompanions(tmp);
        writeFailed(error);
        close();
        return false;
    }
    // The companions of an old file would be taken for the new one's.
    setAsideCompanions(path);
    QString moveError;
    if (!replaceWith(QFile::encodeName(tmp), QFile::encodeName(path), &moveError, kTableFile)) {
        removeWithCompanions(tmp);
        openFailed(moveError);
        return false;
    }
    return openFile(path, false);
}

}  // namespace velmar
