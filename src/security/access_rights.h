#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

#include "bus/bus_port.h"
#include "config/configuration.h"
#include "config/device_requests.h"
#include "config/upload_engine.h"
#include "events/commands.h"
#include "log/runtime.h"

namespace velmar {

// The access cards of the loaded controller ("Access Control" page): the card list of
// "devices aliases\<H>-<L>.acc", one entry per card, "<Card Nr> [<Card Name>] {<rights>}", where
// the card name is the card's identifier (16 hexadecimal digits) and the rights are 100 flags
// "0"/"1". "Update" writes the list into the controller's flash zone "a" (30 bytes a card);
// "Init Card Reader" and "Create Card" set up the reader and a card. Main thread only.
class AccessRights : public QObject {
    Q_OBJECT
  public:
    static constexpr int kRights = 100;
    static constexpr int kRecordSize = 30;
    static constexpr int kImageSize = 991;
    // The image holds 33 whole records; a 34th would start at its last byte.
    static constexpr int kMaxCards = kImageSize / kRecordSize;
    static constexpr int kIdentifierDigits = 16;
    // The query cycle while the cards are written, and after a card command.
    static constexpr int kUploadQueryMs = 30000;
    static constexpr int kCardCommandPauseMs = 60000;
    // The flash-zone job's first block and its time-out.
    static constexpr int kFirstBlockDelayMs = 1000;
    static constexpr int kFirstTimeOutMs = 2000;

    AccessRights(Runtime& rt, BusPort& port, Commands& commands, UploadEngine& engine,
                 Configuration& config, QObject* parent = nullptr);

    // The parts of a card entry: the text before " [", between " [" and "] {", between " {" and
    // the next "}" (each empty when its marks are missing).
    struct Card {
        QString number;
        QString identifier;
        QString rights;
    };
    static Card parseCard(const QString& entry);
    static QString cardEntry(const QString& number, const QString& identifier,
                             const QString& rights);
    // Exactly 16 hexadecimal digits.
    static bool fullIdentifier(const QString& identifier);
    // The 30-byte record of a card with a full identifier (a right is granted by a "1" at its
    // position; missing positions grant nothing).
    static QByteArray cardRecord(const QString& rights, const QString& identifier);
    // The 991-byte image of a list: card k at 30k, zeros elsewhere. `leftOut` gets the list
    // positions of the cards it has no record of (past the 33rd, or without a full identifier).
    static QByteArray accessImage(const QStringList& cards, std::vector<int>* leftOut = nullptr);

    // The list of the loaded device (read at every pick; a missing file is an empty list). The
    // selection, the fields and the flags are cleared.
    void load();
    // "devices aliases\<H>-<L>.acc" of the loaded device.
    QString file() const;
    // The flags' captions: the loaded device's output, input and analogue input names where the
    // rights are theirs, fixed texts elsewhere.
    QStringList captions() const;

    // Selecting card k: the fields and the flags from its entry (-1: nothing selected).
    void select(int k);
    // "Add": the card of the fields and flags, replacing the card with the same identifier.
    // False (logged) without both fields, or with a field that would break the entry's form.
    bool add();
    // "Remove": the selected card. False when none is selected.
    bool remove();
    // "Update": the list saved, its image written into the loaded device's flash zone "a". The
    // reason it was refused (logged), empty when the upload started.
    QString update();
    // "Init Card Reader" ("eRDRINI") and "Create Card" ("eCRDINI") to the loaded device, the
    // query cycle paused 60 s afterwards. The reason it was refused (logged), empty when sent.
    QString initCardReader();
    QString createCard();

    QStringList cards;
    int selected = -1;
    // The fields "Card Nr" and "Card Name", and the 100 flags.
    QString cardNr;
    QString cardName;
    std::array<bool, kRights> flags{};

  signals:
    void changed();

  private:
    QString deviceRefusal() const;
    QString cardCommand(const char* caption, const QByteArray& command);

    Runtime& rt_;
    BusPort& port_;
    Commands& commands_;
    UploadEngine& engine_;
    Configuration& config_;
};

// The maintenance requests of the cards: "QLUpdateAccessRights" ("Update"), "QLInitCardReader"
// ("Init Card Reader") and "CardCreate" ("Create Card").
DeviceRequestTable accessRightsRequests(AccessRights& model);

}  // namespace velmar
