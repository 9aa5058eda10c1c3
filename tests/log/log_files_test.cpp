/*
 * Tests LogFiles against a temporary data root: device and view logs with their status files, the
 * flag files that copygraph and crfile leave, and whole text files read and written under
 * backslash names matched without regard to case. Each test builds the files it needs through
 * TempRoot, calls LogFiles, then compares the exact bytes on disk. The fake clock fixes the time
 * stamps. Every text the event log is given lands in the fixture's logged string, so an empty
 * string proves no failure was reported.
 */
#include "log/log_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <optional>

#include "base/text_file.h"
#include "log/event_log.h"
#include "support/fake_clock.h"
#include "support/temp_root.h"

namespace velmar {
namespace {

// Members are built in declaration order: the temporary root first, then the data root, clock and
// event log, and LogFiles last. Reordering them would hand LogFiles objects not yet built.
class LogFilesTest : public ::testing::Test {
  protected:
    LogFilesTest() {
        // Each text the event log emits is appended to logged, so tests can assert on an exact
        // message or on its absence.
        log.setSink([this](const QString& text) { logged += text; });
    }

    test::TempRoot t;
    DataRoot root{t.root()};
    test::FakeClock clock;
    EventLog log{root, clock};
    LogFiles files{root, log, clock};
    QString logged;
};

TEST_F(LogFilesTest, WriteLogExactBytes) {
    // Only the folders are made here; the next test shows WriteLog failing when logs/W or status/V
    // is missing.
    t.mkdir("logs/V");
    t.mkdir("status/V");
    // An empty fourth argument writes the log line but no status file.
    files.WriteLog("V\\a.log", "dev", "ON 1", "", "on");
    EXPECT_FALSE(t.exists("status/V/a.log"));
    // 61 s later the stamp moves by one minute and one second, so the two later lines share a
    // stamp.
    clock.advanceMs(61000);
    files.WriteLog("V\\a.log", "dev", "ON 2", "V", "on");
    // The non-ASCII text ends up as one byte per character, not UTF-8. The expected \x61 is
    // spelled as an escape because a hex escape would otherwise swallow the following a.
    files.WriteLog("V\\a.log", "dev", QStringLiteral("żar"), "V", "on");
    EXPECT_EQ(t.read("logs/V/a.log"),
              "2026-12-09 10:11:12 :    dev ->    ON 1\r\n"
              "2026-12-09 10:12:13 :    dev ->    ON 2\r\n"
              "2026-12-09 10:12:13 :    dev ->    \xBF\x61r\r\n");
    // The status file is replaced on each write and holds only the device and the latest text,
    // while the log file gets one line appended per call.
    EXPECT_EQ(t.read("status/V/a.log"), "dev - \xBF\x61r\r\n");
    EXPECT_EQ(logged, QString());
}

TEST_F(LogFilesTest, FailuresAreLoggedWithTheirFileNames) {
    t.mkdir("logs/V");
    // Each case pairs a failing call with the message that must appear in the log for it.
    struct Case {
        std::function<void()> act;
        QString message;
    };
    const Case cases[] = {
        {[&] { files.WriteLog("W\\a.log", "dev", "x", "", ""); },
         "Error writing log file: W\\a.log -> " + t.path("logs/W/a.log")},
        {[&] { files.WriteLog("V\\a.log", "dev", "x", "V", ""); },
         "Error writing  file: status\\V\\a.log -> " + t.path("status/V/a.log")},
        {[&] { files.crfile("none\\x.blk"); },
         "Error writing crfile: none\\x.blk ->" + t.path("none/x.blk")},
        {[&] { files.copygraph("../x", "ON", "on"); }, "Error copygraph: invalid name"},
        {[&] { files.copygraph("dev", "ON", "a/b"); }, "Error copygraph: invalid name"},
        {[&] { files.copygraph("a\\b", "ON", "on"); }, "Error copygraph: invalid name"},
    };
    for (const Case& c : cases) {
        // Cleared per case so each message is checked only against the output of its own call.
        logged.clear();
        c.act();
        EXPECT_TRUE(logged.contains(c.message)) << logged.toStdString();
    }
    // A refused device name touches nothing.
    EXPECT_FALSE(t.exists("x.log"));
    // Not even the .stp flag that copygraph writes when there are no views (see
    // CopygraphWithoutViews) appears, nor a status folder.
    EXPECT_FALSE(t.exists(".stp"));
    EXPECT_FALSE(t.exists("status"));
}

TEST_F(LogFilesTest, CopygraphUpdatesEveryView) {
    // Each folder under all graphics is a view; only V1 and V2 hold the picture named after the
    // device and last argument.
    t.write("all graphics/V1/dev - on.asc", "picture 1");
    t.write("all graphics/V2/dev - on.asc", "picture 2");
    // V2 shows the picture already, so nothing is copied there.
    t.write("views/V2/dev - on.asc", "shown already");
    t.mkdir("all graphics/V3.old");
    t.write("all graphics/readme", "not a view");

    // No logs, status or views folders were made, so copygraph creates the ones it writes into.
    files.copygraph("dev", "ON 1", "on");

    const QByteArray line = "2026-12-09 10:11:12 :    dev ->    ON 1\r\n";
    EXPECT_EQ(t.read("views/V1/dev - on.asc"), "picture 1");
    EXPECT_EQ(t.read("views/V2/dev - on.asc"), "shown already");
    // Only V1, where the picture was copied, gets a line in its view log and view status file.
    // Both views get the line in their device log and device status.
    EXPECT_EQ(t.read("logs/V1/V1.log"), line);
    EXPECT_FALSE(t.exists("logs/V2/V2.log"));
    EXPECT_EQ(t.read("logs/V1/dev.log"), line);
    EXPECT_EQ(t.read("logs/V2/dev.log"), line);
    EXPECT_EQ(t.read("status/V1/V1.log"), "dev - ON 1\r\n");
    EXPECT_FALSE(t.exists("status/V2/V2.log"));
    EXPECT_EQ(t.read("status/V2/dev.log"), "dev - ON 1\r\n");
    // Of the flags only V2.stp is written, for the view that already showed the picture; the list
    // below checks that V1 gets none and that no .blk file appears.
    EXPECT_EQ(t.read("V2.stp"), "1\r\n");
    for (const char* gone :
         {"V1.blk", "V2.blk", "V1.stp", "V3.old.stp", "logs/V3.old", "readme.stp", "logs/readme"}) {
        EXPECT_FALSE(t.exists(gone)) << gone;
    }

    // The picture is in place now: the view log keeps its single line.
    files.copygraph("dev", "ON 2", "on");
    EXPECT_EQ(t.read("logs/V1/V1.log"), line);
    // The device status file is still replaced with the new text, unlike the view log.
    EXPECT_EQ(t.read("status/V1/dev.log"), "dev - ON 2\r\n");
    EXPECT_EQ(logged, QString());
}

TEST_F(LogFilesTest, CopygraphWithoutViews) {
    // With no all graphics folder the flag goes under an empty view name, giving .stp at the root.
    files.copygraph("dev", "ON", "on");
    EXPECT_EQ(t.read(".stp"), "1\r\n");
}

}  // namespace
}  // namespace velmar

namespace velmar {
namespace {

// A flag in place is not rewritten (the data root would change and every case-insensitive
// look-up in it would need a new listing); a flag that went away or was changed is written.
TEST_F(LogFilesTest, FlagInPlaceIsLeftAlone) {
    // Returns the inode of .stp, or 0 when stat fails, so the assertion below also proves the file
    // exists.
    auto inode = [&] {
        struct stat st {};
        return ::stat(QFile::encodeName(t.path(".stp")).constData(), &st) == 0 ? st.st_ino : 0;
    };
    ASSERT_TRUE(files.crfile(".stp"));
    const auto first = inode();
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(files.crfile(".stp"));
    // A file replaced by a new one would get a different inode, so an equal inode shows the second
    // call left it as it was.
    EXPECT_EQ(inode(), first);
    struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"deleted", [&] { QFile::remove(t.path(".stp")); }},
        {"emptied", [&] { t.write(".stp", ""); }},
        {"changed", [&] { t.write(".stp", "10\r\n"); }},
    };
    // The changed content 10\r\n begins with the expected 1, so the flag only counts as in place
    // when its whole content matches.
    for (const Case& c : cases) {
        c.change();
        ASSERT_TRUE(files.crfile(".stp")) << c.what;
        EXPECT_EQ(t.read(".stp"), QByteArray("1\r\n")) << c.what;
    }
    EXPECT_EQ(logged, QString());
}

// The texts the event log was given, without their time stamps.
QStringList logTexts(const QString& sunk) {
    QStringList texts;
    for (const QString& line : sunk.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        texts << line.section(QStringLiteral(" :    "), 1);
    return texts;
}

TEST_F(LogFilesTest, DataRootFilesAreReadAsLines) {
    t.mkdir("logs");
    // CRLF lines with an empty line inside and a last line that has no ending; the non-ASCII bytes
    // read back as text.
    t.write("crlf.txt", "a\r\n\xA3\xB9ka\r\n\r\nlast");
    // The final LF adds no empty line: two lines come back, not three.
    t.write("Sub/lf.txt", "one\ntwo\n");
    t.write("empty.txt", "");
    // A folder under a file name, showing that a directory is reported even when missing files are
    // silent.
    t.mkdir("folder.txt");
    const struct {
        const char* name;
        LogFiles::Missing missing;
        std::optional<QStringList> lines;
        QString logged;  // the one log line, empty for none
    } cases[] = {
        {"crlf.txt", LogFiles::Missing::Logged, QStringList{"a", "Łąka", "", "last"}, {}},
        {"sub\\LF.TXT", LogFiles::Missing::Logged, QStringList{"one", "two"}, {}},
        {"empty.txt", LogFiles::Missing::Silent, QStringList{}, {}},
        {"gone.txt", LogFiles::Missing::Silent, std::nullopt, {}},
        {"gone.txt", LogFiles::Missing::Logged, std::nullopt,
         "Error reading file: gone.txt -> " + t.path("gone.txt") + ": No such file or directory"},
        {"crlf.txt\\x", LogFiles::Missing::Silent, std::nullopt, {}},
        {"crlf.txt\\y", LogFiles::Missing::Logged, std::nullopt,
         "Error reading file: crlf.txt\\y -> " + t.path("crlf.txt/y") + ": Not a directory"},
        {"folder.txt", LogFiles::Missing::Silent, std::nullopt,
         "Error reading file: folder.txt -> " + t.path("folder.txt") +
             ": file to open is a directory"},
    };
    // An empty file gives an empty list, a missing one nullopt. Missing::Silent hides a missing
    // entry and a path through a file, but not a directory. The lookup sub\LF.TXT reaches
    // Sub/lf.txt.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logged.clear();
        EXPECT_EQ(files.readLines(c.name, c.missing), c.lines);
        EXPECT_EQ(logTexts(logged).join('\n').toStdString(), c.logged.toStdString());
    }
}

TEST_F(LogFilesTest, DataRootFilesAreWrittenWholeOrNotAtAll) {
    t.mkdir("logs");
    t.mkdir("Sub");
    t.mkdir("taken.txt");
    t.write("old.txt", "old\r\n");
    // True when no file in dir, hidden ones included, has kTempPrefix in its name; filter matches
    // substrings, so any leftover temporary is caught.
    const auto noTemporaries = [&](const QString& dir) {
        return QDir(t.path(dir))
            .entryList(QDir::Files | QDir::Hidden)
            .filter(QLatin1String(kTempPrefix))
            .isEmpty();
    };
    const struct {
        const char* name;
        std::function<bool()> write;
        // Failure cases leave bytes empty because contents are checked only after a success.
        // QByteArray("x\0y", 3) needs its length, since a C string would end at the NUL.
        QByteArray bytes;  // what the file holds afterwards
        QString logged;    // the one log line, empty for none
    } cases[] = {
        {"a.txt",
         [&] {
             // Every line, the last empty one too, gets a CRLF ending, and the non-ASCII text is
             // written as the same bytes readLines reads back.
             return files.writeLines("a.txt", {"a", "Łąka", ""});
         },
         "a\r\n\xA3\xB9ka\r\n\r\n",
         {}},
        {"Sub/b.txt",
         [&] {
             return files.writeLines("sub\\b.txt", {"", "b"});
         },
         "\r\nb\r\n",
         {}},
        {"e.txt", [&] { return files.writeLines("e.txt", {}); }, "", {}},
        {"c.bin",
         [&] { return files.writeBytes("c.bin", QByteArray("x\0y", 3)); },
         QByteArray("x\0y", 3),
         {}},
        {"old.txt", [&] { return files.writeLines("old.txt", {"new"}); }, "new\r\n", {}},
        {"taken.txt",
         [&] { return files.writeLines("taken.txt", {"x"}); },
         {},
         "Error writing file: taken.txt -> " + t.path("taken.txt") + ": Is a directory"},
        {"none/d.txt",
         [&] { return files.writeLines("none\\d.txt", {"x"}); },
         {},
         "Error writing file: none\\d.txt -> " + t.path("none/d.txt") +
             ": No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logged.clear();
        // A write reports success exactly when it logged nothing.
        EXPECT_EQ(c.write(), c.logged.isEmpty());
        EXPECT_EQ(logTexts(logged).join('\n').toStdString(), c.logged.toStdString());
        if (c.logged.isEmpty()) {
            EXPECT_TRUE(t.exists(c.name));
            EXPECT_EQ(t.read(c.name), c.bytes);
        }
    }
    // The failed write into the directory left it a directory.
    EXPECT_TRUE(QFileInfo(t.path("taken.txt")).isDir());
    // Writes went to the root and to Sub, so both are checked for leftovers.
    EXPECT_TRUE(noTemporaries(".") && noTemporaries("Sub"));

    // With `error` the cause goes to the caller and nothing is logged.
    logged.clear();
    // The returned cause is the absolute path and the system message only, without the prefix and
    // backslash name the log line carries; updateLines reports the same way.
    const std::function<bool(QString*)> quiet[] = {
        [&](QString* e) { return files.writeBytes("taken.txt", "x", e); },
        [&](QString* e) { return files.writeLines("taken.txt", {"x"}, e); },
        [&](QString* e) { return files.updateLines("taken.txt", {"x"}, e); },
    };
    for (const auto& write : quiet) {
        QString error;
        EXPECT_FALSE(write(&error));
        EXPECT_EQ(error, t.path("taken.txt") + ": Is a directory");
    }
    EXPECT_EQ(logged, QString());
}

// A write cut short (here by the file size limit, which binds root too, standing in for a full
// disk) leaves the old file whole and no temporary file behind.
TEST_F(LogFilesTest, AFailedWriteKeepsTheOldFile) {
    t.mkdir("logs");
    t.write("keep.txt", "old\r\n");
    struct sigaction ignore {
    }, old{};
    // Going over RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. With it
    // ignored, the write fails with File too large instead. The old action is kept to be put back.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    rlimit small = limit;
    // Only the soft limit drops, to 8 bytes, so it can be raised back to the saved value without
    // privilege; the line written is longer than that.
    small.rlim_cur = 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = files.writeLines("keep.txt", {"a line longer than eight bytes"});
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_FALSE(written);
    EXPECT_EQ(t.read("keep.txt"), "old\r\n");
    // Only keep.txt remains at the root, with no temporary, hidden or not.
    EXPECT_EQ(QDir(t.root()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.txt"});
    EXPECT_TRUE(logTexts(logged).contains("Error writing file: keep.txt -> " + t.path("keep.txt") +
                                          ": File too large"))
        << logged.toStdString();
}

TEST_F(LogFilesTest, UpdateLeavesTheSameLinesAlone) {
    t.mkdir("logs");
    t.write("same.txt", "a\r\nb\r\n");
    struct stat before {
    }, after{};
    // The inode before the update, compared afterwards to show that equal lines leave the file
    // untouched.
    ASSERT_EQ(::stat(QFile::encodeName(t.path("same.txt")).constData(), &before), 0);
    // Unchanged lines still count as success.
    EXPECT_TRUE(files.updateLines("same.txt", {"a", "b"}));
    ASSERT_EQ(::stat(QFile::encodeName(t.path("same.txt")).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_TRUE(files.updateLines("same.txt", {"a", "c"}));
    EXPECT_EQ(t.read("same.txt"), "a\r\nc\r\n");
    t.mkdir("dir.txt");
    logged.clear();
    // A directory in place fails with exactly one log line.
    EXPECT_FALSE(files.updateLines("dir.txt", {"a"}));
    EXPECT_EQ(logTexts(logged), QStringList{"Error writing file: dir.txt -> " + t.path("dir.txt") +
                                            ": Is a directory"});
}

}  // namespace
}  // namespace velmar
