/*
 * Creates the main window's widgets from built-in English texts, then keeps them in step with the
 * Manager's MainWindowState. Each stateChanged signal runs sync, which copies the caption, the
 * language texts, the option flags, visibility, progress and countdown into the widgets and
 * rebuilds the pop-up menu when its entries changed. Input goes the other way: box clicks call
 * Manager::setOption, the buttons call run and cancel, and menu actions call trigger, so the
 * window itself never writes the state.
 */
#include "app/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "app/manager.h"

namespace velmar {

MainWindow::MainWindow(Manager& manager, QWidget* parent)
    : QWidget(parent), manager_(manager), menu_(new QMenu(this)) {
    setWindowTitle(manager_.windowState().caption);
    setWindowFlag(Qt::Tool, true);  // no task-bar button

    auto* layout = new QVBoxLayout(this);
    struct Box {
        const char* caption;
        const char* hint;
    };
    const Box boxes[] = {
        {"Update Time", "Update Date / Time to all Velmar devices"},
        {"Update Events", "Update events to all Velmar devices"},
        {"Reset Devices", "Restart all Velmar devices"},
        {"Update Configuration", ""},
    };
    // The loop index is the option index given to setOption: 0 time, 1 events, 2 reset, 3
    // configuration, the same order as `checked` in sync.
    for (int i = 0; i < 4; ++i) {
        auto* box = new QCheckBox(QString::fromLatin1(boxes[i].caption), this);
        box->setToolTip(QString::fromLatin1(boxes[i].hint));
        // Only a click by the operator freezes the countdown, not the switches' state.
        connect(box, &QCheckBox::clicked, this,
                [this, i](bool checked) { manager_.setOption(i, checked); });
        layout->addWidget(box);
        boxes_[static_cast<std::size_t>(i)] = box;
    }
    // sync's visibility loop covers only the first three boxes, so this fourth box stays hidden.
    boxes_[3]->setVisible(false);

    label_ = new QLabel(manager_.windowState().countdownLabel, this);
    layout->addWidget(label_);
    progress_ = new QProgressBar(this);
    progress_->setTextVisible(false);
    layout->addWidget(progress_);

    auto* buttons = new QHBoxLayout;
    run_ = new QPushButton(QStringLiteral("Run"), this);
    run_->setToolTip(QStringLiteral("Run Selected updates immediately"));
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setToolTip(QStringLiteral("Do not update anything"));
    generateLayers_ = new QPushButton(QStringLiteral("Generate layers"), this);
    buttons->addWidget(run_);
    buttons->addWidget(cancel_);
    buttons->addWidget(generateLayers_);
    layout->addLayout(buttons);
    connect(run_, &QPushButton::clicked, &manager_, &Manager::run);
    connect(cancel_, &QPushButton::clicked, &manager_, &Manager::cancel);
    connect(generateLayers_, &QPushButton::clicked, &manager_, [this] {
        // A false return from the action runner leaves the click with nothing but a logged line.
        if (!manager_.runtime().actions.run(QStringLiteral("GenerateLayers")))
            manager_.log().admem(QStringLiteral("Layer generation not available"));
    });

    // Without a notification area tray_ stays null, and sync keeps the window minimised to reach
    // the menu.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_ComputerIcon), this);
        tray_->setToolTip(manager_.windowState().caption);
        tray_->setContextMenu(menu_);
    }
    // Connected before the first sync so every later state change reaches the widgets; the sync
    // below applies the state as it is now.
    connect(&manager_, &Manager::stateChanged, this, &MainWindow::sync);
    rebuildMenu();
    sync();
}

void MainWindow::rebuildMenu() {
    // The entries change only with the switches; the countdown re-syncs every second.
    QString signature;
    // Each entry adds its caption, a tab, its hint and two '0'/'1' flags; a visible but disabled
    // "About" entry with hint "About Application" adds "About\tAbout Application10". Any change in
    // caption, hint or flag alters the signature.
    for (const MenuEntry& e : manager_.windowState().menu)
        signature += e.caption + QChar(u'\t') + e.hint + QChar(e.visible ? '1' : '0') +
                     QChar(e.enabled ? '1' : '0');
    if (signature == menuSignature_)
        return;
    menuSignature_ = signature;
    // clear() deletes the menu's own actions, and their triggered connections go with them, so
    // rebuilding never stacks handlers.
    menu_->clear();
    for (const MenuEntry& entry : manager_.windowState().menu) {
        QAction* a = menu_->addAction(entry.caption);
        a->setToolTip(entry.hint);
        a->setStatusTip(entry.hint);
        a->setVisible(entry.visible);
        a->setEnabled(entry.enabled);
        // Copied into the lambda so each item triggers its own entry after the loop moves on.
        const MenuAction action = entry.action;
        connect(a, &QAction::triggered, &manager_, [this, action] { manager_.trigger(action); });
    }
}

void MainWindow::sync() {
    const MainWindowState& s = manager_.windowState();
    setWindowTitle(s.caption);
    applyTexts(s.texts);
    const StartupOptions& o = s.options;
    const bool checked[] = {o.updateTime, o.updateEvents, o.resetDevices, o.updateConfiguration};
    for (std::size_t i = 0; i < boxes_.size(); ++i)
        boxes_[i]->setChecked(checked[i]);
    for (QWidget* w : {static_cast<QWidget*>(boxes_[0]), static_cast<QWidget*>(boxes_[1]),
                       static_cast<QWidget*>(boxes_[2]), static_cast<QWidget*>(run_),
                       static_cast<QWidget*>(cancel_), static_cast<QWidget*>(progress_),
                       static_cast<QWidget*>(label_)}) {
        w->setVisible(s.controlsVisible);
    }
    generateLayers_->setVisible(s.generateLayersVisible);
    progress_->setMaximum(s.progressMax);
    progress_->setValue(s.progress);
    label_->setText(s.countdownLabel);
    rebuildMenu();
    if (tray_)
        tray_->setVisible(s.trayEnabled);
    // Without a notification area the window stays, minimised, as the way to the menu.
    if (s.mainVisible) {
        // showNormal both shows a hidden window and restores a minimised one.
        if (!isVisible() || isMinimized())
            showNormal();
    } else if (s.trayEnabled && !tray_) {
        // Tray wanted but no icon: the minimised window stands in for it; the check avoids
        // minimising again on each sync.
        if (!isMinimized())
            showMinimized();
    } else if (isVisible()) {
        hide();
    }
}

// The texts as the language file left them (the built-in ones when it changed none).
void MainWindow::applyTexts(const MainTexts& t) {
    setToolTip(t.hint);
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        boxes_[i]->setText(t.optionText[i]);
        boxes_[i]->setToolTip(t.optionHint[i]);
    }
    label_->setToolTip(t.labelHint);
    // Same order as MainTexts::buttonText and buttonHint: Run, Cancel, Generate layers.
    const std::array<QPushButton*, 3> buttons{run_, cancel_, generateLayers_};
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        buttons[i]->setText(t.buttonText[i]);
        buttons[i]->setToolTip(t.buttonHint[i]);
    }
}

bool MainWindow::event(QEvent* e) {
    // The Manager re-arms the log check on activation; the event still goes on to QWidget.
    if (e->type() == QEvent::WindowActivate)
        manager_.mainWindowActivated();
    return QWidget::event(e);
}

void MainWindow::contextMenuEvent(QContextMenuEvent* e) {
    // trayEnabled turns true only in Manager::run and Manager::cancel, so right-clicking does
    // nothing during the countdown.
    if (manager_.windowState().trayEnabled)
        menu_->exec(e->globalPos());
}

}  // namespace velmar
