#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>

#include "app/main_window.h"
#include "app/manager.h"
#include "app/results_window.h"
#include "support/fake_clock.h"
#include "support/locale_guard.h"
#include "support/temp_root.h"

namespace velmar {
namespace {

TEST(MainWindowLanguage, TranslatedMainAndResultsTexts) {
    test::LocaleGuard locale;
    test::TempRoot tmp;
    // Line 3 the first box, line 4 (its hint) empty, line 13 "Run", line 33 "Shut down".
    QStringList ehs(40);
    ehs[0] = QStringLiteral("Velmar Manager");
    ehs[2] = QStringLiteral("Aktualizuj czas");
    ehs[12] = QStringLiteral("Uruchom");
    ehs[32] = QStringLiteral("Zamknij");
    tmp.write(QStringLiteral("Lang/1045.ehs"), ehs.join(QStringLiteral("\r\n")).toLatin1());
    tmp.write(QStringLiteral("Lang/1045.res"), "\r\n\r\nPanel wynik\xf3w\r\n");
    test::FakeClock clock;
    Runtime runtime(tmp.root(), clock);
    Manager manager(runtime, {});
    ResultsWindow results(manager);
    MainWindow window(manager);
    manager.start();

    EXPECT_EQ(window.windowTitle(), QStringLiteral("Velmar Manager"));
    QCheckBox* first = window.optionBoxes()[0];
    EXPECT_EQ(first->text(), QStringLiteral("Aktualizuj czas"));
    EXPECT_EQ(first->toolTip(), QStringLiteral("Update Date / Time to all Velmar devices"));
    EXPECT_EQ(window.optionBoxes()[1]->text(), QStringLiteral("Update Events"));
    EXPECT_EQ(window.runButton()->text(), QStringLiteral("Uruchom"));
    EXPECT_EQ(window.runButton()->toolTip(), QStringLiteral("Run Selected updates immediately"));
    // The menu, rebuilt after the switches, carries the translation of the second reading.
    EXPECT_EQ(window.popupMenu()->actions().value(7)->text(), QStringLiteral("Zamknij"));
    EXPECT_EQ(window.popupMenu()->actions().value(7)->toolTip(),
              QStringLiteral("Exit Application"));

    // The Results window takes "res" when it is first shown: an empty line 1 leaves it without
    // a caption.
    EXPECT_EQ(results.windowTitle(), QStringLiteral("Results"));
    window.cancelButton()->click();
    EXPECT_TRUE(results.isVisible());
    EXPECT_EQ(results.windowTitle(), QString());
    EXPECT_EQ(results.pane()->toolTip(), QStringLiteral("Panel wyników"));
}

}  // namespace
}  // namespace velmar
