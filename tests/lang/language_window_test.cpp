/*
 * Tests applyLanguage, which walks a window's widgets and actions in creation order. When no
 * language file exists it writes their texts and hints to one named after the locale; otherwise it
 * relabels them from that file. Sample builds one widget of each kind so the exact file layout can
 * be compared, and its navigator buttons take their tooltips from a separate .dbn file instead.
 * applyLanguageOnFirstShow delays that work until the window is first shown. The last tests use
 * the real configuration and heating windows to check that their label files land in the existing
 * lang folder and are written only once.
 */
#include "lang/language_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/cp1250.h"
#include "base/data_root.h"
#include "config/config_window.h"
#include "heating/heating_window.h"
#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/kitchen.h"
#include "support/locale_guard.h"
#include "support/receive_rig.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

using test::LocaleGuard;

// One component of every kind, in creation order, and some that take no line.
struct Sample {
    // Creation order fixes the line order in the language file, so inserting a widget here shifts
    // every later line of kSampleFile.
    QWidget window;
    QLabel* label;
    QLineEdit* edit;
    QPushButton* push;
    QGroupBox* group;
    QLabel* inner;
    QAction* open;
    QToolButton* navFirst;
    QToolButton* navNext;
    QTextEdit* memo;

    Sample() {
        window.setWindowTitle(QStringLiteral("Próba"));
        auto* layout = new QVBoxLayout(&window);
        label = new QLabel(QStringLiteral("Etykieta"), &window);
        label->setToolTip(QStringLiteral("lt"));
        new QRadioButton(QStringLiteral("Radio"), &window);
        edit = new QLineEdit(QStringLiteral("E"), &window);
        push = new QPushButton(QStringLiteral("Push"), &window);
        new QCheckBox(QStringLiteral("Check"), &window);
        group = new QGroupBox(QStringLiteral("Group"), &window);
        inner = new QLabel(QStringLiteral("Inner"), group);
        auto* panel = new QFrame(&window);
        panel->setToolTip(QStringLiteral("ft"));
        memo = new QTextEdit(QStringLiteral("memo text is data"), &window);
        memo->setToolTip(QStringLiteral("memo"));
        auto* combo = new QComboBox(&window);
        combo->addItems({QStringLiteral("entry")});
        combo->setToolTip(QStringLiteral("combo"));
        auto* bar = new QMenuBar(&window);
        QMenu* file = bar->addMenu(QStringLiteral("File"));
        open = file->addAction(QStringLiteral("Open"));
        open->setStatusTip(QStringLiteral("Opens"));
        new QToolButton(&window);
        new QTableView(&window);
        new QSpinBox(&window);
        navFirst = new QToolButton(&window);
        // Marked tool buttons take no line in the window's file. Their tooltips come one per line,
        // in creation order, from Lang/1045.dbn.
        navFirst->setProperty(kNavigatorButton, true);
        navNext = new QToolButton(&window);
        navNext->setProperty(kNavigatorButton, true);
        // The dialog's label takes no line in the sample's file.
        auto* dialog = new QDialog(&window);  // a window of its own
        new QLabel(QStringLiteral("Not here"), dialog);
        layout->addWidget(label);
        layout->setMenuBar(bar);
    }
};

// Each control takes a text line and a hint line, except the memo, combo box and grid, which take
// only a hint. The spin box, navigator buttons and menu bar take none. The menu's lines sit where
// the menu bar was created, and the menu item's second line is its status tip.
const QByteArray kSampleFile = toCp1250(u"Próba") +
                               "\r\n\r\n"
                               "Etykieta\r\nlt\r\n"  // label
                               "Radio\r\n\r\n"       // radio button
                               "E\r\n\r\n"           // edit
                               "Push\r\n\r\n"        // push button
                               "Check\r\n\r\n"       // check box
                               "Group\r\n\r\n"       // group box
                               "Inner\r\n\r\n"       // the group's label
                               "\r\nft\r\n"          // panel
                               "memo\r\n"            // memo: hint only
                               "combo\r\n"           // combo box: hint only
                               "File\r\n\r\n"        // the menu's item
                               "Open\r\nOpens\r\n"   // menu item
                               "\r\n\r\n"            // tool button
                               "\r\n";               // grid: hint only

TEST(LanguageWindow, WritesEveryKindInCreationOrder) {
    LocaleGuard locale;
    test::TempRoot tmp;
    DataRoot root(tmp.root());
    Sample s;
    QStringList errors;
    // Returns the locale number used. The callback collects errors, and there must be none even
    // though the folder has to be created.
    EXPECT_EQ(applyLanguage(&s.window, QStringLiteral("ehc"), root,
                            [&errors](const QString& e) { errors << e; }),
              1045);
    EXPECT_EQ(errors, QStringList());
    EXPECT_EQ(tmp.read(QStringLiteral("Lang/1045.ehc")), kSampleFile);
    // Writing the file leaves the window's texts as they were.
    EXPECT_EQ(s.window.windowTitle(), QStringLiteral("Próba"));
    EXPECT_EQ(s.label->text(), QStringLiteral("Etykieta"));
}

TEST(LanguageWindow, TranslatedLinesRelabelTheirControls) {
    LocaleGuard locale;
    test::TempRoot tmp;
    DataRoot root(tmp.root());
    QByteArray file = kSampleFile;
    // Each replacement keeps the line count, so every later line still lines up with its control.
    file.replace(toCp1250(u"Próba") + "\r\n", "\r\n");   // empty caption
    file.replace("Etykieta\r\nlt\r\n", "\r\nnowa\r\n");  // text kept, hint new
    file.replace("Push\r\n", "Naci\x9cnij\r\n");         // cp1250 "Naciśnij"
    file.replace("Inner\r\n", "Wewn\xea trz\r\n");
    file.replace("Open\r\nOpens\r\n", "Otw\xf3rz\r\nOtwiera\r\n");
    file.replace("memo\r\n", "notatka\r\n");
    tmp.write(QStringLiteral("Lang/1045.ehc"), file);
    tmp.write(QStringLiteral("Lang/1045.dbn"), "Pierwszy\r\nNast\xeapny\r\n");
    Sample s;
    applyLanguage(&s.window, QStringLiteral("ehc"), root, {});
    // An empty caption line clears the title, while an empty text line leaves the label's text as
    // it was and only its hint changes.
    EXPECT_EQ(s.window.windowTitle(), QString());
    EXPECT_EQ(s.label->text(), QStringLiteral("Etykieta"));
    EXPECT_EQ(s.label->toolTip(), QStringLiteral("nowa"));
    EXPECT_EQ(s.push->text(), QStringLiteral("Naciśnij"));
    EXPECT_EQ(s.inner->text(), QStringLiteral("Wewnę trz"));
    EXPECT_EQ(s.open->text(), QStringLiteral("Otwórz"));
    EXPECT_EQ(s.open->statusTip(), QStringLiteral("Otwiera"));
    EXPECT_EQ(s.memo->toolTip(), QStringLiteral("notatka"));
    // Only the memo's hint is translated; its contents are left alone.
    EXPECT_EQ(s.memo->toPlainText(), QStringLiteral("memo text is data"));
    EXPECT_EQ(s.navFirst->toolTip(), QStringLiteral("Pierwszy"));
    EXPECT_EQ(s.navNext->toolTip(), QStringLiteral("Następny"));
    EXPECT_EQ(tmp.read(QStringLiteral("Lang/1045.ehc")), file);  // never rewritten
}

TEST(LanguageWindow, FirstShowingRunsThePairOnce) {
    LocaleGuard locale;
    test::TempRoot tmp;
    DataRoot root(tmp.root());
    Sample s;
    int after = 0;
    // Nothing is read or written yet. The file written after this call, holding only a caption, is
    // what the first show applies.
    applyLanguageOnFirstShow(&s.window, QStringLiteral("sev"), root, {}, [&after] { ++after; });
    EXPECT_FALSE(tmp.exists(QStringLiteral("Lang/1045.sev")));
    tmp.mkdir(QStringLiteral("Lang"));
    tmp.write(QStringLiteral("Lang/1045.sev"), "Ustaw\r\n");
    s.window.show();
    EXPECT_EQ(s.window.windowTitle(), QStringLiteral("Ustaw"));
    // The callback ran once, with that first show.
    EXPECT_EQ(after, 1);
    s.window.setWindowTitle(QStringLiteral("changed"));
    s.window.hide();
    s.window.show();
    // Later shows neither reapply the file nor run the callback again.
    EXPECT_EQ(s.window.windowTitle(), QStringLiteral("changed"));
    EXPECT_EQ(after, 1);
}

TEST(LanguageWindow, ConfigurationWindowWritesRomAtCreation) {
    LocaleGuard locale;
    test::TempRoot tmp;
    tmp.mkdir("logs");
    tmp.write("com.cfg", "/dev/ttyUSB0\r\n19200\r\n");
    tmp.write("devices aliases/55-1.dev", test::joinedCrLf(test::kitchenDeviceLines()));
    test::FakeClock clock;
    test::CaptureSerial serial;
    test::TestModules m{tmp.root(), clock, &serial};
    m.load();
    m.scan();
    m.config.model.create();
    // Creating the model has already made a lower-case lang folder, and the window's label file
    // must go there rather than into a new Lang.
    ASSERT_TRUE(tmp.exists(QStringLiteral("lang")));  // the label files' folder is the one

    QStringList lines;
    {
        // The window writes its .rom file while it is constructed. Leaving this scope destroys it
        // before the file is edited.
        ConfigWindow window{m.config.model};
        ASSERT_TRUE(tmp.exists(QStringLiteral("lang/1045.rom")));
        lines = fromCp1250(tmp.read(QStringLiteral("lang/1045.rom"))).split(QStringLiteral("\r\n"));
        EXPECT_EQ(lines.value(0), QStringLiteral("Quartel Configuration"));
        ASSERT_TRUE(lines.contains(QStringLiteral("Save Settings and Update")));
    }
    lines[lines.indexOf(QStringLiteral("Save Settings and Update"))] = QStringLiteral("Zapisz");
    tmp.write(QStringLiteral("lang/1045.rom"), toCp1250(lines.join(QStringLiteral("\r\n"))));
    // A second window finds the edited file and applies it at construction. The save button shows
    // the translation, while the untouched title line keeps its text.
    ConfigWindow window{m.config.model};
    EXPECT_EQ(window.saveButton()->text(), QStringLiteral("Zapisz"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quartel Configuration"));

    // "Change Name" takes "ehc" when it is made, before it shows the name it changes.
    QTimer closer;
    // askName runs a modal dialog. This timer rejects whichever modal widget is active every 10
    // ms, so the call returns, here with an empty name.
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    closer.start(10);
    EXPECT_EQ(window.askName(QStringLiteral("Kitchen")), QString());
    const QByteArray ehc = tmp.read(QStringLiteral("lang/1045.ehc"));
    EXPECT_TRUE(ehc.startsWith("Change Name\r\n\r\n")) << ehc.toStdString();
    EXPECT_TRUE(ehc.contains("\r\nName\r\n")) << ehc.toStdString();
    // The dialog's file is written when the dialog is made, before the name is filled in, so the
    // name shown never becomes a label text.
    EXPECT_FALSE(ehc.contains("Kitchen")) << ehc.toStdString();
}

// Every text and hint a window shows, in the order of its language file.
QStringList shownTexts(QWidget* window) {
    // languageTable gathers the same caption, hint and lines that the file holds, so comparing two
    // of these lists compares what two windows display.
    const LanguageTable t = languageTable(window);
    QStringList texts{t.caption, t.hint};
    for (const LanguageLine& line : t.lines)
        texts << line.text;
    return texts;
}

TEST(LanguageWindow, SecondStartChangesNothingVisible) {
    LocaleGuard locale;
    test::TempRoot tmp;
    tmp.mkdir("logs");
    tmp.write("devices aliases/1-1.dev", test::deviceFile("Heating", 1, 1));
    test::FakeClock clock;
    test::CaptureSerial serial;
    test::TestModules m{tmp.root(), clock, &serial};
    m.load();
    m.scan();
    m.started();
    QStringList first;
    {
        HeatingWindow window(m.rt, m.heating.system, m.heating.status);
        first = shownTexts(&window);
    }
    const QByteArray file = tmp.read(QStringLiteral("lang/1045.hea"));
    // There is one CR LF per shown text, so the file has exactly one line for each entry of the
    // table.
    EXPECT_EQ(file.count("\r\n"), first.size());
    HeatingWindow window(m.rt, m.heating.system, m.heating.status);
    // The second window reads the file the first one wrote. Since that file holds the built-in
    // texts, nothing on screen changes and the file is not rewritten.
    EXPECT_EQ(shownTexts(&window), first);
    EXPECT_EQ(tmp.read(QStringLiteral("lang/1045.hea")), file);
}

}  // namespace
}  // namespace velmar
