#include "lang/language_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <exception>

namespace velmar {

namespace {

// Qt's own parts of a widget (viewports, scroll bars, a spin box's edit) are named "qt_...".
bool isInner(const QObject* o) {
    return o->objectName().startsWith(QLatin1String("qt_"));
}

void addHint(LanguageTable& t, QWidget* w) {
    t.add(w->toolTip(), [w](const QString& text) { w->setToolTip(text); });
}

void addMenuItem(LanguageTable& t, QAction* a) {
    t.add(a->text(), [a](const QString& text) { a->setText(text); });
    t.add(a->statusTip(), [a](const QString& text) {
        a->setStatusTip(text);
        a->setToolTip(text);
    });
}

void visit(QObject* o, LanguageTable& t);

void visitChildren(QObject* o, LanguageTable& t) {
    // A copy: applying texts later does not change the tree, but a child list may be detached.
    const QObjectList children = o->children();
    for (QObject* child : children)
        visit(child, t);
}

void visitMenu(QMenu* menu, LanguageTable& t) {
    // A titled menu is the item that opens it; an untitled one (a pop-up menu) only holds items.
    if (!menu->title().isEmpty()) {
        QAction* opener = menu->menuAction();
        t.add(menu->title(), [menu](const QString& text) { menu->setTitle(text); });
        t.add(opener->statusTip(), [opener](const QString& text) {
            opener->setStatusTip(text);
            opener->setToolTip(text);
        });
    }
    const QObjectList children = menu->children();
    for (QObject* child : children) {
        if (child != menu->menuAction())
            visit(child, t);
    }
}

// The lines of one widget's kinds, in the order of the kinds; true when its children are parts
// of it rather than components of the window.
bool addWidgetKinds(QWidget* w, LanguageTable& t) {
    bool composite = false;
    if (auto* label = qobject_cast<QLabel*>(w)) {
        t.add(label->text(), [label](const QString& text) { label->setText(text); });
        addHint(t, w);
        composite = true;
    }
    // Radio buttons, push buttons, check boxes and tool buttons all carry a text and a hint.
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        t.add(button->text(), [button](const QString& text) { button->setText(text); });
        addHint(t, w);
        composite = true;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        t.add(edit->text(), [edit](const QString& text) { edit->setText(text); });
        addHint(t, w);
        composite = true;
    }
    if (auto* group = qobject_cast<QGroupBox*>(w)) {
        t.add(group->title(), [group](const QString& text) { group->setTitle(text); });
        addHint(t, w);
    }
    // A plain frame is a panel: it has no text of its own.
    if (w->metaObject() == &QFrame::staticMetaObject) {
        t.add(QString());
        addHint(t, w);
    }
    if (qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
        qobject_cast<QComboBox*>(w) || qobject_cast<QTableView*>(w)) {
        addHint(t, w);
        composite = true;
    }
    // Other composite widgets without lines.
    if (qobject_cast<QAbstractScrollArea*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
        qobject_cast<QAbstractSlider*>(w) || qobject_cast<QTabBar*>(w))
        composite = true;
    return composite;
}

void visit(QObject* o, LanguageTable& t) {
    if (isInner(o) || o->property(kNavigatorButton).toBool())
        return;
    if (auto* action = qobject_cast<QAction*>(o)) {
        addMenuItem(t, action);
        return;
    }
    auto* w = qobject_cast<QWidget*>(o);
    if (!w)
        return;
    if (auto* menu = qobject_cast<QMenu*>(w)) {
        visitMenu(menu, t);
        return;
    }
    if (w->isWindow())
        return;  // a dialog of its own, with its own language file
    if (qobject_cast<QToolBar*>(w) || qobject_cast<QMenuBar*>(w)) {
        // Their buttons are made for their actions: the actions are the components.
        const QObjectList children = w->children();
        for (QObject* child : children) {
            if (qobject_cast<QAction*>(child) || qobject_cast<QMenu*>(child))
                visit(child, t);
        }
        return;
    }
    if (auto* area = qobject_cast<QScrollArea*>(w)) {
        if (area->widget())
            visit(area->widget(), t);
        return;
    }
    if (!addWidgetKinds(w, t))
        visitChildren(w, t);
}

class FirstShowFilter : public QObject {
  public:
    FirstShowFilter(QWidget* window, QString key, const DataRoot& root, TextApplier logError,
                    std::function<void()> after)
        : QObject(window),
          window_(window),
          key_(std::move(key)),
          root_(root),
          logError_(std::move(logError)),
          after_(std::move(after)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Show) {
            window_->removeEventFilter(this);
            applyLanguage(window_, key_, root_, logError_);
            if (after_)
                after_();
            deleteLater();
        }
        return false;
    }

  private:
    QWidget* window_;
    QString key_;
    const DataRoot& root_;
    TextApplier logError_;
    std::function<void()> after_;
};

}  // namespace

LanguageTable languageTable(QWidget* window) {
    LanguageTable t;
    t.caption = window->windowTitle();
    t.hint = window->toolTip();
    t.applyCaption = [window](const QString& text) { window->setWindowTitle(text); };
    t.applyHint = [window](const QString& text) { window->setToolTip(text); };
    t.refresh = [window] { window->update(); };
    visitChildren(window, t);
    return t;
}

int applyLanguage(QWidget* window, const QString& key, const DataRoot& root,
                  const TextApplier& logError) {
    try {
        LanguageTable table = languageTable(window);
        const int locale = runLanguageFile(root, table, key, logError);
        // The record navigators' buttons, in order, take the shared hints file's lines.
        const QStringList hints = navigatorHints(root);
        if (!hints.isEmpty()) {
            qsizetype next = 0;
            for (QWidget* w : window->findChildren<QWidget*>()) {
                if (w->property(kNavigatorButton).toBool() && next < hints.size())
                    w->setToolTip(hints.at(next++));
            }
        }
        return locale;
    } catch (const std::exception& e) {
        // Never out of a window's constructor or show handler: the built-in texts stay.
        if (logError) {
            logError(QLatin1String("Error writing language file: ") + languageFileName(key) +
                     QLatin1String(" -> ") + QString::fromLocal8Bit(e.what()));
        }
        return 0;
    }
}

void applyLanguageOnFirstShow(QWidget* window, const QString& key, const DataRoot& root,
                              const TextApplier& logError, std::function<void()> after) {
    if (window->isVisible()) {
        applyLanguage(window, key, root, logError);
        if (after)
            after();
        return;
    }
    window->installEventFilter(new FirstShowFilter(window, key, root, logError, std::move(after)));
}

}  // namespace velmar
