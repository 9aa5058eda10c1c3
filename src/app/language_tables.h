#pragma once

// The language tables of the main window ("ehs") and the Results window ("res"). They are built
// over the models, not the widgets, so that headless runs write and read the same files; the
// windows show what the models hold.

#include <QString>
#include <array>

#include "lang/language_file.h"

namespace velmar {

struct MainWindowState;
struct Runtime;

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

// Built over `state`, which must outlive the table's use (build, run, drop).
LanguageTable mainWindowLanguage(MainWindowState& state);
LanguageTable resultsLanguage(ResultsTexts& texts);

// The main window's texts through "ehs" (start-up runs it twice).
void readMainLanguage(Runtime& rt, MainWindowState& state);
// The Results window's first showing: runs "res" once.
void readResultsLanguage(Runtime& rt, ResultsTexts& texts);

}  // namespace velmar
