/*
 * Builds the Sensels page as three stacked rows: module radio buttons with the zone list, a
 * two-column grid of alarm and warning boxes, and a grid of action buttons. Each control makes one
 * call on the shared SenselMasks model. The page changes its own controls only in refresh(), which
 * runs on the model's changed signal and once at construction. Renaming an input goes through
 * changeName(), reached from an alarm box's context menu or from a double click caught by
 * eventFilter().
 */
#include "security/sensels_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <functional>

namespace velmar {

namespace {

// Inputs 1..15 in the first column, 16..29 in the second.
constexpr int kFirstColumn = 15;

}  // namespace

SenselsPage::SenselsPage(SenselMasks& masks, QWidget* parent)
    : QWidget(parent), masks_(masks), zones_(new QComboBox(this)) {
    setObjectName(QStringLiteral("Sensels"));
    QHBoxLayout* top = moduleRow();
    QGridLayout* grid = inputGrid();
    QGridLayout* buttons = actionButtons();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addStretch(1);

    // Every model change redraws the page; the call below shows the model's state as it stands at
    // construction.
    connect(&masks_, &SenselMasks::changed, this, &SenselsPage::refresh);
    refresh();
}

// The module selector and the zone list.
QHBoxLayout* SenselsPage::moduleRow() {
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Module"), this));
    auto* group = new QButtonGroup(this);
    // Button ids are the module numbers 1..kModules, so idClicked hands the module number straight
    // to the model, while modules_ is indexed from 0.
    for (int m = 1; m <= SenselMasks::kModules; ++m) {
        auto* b = new QRadioButton(QString::number(m), this);
        b->setObjectName(QStringLiteral("RadioButton%1").arg(m));
        group->addButton(b, m);
        top->addWidget(b);
        modules_[static_cast<std::size_t>(m - 1)] = b;
    }
    connect(group, &QButtonGroup::idClicked, this, [this](int m) { masks_.selectModule(m); });
    top->addSpacing(16);
    top->addWidget(new QLabel(QStringLiteral("Zone"), this));
    zones_->setObjectName(QStringLiteral("ComboBox66"));
    // activated is emitted only for a user's choice, so refresh() setting the index never feeds
    // back into selectZone().
    connect(zones_, &QComboBox::activated, this, [this](int z) { masks_.selectZone(z); });
    top->addWidget(zones_, 1);
    return top;
}

// The alarm and warning boxes of the inputs, under their column titles.
QGridLayout* SenselsPage::inputGrid() {
    auto* grid = new QGridLayout;
    // Each column group spans three grid columns: alarm at 3*column, warning at 3*column+1, and
    // 3*column+2 left empty as a gap; row 0 holds the titles.
    for (int column = 0; column < 2; ++column) {
        grid->addWidget(new QLabel(QStringLiteral("A"), this), 0, 3 * column);
        grid->addWidget(new QLabel(QStringLiteral("W"), this), 0, 3 * column + 1);
    }
    for (int k = 1; k <= SenselMasks::kInputs; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        auto* a = new QCheckBox(this);
        auto* w = new QCheckBox(this);
        a->setObjectName(QStringLiteral("Alarm%1").arg(k));
        w->setObjectName(QStringLiteral("Warning%1").arg(k));
        w->setToolTip(QStringLiteral("Warning"));
        alarms_[i] = a;
        warnings_[i] = w;
        // clicked, unlike toggled, is not emitted by setChecked(), so refresh() does not echo the
        // model's values back into it.
        connect(a, &QCheckBox::clicked, this, [this, k](bool on) { masks_.setAlarm(k, on); });
        connect(w, &QCheckBox::clicked, this, [this, k](bool on) { masks_.setWarning(k, on); });
        a->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(a, &QCheckBox::customContextMenuRequested, this, [this, a, k](const QPoint& p) {
            QMenu menu(this);
            QAction* change = menu.addAction(QStringLiteral("Change Name"));
            if (menu.exec(a->mapToGlobal(p)) == change)
                changeName(k);
        });
        // The page watches each alarm box so a double click opens the rename dialog.
        a->installEventFilter(this);
        // Example: k = 15 goes to column 0, row 15; k = 16 to column 1, row 1; k = 29 to column 1,
        // row 14.
        const int column = k <= kFirstColumn ? 0 : 1;
        const int row = k <= kFirstColumn ? k : k - kFirstColumn;
        grid->addWidget(w, row, 3 * column + 1);
        grid->addWidget(a, row, 3 * column);
    }
    return grid;
}

// The page's buttons, four to a row.
QGridLayout* SenselsPage::actionButtons() {
    auto* buttons = new QGridLayout;
    // Each entry gives the object name, caption and model call of one button.
    const struct {
        const char* name;
        const char* caption;
        std::function<void()> action;
    } actions[] = {
        {"UpdateLocal", "Update Local", [this] { masks_.updateLocal(); }},
        {"SelectAllAlarms", "Select All Alarms", [this] { masks_.selectAllAlarms(true); }},
        {"DeselectAllAlarms", "Deselect All Alarms", [this] { masks_.selectAllAlarms(false); }},
        {"SelectAllWarnings", "Select All Warnings", [this] { masks_.selectAllWarnings(true); }},
        {"DeselectAllWarnings", "Deselect All Warnings",
         [this] { masks_.selectAllWarnings(false); }},
        {"ProgramExtenders", "Program Extenders", [this] { masks_.programExtenders(); }},
        {"ActivateZone", "Activate Zone", [this] { masks_.activateZone(); }},
    };
    int n = 0;
    for (const auto& a : actions) {
        auto* b = new QPushButton(QLatin1String(a.caption), this);
        b->setObjectName(QLatin1String(a.name));
        connect(b, &QPushButton::clicked, this, a.action);
        // Example: the seven entries fill row 0 with n = 0..3 and row 1 with n = 4..6.
        buttons->addWidget(b, n / 4, n % 4);
        ++n;
    }
    return buttons;
}

void SenselsPage::refresh() {
    // An out-of-range module leaves the radio buttons as they were.
    if (masks_.module >= 1 && masks_.module <= SenselMasks::kModules)
        modules_[static_cast<std::size_t>(masks_.module - 1)]->setChecked(true);
    {
        // The blocker keeps the clear, refill and index change below from emitting the combo's
        // signals.
        const QSignalBlocker block(zones_);
        QStringList shown;
        for (int z = 0; z < zones_->count(); ++z)
            shown << zones_->itemText(z);
        // The list is rebuilt only when its texts differ, so a refresh with unchanged zones does
        // not clear it.
        if (shown != masks_.zones) {
            zones_->clear();
            zones_->addItems(masks_.zones);
        }
        // A zone index past the end of the list shows no selection (-1).
        zones_->setCurrentIndex(masks_.zone < zones_->count() ? masks_.zone : -1);
    }
    // captions, alarms and warnings are read at every index of alarms_, so each must hold at least
    // kInputs entries.
    for (std::size_t i = 0; i < alarms_.size(); ++i) {
        alarms_[i]->setText(masks_.captions[i]);
        alarms_[i]->setChecked(masks_.alarms[i]);
        warnings_[i]->setChecked(masks_.warnings[i]);
    }
}

void SenselsPage::changeName(int k) {
    if (k < 1 || k > SenselMasks::kInputs)
        return;
    bool ok = false;
    // The dialog starts with the current caption. Cancel leaves ok false and the model untouched,
    // but an accepted empty text is still passed on.
    const QString name = QInputDialog::getText(
        this, QStringLiteral("Change Name"), QStringLiteral("Name"), QLineEdit::Normal,
        masks_.captions[static_cast<std::size_t>(k - 1)], &ok);
    if (ok)
        masks_.renameInput(k, name);
}

bool SenselsPage::eventFilter(QObject* watched, QEvent* event) {
    // Only a double click on one of the alarm boxes is consumed; every other event goes on to the
    // base filter.
    if (event->type() == QEvent::MouseButtonDblClick) {
        for (std::size_t i = 0; i < alarms_.size(); ++i) {
            if (watched == alarms_[i]) {
                changeName(static_cast<int>(i) + 1);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace velmar
