/*
 * Updates a QListWidget in place: surplus rows are deleted from the end, changed texts are
 * rewritten and missing rows are appended.
 */
#include "config/list_rows_window.h"

namespace velmar {

void showItems(QListWidget* list, const QStringList& items) {
    while (list->count() > items.size())
        delete list->takeItem(list->count() - 1);
    for (int k = 0; k < items.size(); ++k) {
        if (k < list->count()) {
            if (list->item(k)->text() != items[k])
                list->item(k)->setText(items[k]);
        } else {
            list->addItem(items[k]);
        }
    }
}

}  // namespace velmar
