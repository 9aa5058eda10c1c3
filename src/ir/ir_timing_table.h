#pragma once

#include <sys/types.h>
#include <QSqlDatabase>
#include <QString>
#include <vector>

#include "ir/ir_timing.h"
#include "log/runtime.h"

class QSqlError;

namespace velmar {

// The IR timing table "db\AllIR.db" (SQLite, table "AllIR": "Name" and the 18 integer columns
// of IrTiming, in that order; records in rowid order) and its rows as loaded for the timing
// image and the signal analysis.
//
// A missing file is built with the 24 built-in rows under a temporary name and then put in
// place (never over a file that appeared meanwhile). A file that is not an SQLite database
// holding "AllIR" with those columns, an empty one too, is never written, renamed or deleted:
// the failure is logged, the built-in rows serve in memory and nothing is learned. Nothing else
// in "db" is touched either. The controller takes 255 rows: a table with more loads its first
// 255, says so once, and learns nothing more.
//
// Main thread only; one connection of its own, kept open between loads for the learned rows,
// closed with the object.
class IrTimingTable {
  public:
    explicit IrTimingTable(Runtime& rt);
    ~IrTimingTable();
    IrTimingTable(const IrTimingTable&) = delete;
    IrTimingTable& operator=(const IrTimingTable&) = delete;

    // `createirtable`: builds the table when its file is missing; true when the file is there
    // afterwards (whatever it holds). A failure is logged.
    bool createirtable();
    // `updateirtimeings`: creates the table when missing and loads its rows 0..254. False when
    // the table could not be used (logged; the built-in rows are loaded instead).
    bool updateirtimeings();

    // The loaded rows (`maxirtimingcount` of them); a learned row is added once committed.
    const std::vector<IrTiming>& rows() const { return rows_; }
    int maxirtimingcount() const { return static_cast<int>(rows_.size()); }
    // The table was loaded from its file and takes learned rows.
    bool canLearn() const { return open_ && !over_ && maxirtimingcount() < kMaxIrTimingCount; }

    // Appends a learned row, committed at once. Refused (logged) when the table could not be
    // used or holds its 255 rows. A table not loaded yet, or whose file went missing or was
    // replaced since the last load, is loaded again (built when missing) first.
    bool learn(const IrTiming& row);

    // How long a file locked by another program is waited for.
    int busyTimeoutMs = 2000;

    // The name the system uses for the table's file, and the table's name.
    static const QString kTableFile;  // "db\AllIR.db"
    static const QString kTableName;  // "AllIR"

  private:
    void close();
    bool build(const QString& path);
    bool open(const QString& path, QString* reason);
    bool load(QString* reason);
    void unusable(const QString& reason);

    Runtime& rt_;
    QString connection_;
    QSqlDatabase db_;
    bool tried_ = false;  // updateirtimeings() ran
    bool open_ = false;
    bool over_ = false;  // more records than the controller takes
    // The file the connection has open.
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::vector<IrTiming> rows_;
};

}  // namespace velmar
