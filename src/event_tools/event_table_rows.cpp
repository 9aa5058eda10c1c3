/*
 * Builds the SQL text for the table "events" and converts between an EventRecord and one row of
 * it. The insert, update and select statements are built once, on first call, from eventColumns().
 * Their placeholders and result columns are therefore positional, and bindColumns and fromRow must
 * walk the record's fields in that same list order. insertRow binds a record, executes the insert,
 * and then reads the new row back through selectRow using the last insert id. loadRows reads every
 * row in "Idx" order and hands the caller the whole vector only when no read failed.
 */
#include "event_tools/event_table_rows.h"

#include <QSqlError>
#include <QStringList>

namespace velmar::event_rows {

namespace {

// Double quotes make each column name an SQL identifier, whatever word it is.
QString quoted(const QString& name) {
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// Joins the quoted names from position `from` onward. With from 1 the list starts at "Tim" and
// leaves out "Idx"; with from 0 it also includes position 0, which fromRow reads as "Idx".
QString columnList(qsizetype from) {
    QStringList names;
    for (qsizetype i = from; i < eventColumns().size(); ++i)
        names << quoted(eventColumns()[i]);
    return names.join(QLatin1String(", "));
}

// An empty text is stored as '' rather than NULL, for every reader of the file.
QString text(const QString& s) {
    // Only a null QString is replaced; an empty but non-null string already passes as ''.
    return s.isNull() ? QStringLiteral("") : s;
}

}  // namespace

const QString& createSql() {
    static const QString sql = QStringLiteral(
        "CREATE TABLE \"events\" (\"Idx\" INTEGER CONSTRAINT \"a\" PRIMARY KEY AUTOINCREMENT, "
        "\"Tim\" VARCHAR(20), \"Dat\" VARCHAR(18), \"Event_Name\" VARCHAR(80), "
        "\"Mi\" SMALLINT, \"Ho\" SMALLINT, \"DOM\" SMALLINT, \"DOW\" SMALLINT, \"Mo\" SMALLINT, "
        "\"Ye\" SMALLINT, \"Signal_State\" VARCHAR(30), \"Signal_ID\" VARCHAR(15), "
        "\"Signal_Name\" VARCHAR(40), \"Under\" REAL, \"Over\" REAL, "
        "\"Device_Name\" VARCHAR(40), \"AdrH\" SMALLINT, \"AdrL\" SMALLINT, "
        "\"Device_Type\" VARCHAR(20), \"Event_ID\" SMALLINT, \"Arg1\" SMALLINT, "
        "\"Arg2\" SMALLINT, \"Arg3\" SMALLINT, \"Arg4\" SMALLINT, \"Options\" INTEGER)");
    return sql;
}

const QString& insertSql() {
    // One "?" per column after "Idx". With 25 columns that is 24 placeholders, matching the 24
    // addBindValue calls in bindColumns (3 text, 6 int, 3 text, 2 real, 1 text, 2 int, 1 text, 6
    // int).
    static const QString sql =
        QLatin1String("INSERT INTO \"events\" (") + columnList(1) + QLatin1String(") VALUES (") +
        QStringList(eventColumns().size() - 1, QStringLiteral("?")).join(QLatin1String(", ")) +
        QLatin1Char(')');
    return sql;
}

const QString& updateSql() {
    // Produces 24 "column = ?" pairs followed by the key, so the caller binds bindColumns' 24
    // values and then the row's "Idx" as the 25th.
    static const QString sql = [] {
        QStringList sets;
        for (qsizetype i = 1; i < eventColumns().size(); ++i)
            sets << quoted(eventColumns()[i]) + QLatin1String(" = ?");
        return QLatin1String("UPDATE \"events\" SET ") + sets.join(QLatin1String(", ")) +
               QLatin1String(" WHERE \"Idx\" = ?");
    }();
    return sql;
}

const QString& selectSql() {
    // Because position 0 is "Idx", fromRow's first read is the key and its count of reads ends at
    // 25.
    static const QString sql =
        QLatin1String("SELECT ") + columnList(0) + QLatin1String(" FROM \"events\"");
    return sql;
}

// Binds the columns after "Idx", in order.
void bindColumns(QSqlQuery& q, const EventRecord& r) {
    // Each value lands in the placeholder of the column at the same position in eventColumns(). A
    // field bound out of turn would be stored under its neighbour's column.
    q.addBindValue(text(r.Tim));
    q.addBindValue(text(r.Dat));
    q.addBindValue(text(r.Event_Name));
    for (int v : {r.Mi, r.Ho, r.DOM, r.DOW, r.Mo, r.Ye})
        q.addBindValue(v);
    q.addBindValue(text(r.Signal_State));
    q.addBindValue(text(r.Signal_ID));
    q.addBindValue(text(r.Signal_Name));
    q.addBindValue(r.Under);
    q.addBindValue(r.Over);
    q.addBindValue(text(r.Device_Name));
    q.addBindValue(r.AdrH);
    q.addBindValue(r.AdrL);
    q.addBindValue(text(r.Device_Type));
    for (int v : {r.Event_ID, r.Arg1, r.Arg2, r.Arg3, r.Arg4, r.Options})
        q.addBindValue(v);
}

// The record in the current row of a query over selectSql().
EventRecord fromRow(const QSqlQuery& q) {
    EventRecord r;
    int i = 0;
    // The reads go by position: `i` runs from 0 to 24 in the select's column order. A NULL integer
    // column reads back as 0.
    r.Idx = q.value(i++).toLongLong();
    r.Tim = q.value(i++).toString();
    r.Dat = q.value(i++).toString();
    r.Event_Name = q.value(i++).toString();
    for (int* v : {&r.Mi, &r.Ho, &r.DOM, &r.DOW, &r.Mo, &r.Ye})
        *v = q.value(i++).toInt();
    r.Signal_State = q.value(i++).toString();
    r.Signal_ID = q.value(i++).toString();
    r.Signal_Name = q.value(i++).toString();
    r.Under = q.value(i++).toDouble();
    r.Over = q.value(i++).toDouble();
    r.Device_Name = q.value(i++).toString();
    r.AdrH = q.value(i++).toInt();
    r.AdrL = q.value(i++).toInt();
    r.Device_Type = q.value(i++).toString();
    for (int* v : {&r.Event_ID, &r.Arg1, &r.Arg2, &r.Arg3, &r.Arg4, &r.Options})
        *v = q.value(i++).toInt();
    return r;
}

// Stores `r` as a new record and reads it back as the file holds it.
std::optional<EventRecord> insertRow(QSqlQuery& q, const EventRecord& r, QSqlError* error) {
    // The caller's query object is reused. selectRow prepares it again, so the insert's own result
    // is not kept.
    q.prepare(insertSql());
    bindColumns(q, r);
    // `error` must point to a QSqlError; it is written only when the call fails.
    if (!q.exec()) {
        *error = q.lastError();
        return std::nullopt;
    }
    // The id is taken before selectRow re-prepares `q`. The record returned carries the key the
    // table assigned and the values as stored, for example '' where the input text was null.
    return selectRow(q, q.lastInsertId().toLongLong(), error);
}

std::optional<EventRecord> selectRow(QSqlQuery& q, std::int64_t idx, QSqlError* error) {
    q.prepare(selectSql() + QLatin1String(" WHERE \"Idx\" = ?"));
    q.addBindValue(static_cast<qlonglong>(idx));
    // A failed exec leaves the driver's error. A successful exec with no row has no valid error,
    // so one naming the key is made instead, e.g. "no record 42".
    if (!q.exec() || !q.next()) {
        *error = q.lastError().isValid()
                     ? q.lastError()
                     : QSqlError(QLatin1String("no record ") + QString::number(idx));
        return std::nullopt;
    }
    EventRecord stored = fromRow(q);
    // Releases the result set so the same query object can be prepared or executed again.
    q.finish();
    return stored;
}

bool loadRows(const QSqlDatabase& db, std::vector<EventRecord>* out, QSqlError* error) {
    QSqlQuery q(db);
    // Rows are read once, front to back, so the driver need not keep earlier rows for scrolling
    // back.
    q.setForwardOnly(true);
    if (!q.exec(selectSql() + QLatin1String(" ORDER BY \"Idx\""))) {
        *error = q.lastError();
        return false;
    }
    std::vector<EventRecord> rows;
    while (q.next())
        rows.push_back(fromRow(q));
    if (q.lastError().isValid()) {  // a row that could not be read ends the loop as well
        *error = q.lastError();
        return false;
    }
    *out = std::move(rows);
    return true;
}

}  // namespace velmar::event_rows
