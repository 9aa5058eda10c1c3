/*
 * Keeps the IR timing table file and the rows loaded from it. createirtable builds a missing file
 * from the built-in rows in a temporary SQLite database and moves it into place without replacing
 * anything that appeared meanwhile. updateirtimeings then checks the file read-only (regular,
 * non-empty, SQLite header, quick_check, exact columns) before loading up to 255 rows; any failure
 * leaves the built-in rows in rows_ with open_ false, so learn refuses. The connection opened by
 * open stays in db_ for learn, which reloads first when no load has run yet or when the file's
 * device and inode differ from those recorded at open.
 */
#include "ir/ir_timing_table.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <limits>

#include "base/log_text.h"
#include "base/text_file.h"

namespace velmar {

// The helpers below spell the table name "AllIR" literally rather than through kTableName.
const QString IrTimingTable::kTableFile = QStringLiteral("db\\AllIR.db");
const QString IrTimingTable::kTableName = QStringLiteral("AllIR");

namespace {

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Gives 19 names, "Name" then the 18 field names. open compares the file's columns against this
// list, and load and insertRow rely on index 0 being Name and index f + 1 being field f.
QStringList columnNames() {
    QStringList names{QStringLiteral("Name")};
    for (int f = 0; f < kIrTimingFields; ++f)
        names << QLatin1String(irTimingFieldNames()[f]);
    return names;
}

// Each name is double-quoted and joined by comma and space, e.g. "Name", "HeaderH", and so on up
// to "RepeatDelay".
QString quotedColumns() {
    return QLatin1Char('"') + columnNames().join(QLatin1String("\", \"")) + QLatin1Char('"');
}

// The loop runs kIrTimingFields + 1 = 19 times: one placeholder for Name and one per integer
// field, matching insertRow's bind positions 0..18.
QString insertSql() {
    QStringList marks;
    for (int i = 0; i <= kIrTimingFields; ++i)
        marks << QStringLiteral("?");
    return QLatin1String("INSERT INTO \"AllIR\" (") + quotedColumns() +
           QLatin1String(") VALUES (") + marks.join(QLatin1String(", ")) + QLatin1Char(')');
}

// Columns are created in the same order as columnNames, so open accepts a table built here.
QString createSql() {
    QString sql = QStringLiteral("CREATE TABLE \"AllIR\" (\"Name\" VARCHAR(30)");
    for (int f = 0; f < kIrTimingFields; ++f)
        sql += QLatin1String(", \"") + QLatin1String(irTimingFieldNames()[f]) +
               QLatin1String("\" INTEGER");
    return sql + QLatin1Char(')');
}

// Expects q already prepared with insertSql; it can be reused for several rows, as build does,
// since every position is bound again. A failed exec leaves its error in q.lastError.
bool insertRow(QSqlQuery& q, const IrTiming& row) {
    q.bindValue(0, row.Name);
    for (int f = 0; f < kIrTimingFields; ++f)
        q.bindValue(f + 1, irTimingField(row, f));
    return q.exec();
}

// Puts the complete file `tmp` at `path` unless something is there by now; true when `path`
// then exists (ours or the other's). `tmp` is gone afterwards.
bool placeNew(const QByteArray& tmp, const QByteArray& path, QString* error) {
    // With RENAME_NOREPLACE the move is a single step that fails with EEXIST instead of replacing
    // an existing path.
    int rc = ::renameat2(AT_FDCWD, tmp.constData(), AT_FDCWD, path.constData(), RENAME_NOREPLACE);
    // link also fails with EEXIST on an existing path. tmp is unlinked in every case, since after
    // a successful link the data stays reachable under path; errno is saved so that unlink cannot
    // overwrite the link result.
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {  // a file system without it
        rc = ::link(tmp.constData(), path.constData());
        const int saved = errno;
        ::unlink(tmp.constData());
        errno = saved;
    }
    if (rc == 0)
        return true;
    // On failure tmp is removed as well.
    const int saved = errno;
    ::unlink(tmp.constData());
    // EEXIST counts as success: another process placed a file first, and that file is what open
    // will check.
    if (saved == EEXIST)
        return true;
    *error = errnoText(saved);
    return false;
}

}  // namespace

// A fresh UUID in the connection name keeps separate objects off one Qt connection. rows_ starts
// as the built-in rows, so rows() is usable before any load.
IrTimingTable::IrTimingTable(Runtime& rt)
    : rt_(rt),
      connection_(QLatin1String("ir-timing-table-") + QUuid::createUuid().toString()),
      rows_(builtInIrTimings()) {}

IrTimingTable::~IrTimingTable() {
    close();
}

// db_ is reset before removeDatabase because Qt reports a connection as still in use while a
// handle to it is alive. The isValid check makes repeated calls do nothing more.
void IrTimingTable::close() {
    if (db_.isValid()) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection_);
    }
    open_ = false;
}

// Any directory entry at the path counts as present and returns true unchecked, including a
// symlink or a non-database file, since lstat does not follow links; judging its content is left
// to open. Only ENOENT leads to build, and other lstat errors are logged.
bool IrTimingTable::createirtable() {
    const QString failed =
        QLatin1String("Error creating IR table: ") + kTableFile + QLatin1String(" -> ");
    if (!rt_.root.makeDir(QStringLiteral("db"))) {
        rt_.log.admem(failed + QLatin1String("the folder db cannot be created"));
        return false;
    }
    const QString path = rt_.root.path(kTableFile);
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
        return true;
    if (errno != ENOENT) {
        rt_.log.admem(failed + errnoText(errno));
        return false;
    }
    return build(path);
}

// Builds the table of the built-in rows under a temporary name beside `path`, then puts it
// in place.
bool IrTimingTable::build(const QString& path) {
    // For a path ending in ".../AllIR.db" this gives ".../" + kTempPrefix + "AllIR.db-<uuid>" in
    // the same directory, so the later rename or link stays on one file system.
    const QFileInfo info(path);
    const QString tmp = info.absolutePath() + QLatin1Char('/') + QLatin1String(kTempPrefix) +
                        info.fileName() + QLatin1Char('-') +
                        QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A second connection name, distinct from connection_, so building never touches db_.
    const QString buildConnection = connection_ + QLatin1String("-build");
    QString error;
    bool ok = false;
    {
        // The enclosing braces end db and q before removeDatabase runs.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), buildConnection);
        db.setDatabaseName(tmp);
        if (db.open()) {
            {
                QSqlQuery q(db);
                // All inserts run in one transaction, so the temporary file holds every built-in
                // row or the build fails. Once ok is false, the && chain stops calling insertRow.
                ok = q.exec(createSql()) && db.transaction() && q.prepare(insertSql());
                for (const IrTiming& row : builtInIrTimings())
                    ok = ok && insertRow(q, row);
                // The query's error is preferred; when the query has none, the failure came from
                // the transaction start, so the database's error is taken.
                if (!ok)
                    error = q.lastError().isValid() ? q.lastError().text() : db.lastError().text();
            }
            // A failed commit also fails the build, even though every insert succeeded.
            if (ok && !db.commit()) {
                ok = false;
                error = db.lastError().text();
            }
            db.close();
        } else {
            error = db.lastError().text();
        }
    }
    // Called only after the inner scope, once no QSqlDatabase or QSqlQuery on this connection
    // remains.
    QSqlDatabase::removeDatabase(buildConnection);
    // The file is moved into place only after a complete, committed build.
    if (ok && !placeNew(QFile::encodeName(tmp), QFile::encodeName(path), &error))
        ok = false;
    if (!ok) {
        // Removes the temporary file and any journal SQLite left beside it. When placeNew ran, it
        // has already removed tmp.
        QFile::remove(tmp);
        QFile::remove(tmp + QLatin1String("-journal"));
        rt_.log.admem(QLatin1String("Error creating IR table: ") + kTableFile +
                      QLatin1String(" -> ") + error);
    }
    return ok;
}

// close comes first because open adds db_ again under the same connection name. Because tried_ is
// set here, learn does not retry after a failed load; it refuses instead. over_ is cleared so that
// a reloaded, shorter table can take learned rows again.
bool IrTimingTable::updateirtimeings() {
    close();
    tried_ = true;
    over_ = false;
    if (!createirtable()) {
        // When creation fails, close has already left open_ false, so the built-in rows serve for
        // reading only.
        rows_ = builtInIrTimings();
        return false;
    }
    QString reason;
    // open only checks and connects; load then reads. A reason from either goes to unusable.
    if (!open(rt_.root.path(kTableFile), &reason) || !load(&reason)) {
        unusable(reason);
        return false;
    }
    // open_ is set only after both open and load succeed; canLearn and learn depend on it.
    open_ = true;
    return true;
}

// close also drops the connection that open may have left open.
void IrTimingTable::unusable(const QString& reason) {
    rt_.log.admem(QLatin1String("Error opening IR table: ") + kTableFile + QLatin1String(" -> ") +
                  reason);
    close();
    rows_ = builtInIrTimings();
}

// Opens the connection when `path` is an SQLite database with the table "AllIR" of the
// timing columns; nothing is written on the way.
bool IrTimingTable::open(const QString& path, QString* reason) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // lstat is used instead of stat, so a symlink at the path is refused below as not a regular
    // file.
    if (::lstat(native.constData(), &st) != 0) {
        *reason = errnoText(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *reason = QLatin1String("not a regular file but a ") + fileKindName(st.st_mode);
        return false;
    }
    // SQLite would accept an empty file as a new database and write to it, so such a file is
    // refused here.
    if (st.st_size == 0) {
        *reason = QStringLiteral("the file is empty");
        return false;
    }
    // SQLite takes nearly anything for a database until it is read; its header tells.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return false;
    }
    // The 16 compared bytes are "SQLite format 3" plus the literal's terminating NUL.
    const QByteArray header = file.read(16);
    file.close();
    if (header != QByteArray("SQLite format 3", 16)) {
        *reason = QStringLiteral("not an SQLite database");
        return false;
    }
    // Recorded before connecting, so learn can tell whether the path still names this file.
    dev_ = st.st_dev;
    ino_ = st.st_ino;

    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db_.setDatabaseName(path);
    // A negative busyTimeoutMs is taken as 0. With the default of 2000, SQLite keeps retrying a
    // locked file for up to 2 s before an operation fails.
    db_.setConnectOptions(QLatin1String("QSQLITE_BUSY_TIMEOUT=") +
                          QString::number(std::max(0, busyTimeoutMs)));
    if (!db_.open()) {
        *reason = db_.lastError().text();
        return false;
    }
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    // quick_check returns the single row "ok" for a sound file, or one row per problem found.
    if (!q.exec(QStringLiteral("PRAGMA quick_check"))) {
        *reason = q.lastError().text();
        return false;
    }
    QStringList problems;
    while (q.next())
        problems << q.value(0).toString();
    if (problems != QStringList{QStringLiteral("ok")}) {
        *reason = QLatin1String("damaged: ") + logText(problems.join(QLatin1String("; ")));
        return false;
    }
    // table_info returns one row per column, with the name in field 1, and no rows when the table
    // is missing.
    if (!q.exec(QStringLiteral("PRAGMA table_info(\"AllIR\")"))) {
        *reason = q.lastError().text();
        return false;
    }
    QStringList names;
    while (q.next())
        names << q.value(1).toString();
    if (names.isEmpty()) {
        *reason = QStringLiteral("no table \"AllIR\"");
        return false;
    }
    const QStringList expected = columnNames();
    // Count and order must match exactly, while letter case may differ. For example, "name,
    // headerh, ..." is accepted, but an extra column or two swapped columns are refused.
    bool same = names.size() == expected.size();
    for (qsizetype i = 0; same && i < names.size(); ++i)
        same = names[i].compare(expected[i], Qt::CaseInsensitive) == 0;
    if (!same) {
        *reason = QLatin1String("the table \"AllIR\" has the columns ") +
                  logText(names.join(QLatin1String(", ")));
        return false;
    }
    return true;
}

// Rows 0..254 in rowid order. A value that is no whole number counts as 0 (logged once).
bool IrTimingTable::load(QString* reason) {
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    // LIMIT 256 (kMaxIrTimingCount + 1): the one extra row reveals a table longer than 255 rows
    // without reading the rest.
    if (!q.exec(QLatin1String("SELECT ") + quotedColumns() +
                QLatin1String(" FROM \"AllIR\" ORDER BY rowid LIMIT ") +
                QString::number(kMaxIrTimingCount + 1))) {
        *reason = q.lastError().text();
        return false;
    }
    std::vector<IrTiming> rows;
    int bad = 0;
    QString firstBad;
    while (q.next()) {
        // The 256th row only sets over_ and is not stored, so rows_ never exceeds 255 entries.
        if (static_cast<int>(rows.size()) == kMaxIrTimingCount) {
            over_ = true;
            break;
        }
        IrTiming row;
        row.Name = q.value(0).toString();
        for (int f = 0; f < kIrTimingFields; ++f) {
            const QVariant v = q.value(f + 1);
            bool ok = false;
            // NULL becomes 0 without being counted. A value that toLongLong cannot convert, or one
            // outside int's range, becomes 0 and is counted as bad.
            const qlonglong x = v.isNull() ? 0 : v.toLongLong(&ok);
            ok = ok && x >= std::numeric_limits<int>::min() && x <= std::numeric_limits<int>::max();
            irTimingField(row, f) = ok ? static_cast<int>(x) : 0;
            // bad++ == 0 holds only for the first bad value, which fixes firstBad. For example, a
            // bad HeaderL in the third row gives "record 3 HeaderL", since rows.size() is 2 at
            // that point.
            if (!ok && bad++ == 0)
                firstBad = QLatin1String("record ") + QString::number(rows.size() + 1) +
                           QLatin1String(" ") + QLatin1String(irTimingFieldNames()[f]);
        }
        rows.push_back(std::move(row));
    }
    // A read error stops next() early; it is caught here instead of passing off a partial table as
    // complete.
    if (q.lastError().isValid()) {
        *reason = q.lastError().text();
        return false;
    }
    if (bad > 0)
        rt_.log.admem(QLatin1String("Error loading IR table: ") + kTableFile +
                      QLatin1String(" -> ") + QString::number(bad) +
                      QLatin1String(" values are no whole numbers, taken as 0 (first: ") +
                      firstBad + QLatin1Char(')'));
    if (over_)
        rt_.log.admem(QLatin1String("Error loading IR table: ") + kTableFile +
                      QLatin1String(" -> more than 255 records; the first 255 are used and no "
                                    "more are learned"));
    // rows_ changes only on success; a failed load leaves the replacement to unusable.
    rows_ = std::move(rows);
    return true;
}

bool IrTimingTable::learn(const IrTiming& row) {
    // A table that another hand removed or replaced since it was loaded is loaded again (and
    // built when missing), so that the row goes to the file that is there.
    struct stat st {};
    const QByteArray native = QFile::encodeName(rt_.root.path(kTableFile));
    // Reloads when no load has run yet, or when the table is open and the path is gone or now
    // names a different device or inode. A table that failed to load is not retried here, so the
    // row is refused below.
    if (!tried_ || (open_ && (::lstat(native.constData(), &st) != 0 || st.st_dev != dev_ ||
                              st.st_ino != ino_)))
        updateirtimeings();
    const QString refused =
        QLatin1String("Error learning IR timing: ") + kTableFile + QLatin1String(" -> ");
    if (!open_) {
        rt_.log.admem(refused + QLatin1String("the table cannot be used"));
        return false;
    }
    // over_ is checked as well as the count, because a table longer than 255 rows loads exactly
    // 255 and must stay closed to new rows.
    if (over_ || maxirtimingcount() >= kMaxIrTimingCount) {
        rt_.log.admem(refused + QLatin1String("the table holds the 255 records the controller "
                                              "takes"));
        return false;
    }
    if (!db_.transaction()) {
        rt_.log.admem(QLatin1String("Error writing IR table: ") + kTableFile +
                      QLatin1String(" -> ") + db_.lastError().text());
        return false;
    }
    QString error;
    {
        // The query lives in its own scope so it is finished before commit or rollback.
        QSqlQuery q(db_);
        if (!q.prepare(insertSql()) || !insertRow(q, row))
            error = q.lastError().text();
    }
    if (error.isEmpty() && !db_.commit())
        error = db_.lastError().text();
    if (!error.isEmpty()) {
        // Rolls back on any failure after the transaction started, so no half-written row remains.
        db_.rollback();
        rt_.log.admem(QLatin1String("Error writing IR table: ") + kTableFile +
                      QLatin1String(" -> ") + error);
        return false;
    }
    // rows_ grows only after the commit, so it stays in step with the file.
    rows_.push_back(row);
    return true;
}

}  // namespace velmar
