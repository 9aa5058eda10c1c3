/*
 * Shows the event log in a read-only pane. The constructor makes the window the log's sink and
 * writes each line as preformatted HTML. It follows the manager's stateChanged signal for its
 * texts and visibility, and windowRequested to come to the front. A right-click menu clears the
 * pane or adds blank lines. The destructor removes the sink, so the log no longer reaches a
 * destroyed window.
 */
#include "app/results_window.h"

#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/manager.h"

namespace velmar {

ResultsWindow::ResultsWindow(Manager& manager, QWidget* parent)
    : QWidget(parent), manager_(manager), pane_(new QTextEdit(this)) {
    setWindowTitle(QStringLiteral("Results"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pane_);
    pane_->setReadOnly(true);
    pane_->setAcceptRichText(true);
    pane_->setTabChangesFocus(false);
    pane_->setLineWrapMode(QTextEdit::NoWrap);
    pane_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pane_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pane_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pane_, &QWidget::customContextMenuRequested, this, &ResultsWindow::showMenu);
    resize(640, 400);

    // Lines come from any thread; they are queued to this window in the order they were logged.
    QPointer<ResultsWindow> self(this);
    // The QPointer guards the queued call: a line still waiting in the event queue when the window
    // is destroyed is dropped, not appended to a freed pane.
    manager_.log().setSink([self](const QString& text) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, text] {
                if (self)
                    self->appendText(text);
            },
            Qt::QueuedConnection);
    });
    connect(&manager_, &Manager::stateChanged, this, &ResultsWindow::syncVisibility);
    connect(&manager_, &Manager::windowRequested, this, [this](MenuAction a) {
        if (a == MenuAction::ViewResults) {
            show();
            raise();
        }
    });
}

ResultsWindow::~ResultsWindow() {
    manager_.log().setSink(nullptr);
}

void ResultsWindow::appendText(const QString& text) {
    QString plain = text;
    plain.remove(QLatin1Char('\r'));
    // Carriage returns are removed and one trailing newline is cut, since append already starts a
    // new paragraph; "a\r\nb\n" becomes "a\nb", shown as a and b joined by <br>.
    if (plain.endsWith(QLatin1Char('\n')))
        plain.chop(1);
    // Blanks and tabs are kept as logged (the separator is four blanks).
    pane_->append(QLatin1String("<span style=\"white-space:pre\">") +
                  plain.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>")) +
                  QLatin1String("</span>"));
}

void ResultsWindow::clearResults() {
    pane_->clear();
}

void ResultsWindow::addSpace() {
    for (int i = 0; i < 5; ++i)
        pane_->append(QString());
}

void ResultsWindow::showMenu(const QPoint& pos) {
    QMenu menu(this);
    const ResultsTexts& t = manager_.windowState().resultsTexts;
    QAction* clear = menu.addAction(t.clearText, this, &ResultsWindow::clearResults);
    clear->setStatusTip(t.clearHint);
    clear->setToolTip(t.clearHint);
    QAction* space = menu.addAction(t.spaceText, this, &ResultsWindow::addSpace);
    space->setStatusTip(t.spaceHint);
    space->setToolTip(t.spaceHint);
    menu.exec(pane_->viewport()->mapToGlobal(pos));
}

void ResultsWindow::syncVisibility() {
    // The texts of the language file, read when the window is first shown.
    const ResultsTexts& t = manager_.windowState().resultsTexts;
    setWindowTitle(t.caption);
    setToolTip(t.hint);
    pane_->setToolTip(t.paneHint);
    const bool want = manager_.windowState().resultsVisible;
    // Only a change is applied, so a stateChanged that leaves the flag as it was does not show or
    // hide the window again.
    if (want != isVisible())
        setVisible(want);
}

}  // namespace velmar
