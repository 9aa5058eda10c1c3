#pragma once

// Language files: a window's built-in texts written once to "Lang\<locale>.<key>" in the data
// root, and read back so that a translator's edits replace them. The table of texts is built by
// whoever owns the window (headless models build it by hand, windows through
// lang/language_window.h); this file only knows lines and the appliers that take them.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace velmar {

class DataRoot;

using TextApplier = std::function<void(const QString&)>;

// One line of a language file: the built-in text written when the file is created and the
// applier that takes a non-empty translated line (none: the line is written but not applied).
struct LanguageLine {
    QString text;
    TextApplier apply;
};

// A window's texts in file order: line 1 the caption, line 2 the hint, then the lines of its
// components in creation order (text then hint for most kinds; hint only for memos and combos).
struct LanguageTable {
    QString caption;
    QString hint;
    TextApplier applyCaption;  // called with line 1 even when it is empty
    TextApplier applyHint;     // called with line 2 even when it is empty
    std::vector<LanguageLine> lines;
    // Called once after a file was read (the window repaints, the model tells its views).
    std::function<void()> refresh;

    void add(const QString& text, TextApplier apply = {}) {
        lines.push_back({text, std::move(apply)});
    }
};

// "Lang\" + localeNumber() + "." + key, the relative name of a window's language file.
QString languageFileName(const QString& key);
QString languageFileName(int locale, const QString& key);

// Writes the table's built-in texts (cp1250, CR LF) to the language file of `key` when that file
// is missing; an existing file is never touched. Creates the folder "Lang" (an existing "lang"
// in any case is that folder). Returns "" on success or when the file exists, else the line to
// log: "Error writing language file: " + file + " -> " + reason.
QString save_comp(const DataRoot& root, const LanguageTable& table, const QString& key);

// Applies the language file of `key`: line 1 to the caption and line 2 to the hint even when
// empty, every further non-empty line to its component line; lines missing at the end read as
// empty. A missing or unreadable file keeps the built-in texts (`error`, when given, names why
// an existing file could not be read). Calls `refresh` and returns the locale number.
int read_comp(const DataRoot& root, LanguageTable& table, const QString& key,
              QString* error = nullptr);

// save_comp then read_comp under `key`: a file that cannot be written is passed to `logError`
// (when set) and the texts stay as they are; `readError` as for read_comp. Returns the locale.
int runLanguageFile(const DataRoot& root, LanguageTable& table, const QString& key,
                    const TextApplier& logError, QString* readError = nullptr);

// The record navigators' button hints, "Lang\" + locale + ".dbn", one per line; shared by every
// navigator and never written. Empty when the file is missing.
QStringList navigatorHints(const DataRoot& root);

}  // namespace velmar
