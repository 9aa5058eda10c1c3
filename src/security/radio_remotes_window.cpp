/*
 * Builds the panel over a RadioRemotes model: a list, three line edits and five buttons, each
 * wired to one model call or one model field. Typing flows one way into the model through
 * textEdited, which fires for user edits and not for setText. The model's changed signal drives
 * refresh, which redraws everything from the model, so the model stays the only holder of the
 * list, the selection and the field texts.
 */
#include "security/radio_remotes_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <functional>
#include <utility>

namespace velmar {

namespace {

const QString kListCaption =
    QStringLiteral("Remote controller buttons definitions (each code must be unique)");

// setText on a QLineEdit moves the cursor to the end and clears its undo history even for equal
// text, so a field the user is typing in is only rewritten when the model holds something else.
void setIfDifferent(QLineEdit* edit, const QString& text) {
    if (edit->text() != text)
        edit->setText(text);
}

}  // namespace

RadioRemotesPanel::RadioRemotesPanel(RadioRemotes& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      list_(new QListWidget(this)),
      name_(new QLineEdit(this)),
      number_(new QLineEdit(this)),
      code_(new QLineEdit(this)) {
    // Each object name repeats the visible caption, so a control can be found with findChild by
    // the text a user sees.
    list_->setObjectName(kListCaption);
    name_->setObjectName(QStringLiteral("Name of the button"));
    number_->setObjectName(QStringLiteral("Remote controller code"));
    code_->setObjectName(QStringLiteral("codeField"));

    // The list's clear and setCurrentRow in refresh run under a signal blocker, so only the user's
    // own picks reach select here.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int k) { model_.select(k); });
    connect(name_, &QLineEdit::textEdited, this,
            [this](const QString& t) { model_.nameField = t; });
    connect(number_, &QLineEdit::textEdited, this,
            [this](const QString& t) { model_.numberField = t; });
    connect(code_, &QLineEdit::textEdited, this,
            [this](const QString& t) { model_.codeField = t; });

    auto* buttons = new QHBoxLayout;
    // Each button maps to one model call; the bool results are dropped here, because the model
    // logs its own refusals.
    const std::pair<const char*, std::function<void()>> actions[] = {
        {"Learn RF", [this] { model_.learnRf(); }}, {"Add", [this] { model_.add(); }},
        {"Remove", [this] { model_.remove(); }},    {"Remove All", [this] { model_.removeAll(); }},
        {"Update", [this] { model_.update(); }},
    };
    for (const auto& [caption, act] : actions) {
        auto* b = new QPushButton(QLatin1String(caption), this);
        b->setObjectName(QLatin1String(caption));
        connect(b, &QPushButton::clicked, this, act);
        buttons->addWidget(b);
    }

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("Name of the button"), this), 0, 0);
    fields->addWidget(name_, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("Remote controller code"), this), 1, 0);
    fields->addWidget(number_, 1, 1);
    fields->addWidget(code_, 1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(kListCaption, this));
    layout->addWidget(list_, 1);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    connect(&model_, &RadioRemotes::changed, this, &RadioRemotesPanel::refresh);
    refresh();
}

void RadioRemotesPanel::refresh() {
    // Without the blocker, clear and setCurrentRow would emit currentRowChanged, call select,
    // which can emit changed and re-enter refresh.
    const QSignalBlocker block(list_);
    const QStringList& remotes = model_.lists().remotes;
    QStringList shown;
    for (int k = 0; k < list_->count(); ++k)
        shown << list_->item(k)->text();
    // Items are rebuilt only when their texts differ: an unchanged list of three remotes keeps its
    // widgets, so the scroll position survives a refresh.
    if (shown != remotes) {
        list_->clear();
        list_->addItems(remotes);
    }
    // A selection of -1 clears the current row.
    list_->setCurrentRow(model_.lists().selected);
    setIfDifferent(name_, model_.nameField);
    setIfDifferent(number_, model_.numberField);
    setIfDifferent(code_, model_.codeField);
}

}  // namespace velmar
