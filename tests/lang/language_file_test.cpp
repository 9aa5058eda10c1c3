/*
 * Tests how save_comp writes a window's texts to a language file named after the locale, and how
 * read_comp applies that file back through a LanguageTable. The Window helper owns six strings and
 * hands out a table whose setters write straight into them, so texts() shows the outcome. Saving
 * only creates a file that is missing. Reading then applies each line to the text it was written
 * from and calls refresh once. The locale guard fixes the locale 1045, which names the file and is
 * what read_comp returns.
 */
#include "lang/language_file.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include "base/cp1250.h"
#include "base/data_root.h"
#include "support/locale_guard.h"
#include "support/temp_root.h"

namespace velmar {
namespace {

using test::LocaleGuard;

// A window of four lines: a label (text, hint) and a button (text, hint).
struct Window {
    QString caption = QStringLiteral("Okno");
    QString hint;
    QString label = QStringLiteral("Zażółć");
    QString labelHint = QStringLiteral("tip");
    QString button = QStringLiteral("Run");
    QString buttonHint;
    int refreshed = 0;

    // The table captures this and pointers to the fields, so the Window must stay in place while
    // the table is used. After the caption and hint, the lines follow the add order: label, label
    // hint, button, button hint.
    LanguageTable table() {
        LanguageTable t;
        t.caption = caption;
        t.hint = hint;
        t.applyCaption = [this](const QString& s) { caption = s; };
        t.applyHint = [this](const QString& s) { hint = s; };
        for (QString* field : {&label, &labelHint, &button, &buttonHint})
            t.add(*field, [field](const QString& s) { *field = s; });
        t.refresh = [this] { ++refreshed; };
        return t;
    }
    QStringList texts() const { return {caption, hint, label, labelHint, button, buttonHint}; }
};

// This is what saving the untouched Window writes: the caption, an empty hint, then the four lines
// in add order, each ended by CR LF, with the label in cp1250.
const QByteArray kBuiltIn = "Okno\r\n\r\n" + toCp1250(u"Zażółć") + "\r\ntip\r\nRun\r\n\r\n";

TEST(LanguageFile, SaveThenRead) {
    struct Case {
        const char* name;
        const char* folder;     // an existing folder to use, or nullptr
        QByteArray existing;    // the file found there (null: none)
        QStringList afterRead;  // caption, hint, label, label hint, button, button hint
    };
    const QStringList builtIn = {"Okno", "", "Zażółć", "tip", "Run", ""};
    // An empty line keeps its text, but an empty caption line clears the caption. Lines past the
    // file's end keep their texts, as the short-file case shows by leaving the label hint, button
    // and button hint as built in.
    const Case cases[] = {
        {"missing: written, read back unchanged", nullptr, QByteArray(), builtIn},
        {"existing lower-case folder", "lang", QByteArray(), builtIn},
        {"translated, CR LF and cp1250",
         "Lang",
         "Okienko\r\nPodpowiedz\r\n" + toCp1250(u"Łódź") + "\r\n\r\nUruchom\r\nnowa\r\n",
         {"Okienko", "Podpowiedz", "Łódź", "tip", "Uruchom", "nowa"}},
        {"LF only, no final break", "Lang", "A\nB\nC\nD\nE\nF", {"A", "B", "C", "D", "E", "F"}},
        {"short file translates the leading lines",
         "Lang",
         "W\r\n\r\nL\r\n",
         {"W", "", "L", "tip", "Run", ""}},
        {"empty lines keep texts, empty caption clears it",
         "Lang",
         "\r\n\r\n\r\n\r\n",
         {"", "", "Zażółć", "tip", "Run", ""}},
        {"empty file", "Lang", QByteArray(""), {"", "", "Zażółć", "tip", "Run", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocaleGuard locale("1045");
        test::TempRoot tmp;
        DataRoot root(tmp.root());
        // With no folder given none is made, so save_comp has to create Lang itself. A given
        // lower-case lang must be used rather than making a second folder.
        const QString folder = c.folder ? QString::fromLatin1(c.folder) : QStringLiteral("Lang");
        if (c.folder)
            tmp.mkdir(folder);
        if (!c.existing.isNull())
            tmp.write(folder + QStringLiteral("/1045.ehs"), c.existing);
        // Taken before saving, so the check below can show that an existing file is left
        // untouched.
        const QFileInfo before(tmp.path(folder + QStringLiteral("/1045.ehs")));

        Window w;
        LanguageTable t = w.table();
        EXPECT_EQ(save_comp(root, t, QStringLiteral("ehs")), QString());
        EXPECT_EQ(read_comp(root, t, QStringLiteral("ehs")), 1045);
        EXPECT_EQ(w.texts(), c.afterRead);
        EXPECT_EQ(w.refreshed, 1);
        // Written once, in the folder found, and never rewritten.
        EXPECT_EQ(tmp.read(folder + QStringLiteral("/1045.ehs")),
                  c.existing.isNull() ? kBuiltIn : c.existing);
        if (!c.existing.isNull()) {
            EXPECT_EQ(QFileInfo(tmp.path(folder + QStringLiteral("/1045.ehs"))).lastModified(),
                      before.lastModified());
        }
        // Exactly one folder sits under the root: the one found, or the Lang that saving created.
        EXPECT_EQ(QDir(tmp.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                  QStringList({folder}));
        EXPECT_EQ(QDir(tmp.path(folder)).entryList(QDir::Files | QDir::Hidden),
                  QStringList({QStringLiteral("1045.ehs")}));
    }
}

TEST(LanguageFile, FolderThatIsAFileIsReported) {
    LocaleGuard locale("1045");
    test::TempRoot tmp;
    DataRoot root(tmp.root());
    tmp.write(QStringLiteral("Lang"), "not a folder\r\n");
    Window w;
    LanguageTable t = w.table();
    // Lang exists as a plain file, so the folder cannot be made. The error names the target file
    // and then, after the arrow, the reason, while reading still returns the locale and leaves
    // every text as built in.
    const QString error = save_comp(root, t, QStringLiteral("ehs"));
    EXPECT_TRUE(error.startsWith(QLatin1String("Error writing language file: ")))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String("1045.ehs -> "))) << error.toStdString();
    EXPECT_EQ(read_comp(root, t, QStringLiteral("ehs")), 1045);
    EXPECT_EQ(w.texts(), QStringList({"Okno", "", "Zażółć", "tip", "Run", ""}));
    EXPECT_EQ(tmp.read(QStringLiteral("Lang")), QByteArray("not a folder\r\n"));
}

TEST(LanguageFile, FileNamesFollowTheLocale) {
    test::TempRoot tmp;
    DataRoot root(tmp.root());
    for (const char* locale : {"1045", "1033"}) {
        LocaleGuard guard(locale);
        Window w;
        LanguageTable t = w.table();
        EXPECT_EQ(save_comp(root, t, QStringLiteral("hea")), QString());
        // The name is relative to the data root, uses a backslash as separator and changes with
        // each locale guard.
        EXPECT_EQ(languageFileName(QStringLiteral("hea")),
                  QStringLiteral("Lang\\") + QLatin1String(locale) + QStringLiteral(".hea"));
    }
    EXPECT_EQ(QDir(tmp.path(QStringLiteral("Lang"))).entryList(QDir::Files),
              QStringList({"1033.hea", "1045.hea"}));
}

TEST(LanguageFile, LineBreaksInsideATextKeepTheLinesInPlace) {
    LocaleGuard locale("1045");
    test::TempRoot tmp;
    DataRoot root(tmp.root());
    QString label = QStringLiteral("two\nlines");
    QString after = QStringLiteral("after");
    LanguageTable t;
    t.caption = QStringLiteral("C");
    t.add(label, [&label](const QString& s) { label = s; });
    t.add(after, [&after](const QString& s) { after = s; });
    ASSERT_EQ(save_comp(root, t, QStringLiteral("rom")), QString());
    // A line break inside a text is written as a space, so each text keeps one line and the
    // following text stays on its own line.
    EXPECT_EQ(tmp.read(QStringLiteral("Lang/1045.rom")),
              QByteArray("C\r\n\r\ntwo lines\r\nafter\r\n"));
    read_comp(root, t, QStringLiteral("rom"));
    // Reading back does not put the space into the label: its break survives, and after still gets
    // its own line.
    EXPECT_EQ(label, QStringLiteral("two\nlines"));
    EXPECT_EQ(after, QStringLiteral("after"));
}

}  // namespace
}  // namespace velmar
