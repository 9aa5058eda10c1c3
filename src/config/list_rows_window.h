#pragma once

#include <QListWidget>
#include <QStringList>

namespace velmar {

// The list's rows become `items`; rows that already hold their text are left alone, so the
// view keeps its scroll position and selection. Shared by the windows that show a model's list.
void showItems(QListWidget* list, const QStringList& items);

}  // namespace velmar
