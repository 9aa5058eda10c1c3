#pragma once

#include <QString>
#include <array>
#include <vector>

#include "base/runtime_flags.h"

namespace velmar {

// The main window's texts that its state does not carry already (the caption, the countdown
// label and the menu entries live in MainWindowState).
struct MainTexts {
    QString hint;
    std::array<QString, 4> optionText{
        QStringLiteral("Update Time"), QStringLiteral("Update Events"),
        QStringLiteral("Reset Devices"), QStringLiteral("Update Configuration")};
    std::array<QString, 4> optionHint{QStringLiteral("Update Date / Time to all Velmar devices"),
                                      QStringLiteral("Update events to all Velmar devices"),
                                      QStringLiteral("Restart all Velmar devices"), QString()};
    QString labelHint;
    // "Run", "Cancel", "Generate layers"
    std::array<QString, 3> buttonText{QStringLiteral("Run"), QStringLiteral("Cancel"),
                                      QStringLiteral("Generate layers")};
    std::array<QString, 3> buttonHint{QStringLiteral("Run Selected updates immediately"),
                                      QStringLiteral("Do not update anything"), QString()};
};

// The Results window's texts.
struct ResultsTexts {
    QString caption = QStringLiteral("Results");
    QString hint;
    QString paneHint;
    QString clearText = QStringLiteral("Clear Results");
    QString clearHint;
    QString spaceText = QStringLiteral("Add Space");
    QString spaceHint = QStringLiteral("Insert Empty Lines");
    bool read = false;  // the file has been run once (first showing)
};

// Entries of the notification-area pop-up menu, in menu order.
enum class MenuAction {
    EventsManager,
    ViewResults,
    AlarmConfiguration,
    QuartelConfiguration,
    RunCommand,
    Heating,
    About,
    ShutDown,
    Administration,
    AdministrationCD,
    EthernetModuleConfiguration,
};

struct MenuEntry {
    MenuAction action;
    QString caption;
    QString hint;
    bool visible = true;
    bool enabled = true;
};

// What the main window, the Results window and the tray icon show. Headless mode keeps the
// same state without windows.
struct MainWindowState {
    QString caption = QStringLiteral("Velmar Manager");
    bool mainVisible = false;
    bool resultsVisible = false;
    bool trayEnabled = false;
    bool controlsVisible = false;  // option boxes, "Run", "Cancel", progress bar, label
    QString countdownLabel = QStringLiteral("Auto Execute selected options in :");
    int progress = 0;
    int progressMax = 90;
    StartupOptions options;
    bool generateLayersVisible = true;
    std::vector<MenuEntry> menu;
    MainTexts texts;  // the other texts of the main window, as the language file left them
    ResultsTexts resultsTexts;
};

}  // namespace velmar
