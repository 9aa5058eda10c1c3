/*
 * Lays out a row with a label, an editable program combo box and three buttons, each of which
 * forwards one call to the Profiles model; "Save Profile" passes whatever text the combo shows.
 * The combo is refilled from the Configuration's program names, and its selection is set from
 * Profiles, by refresh(). That runs once at construction and again whenever either model emits
 * changed.
 */
#include "config/profiles_window.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace velmar {

ProfilesPanel::ProfilesPanel(Profiles& profiles, Configuration& config, QWidget* parent)
    : QWidget(parent), profiles_(profiles), config_(config), programs_(new QComboBox(this)) {
    programs_->setObjectName(QStringLiteral("ComboBox65"));
    programs_->setEditable(true);
    // A typed name names the program "Save Profile" stores; it never becomes a new entry.
    programs_->setInsertPolicy(QComboBox::NoInsert);
    auto* save = new QPushButton(QStringLiteral("Save Profile"), this);
    auto* update = new QPushButton(QStringLiteral("Update Profiles"), this);
    auto* download = new QPushButton(QStringLiteral("Download Profiles"), this);
    save->setObjectName(QStringLiteral("SaveProfile"));
    update->setObjectName(QStringLiteral("UpdateProfiles"));
    download->setObjectName(QStringLiteral("DownloadProfiles"));

    // QComboBox emits activated only on a user's pick, so the index set by refresh() does not load
    // a program again.
    connect(programs_, &QComboBox::activated, this,
            [this](int k) { profiles_.selectProgram(k, true); });
    connect(save, &QPushButton::clicked, this,
            [this] { profiles_.saveProfile(programs_->currentText()); });
    connect(update, &QPushButton::clicked, this, [this] { profiles_.updateProfiles(); });
    connect(download, &QPushButton::clicked, this, [this] { profiles_.downloadProfiles(); });

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Program"), this));
    layout->addWidget(programs_, 1);
    for (QPushButton* b : {save, update, download})
        layout->addWidget(b);

    connect(&profiles_, &Profiles::changed, this, &ProfilesPanel::refresh);
    connect(&config_, &Configuration::changed, this, &ProfilesPanel::refresh);
    refresh();
}

void ProfilesPanel::refresh() {
    // Keeps the combo's own signals quiet while its items are replaced and its index is set.
    const QSignalBlocker block(programs_);
    const QStringList& names = config_.settings.programs;
    QStringList shown;
    for (int k = 0; k < programs_->count(); ++k)
        shown << programs_->itemText(k);
    // Only a differing list is cleared and refilled; an unchanged list keeps its items.
    if (shown != names) {
        programs_->clear();
        programs_->addItems(names);
    }
    // A negative selection, or one past the list's end, leaves the shown index as it is.
    if (profiles_.selected >= 0 && profiles_.selected < programs_->count())
        programs_->setCurrentIndex(profiles_.selected);
}

}  // namespace velmar
