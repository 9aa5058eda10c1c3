/*
 * Checks that reading a device's four event list files (.iev, .lev, .nev, .sev) is all or nothing,
 * and how two callers report a set that is missing or short. The fixture writes each case's files
 * under a temporary root and routes the runtime log into a list. The tests then compare the read
 * result, the four lists and the logged lines. Each case gets its own device number, so files from
 * earlier cases never mix in.
 */
#include "events/event_list_set.h"

#include <gtest/gtest.h>

#include <map>

#include "events/event_definitions.h"
#include "events/event_names.h"
#include "log/runtime.h"
#include "support/fake_clock.h"
#include "support/temp_root.h"

namespace velmar {
namespace {

class EventListSetTest : public ::testing::Test {
  protected:
    EventListSetTest() {
        tmp.mkdir("logs");
        tmp.mkdir("events/Quartel");
        // The sink keeps only the text after the first " :    " separator and drops the last
        // character, so expectations hold bare messages without the log's prefix.
        rt.log.setSink([this](const QString& line) {
            logged << line.section(QStringLiteral(" :    "), 1).chopped(1);
        });
    }
    // The set of device 55-`adrl`, each file by extension: its bytes, or nullptr for a folder in
    // its place; an extension not given is missing. Returns the set's stem.
    QString writeSet(int adrl, const std::map<QString, const char*>& files) {
        // Device 55 is fixed and only adrl varies, so each call writes a distinct set; adrl 5, for
        // example, gives events/Quartel/55-5.
        const QString stem = "events/Quartel/55-" + QString::number(adrl);
        for (const auto& [ext, bytes] : files) {
            if (bytes)
                tmp.write(stem + ext, bytes);
            else
                tmp.mkdir(stem + ext);
        }
        // Files are written with forward slashes, but the returned stem uses backslashes, which is
        // the form eventListFiles takes and log messages show.
        return QString(stem).replace('/', '\\');
    }
    QString unreadable(const QString& stem, const char* ext) const {
        // The message names the file twice: first as the backslash stem plus extension, then as
        // its full path under the temporary root with forward slashes. It ends with the error
        // raised by a folder standing where the file should be.
        return "Error reading file: " + stem + ext + " -> " +
               tmp.path(QString(stem).replace('\\', '/') + ext) + ": file to open is a directory";
    }

    test::TempRoot tmp;
    test::FakeClock clock;
    Runtime rt{tmp.root(), clock};
    QStringList logged;
};

TEST_F(EventListSetTest, AllOrNothing) {
    using R = EventListRead::Result;
    // Two CRLF-ended lines, so every file built from it has two entries.
    const char* const two = "a\r\nb\r\n";
    // These match the stems that ++adrl gives the fifth, sixth and seventh cases below, and must
    // stay in step if cases are added or reordered.
    const QString stem5 = "events\\Quartel\\55-5";
    const QString stem6 = "events\\Quartel\\55-6";
    const QString stem7 = "events\\Quartel\\55-7";
    // All four lists are expected empty whenever the result is not Read, so a failed read never
    // returns a partial set. In case 1, a missing last line end, bare LF and CRLF all give two
    // lines. In case 3, .sev is absent and .iev is a folder; Missing wins and nothing is logged,
    // even under ReadOn. Stop logs only the first unreadable file, while ReadOn logs each one.
    const struct {
        const char* what;
        std::map<QString, const char*> files;
        AfterUnreadable after;
        R result;
        EventListSet lists;
        QStringList logged;
    } cases[] = {
        {"all four, any line ends",
         {{".iev", "O1\r\nO2"},
          {".lev", "Pump<-(1)\nPump<-(0)\n"},
          {".nev", "Pump\r\nPump\r\n"},
          {".sev", "1\r\n0\r\n"}},
         AfterUnreadable::Stop,
         R::Read,
         {{"O1", "O2"}, {"Pump<-(1)", "Pump<-(0)"}, {"Pump", "Pump"}, {"1", "0"}},
         {}},
        {"all four empty",
         {{".iev", ""}, {".lev", ""}, {".nev", ""}, {".sev", ""}},
         AfterUnreadable::Stop,
         R::Read,
         {},
         {}},
        {"one missing and another unreadable: nothing read",
         {{".iev", nullptr}, {".lev", two}, {".nev", two}},
         AfterUnreadable::ReadOn,
         R::Missing,
         {},
         {}},
        {"one line short",
         {{".iev", two}, {".lev", two}, {".nev", "a\r\n"}, {".sev", two}},
         AfterUnreadable::Stop,
         R::Unequal,
         {},
         {}},
        {"one unreadable",
         {{".iev", two}, {".lev", two}, {".nev", nullptr}, {".sev", two}},
         AfterUnreadable::Stop,
         R::Unreadable,
         {},
         {unreadable(stem5, ".nev")}},
        {"two unreadable, stop at the first",
         {{".iev", two}, {".lev", nullptr}, {".nev", two}, {".sev", nullptr}},
         AfterUnreadable::Stop,
         R::Unreadable,
         {},
         {unreadable(stem6, ".lev")}},
        {"two unreadable, read on",
         {{".iev", two}, {".lev", nullptr}, {".nev", two}, {".sev", nullptr}},
         AfterUnreadable::ReadOn,
         R::Unreadable,
         {},
         {unreadable(stem7, ".lev"), unreadable(stem7, ".sev")}},
    };
    int adrl = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString stem = writeSet(++adrl, c.files);
        // Only this case's messages are compared, and joining them into one string makes a
        // mismatch print the whole log.
        logged.clear();
        const EventListRead read =
            readEventListSet(rt.root, rt.logFiles, eventListFiles(stem), c.after);
        EXPECT_EQ(read.result, c.result);
        EXPECT_EQ(read.lists.iev, c.lists.iev);
        EXPECT_EQ(read.lists.lev, c.lists.lev);
        EXPECT_EQ(read.lists.nev, c.lists.nev);
        EXPECT_EQ(read.lists.sev, c.lists.sev);
        EXPECT_EQ(logged.join('\n').toStdString(), c.logged.join('\n').toStdString());
    }
}

// The callers in events/ differ only in what they say of a set cut short: the event-name
// registry logs it, the configuration's pickers just have no events.
TEST_F(EventListSetTest, CallersOnMissingAndShortSets) {
    EventNames names{rt.root, rt.log, rt.logFiles};
    const char* const two = "a\r\nb\r\n";
    // Set 1 is complete, set 2 lacks .sev, and set 3 has a .nev one line short.
    writeSet(1, {{".iev", two}, {".lev", two}, {".nev", two}, {".sev", two}});
    writeSet(2, {{".iev", two}, {".lev", two}, {".nev", two}});
    writeSet(3, {{".iev", two}, {".lev", two}, {".nev", "a\r\n"}, {".sev", two}});
    const struct {
        const char* adrl;
        int count;
        QString namesLogged;
    } cases[] = {
        {"1", 2, {}},
        {"2", 0, {}},
        {"3", 0,
         "Error in event definitions: events\\Quartel\\55-3 -> the files have different line "
         "counts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.adrl);
        logged.clear();
        // readevents logs nothing for any of the three sets; for a missing or short set its count
        // is simply 0.
        EXPECT_EQ(readevents(rt, "Quartel", "55", c.adrl).EvntID.size(), c.count);
        EXPECT_EQ(logged, QStringList());
        // Each set registers under its own name, so k is a new entry. Only the short set 3 draws a
        // log line from the registry; the missing set 2 draws none.
        const int k = names.load_mem_events(QLatin1String("Room ") + c.adrl, "55", c.adrl);
        EXPECT_EQ(names.entry(k)->EventIdlist.size(), c.count);
        EXPECT_EQ(names.entry(k)->EventStatelist.size(), c.count);
        EXPECT_EQ(logged.join('\n').toStdString(), c.namesLogged.toStdString());
    }
}

}  // namespace
}  // namespace velmar
