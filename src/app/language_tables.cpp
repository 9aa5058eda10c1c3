/*
 * Builds language tables over the main window's state and the Results texts, then runs them
 * through runLanguageFile under the keys "ehs" and "res". A table carries the current caption and
 * hint as values, two setters that write them back, and an ordered list of lines, each bound to
 * one string field. Lines are appended in a fixed order: option text/hint pairs, the countdown
 * label and its hint, button text/hint pairs, then each menu entry's caption and hint. The tables
 * hold references into the state, so each is built, run and dropped inside one call.
 */
#include "app/language_tables.h"

#include "log/runtime.h"

namespace velmar {

namespace {

// Runs the language file of `key`, logging a file that cannot be written.
void runLogged(Runtime& rt, LanguageTable& table, const QString& key) {
    runLanguageFile(rt.root, table, key, [&rt](const QString& error) { rt.log.admem(error); });
}

// A line whose non-empty translation replaces `target`.
LanguageLine line(QString& target) {
    // The setter captures `target` by reference, so the string must outlive the table; both
    // builders point it at fields of the caller's state.
    return {target, [&target](const QString& text) { target = text; }};
}

}  // namespace

LanguageTable mainWindowLanguage(MainWindowState& state) {
    MainTexts& t = state.texts;
    LanguageTable table;
    // Only a copy of the caption goes into the table; a replacement reaches the state through
    // applyCaption.
    table.caption = state.caption;
    table.hint = t.hint;
    table.applyCaption = [&state](const QString& text) { state.caption = text; };
    table.applyHint = [&t](const QString& text) { t.hint = text; };
    // optionText and optionHint each hold four strings, so all four boxes, the hidden one
    // included, get a text/hint pair.
    for (std::size_t i = 0; i < t.optionText.size(); ++i) {
        table.lines.push_back(line(t.optionText[i]));
        table.lines.push_back(line(t.optionHint[i]));
    }
    table.lines.push_back(line(state.countdownLabel));
    table.lines.push_back(line(t.labelHint));
    for (std::size_t i = 0; i < t.buttonText.size(); ++i) {
        table.lines.push_back(line(t.buttonText[i]));
        table.lines.push_back(line(t.buttonHint[i]));
    }
    for (MenuEntry& entry : state.menu) {
        table.lines.push_back(line(entry.caption));
        table.lines.push_back(line(entry.hint));
    }
    return table;
}

LanguageTable resultsLanguage(ResultsTexts& texts) {
    LanguageTable table;
    table.caption = texts.caption;
    table.hint = texts.hint;
    table.applyCaption = [&texts](const QString& text) { texts.caption = text; };
    table.applyHint = [&texts](const QString& text) { texts.hint = text; };
    table.lines.push_back(line(texts.paneHint));
    table.lines.push_back(line(texts.clearText));
    table.lines.push_back(line(texts.clearHint));
    table.lines.push_back(line(texts.spaceText));
    table.lines.push_back(line(texts.spaceHint));
    return table;
}

// Runs on every call, unlike the Results texts; Manager::start calls it at step 8 and again at
// step 34.
void readMainLanguage(Runtime& rt, MainWindowState& state) {
    LanguageTable table = mainWindowLanguage(state);
    runLogged(rt, table, QStringLiteral("ehs"));
}

void readResultsLanguage(Runtime& rt, ResultsTexts& texts) {
    // Manager::run, Manager::cancel and the View Results entry all call this; the flag lets only
    // the first call reach "res".
    if (texts.read)
        return;
    texts.read = true;
    LanguageTable table = resultsLanguage(texts);
    runLogged(rt, table, QStringLiteral("res"));
}

}  // namespace velmar
