#pragma once

// The language tables of the main window ("ehs") and the Results window ("res"). They are built
// over the models, not the widgets, so that headless runs write and read the same files; the
// windows show what the models hold.

#include <QString>
#include <array>

#include "app/main_window_state.h"
#include "lang/language_file.h"

namespace velmar {

struct Runtime;

// Built over `state`, which must outlive the table's use (build, run, drop).
LanguageTable mainWindowLanguage(MainWindowState& state);
LanguageTable resultsLanguage(ResultsTexts& texts);

// The main window's texts through "ehs" (start-up runs it twice).
void readMainLanguage(Runtime& rt, MainWindowState& state);
// The Results window's first showing: runs "res" once.
void readResultsLanguage(Runtime& rt, ResultsTexts& texts);

}  // namespace velmar
