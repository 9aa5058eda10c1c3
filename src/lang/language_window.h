#pragma once

// The language files of windows: the table of a widget tree, and the pair save_comp/read_comp
// run over it. Windows call applyLanguage() once, at creation or on their first showing.

#include <QString>
#include <functional>

#include "lang/language_file.h"

class QWidget;

namespace velmar {

class DataRoot;

// The language table of `window`: its caption and hint, then every component it owns in
// creation order (depth first), each with the lines of its kinds:
//   QLabel, QRadioButton, QLineEdit, QPushButton, QCheckBox, QGroupBox: text, hint;
//   a plain QFrame (a panel): text (always empty), hint;
//   QTextEdit, QPlainTextEdit (memos): hint; QComboBox: hint; QTableView (a grid): hint;
//   QAction (a menu item; a titled QMenu counts as the item that opens it): caption, hint;
//   QToolButton: text, hint.
// Hints are tool tips (status tips for menu items). Other widgets contribute no line; their
// children are visited. Windows of their own (dialogs) and Qt's inner parts are left out.
LanguageTable languageTable(QWidget* window);

// save_comp, then read_comp with the same key, once. A file that cannot be written is reported
// through `logError` (with its "Error writing language file: " line) and the built-in texts
// stay. Returns the locale number.
int applyLanguage(QWidget* window, const QString& key, const DataRoot& root,
                  const TextApplier& logError);
// The same when `window` is first shown (at once when it is visible already), before the
// window's own show handling; then `after` (a window whose fields hold data refreshes them, so
// that a text line never stands in for a value). `root` must outlive the window.
void applyLanguageOnFirstShow(QWidget* window, const QString& key, const DataRoot& root,
                              const TextApplier& logError, std::function<void()> after = {});

// A widget with this property set to true is a record navigator's button: it takes no line;
// the navigators' hints file ("Lang\<locale>.dbn") gives the buttons their hints in order.
inline constexpr char kNavigatorButton[] = "languageNavigator";

}  // namespace velmar
