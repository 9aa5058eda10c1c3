/*
 * Keeps records_, a vector sorted by "Idx", equal to the SQLite file by running every write
 * through change(). change() runs a body in one transaction, and memory is touched only after the
 * commit. insert, update, removeIf, insertAll and replaceAll each build such a body, then patch
 * records_ the way the file changed and call changed. Lookups use binary search and rely on the
 * "Idx" order. A failed commit leads to resync, which reloads from the file or else closes the
 * table.
 */
#include "event_tools/event_table.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>

#include "event_tools/event_table_rows.h"

// The event table's records: the memory copy and every stored change. Opening, checking and
// rebuilding the file are in event_table_open.cpp.

namespace velmar {

using namespace event_rows;

const QString EventTable::kTableFile = QStringLiteral("db\\events.db");
const QString EventTable::kBackupFile = QStringLiteral("events\\All\\events.dbs");

EventTable::EventTable(Runtime& rt)
    : rt_(rt), connection_(QLatin1String("event-table-") + QUuid::createUuid().toString()) {}

EventTable::~EventTable() {
    closeDatabase();
}

void EventTable::closeDatabase() {
    if (db_.isValid()) {
        db_.close();
        // db_ is reset before removeDatabase, because Qt expects no QSqlDatabase still to refer to
        // a connection when it is removed.
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection_);
    }
    open_ = false;
    records_.clear();
}

void EventTable::close() {
    // Taken before closeDatabase clears records_; closing a table that was already empty sends no
    // notification.
    const bool had = !records_.empty();
    closeDatabase();
    // Whoever holds on to records learns that they are gone.
    if (had && changed)
        changed();
}

const EventRecord* EventTable::find(std::int64_t idx) const {
    // Binary search by "Idx", which needs records_ to stay sorted by it.
    const auto it =
        std::lower_bound(records_.begin(), records_.end(), idx,
                         [](const EventRecord& r, std::int64_t i) { return r.Idx < i; });
    return it != records_.end() && it->Idx == idx ? &*it : nullptr;
}

void EventTable::writeFailed(const QSqlError& error) {
    rt_.log.admem(QLatin1String("Error writing the event table: ") + kTableFile +
                  QLatin1String(" -> ") + error.text());
}

void EventTable::resync() {
    QSqlError error;
    if (loadAll(&records_, &error)) {
        // Read again: the records are the same, but not where they were.
        if (changed)
            changed();
        return;
    }
    rt_.log.admem(QLatin1String("Error reading the event table: ") + kTableFile +
                  QLatin1String(" -> ") + error.text());
    // On a failed read the table is closed, so it is not used with a copy that may differ from the
    // file.
    close();
}

bool EventTable::change(const std::function<bool(QSqlQuery&, QSqlError*)>& body) {
    // For a closed table nothing is written; the attempt is only logged.
    if (!open_) {
        rt_.log.admem(QLatin1String("Error writing the event table: ") + kTableFile +
                      QLatin1String(" -> the table is not open"));
        return false;
    }
    if (!db_.transaction()) {
        writeFailed(db_.lastError());
        return false;
    }
    QSqlError error;
    bool ok = false;
    {
        // The query lives in its own scope, so it is destroyed before the commit or rollback runs.
        QSqlQuery q(db_);
        q.setForwardOnly(true);
        ok = body(q, &error);
    }
    if (!ok) {
        writeFailed(error);
        // The rollback leaves the file without any part of a failed body; memory was never
        // touched.
        db_.rollback();
        return false;
    }
    if (!db_.commit()) {
        writeFailed(db_.lastError());
        db_.rollback();
        // Whether a failed commit left anything behind only the file can tell.
        resync();
        return false;
    }
    return true;
}

std::optional<std::int64_t> EventTable::insert(const EventRecord& r) {
    std::optional<EventRecord> stored;
    const bool ok = change([&](QSqlQuery& q, QSqlError* error) {
        stored = insertRow(q, r, error);
        return stored.has_value();
    });
    if (!ok)
        return std::nullopt;
    // Placed by lower_bound, so the order by "Idx" holds whatever key the file assigned.
    const auto at =
        std::lower_bound(records_.begin(), records_.end(), stored->Idx,
                         [](const EventRecord& e, std::int64_t i) { return e.Idx < i; });
    records_.insert(at, *stored);
    if (changed)
        changed();
    return stored->Idx;
}

bool EventTable::update(const EventRecord& r) {
    // A closed table skips this check, so change() logs "not open" instead.
    if (open_ && !find(r.Idx)) {
        rt_.log.admem(QLatin1String("Error writing the event table: ") + kTableFile +
                      QLatin1String(" -> no record ") + QString::number(r.Idx));
        return false;
    }
    EventRecord stored;
    const bool ok = change([&](QSqlQuery& q, QSqlError* error) {
        q.prepare(updateSql());
        bindColumns(q, r);
        q.addBindValue(static_cast<qlonglong>(r.Idx));
        if (!q.exec()) {
            *error = q.lastError();
            return false;
        }
        // The row is read back within the same transaction, so memory holds what the file stored,
        // not the caller's copy.
        auto row = selectRow(q, r.Idx, error);
        if (row)
            stored = std::move(*row);
        return row.has_value();
    });
    if (!ok)
        return false;
    // The const_cast is on an element of records_, which this object owns.
    if (EventRecord* e = const_cast<EventRecord*>(find(r.Idx)))
        *e = stored;
    if (changed)
        changed();
    return true;
}

bool EventTable::remove(std::int64_t idx) {
    if (open_ && !find(idx))
        return false;
    // True only when exactly one record was deleted.
    return removeIf([idx](const EventRecord& r) { return r.Idx == idx; }) == 1;
}

int EventTable::removeIf(const std::function<bool(const EventRecord&)>& pred) {
    std::vector<std::int64_t> gone;
    // Filled in records_ order, so ascending, which the binary_search below needs.
    for (const EventRecord& r : records_)
        if (pred(r))
            gone.push_back(r.Idx);
    if (open_ && gone.empty())
        return 0;  // nothing to change (a closed table still logs below)
    const bool ok = change([&](QSqlQuery& q, QSqlError* error) {
        q.prepare(QStringLiteral("DELETE FROM \"events\" WHERE \"Idx\" = ?"));
        // One prepared DELETE runs once per key; a failure on any key rolls back every deletion.
        for (std::int64_t idx : gone) {
            q.addBindValue(static_cast<qlonglong>(idx));
            if (!q.exec()) {
                *error = q.lastError();
                return false;
            }
        }
        return true;
    });
    if (!ok)
        return 0;
    std::erase_if(records_, [&](const EventRecord& r) {
        return std::binary_search(gone.begin(), gone.end(), r.Idx);
    });
    if (changed)
        changed();
    return static_cast<int>(gone.size());
}

bool EventTable::insertAll(std::vector<EventRecord>& records) {
    std::vector<EventRecord> stored;
    const bool ok = change([&](QSqlQuery& q, QSqlError* error) {
        for (const EventRecord& r : records) {
            auto row = insertRow(q, r, error);
            if (!row)
                return false;
            stored.push_back(std::move(*row));
        }
        return true;
    });
    if (!ok)
        return false;
    // stored[i] belongs to records[i] because the body appends in order; callers get the new keys
    // only after the commit.
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i].Idx = stored[i].Idx;
    // New keys are above every key there is, in the order given.
    records_.insert(records_.end(), stored.begin(), stored.end());
    std::sort(records_.begin(), records_.end(),
              [](const EventRecord& a, const EventRecord& b) { return a.Idx < b.Idx; });
    // An empty batch still runs a transaction but sends no notification.
    if (changed && !records.empty())
        changed();
    return true;
}

bool EventTable::replaceAll(const std::vector<EventRecord>& records) {
    std::vector<EventRecord> all;
    const bool ok = change([&](QSqlQuery& q, QSqlError* error) {
        if (!q.exec(QStringLiteral("DELETE FROM \"events\""))) {
            *error = q.lastError();
            return false;
        }
        q.prepare(insertSql());
        for (const EventRecord& r : records) {
            bindColumns(q, r);
            if (!q.exec()) {
                *error = q.lastError();
                return false;
            }
        }
        // The prepared insert is released before loadAll reads on the same connection.
        q.finish();
        // Memory is loaded from the file inside the transaction, so it holds the keys the file
        // assigned.
        return loadAll(&all, error);
    });
    if (!ok)
        return false;
    records_ = std::move(all);
    if (changed)
        changed();
    return true;
}

bool EventTable::recover() {
    if (!open())
        return false;
    // Passing false makes a missing backup a logged failure, not an empty list, so recovery never
    // empties the table for lack of a backup.
    const auto records = readBackup(false);
    return records && replaceAll(*records);
}

}  // namespace velmar
