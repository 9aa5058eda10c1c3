/*
 * Tests an event table kept in an SQLite file under db. The table is built from the backup under
 * events/All when that file is missing, empty or not an event table, and is edited in place after
 * that. The fixture gives each test a temporary root, a fake clock and a runtime whose log lines
 * collect in one string, so tests can check exact messages. The Sql helper opens a second
 * connection to the same file, as another program would. It reads what is stored, damages the file
 * before an open, or adds triggers and locks that make the table's own writes fail. Tests compare
 * memory with the file after changes.
 */
#include "event_tools/event_table.h"

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QUuid>
#include <cmath>
#include <functional>

#include "bus/bus_port.h"
#include "events/commands.h"
#include "events/pc_events.h"
#include "support/fake_clock.h"
#include "support/temp_root.h"

namespace velmar {
namespace {

// A connection of the test's own to an SQLite file, as another program would have.
class Sql {
  public:
    // The connection name is a fresh UUID, so several Sql objects and the table's own connection
    // can be open on one file at once without replacing each other in Qt's list of named
    // connections.
    explicit Sql(const QString& path) : name_(QUuid::createUuid().toString()) {
        db_ = QSqlDatabase::addDatabase("QSQLITE", name_);
        db_.setDatabaseName(path);
        db_.open();
    }
    ~Sql() {
        db_.close();
        // Qt's removeDatabase expects no QSqlDatabase to still refer to the connection, so the
        // member is emptied first.
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    // Runs the statements; the first failure's text, or "" when all went well.
    QString exec(const QStringList& statements) {
        // One query runs the statements in order and stops at the first failure; later statements
        // in the list are not run.
        QSqlQuery q(db_);
        for (const QString& s : statements)
            if (!q.exec(s))
                return q.lastError().text();
        return {};
    }
    // Returns the first column of each row as text. A failing query gives a single element
    // starting with "error: ", so a comparison with the expected list fails and shows the cause.
    QStringList column(const QString& select) {
        QSqlQuery q(db_);
        QStringList out;
        if (!q.exec(select))
            return {"error: " + q.lastError().text()};
        while (q.next())
            out << q.value(0).toString();
        return out;
    }

    QSqlDatabase& db() { return db_; }

  private:
    QString name_;
    QSqlDatabase db_;
};

// Fixed time, date, signal and type fields. Idx is left unset, so the record reads as not stored.
EventRecord record(const QString& device, const QString& event, int minute = 30) {
    EventRecord r;
    r.Tim = "07:30";
    r.Dat = "** *** **** (Mon)";
    r.Event_Name = event;
    r.Mi = minute;
    r.Ho = 7;
    r.DOW = 2;
    r.Signal_Name = "Fan";
    r.Over = 100;
    r.Device_Name = device;
    r.Device_Type = "Quartel";
    r.Event_ID = 1;
    r.Arg1 = 3;
    return r;
}

// The records as the backup gives them back, numbered as a new table numbers them.
std::vector<EventRecord> numbered(std::vector<EventRecord> records, std::int64_t first = 1) {
    // Example: two records with first = 1 come back with Idx 1 and 2.
    for (EventRecord& r : records)
        r.Idx = first++;
    return records;
}

class EventTableTest : public ::testing::Test {
  protected:
    EventTableTest() {
        tmp.mkdir("logs");
        tmp.mkdir("db");
        // Every log line is appended to logged, so a test can look for a message with contains, or
        // require silence by comparing with an empty string.
        rt.log.setSink([this](const QString& l) { logged += l; });
    }

    void writeBackup(const std::vector<EventRecord>& records) {
        ASSERT_TRUE(writeEventBackup(tmp.path("events/All/events.dbs"), records));
    }
    // What the file holds, read by a connection of its own, in key order.
    std::vector<EventRecord> fileRecords() {
        std::vector<EventRecord> out;
        // Reads through a connection of its own rather than through the table, so the check sees
        // what is on disk, not what the table keeps in memory.
        Sql sql(tmp.path("db/events.db"));
        QSqlQuery q(sql.db());
        if (!q.exec("SELECT * FROM events ORDER BY Idx"))
            ADD_FAILURE() << q.lastError().text().toStdString();
        while (q.next()) {
            const auto text = [&](const char* c) { return q.value(c).toString(); };
            const auto number = [&](const char* c) { return q.value(c).toInt(); };
            // The values follow EventRecord's member order, as aggregate initialisation requires;
            // a new column has to be added here at the matching place.
            out.push_back({q.value("Idx").toLongLong(),
                           text("Tim"),
                           text("Dat"),
                           text("Event_Name"),
                           number("Mi"),
                           number("Ho"),
                           number("DOM"),
                           number("DOW"),
                           number("Mo"),
                           number("Ye"),
                           text("Signal_State"),
                           text("Signal_ID"),
                           text("Signal_Name"),
                           q.value("Under").toDouble(),
                           q.value("Over").toDouble(),
                           text("Device_Name"),
                           number("AdrH"),
                           number("AdrL"),
                           text("Device_Type"),
                           number("Event_ID"),
                           number("Arg1"),
                           number("Arg2"),
                           number("Arg3"),
                           number("Arg4"),
                           number("Options")});
        }
        return out;
    }

    test::TempRoot tmp;
    test::FakeClock clock;
    Runtime rt{tmp.root(), clock};
    QString logged;
};

TEST_F(EventTableTest, BuildsTheTableFromTheBackupInPlaceOfWhatIsNoEventTable) {
    // The backup is written once, before the loop; each case then starts with no db file and no
    // .bad file.
    const std::vector<EventRecord> backup = {record("Kitchen", "Fan On"),
                                             record("Hall", "Light", 15)};
    struct Case {
        const char* name;
        std::function<void()> prepare;  // what db\events.db is before the open
        bool setAside;
    };
    // Runs the statements through a second connection, which creates the file if needed, and fails
    // the case if any statement fails.
    const auto sqlite = [this](const QStringList& statements) {
        Sql sql(tmp.path("db/events.db"));
        ASSERT_EQ(sql.exec(statements), "");
    };
    const Case cases[] = {
        {"missing", [] {}, false},
        {"empty", [&] { tmp.write("db/events.db", ""); }, false},
        {"not a database", [&] { tmp.write("db/events.db", "not a table\r\n"); }, true},
        {"a database without the table",
         [&] {
             sqlite({"CREATE TABLE other (a INTEGER)", "INSERT INTO other VALUES (7)"});
         },
         true},
        {"a table with other columns",
         [&] { sqlite({"CREATE TABLE events (Idx INTEGER PRIMARY KEY, Tim TEXT)"}); }, true},
        {"the columns without their key",
         [&] {
             // The right column names with no types and no primary key; the test still expects the
             // file to be treated as no event table.
             QStringList columns = eventColumns();
             sqlite({"CREATE TABLE events (" + columns.join(", ") + ")"});
         },
         true},
    };
    writeBackup(backup);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(tmp.path("db/events.db"));
        QFile::remove(tmp.path("db/events.db.bad"));
        logged.clear();
        c.prepare();
        // Kept so the set-aside copy can be compared byte for byte with the file as it was before
        // the open.
        const QByteArray before = tmp.exists("db/events.db") ? tmp.read("db/events.db") : "";
        EventTable table(rt);
        ASSERT_TRUE(table.open()) << logged.toStdString();
        // In every case the table comes from the backup, numbered from 1 as a new table numbers
        // its rows.
        EXPECT_EQ(table.records(), numbered(backup));
        EXPECT_EQ(fileRecords(), table.records());
        // The rebuilt table's columns must equal eventColumns() in both name and order.
        EXPECT_EQ(
            Sql(tmp.path("db/events.db")).column("SELECT name FROM pragma_table_info('events')"),
            eventColumns());
        // A missing or empty file is replaced without a word; any other content is moved to .bad,
        // and both the error and the new name are logged with backslash paths.
        if (c.setAside) {
            ASSERT_TRUE(tmp.exists("db/events.db.bad"));
            EXPECT_EQ(tmp.read("db/events.db.bad"), before);  // never written
            EXPECT_TRUE(logged.contains("Error opening the event table: db\\events.db -> "));
            EXPECT_TRUE(logged.contains("kept as db\\events.db.bad"));
        } else {
            EXPECT_FALSE(tmp.exists("db/events.db.bad"));
            EXPECT_EQ(logged, "");
        }
    }
}

TEST_F(EventTableTest, EachDamagedFileIsKeptUnderAFreeName) {
    // The usual .bad name is already taken before the first open.
    tmp.write("db/events.db.bad", "first");
    tmp.write("db/events.db", "second");
    {
        EventTable table(rt);
        ASSERT_TRUE(table.open());
        EXPECT_TRUE(table.records().empty());  // no backup: an empty table
    }
    // Worked names: events.db.bad holds "first", so "second" went to events.db_.bad and "third"
    // now goes to events.db__.bad, one more underscore for each taken name.
    tmp.write("db/events.db", "third");
    EventTable table(rt);
    ASSERT_TRUE(table.open());
    EXPECT_EQ(tmp.read("db/events.db.bad"), "first");
    EXPECT_EQ(tmp.read("db/events.db_.bad"), "second");
    EXPECT_EQ(tmp.read("db/events.db__.bad"), "third");
}

TEST_F(EventTableTest, AnOpenTableIsKeptAndEditedInPlace) {
    writeBackup({record("Backup", "only")});
    // Counts the calls of the table's changed callback over the whole block.
    int changes = 0;
    {
        EventTable table(rt);
        table.changed = [&] { ++changes; };
        ASSERT_TRUE(table.open());
        ASSERT_EQ(table.records().size(), 1u);
        const auto a = table.insert(record("Kitchen", "Fan On"));
        EventRecord odd = record("Hall", "Light");
        odd.Under = std::nan("");  // the file keeps no NaN: memory shows what the file holds
        // Options 1 makes the record temporary(), which the removeIf below selects.
        odd.Options = 1;
        const auto b = table.insert(odd);
        ASSERT_TRUE(a && b);
        EXPECT_GT(*b, *a);
        EXPECT_EQ(table.find(*b)->Under, 0.0);

        EventRecord edited = *table.find(*a);
        edited.Event_Name = "Fan Off";
        edited.Ye = 26;
        EXPECT_TRUE(table.update(edited));
        EXPECT_EQ(*table.find(*a), edited);

        std::vector<EventRecord> more = {record("Hall", "x"), record("Hall", "y")};
        // insertAll writes the new keys into the caller's vector, consecutive and above every
        // earlier key.
        ASSERT_TRUE(table.insertAll(more));
        EXPECT_GT(more[0].Idx, *b);
        EXPECT_EQ(more[1].Idx, more[0].Idx + 1);
        EXPECT_EQ(*table.find(more[1].Idx), more[1]);

        // Of the five records (backup, a, b, x, y), only b is temporary; removing it and then
        // record 1, the backup's, leaves three.
        EXPECT_EQ(table.removeIf([](const EventRecord& r) { return r.temporary(); }), 1);
        EXPECT_TRUE(table.remove(1));
        EXPECT_FALSE(table.remove(1));
        EXPECT_FALSE(table.update(record("Nobody", "nothing")));  // no record 0
        // Six successful changes: two inserts, the update, insertAll counted once, removeIf and
        // the first remove. The failed remove and update do not call changed.
        EXPECT_EQ(changes, 6);
        EXPECT_EQ(fileRecords(), table.records());
        ASSERT_EQ(table.records().size(), 3u);
    }
    EventTable again(rt);  // the file is the table; the backup is not read again
    ASSERT_TRUE(again.open());
    EXPECT_EQ(again.records(), fileRecords());
    // In key order the first record is a, with its edited name.
    EXPECT_EQ(again.records()[0].Event_Name, "Fan Off");
}

TEST_F(EventTableTest, AFailedChangeLeavesTableAndMemoryAsTheyWere) {
    writeBackup({record("Kitchen", "a"), record("Kitchen", "b")});
    EventTable table(rt);
    ASSERT_TRUE(table.open());
    // Another program's rule fails any record named "boom" (and, for the last case, any deletion
    // of "b").
    Sql sql(tmp.path("db/events.db"));
    // Triggers on the second connection make inserts and updates named "boom" abort with the text
    // "boom refused", which the table's log entry has to carry.
    ASSERT_EQ(sql.exec({"CREATE TRIGGER no_boom BEFORE INSERT ON events WHEN NEW.Event_Name = "
                        "'boom' BEGIN SELECT RAISE(ABORT, 'boom refused'); END",
                        "CREATE TRIGGER no_boom2 BEFORE UPDATE ON events WHEN NEW.Event_Name = "
                        "'boom' BEGIN SELECT RAISE(ABORT, 'boom refused'); END"}),
              "");
    // Snapshot that memory and file must both still equal after each failed change.
    const std::vector<EventRecord> before = table.records();
    std::vector<EventRecord> batch = {record("Hall", "fine"), record("Hall", "boom")};
    int changes = 0;
    table.changed = [&] { ++changes; };
    struct Case {
        const char* name;
        std::function<bool()> change;
        const char* cause;
    };
    const Case cases[] = {
        {"replaceAll",
         [&] {
             // The first record is accepted and the second refused, so the test requires
             // replaceAll to undo its clearing and its first insert as well.
             return table.replaceAll({record("Hall", "c"), record("Hall", "boom")});
         },
         "boom refused"},
        {"insertAll", [&] { return table.insertAll(batch); }, "boom refused"},
        {"insert", [&] { return table.insert(record("Hall", "boom")).has_value(); },
         "boom refused"},
        {"update",
         [&] {
             EventRecord r = before[0];
             r.Event_Name = "boom";
             return table.update(r);
         },
         "boom refused"},
        {"removeIf",
         [&] {
             // This trigger exists only for this case. Deleting every record fails on b, and the
             // test requires a, and the triggers' effects, to be undone too.
             sql.exec(
                 {"CREATE TRIGGER keep_b BEFORE DELETE ON events WHEN OLD.Event_Name = 'b' "
                  "BEGIN SELECT RAISE(ABORT, 'b kept'); END"});
             const bool removed = table.removeIf([](const EventRecord&) { return true; }) > 0;
             sql.exec({"DROP TRIGGER keep_b"});
             return removed;
         },
         "b kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock.advanceMs(EventLog::kRepeatWindowMs + 1000);  // the same failure is logged again
        logged.clear();
        EXPECT_FALSE(c.change());
        EXPECT_TRUE(logged.contains("Error writing the event table: db\\events.db -> "));
        EXPECT_TRUE(logged.contains(c.cause)) << logged.toStdString();
        EXPECT_EQ(table.records(), before);
        EXPECT_EQ(fileRecords(), before);
    }
    EXPECT_EQ(batch[0].Idx, 0);  // not stored, not numbered
    EXPECT_EQ(changes, 0);
    // The table takes changes again at once: no transaction was left open.
    ASSERT_TRUE(table.replaceAll({record("Hall", "c")}));
    EXPECT_EQ(fileRecords(), table.records());
    ASSERT_EQ(table.records().size(), 1u);
    // The new key lies above the old ones, so keys of records replaceAll removed are not given out
    // again here.
    EXPECT_GT(table.records()[0].Idx, before.back().Idx);
}

TEST_F(EventTableTest, RecoverTakesTheBackupOrRefuses) {
    EventTable table(rt);
    ASSERT_TRUE(table.open());
    ASSERT_TRUE(table.insert(record("Kitchen", "kept")));
    const std::vector<EventRecord> kept = table.records();

    // No backup: refused, nothing emptied.
    EXPECT_FALSE(table.recover());
    EXPECT_TRUE(logged.contains(
        "Error reading the event backup: events\\All\\events.dbs -> file not found"));
    EXPECT_EQ(table.records(), kept);
    EXPECT_EQ(fileRecords(), kept);

    // A torn tail: the whole records come in, the rest is reported.
    EventRecord macro = record("Hall", "from a macro");
    macro.Options = 1;
    ASSERT_TRUE(table.insert(macro));
    const std::vector<EventRecord> backup = {record("Hall", "a"), record("Hall", "b")};
    writeBackup(backup);
    QFile f(tmp.path("events/All/events.dbs"));
    ASSERT_TRUE(f.open(QIODevice::Append));
    // 100 bytes of filler after the two whole records, reported as a torn tail but not failing the
    // recover.
    f.write(QByteArray(100, 'x'));
    f.close();
    logged.clear();
    ASSERT_TRUE(table.recover());
    EXPECT_TRUE(
        logged.contains("Error reading the event backup: events\\All\\events.dbs -> the "
                        "last 100 bytes are no whole record, left out"));
    ASSERT_EQ(table.records().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EventRecord r = table.records()[i];
        // Recover gives new keys, so each record is compared with its Idx cleared.
        r.Idx = 0;
        EXPECT_EQ(r, backup[i]);
    }
    EXPECT_EQ(fileRecords(), table.records());
}

TEST_F(EventTableTest, WithoutItsFileOrBackupTheTableStaysClosedAndWritesNothing) {
    // A backup that is there but cannot be read: no empty table that would later overwrite it.
    tmp.mkdir("events/All/events.dbs");
    EventTable table(rt);
    EXPECT_FALSE(table.open());
    EXPECT_FALSE(table.isOpen());
    EXPECT_TRUE(logged.contains("Error reading the event backup: events\\All\\events.dbs -> "));
    EXPECT_FALSE(tmp.exists("db/events.db"));
    // A closed table refuses writes and logs "the table is not open".
    EXPECT_FALSE(table.insert(record("Kitchen", "x")));
    EXPECT_TRUE(
        logged.contains("Error writing the event table: db\\events.db -> the table is "
                        "not open"));
    // Nothing at all appears in db: no database, journal or .bad file.
    EXPECT_EQ(
        QDir(tmp.path("db")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{});
}

TEST_F(EventTableTest, ALockedFileIsWaitedForThenReported) {
    writeBackup({record("Kitchen", "a")});
    {
        // Builds the file from the backup; the table closes at the end of the block.
        EventTable first(rt);
        ASSERT_TRUE(first.open());
    }
    const QByteArray before = tmp.read("db/events.db");
    EventTable table(rt);
    // Bounds how long open and writes wait on a locked file, so the test does not stall.
    table.busyTimeoutMs = 100;
    {
        Sql other(tmp.path("db/events.db"));
        ASSERT_EQ(other.exec({"BEGIN EXCLUSIVE"}), "");
        // Another connection holds an exclusive lock. The open gives up after the wait, and a
        // locked file is not taken as damaged, so no .bad file is made and its bytes stay as they
        // were.
        EXPECT_FALSE(table.open());
        EXPECT_TRUE(logged.contains("Error opening the event table: db\\events.db -> "));
        EXPECT_TRUE(logged.contains("locked")) << logged.toStdString();
        EXPECT_FALSE(tmp.exists("db/events.db.bad"));
        other.exec({"ROLLBACK"});
    }
    EXPECT_EQ(tmp.read("db/events.db"), before);
    ASSERT_TRUE(table.open());
    {
        Sql other(tmp.path("db/events.db"));
        ASSERT_EQ(other.exec({"BEGIN EXCLUSIVE"}), "");
        logged.clear();
        // The failed insert leaves memory at its one record, the same as the file.
        EXPECT_FALSE(table.insert(record("Kitchen", "b")));
        EXPECT_TRUE(logged.contains("Error writing the event table: db\\events.db -> "));
        EXPECT_EQ(table.records().size(), 1u);
        other.exec({"ROLLBACK"});
    }
    EXPECT_TRUE(table.insert(record("Kitchen", "b")));
    EXPECT_EQ(fileRecords(), table.records());
}

TEST_F(EventTableTest, ThePcEventsReadTheTable) {
    EventTable table(rt);
    ASSERT_TRUE(table.open());
    // A LocalPC record whose Signal_Name is RESTART; the Kitchen record inserted next is not a PC
    // event.
    EventRecord restart = record("PC", "", 0);
    restart.Signal_Name = "RESTART";
    restart.Ho = 3;
    restart.Device_Type = "LocalPC";
    ASSERT_TRUE(table.insert(record("Kitchen", "Fan On")));
    ASSERT_TRUE(table.insert(restart));

    BusPort port{rt};
    Commands commands{rt, port};
    PcEvents events{rt, port, commands};
    events.update_pc_events();  // while the table is open
    // Only the PC record becomes a PC event, with Signal_Name as its type and Ho and Mi as its
    // time.
    ASSERT_EQ(events.PCEventsCount, 1);
    EXPECT_EQ(events.pc_events[0].event_type, "RESTART");
    EXPECT_EQ(events.pc_events[0].hour, 3);
    EXPECT_EQ(events.pc_events[0].min, 0);
    EXPECT_TRUE(table.insert(record("Kitchen", "after")));  // no lock was left behind
}

}  // namespace
}  // namespace velmar
