/*
 * Tests the text-file helpers against a real temporary directory: splitting and joining CR LF
 * lines, reading, atomic writing and updating, appending, copying, creating or renaming under a
 * free name, and bounded reads that take only regular files. Each test builds its own TempRoot,
 * and most end by listing every entry in it, so a leftover temporary or partial file fails the
 * test.
 */
#include "base/text_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>

#include "support/temp_root.h"

namespace velmar {
namespace {

// Hidden entries are included and sorted by name, so a hidden temporary left beside a target would
// show up in the comparison.
QStringList allEntries(const test::TempRoot& t) {
    return QDir(t.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                    QDir::Name);
}

TEST(TextFileTest, SplitLines) {
    // Only LF or CR LF ends a line, while a lone CR stays inside it, so "a\r\r\n" gives "a\r". A
    // final break adds no empty line, and empty input gives no lines at all. The last case holds
    // bytes outside ASCII.
    const std::vector<std::pair<QByteArray, QStringList>> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb\r\nc\n", {"a", "b", "c"}},
        {"\r\n", {""}},
        {"a\r\n\r\n", {"a", ""}},
        {"\n\nx", {"", "", "x"}},
        {"a\rb\r\n", {"a\rb"}},
        {"a\r\r\n", {"a\r"}},
        {"\xA3\xF3\x64\x9F\r\n", {QStringLiteral("Łódź")}}};
    for (const auto& [bytes, lines] : cases)
        EXPECT_EQ(splitLines(bytes), lines) << bytes.toStdString();
}

TEST(TextFileTest, JoinLinesExactBytes) {
    // Every line, the last included, is ended by CR LF, so an empty list gives no bytes and one
    // empty line gives a single CR LF.
    EXPECT_EQ(joinLines({}), QByteArray());
    EXPECT_EQ(joinLines({""}), QByteArray("\r\n"));
    EXPECT_EQ(joinLines({"a", "", QStringLiteral("żółw")}),
              QByteArray("a\r\n\r\n\xBF\xF3\xB3w\r\n"));
}

TEST(TextFileTest, ReadLinesOfMissingFileFails) {
    test::TempRoot t;
    QString error;
    EXPECT_FALSE(readLines(t.path("none.cfg")));
    EXPECT_FALSE(readFile(t.path("none.cfg"), &error));
    // The error must carry the file's name, so whoever logs it can tell which file failed.
    EXPECT_TRUE(error.contains("none.cfg"));
}

TEST(TextFileTest, WriteAtomicReplacesAndLeavesNoTemporary) {
    test::TempRoot t;
    // The old content is longer than the new, so a write that kept the file without truncating it
    // would leave a tail behind and fail the byte comparison.
    t.write("a.cfg", "old content that is longer");
    ASSERT_TRUE(writeLinesAtomic(t.path("a.cfg"), {"x", "y"}));
    EXPECT_EQ(t.read("a.cfg"), QByteArray("x\r\ny\r\n"));
    // An empty write must still create the file.
    ASSERT_TRUE(writeFileAtomic(t.path("b.cfg"), QByteArray()));
    EXPECT_TRUE(t.exists("b.cfg"));
    EXPECT_EQ(allEntries(t), QStringList({"a.cfg", "b.cfg"}));

    QString error;
    // A missing parent folder and a folder in the target's place both fail, and the listing that
    // follows shows neither failure left a temporary behind.
    EXPECT_FALSE(writeFileAtomic(t.path("missing/c.cfg"), "z", &error));
    EXPECT_TRUE(error.contains("c.cfg"));
    t.mkdir("dir.cfg");
    EXPECT_FALSE(writeFileAtomic(t.path("dir.cfg"), "z", &error));
    EXPECT_EQ(allEntries(t), QStringList({"a.cfg", "b.cfg", "dir.cfg"}));
}

TEST(TextFileTest, UpdateRewritesOnlyAChangedFile) {
    test::TempRoot t;
    // Gives the file's inode number, or 0 when stat fails. The test takes an unchanged inode to
    // mean the file was left alone rather than replaced.
    const auto inode = [&t] {
        struct stat st {};
        return ::stat(QFile::encodeName(t.path("a.txt")).constData(), &st) == 0 ? st.st_ino : 0;
    };
    ASSERT_TRUE(updateLinesAtomic(t.path("a.txt"), {"Pump"}));  // missing: written
    EXPECT_EQ(t.read("a.txt"), "Pump\r\n");
    const auto first = inode();
    ASSERT_TRUE(updateLinesAtomic(t.path("a.txt"), {"Pump"}));
    EXPECT_EQ(inode(), first);  // the same bytes: untouched
    // The changes tried in turn are one changed byte, an added empty line, and no lines at all,
    // which must leave an empty file.
    for (const QStringList& lines : {QStringList{"Pumq"}, QStringList{"Pump", ""}, QStringList{}}) {
        ASSERT_TRUE(updateLinesAtomic(t.path("a.txt"), lines));
        EXPECT_EQ(t.read("a.txt"), joinLines(lines));
    }
    EXPECT_EQ(allEntries(t), QStringList{"a.txt"});
    EXPECT_FALSE(updateLinesAtomic(t.path("missing/a.txt"), {"x"}));
}

TEST(TextFileTest, AppendCreatesThenAppends) {
    test::TempRoot t;
    // The first append creates the file, and the second adds to its end instead of replacing it.
    ASSERT_TRUE(appendFile(t.path("all.logs"), "a\r\n"));
    ASSERT_TRUE(appendFile(t.path("all.logs"), "b\r\n"));
    EXPECT_EQ(t.read("all.logs"), QByteArray("a\r\nb\r\n"));
    EXPECT_FALSE(appendFile(t.path("no/all.logs"), "a"));
}

TEST(TextFileTest, CopyFile) {
    test::TempRoot t;
    t.write("src.exe", "new");
    t.write("kept.exe", "old");
    // When the third argument is true, an existing target is kept and the copy fails; when it is
    // false, the target is overwritten. A missing source fails either way, and the final listing
    // shows that no failed copy left a file behind.
    EXPECT_FALSE(copyFile(t.path("src.exe"), t.path("kept.exe"), true));
    EXPECT_EQ(t.read("kept.exe"), QByteArray("old"));
    EXPECT_TRUE(copyFile(t.path("src.exe"), t.path("fresh.exe"), true));
    EXPECT_EQ(t.read("fresh.exe"), QByteArray("new"));
    EXPECT_TRUE(copyFile(t.path("src.exe"), t.path("kept.exe"), false));
    EXPECT_EQ(t.read("kept.exe"), QByteArray("new"));
    EXPECT_FALSE(copyFile(t.path("none.exe"), t.path("x.exe"), true));
    EXPECT_FALSE(copyFile(t.path("none.exe"), t.path("x.exe"), false));
    EXPECT_EQ(allEntries(t), QStringList({"fresh.exe", "kept.exe", "src.exe"}));
}

TEST(TextFileTest, CreateUniqueAppendsUnderscoresUntilFree) {
    test::TempRoot t;
    t.mkdir("emails");
    const QString dir = t.path("emails");
    // Each call adds one more underscore before the suffix until the name is free, then writes its
    // content, here the loop's index.
    const QStringList expected = {"ev.run", "ev_.run", "ev__.run", "ev___.run"};
    for (int i = 0; i < expected.size(); ++i) {
        const auto taken = createUnique(dir, "ev", ".run", QByteArray::number(i));
        ASSERT_TRUE(taken);
        EXPECT_EQ(*taken, dir + "/" + expected[i]);
        EXPECT_EQ(t.read("emails/" + expected[i]), QByteArray::number(i));
    }
    QString error;
    // The limit of four tries is used up by the four names already taken, so the call fails and
    // sets an error.
    EXPECT_FALSE(createUnique(dir, "ev", ".run", "x", &error, 4));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(createUnique(t.path("nodir"), "ev", ".run", "x"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}

TEST(TextFileTest, CreateUniqueDatesTheFileBeforeItHasItsName) {
    test::TempRoot t;
    const std::int64_t ms = 1893484800123;  // 2030-01-01 08:00:00.123 UTC
    const auto taken = createUnique(t.root(), "ev", ".run", "x", nullptr, 1000, ms);
    ASSERT_TRUE(taken);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(*taken).constData(), &st), 0);
    // The 123 ms left over beyond whole seconds must appear as 123000000 ns.
    EXPECT_EQ(st.st_mtim.tv_sec, 1893484800);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123000000);
    EXPECT_EQ(allEntries(t), QStringList{"ev.run"});
}

TEST(TextFileTest, ReadRegularFileOpensNothingElseAndNothingTooLarge) {
    test::TempRoot t;
    t.write("outside.txt", "secret\r\n");
    // The limit is 16 bytes, so the 16-byte file is read, while the 17-byte one reports TooLarge
    // with no bytes but its true size.
    t.write("exact.run", QByteArray(16, 'e'));
    t.write("over.run", QByteArray(17, 'o'));
    t.write("empty.run", "");
    t.mkdir("d.run");
    // A link to a readable file and a link to nowhere are both refused as symbolic links, so the
    // read never follows a link to its target.
    ASSERT_EQ(::symlink(QFile::encodeName(t.path("outside.txt")).constData(),
                        QFile::encodeName(t.path("s.run")).constData()),
              0);
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(t.path("dangling.run")).constData()), 0);
    // Opening a FIFO without O_NONBLOCK would wait for a writer for ever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(t.path("x.run")).constData(), 0644), 0);
    using R = BoundedRead::Result;
    const struct {
        const char* name;
        R result;
        QByteArray bytes;
        const char* kind;
        std::int64_t size;
    } cases[] = {
        {"exact.run", R::Read, QByteArray(16, 'e'), "regular file", 16},
        {"empty.run", R::Read, "", "regular file", 0},
        {"over.run", R::TooLarge, "", "regular file", 17},
        {"s.run", R::NotRegular, "", "symbolic link", -1},
        {"dangling.run", R::NotRegular, "", "symbolic link", -1},
        {"x.run", R::NotRegular, "", "FIFO", -1},
        {"d.run", R::NotRegular, "", "folder", -1},
        {"none.run", R::Missing, "", nullptr, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BoundedRead r = readRegularFile(t.path(c.name), 16);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.bytes, c.bytes);
        if (c.kind) {
            EXPECT_EQ(fileKindName(r.facts.mode), c.kind);
        }
        if (c.size >= 0) {
            EXPECT_EQ(r.facts.size, c.size);
        }
    }
    EXPECT_EQ(t.read("outside.txt"), "secret\r\n");

    // A file that cannot be opened says which and why.
    if (::geteuid() != 0) {
        t.write("z.run", "x");
        ASSERT_EQ(::chmod(QFile::encodeName(t.path("z.run")).constData(), 0), 0);
        const BoundedRead r = readRegularFile(t.path("z.run"), 16);
        EXPECT_EQ(r.result, R::Failed);
        EXPECT_EQ(r.error, QString::fromLocal8Bit(std::strerror(EACCES)));
    }
}

TEST(TextFileTest, RenameUniqueNeverReplaces) {
    test::TempRoot t;
    t.mkdir("rejected");
    t.write("rejected/big.run", "first");
    t.write("big.run", "second");
    // A file named big.run already exists in rejected, so the moved file takes big_.run and the
    // first file keeps its content.
    const auto moved = renameUnique(t.path("big.run"), t.path("rejected"), "big", ".run");
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, t.path("rejected/big_.run"));
    EXPECT_EQ(t.read("rejected/big.run"), "first");
    EXPECT_EQ(t.read("rejected/big_.run"), "second");
    EXPECT_FALSE(t.exists("big.run"));
}

}  // namespace
}  // namespace velmar
