#pragma once

#include <QSqlDatabase>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "event_tools/event_backup.h"
#include "event_tools/event_record.h"
#include "log/runtime.h"

class QSqlQuery;

namespace velmar {

// The event table "db\events.db" (SQLite, table "events", the 25 columns of EventRecord in
// order, "Idx" the auto-increment key) and its copy in memory, in "Idx" order, on which the
// Events Manager sorts and filters. Other readers (the PC's scheduled events) open the file by
// a connection of their own, so no transaction is ever left open: every change is committed at
// once, and the memory copy is only changed once the file holds the change.
//
// A table that could not be opened stays closed (isOpen() false) and nothing is written; the
// backup must never be written from a closed table. A file that is not an event table is never
// written or deleted: it is set aside as "db\events.db.bad" ("events.db_.bad", ... when taken)
// and a new table is built from the backup.
//
// Main thread only; one connection of its own, closed with the object.
class EventTable {
  public:
    explicit EventTable(Runtime& rt);
    ~EventTable();
    EventTable(const EventTable&) = delete;
    EventTable& operator=(const EventTable&) = delete;

    // Opens the table (true when it already is). A missing or empty file is built from the
    // backup "events\All\events.dbs" (an empty table when there is no backup; nothing when
    // the backup is there but cannot be read, so that it is not overwritten from an empty
    // table later). A file locked by another program is waited for busyTimeoutMs, then the
    // open fails. Every failure is logged.
    bool open();
    bool isOpen() const { return open_; }
    // Closes the connection and forgets the memory copy.
    void close();

    const std::vector<EventRecord>& records() const { return records_; }
    const EventRecord* find(std::int64_t idx) const;

    // Stores a new record (its "Idx" is ignored); the new "Idx", or nothing on failure.
    std::optional<std::int64_t> insert(const EventRecord& r);
    // Replaces the stored record with r.Idx; false when there is none or on failure.
    bool update(const EventRecord& r);
    // False when there is no record `idx` or on failure.
    bool remove(std::int64_t idx);
    // Deletes every record for which `pred` holds, in one transaction; how many went (0 on a
    // failure, which leaves the table as it was).
    int removeIf(const std::function<bool(const EventRecord&)>& pred);
    // Stores new records in their order, in one transaction, and sets the "Idx" of each; on a
    // failure nothing is stored and the records are left as they were.
    bool insertAll(std::vector<EventRecord>& records);
    // Replaces all the records with `records`, stored in their order under new "Idx" values,
    // in one transaction: on a failure the old table stays.
    bool replaceAll(const std::vector<EventRecord>& records);

    // "Recover Events Database": the records of the backup replace the table's ("Options" 0).
    // Without a readable backup nothing changes and the result is false.
    bool recover();

    // Called after every stored change.
    std::function<void()> changed;

    // How long a file locked by another program is waited for.
    int busyTimeoutMs = 5000;

    // The names the system uses for the table and its backup.
    static const QString kTableFile;   // "db\events.db"
    static const QString kBackupFile;  // "events\All\events.dbs"

  private:
    enum class Check { Valid, Foreign, Failed };

    void closeDatabase();
    bool openFile(const QString& path, bool mayRebuild);
    Check checkTable(QString* reason);
    bool build(const QString& path);
    bool setAside(const QString& path, const QString& reason);
    std::optional<std::vector<EventRecord>> readBackup(bool missingIsEmpty);
    bool loadAll(std::vector<EventRecord>* out, QSqlError* error);
    // Runs `body` in one transaction and, when all went well, takes the records it left as the
    // memory copy. Logs a failure and keeps memory equal to the file.
    bool change(const std::function<bool(QSqlQuery&, QSqlError*)>& body);
    void writeFailed(const QSqlError& error);
    void openFailed(const QString& reason);
    void resync();

    Runtime& rt_;
    QString connection_;
    QSqlDatabase db_;
    bool open_ = false;
    std::vector<EventRecord> records_;
};

}  // namespace velmar
