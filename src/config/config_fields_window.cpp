// The configuration window's fields, each bound to one value of the model's record: an edit
// goes to the record at once (not while the window itself is refreshing), and the window's
// refresh shows the record's value again.
#include <QGroupBox>
#include <QLabel>
#include <QMenu>

#include "config/config_window.h"

namespace velmar {

// With refreshing_ set, the refresher's setCurrentIndex does not write back into the record. The
// index -1 a combo box reports when it has no current item is ignored too.
QComboBox* ConfigWindow::choiceBox(QWidget* parent, const QString& name, QStringListModel* list,
                                   std::function<Choice&()> field) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setModel(list);
    connect(box, &QComboBox::currentIndexChanged, this, [this, box, list, field](int i) {
        if (!refreshing_ && i >= 0)
            field() = chooseIndex(list->stringList(), i);
    });
    // The refresher shows the stored choice's index; edits go through chooseIndex with the list's
    // current strings.
    refreshers_.push_back([box, field] { box->setCurrentIndex(field().index); });
    return box;
}

QComboBox* ConfigWindow::indexBox(QWidget* parent, const QString& name, QStringListModel* list,
                                  std::function<int&()> field) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setModel(list);
    // The box reports its position only, so the record holds the raw index into list.
    connect(box, &QComboBox::currentIndexChanged, this, [this, field](int i) {
        if (!refreshing_ && i >= 0)
            field() = i;
    });
    refreshers_.push_back([box, field] { box->setCurrentIndex(field()); });
    return box;
}

QComboBox* ConfigWindow::picker(QWidget* parent, const QString& name,
                                std::function<QString&()> field) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(true);
    // All pickers share the events_ list; NoInsert keeps typed text out of that shared model.
    box->setModel(events_);
    box->setInsertPolicy(QComboBox::NoInsert);
    // currentTextChanged also fires on setEditText, so the guard keeps a refresh from writing the
    // text back.
    connect(box, &QComboBox::currentTextChanged, this, [this, field](const QString& t) {
        if (!refreshing_)
            field() = t;
    });
    refreshers_.push_back([box, field] { box->setEditText(field()); });
    return box;
}

QLineEdit* ConfigWindow::textEdit(QWidget* parent, const QString& name,
                                  std::function<QString&()> field) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    // textEdited fires only on user edits, not on setText, so no refreshing_ check is needed here.
    connect(edit, &QLineEdit::textEdited, this, [field](const QString& t) { field() = t; });
    refreshers_.push_back([edit, field] { edit->setText(field()); });
    return edit;
}

QCheckBox* ConfigWindow::checkBox(QWidget* parent, const QString& name, const QString& caption,
                                  std::function<bool&()> field) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
        if (!refreshing_)
            field() = on;
    });
    refreshers_.push_back([box, field] { box->setChecked(field()); });
    return box;
}

void ConfigWindow::nameable(QWidget* w, const QString& component) {
    w->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(w, &QWidget::customContextMenuRequested, this, [this, w, component](const QPoint& at) {
        QMenu menu;
        QAction* change = menu.addAction(QStringLiteral("Change Name"));
        // Any choice other than "Change Name", including dismissing the menu, leaves the caption
        // alone.
        if (menu.exec(w->mapToGlobal(at)) != change)
            return;
        const QString name = askName(model_.caption(component));
        // An empty answer from askName is taken as cancel, and the name is kept.
        if (!name.isEmpty())
            model_.rename(component, name);
    });
    // Only group boxes and labels show the caption on refresh; for other widgets both casts are
    // null and only the menu applies.
    auto* box = qobject_cast<QGroupBox*>(w);
    auto* label = qobject_cast<QLabel*>(w);
    refreshers_.push_back([this, box, label, component] {
        if (box)
            box->setTitle(model_.caption(component));
        if (label)
            label->setText(model_.caption(component));
    });
}

}  // namespace velmar
