/*
 * Builds the Access Control page's widgets and keeps them in step with an AccessRights model in
 * both directions. Edits go straight into the model: a row change calls select, field edits set
 * cardNr and cardName, each flag toggle sets its slot in flags, and each button calls one model
 * method. The model's changed signal, and each showing of the page, call refresh. refresh writes
 * the model back into the widgets with their signals blocked, so showing a value is not fed back
 * into the model as an edit.
 */
#include "security/access_rights_window.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace velmar {

namespace {

// Flag n sits in row n % 25 and column n / 25, so the 100 flags form four columns of 25; for
// example, flag 57 goes to row 7, column 2.
constexpr int kFlagRows = 25;

}  // namespace

AccessControlPage::AccessControlPage(AccessRights& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      cards_(new QListWidget(this)),
      number_(new QLineEdit(this)),
      name_(new QLineEdit(this)) {
    setObjectName(QStringLiteral("Access Control"));
    cards_->setObjectName(QStringLiteral("Cards"));
    number_->setObjectName(QStringLiteral("Card Nr"));
    name_->setObjectName(QStringLiteral("Card Name"));

    // A row of -1 (no current item) is passed on as it is, and select takes it as nothing
    // selected.
    connect(cards_, &QListWidget::currentRowChanged, this, [this](int k) { model_.select(k); });
    connect(number_, &QLineEdit::textChanged, this,
            [this](const QString& t) { model_.cardNr = t; });
    connect(name_, &QLineEdit::textChanged, this,
            [this](const QString& t) { model_.cardName = t; });

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("Card Nr"), number_);
    fields->addRow(QStringLiteral("Card Name"), name_);

    auto* buttons = new QHBoxLayout;
    // Each button's object name is its caption, so it can be found by that text. Its action is
    // connected with this page as the context object, so the connection goes when the page does.
    const auto button = [this, buttons](const char* caption, auto action) {
        auto* b = new QPushButton(QLatin1String(caption), this);
        b->setObjectName(QLatin1String(caption));
        connect(b, &QPushButton::clicked, this, action);
        buttons->addWidget(b);
    };
    button("Add", [this] { model_.add(); });
    button("Remove", [this] { model_.remove(); });
    button("Update", [this] { model_.update(); });
    button("Init Card Reader", [this] { model_.initCardReader(); });
    button("Create Card", [this] { model_.createCard(); });

    auto* left = new QVBoxLayout;
    left->addWidget(cards_, 1);
    left->addLayout(fields);
    left->addLayout(buttons);

    auto* grid = new QGridLayout;
    for (int n = 0; n < AccessRights::kRights; ++n) {
        auto* box = new QCheckBox(this);
        box->setObjectName(QStringLiteral("Flag%1").arg(n));
        connect(box, &QCheckBox::toggled, this,
                [this, n](bool on) { model_.flags[static_cast<std::size_t>(n)] = on; });
        grid->addWidget(box, n % kFlagRows, n / kFlagRows);
        flags_[static_cast<std::size_t>(n)] = box;
    }

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(grid, 2);

    connect(&model_, &AccessRights::changed, this, &AccessControlPage::refresh);
    refresh();
}

void AccessControlPage::showEvent(QShowEvent* event) {
    // The captions follow the device's names as they are now.
    refresh();
    QWidget::showEvent(event);
}

void AccessControlPage::refresh() {
    {
        // Blocking here keeps a rebuild or setCurrentRow from calling select again, which would
        // reload the fields and flags from the entry and drop unsaved edits.
        const QSignalBlocker block(cards_);
        QStringList shown;
        for (int k = 0; k < cards_->count(); ++k)
            shown << cards_->item(k)->text();
        // The items are rebuilt only when their texts differ from the model's list, so a refresh
        // with an unchanged list leaves the widget's items alone.
        if (shown != model_.cards) {
            cards_->clear();
            cards_->addItems(model_.cards);
        }
        cards_->setCurrentRow(model_.selected);
    }
    {
        const QSignalBlocker a(number_);
        const QSignalBlocker b(name_);
        // A field that already holds the model's text is not set again, so a refresh does not
        // touch a field being typed in.
        if (number_->text() != model_.cardNr)
            number_->setText(model_.cardNr);
        if (name_->text() != model_.cardName)
            name_->setText(model_.cardName);
    }
    const QStringList captions = model_.captions();
    for (int n = 0; n < AccessRights::kRights; ++n) {
        QCheckBox* box = flags_[static_cast<std::size_t>(n)];
        const QSignalBlocker block(box);
        // value(n) gives an empty caption when captions has fewer than 100 entries.
        box->setText(captions.value(n));
        box->setChecked(model_.flags[static_cast<std::size_t>(n)]);
    }
}

}  // namespace velmar
