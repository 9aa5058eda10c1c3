/*
 * Keeps the access card list of the loaded device and turns it into a flash image for upload. Each
 * card is one line "number [identifier] {rights}", where rights is a string of '0' and '1'
 * characters indexed by the positions below. load() reads the per-device file, select() copies one
 * entry into cardNr, cardName and flags, and add() writes them back. update() saves the list and
 * uploads the packed image. Every edit emits changed().
 */
#include "security/access_rights.h"

#include <cstdint>

#include "base/log_text.h"

namespace velmar {

namespace {

const QLatin1String kDir("devices aliases");
// kOpen and kMiddle frame the identifier. add() searches for kOpen + name + kMiddle to find a card
// with the same identifier.
const QLatin1String kOpen(" [");
const QLatin1String kMiddle("] {");

// Positions in the rights string.
constexpr int kOutputs = 35;        // 0..34: outputs 1..35
// Positions 35 and 36 are shown as "Spare" and are not packed into the record.
constexpr int kChangeProfile = 37;  //
constexpr int kInputs = 38;         // 38..49: inputs 1..12
constexpr int kAdcs = 50;           // 50..57: analogue inputs 1..8
constexpr int kLightLevels = 58;    // 58..60
constexpr int kSetAdc = 61;
constexpr int kIrAliasRun = 62;
constexpr int kRunExternal = 63;
constexpr int kIrExecute = 64;
constexpr int kAlarmMask = 65;
constexpr int kTimedOutputs = 69;  // 69..74: outputs 27..32 for 10 seconds
constexpr int kExternals = 75;     // 75..93: "External 1" .. "External 19"

// A position past the end of the string counts as not granted, so a short rights string reads as
// zeros beyond its end.
bool granted(const QString& rights, int position) {
    return position < rights.size() && rights[position] == QLatin1Char('1');
}

// Bit n of the byte for the right at `first` + n, for `count` rights.
std::uint8_t bits(const QString& rights, int first, int count) {
    // For example, rights "1010" with first 0 and count 4 gives 5: position 0 sets bit 0 and
    // position 2 sets bit 2.
    std::uint8_t b = 0;
    for (int n = 0; n < count; ++n)
        if (granted(rights, first + n))
            b |= static_cast<std::uint8_t>(1u << n);
    return b;
}

bool isHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

// A field that would change how the entry reads back: the marks, or a line break.
bool breaksEntry(const QString& field) {
    // Rejecting these keeps parseCard() from splitting an entry in the wrong place and keeps each
    // card on one line of the saved file.
    for (QChar c : field)
        if (c == QLatin1Char('[') || c == QLatin1Char(']') || c == QLatin1Char('{') ||
            c == QLatin1Char('}') || c.unicode() < 32 || c.unicode() == 127)
            return true;
    return false;
}

QString named(const QString& name, const QString& fallback) {
    return name.isEmpty() ? fallback : name;
}

}  // namespace

AccessRights::AccessRights(Runtime& rt, BusPort& port, Commands& commands, UploadEngine& engine,
                           Configuration& config, QObject* parent)
    : QObject(parent),
      rt_(rt),
      port_(port),
      commands_(commands),
      engine_(engine),
      config_(config) {}

// Missing marks leave fields empty instead of failing, and empty rights grant nothing. For
// example, "12 [AB] {10}" gives number "12", identifier "AB" and rights "10".
AccessRights::Card AccessRights::parseCard(const QString& entry) {
    Card c;
    const qsizetype open = entry.indexOf(kOpen);
    c.number = open < 0 ? QString() : entry.left(open);
    if (open >= 0) {
        const qsizetype middle = entry.indexOf(kMiddle, open + kOpen.size());
        if (middle >= 0)
            c.identifier = entry.mid(open + kOpen.size(), middle - open - kOpen.size());
    }
    const qsizetype brace = entry.indexOf(QLatin1String(" {"));
    if (brace >= 0) {
        const qsizetype close = entry.indexOf(QLatin1Char('}'), brace + 2);
        if (close >= 0)
            c.rights = entry.mid(brace + 2, close - brace - 2);
    }
    return c;
}

QString AccessRights::cardEntry(const QString& number, const QString& identifier,
                                const QString& rights) {
    return number + kOpen + identifier + kMiddle + rights + QLatin1Char('}');
}

// Only exactly kIdentifierDigits hex digits, of either case, pass; accessImage() leaves out every
// other card.
bool AccessRights::fullIdentifier(const QString& identifier) {
    if (identifier.size() != kIdentifierDigits)
        return false;
    for (QChar c : identifier)
        if (!isHexDigit(c))
            return false;
    return true;
}

QByteArray AccessRights::cardRecord(const QString& rights, const QString& identifier) {
    QByteArray r(kRecordSize, '\0');
    const auto put = [&r](int at, std::uint8_t v) { r[at] = static_cast<char>(v); };
    // Bytes 0..3 hold positions 0..31, eight per byte; for example, position 9 is bit 1 of byte 1.
    for (int k = 0; k < 4; ++k)
        put(k, bits(rights, 8 * k, 8));
    // Bit 0 is Change Profile, bit 1 Alarm Mask, bits 2..4 light levels 1..3, bit 5 Set ADC, bit 6
    // IR Alias Run and bit 7 Run External. For example, only light level 2 (position 59) gives
    // 0x08.
    put(5, static_cast<std::uint8_t>(
               bits(rights, kChangeProfile, 1) | bits(rights, kAlarmMask, 1) << 1 |
               bits(rights, kLightLevels, 3) << 2 | bits(rights, kSetAdc, 1) << 5 |
               bits(rights, kIrAliasRun, 1) << 6 | bits(rights, kRunExternal, 1) << 7));
    // "External 17".."19" share the places of the 10-second outputs 27..29: ORed, so that
    // together they never grant another right.
    put(6, static_cast<std::uint8_t>(bits(rights, kIrExecute, 1) |
                                     bits(rights, kTimedOutputs, 6) << 1 |
                                     bits(rights, kExternals + 16, 3) << 1));
    // Bytes 7..11 hold ADCs 1..8, inputs 1..5, inputs 6..12, externals 1..8 and externals 9..16.
    // Byte 4 is never written and stays zero.
    put(7, bits(rights, kAdcs, 8));
    put(8, bits(rights, kInputs, 5));
    put(9, bits(rights, kInputs + 5, 7));
    put(10, bits(rights, kExternals, 8));
    put(11, bits(rights, kExternals + 8, 8));
    if (fullIdentifier(identifier))
        r.replace(12, 8, QByteArray::fromHex(identifier.toLatin1()));
    return r;
}

// Card k always lands at offset kRecordSize * k. A left-out card therefore leaves an all-zero
// record instead of moving later cards up. Its index goes to leftOut when one is given.
QByteArray AccessRights::accessImage(const QStringList& cards, std::vector<int>* leftOut) {
    QByteArray image(kImageSize, '\0');
    for (int k = 0; k < cards.size(); ++k) {
        const Card c = parseCard(cards[k]);
        if (k >= kMaxCards || !fullIdentifier(c.identifier)) {
            if (leftOut)
                leftOut->push_back(k);
            continue;
        }
        image.replace(kRecordSize * k, kRecordSize, cardRecord(c.rights, c.identifier));
    }
    return image;
}

// For example, wasadrh 3 and wasadrl 17 give "devices aliases\3-17.acc".
QString AccessRights::file() const {
    return kDir + QLatin1Char('\\') + QString::number(config_.wasadrh) + QLatin1Char('-') +
           QString::number(config_.wasadrl) + QLatin1String(".acc");
}

// Editing state is reset first, so nothing of the previous device survives. Without a loaded
// device, or with a missing or unreadable file, the list stays empty. Blank lines never become
// cards.
void AccessRights::load() {
    cards.clear();
    selected = -1;
    cardNr.clear();
    cardName.clear();
    flags.fill(false);
    if (config_.current >= 0) {
        if (const auto lines = rt_.logFiles.readLines(file(), LogFiles::Missing::Silent)) {
            for (const QString& line : *lines)
                if (!line.trimmed().isEmpty())
                    cards << line;
        }
    }
    emit changed();
}

// There is one caption per rights position, in the order of the constants above, padded with
// "Spare" to kRights. The 10-second entries reuse the names of outputs 27..32.
QStringList AccessRights::captions() const {
    const DeviceSettings& s = config_.settings;
    const auto output = [&s](int k) {  // k = 0..34
        const auto uk = static_cast<std::size_t>(k);
        // When CheckBox2 is set, the first 24 outputs are named from OutrelName; the others are
        // always named from O.
        const QString& name = s.CheckBox2 && k < 24 ? s.OutrelName[uk] : s.O[uk];
        return named(name, QStringLiteral("Out %1").arg(k + 1));
    };
    QStringList c;
    c.reserve(kRights);
    for (int k = 0; k < kOutputs; ++k)
        c << output(k);
    c << QStringLiteral("Spare") << QStringLiteral("Spare") << QStringLiteral("Change Profile");
    for (int k = 0; k < 12; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        c << named(k < 8 ? s.DigitalIn[uk] : s.IntInp[uk - 8],
                   QStringLiteral("Input %1").arg(k + 1));
    }
    for (int k = 0; k < 8; ++k)
        c << named(s.ADC[static_cast<std::size_t>(k)], QStringLiteral("ADC %1").arg(k + 1));
    for (int k = 1; k <= 3; ++k)
        c << QStringLiteral("Set Light Level %1").arg(k);
    c << QStringLiteral("Set ADC") << QStringLiteral("IR Alias Run")
      << QStringLiteral("Run External Command") << QStringLiteral("IR Execute")
      << QStringLiteral("Security Alarm Mask");
    for (int k = 0; k < 3; ++k)
        c << QStringLiteral("Spare");
    for (int k = 26; k < 32; ++k)
        c << output(k) + QLatin1String(" (10s)");
    for (int k = 1; k <= 19; ++k)
        c << QStringLiteral("External %1").arg(k);
    while (c.size() < kRights)
        c << QStringLiteral("Spare");
    return c;
}

// An index outside the list only clears the selection, and cardNr, cardName and flags keep their
// values.
void AccessRights::select(int k) {
    if (k < 0 || k >= cards.size()) {
        selected = -1;
        emit changed();
        return;
    }
    selected = k;
    const Card c = parseCard(cards[k]);
    cardNr = c.number;
    cardName = c.identifier;
    for (int n = 0; n < kRights; ++n)
        flags[static_cast<std::size_t>(n)] = granted(c.rights, n);
    emit changed();
}

// Replaces only the first entry with the same identifier and appends the new entry, which moves
// its record in the image. For example, re-adding the first of three cards makes it record 2.
bool AccessRights::add() {
    if (cardNr.isEmpty() || cardName.isEmpty()) {
        rt_.log.admem(QStringLiteral("Card not added: \"Card Nr\" and \"Card Name\" are needed"));
        return false;
    }
    if (breaksEntry(cardNr) || breaksEntry(cardName)) {
        rt_.log.admem(QLatin1String("Card not added: brackets, braces or control characters in ") +
                      logText(cardNr + kOpen + cardName + QLatin1Char(']')));
        return false;
    }
    QString rights(kRights, QLatin1Char('0'));
    for (int n = 0; n < kRights; ++n)
        if (flags[static_cast<std::size_t>(n)])
            rights[n] = QLatin1Char('1');
    const QString same = kOpen + cardName + kMiddle;
    for (int k = 0; k < cards.size(); ++k) {
        if (cards[k].contains(same)) {
            cards.removeAt(k);
            break;
        }
    }
    cards << cardEntry(cardNr, cardName, rights);
    selected = static_cast<int>(cards.size()) - 1;
    emit changed();
    return true;
}

// Every later card moves one record down in the next image.
bool AccessRights::remove() {
    if (selected < 0 || selected >= cards.size())
        return false;
    cards.removeAt(selected);
    selected = -1;
    emit changed();
    return true;
}

// An empty text means the device may be addressed. Callers return any other text as their fault.
QString AccessRights::deviceRefusal() const {
    if (config_.current < 0)
        return QStringLiteral("no device is loaded");
    if (engine_.busy())
        return QStringLiteral("another upload is running");
    return {};
}

// The list is saved before the image is built, so it is kept even when the upload does not start.
// Left-out cards are logged but do not stop the upload. An empty return means the job started.
QString AccessRights::update() {
    const QString name = file();
    const auto refuse = [&](const QString& fault) {
        rt_.log.admem(QLatin1String("Upload refused: ") + name + QLatin1String(" -> ") +
                      config_.settings.DName + QLatin1String(": ") + fault);
        return fault;
    };
    if (QString fault = deviceRefusal(); !fault.isEmpty())
        return refuse(fault);
    rt_.root.makeDir(kDir);
    if (!rt_.logFiles.writeLines(name, cards))
        return refuse(QStringLiteral("the list could not be saved"));
    std::vector<int> leftOut;
    UploadJob job;
    job.kind = UploadJob::Kind::FlashZone;
    job.device = config_.settings.DName;
    job.target = DeviceAddress{config_.wasadrh, config_.wasadrl};
    job.zone = 'a';
    job.image = accessImage(cards, &leftOut);
    job.flashSize = kImageSize;
    job.firstBlockDelayMs = kFirstBlockDelayMs;
    job.firstTimeOutMs = kFirstTimeOutMs;
    for (int k : leftOut)
        rt_.log.admem(QLatin1String("Left out of the upload: ") + name + QLatin1String(" -> ") +
                      logText(cards[k]));
    // When the engine refuses the job, releaseAfter(kUploadQueryMs) is called on the hold before
    // the fault text is returned.
    BusHold hold(port_.time, BusReason::Preparation);
    if (!engine_.start(std::move(job))) {
        hold.releaseAfter(kUploadQueryMs);
        return QStringLiteral("the upload did not start");
    }
    return {};
}

// Refusals are logged under the given caption. After the command, the bus is kept quiet for
// kCardCommandPauseMs.
QString AccessRights::cardCommand(const char* caption, const QByteArray& command) {
    if (QString fault = deviceRefusal(); !fault.isEmpty()) {
        rt_.log.admem(QLatin1String(caption) + QLatin1String(" refused: ") +
                      config_.settings.DName + QLatin1String(" -> ") + fault);
        return fault;
    }
    commands_.run_command(DeviceAddress{config_.wasadrh, config_.wasadrl}, command);
    port_.time.quietFor(kCardCommandPauseMs, BusReason::CardCommand);
    return {};
}

QString AccessRights::initCardReader() {
    return cardCommand("Init Card Reader", QByteArrayLiteral("eRDRINI"));
}

QString AccessRights::createCard() {
    return cardCommand("Create Card", QByteArrayLiteral("eCRDINI"));
}

// The lambdas hold a reference to the model, so the model must outlive the returned table. Each
// lambda ignores its arguments.
DeviceRequestTable accessRightsRequests(AccessRights& model) {
    using Action = DeviceRequest::Action;
    return {
        {QStringLiteral("QLUpdateAccessRights"), 0,
         Action([&model](const QStringList&) { return model.update(); })},
        {QStringLiteral("QLInitCardReader"), 0,
         Action([&model](const QStringList&) { return model.initCardReader(); })},
        {QStringLiteral("CardCreate"), 0,
         Action([&model](const QStringList&) { return model.createCard(); })},
    };
}

}  // namespace velmar
