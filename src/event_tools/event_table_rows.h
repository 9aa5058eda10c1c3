#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "event_tools/event_record.h"

namespace velmar::event_rows {

// The rows of the event table's file: its statements and the mapping between an EventRecord and
// a row of table "events". Used by EventTable.

// The table with its 25 columns; "Idx" is the INTEGER PRIMARY KEY "a", numbered upwards and
// never reused.
const QString& createSql();
// Stores a record's columns after "Idx" (bindColumns), in order.
const QString& insertSql();
// The columns after "Idx" (bindColumns), then the "Idx" of the row.
const QString& updateSql();
// The 25 columns, in order (fromRow).
const QString& selectSql();

// Binds the columns after "Idx", in order. An empty text is stored as '' rather than NULL.
void bindColumns(QSqlQuery& q, const EventRecord& r);
// The record in the current row of a query over selectSql().
EventRecord fromRow(const QSqlQuery& q);

// Stores `r` as a new row (its "Idx" is not used) and reads it back as the file holds it.
std::optional<EventRecord> insertRow(QSqlQuery& q, const EventRecord& r, QSqlError* error);
// The row `idx` as the file holds it.
std::optional<EventRecord> selectRow(QSqlQuery& q, std::int64_t idx, QSqlError* error);
// Every row, in "Idx" order.
bool loadRows(const QSqlDatabase& db, std::vector<EventRecord>* out, QSqlError* error);

}  // namespace velmar::event_rows
