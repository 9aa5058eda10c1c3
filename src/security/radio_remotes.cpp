/*
 * Keeps the radio remote list and its action list for the loaded controller, read from and saved
 * to files under "rf", and drives learning and uploading their codes over the bus. load reads both
 * lists for the current device address. learnRf sends the bank request and arms DelayTimer;
 * learnrf fills the code fields from radio code messages, while read_eeprom replaces the codes of
 * the listed remotes with those of bank 1. Each timer tick waits while a bank is awaited, then
 * runs the queued learn, delete and add steps once. update checks the codes, saves the remote list
 * and sends one image from updateImage through the upload engine.
 */
#include "security/radio_remotes.h"

#include <algorithm>
#include <cstdint>

#include "base/chkint.h"
#include "base/log_text.h"
#include "config/configuration.h"
#include "config/memory_blocks.h"
#include "config/profiles.h"

namespace velmar {

namespace {

// Logged whenever add or remove is refused, or a wait for the bank runs out.
constexpr char kNoSecurityData[] = "Can't read security data from device";
// The bank request for bank 1, and the command that makes the controller wait for a key press.
const QByteArray kBank1Request("\x05\x0A\x0F\x01", 4);
const QByteArray kLearnCommand("eLRNRF");
// Bytes after the two address bytes and the command byte: a radio code's 8 code bytes, the
// 31 codes of bank 1 (the rest of a bank is not read).
constexpr int kHeader = 3;
constexpr int kBankCodeBytes = RadioRemotes::kMaxCodes * RadioRemotes::kCodeBytes;
// A bank message's data bytes kept (message bytes 3..255).
constexpr int kBankData = 253;

// Both cases are accepted, so a code typed in lower case still passes isCode.
bool isHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

bool isCode(const QString& code) {
    // Exactly 16 digits, two for each of the 8 code bytes.
    return code.size() == 16 && std::all_of(code.begin(), code.end(), isHexDigit);
}

std::uint8_t byteAt(const QByteArray& b, int i) {
    // The unsigned cast keeps bytes above 127 from turning negative, so they compare equal to the
    // address bytes.
    return static_cast<std::uint8_t>(b[i]);
}

// Eight bytes from `at`, most significant first, as 16 upper-case hexadecimal digits.
QString codeText(const QByteArray& b, int at) {
    // mid returns fewer bytes if the array ends early, which gives a shorter text.
    return QString::fromLatin1(b.mid(at, RadioRemotes::kCodeBytes).toHex().toUpper());
}

}  // namespace

RadioRemotes::RadioRemotes(Runtime& rt, BusModule& bus, Commands& commands, UploadEngine& engine,
                           Configuration& config, RemoteLists& lists)
    : rt_(rt),
      port_(bus.port),
      commands_(commands),
      engine_(engine),
      config_(config),
      lists_(lists) {
    // The timer repeats every kDelayMs until it is stopped. startDelay sets the number of ticks it
    // waits.
    DelayTimer.setInterval(kDelayMs);
    connect(&DelayTimer, &QTimer::timeout, this, &RadioRemotes::DelayTimerTick);
    // Every radio code message fills the code and number fields, whether or not a learn is
    // running.
    bus.messages.subscribe<msg::RadioCode>([this](const msg::RadioCode& m) { learnrf(m); });
    // Bank messages come here whenever the programs' read does not expect them.
    config_.profiles().radioBanks = [this](const msg::MemoryBank& m) { read_eeprom(m); };
}

// For example, device 3-17 gives rf\3-17.rfn.
QString RadioRemotes::rfnFile(int h, int l) {
    return QStringLiteral("rf\\%1-%2.rfn").arg(h).arg(l);
}

QString RadioRemotes::rfaFile(int h, int l) {
    return QStringLiteral("rf\\%1-%2.rfa").arg(h).arg(l);
}

// Reads the text between '(' and the next ')', or to the end when there is no ')'. That text goes
// to chkint with 0, 2000 and 1024; 1024 is also the result without '('. For example, "Gate (12)
// {...}" gives 12.
int RadioRemotes::get_serial(const QString& entry) {
    const auto open = entry.indexOf(QLatin1Char('('));
    if (open < 0)
        return 1024;
    const auto close = entry.indexOf(QLatin1Char(')'), open + 1);
    const QString number = close < 0 ? entry.mid(open + 1) : entry.mid(open + 1, close - open - 1);
    return chkint(number, 0, 2000, 1024);
}

// Takes the text between '{' and the next '}', or to the end, and removes the first ')' inside it.
// For example, "Gate (12) {0123456789ABCDEF}" gives the 16 digits.
QString RadioRemotes::entryCode(const QString& entry) {
    const auto open = entry.indexOf(QLatin1Char('{'));
    if (open < 0)
        return {};
    const auto close = entry.indexOf(QLatin1Char('}'), open + 1);
    QString code = close < 0 ? entry.mid(open + 1) : entry.mid(open + 1, close - open - 1);
    const auto paren = code.indexOf(QLatin1Char(')'));
    if (paren >= 0)
        code.remove(paren, 1);
    return code;
}

// Bytes past the header and the codes stay 255, and only the first kMaxCodes codes are written. A
// code shorter than 16 digits fills only the bytes it has both digits for; for example, 5 digits
// fill 2 bytes.
QByteArray RadioRemotes::updateImage(int h, int l, const QStringList& codes) {
    QByteArray image(kImageSize, static_cast<char>(255));
    image[0] = static_cast<char>(254);
    image[1] = static_cast<char>(h);
    image[2] = static_cast<char>(l);
    image[3] = 7;  // EEPROM write, bank 1
    image[4] = 1;
    const int count = std::min<int>(static_cast<int>(codes.size()), kMaxCodes);
    for (int k = 0; k < count; ++k) {
        const QString& code = codes[k];
        for (int i = 0; i < kCodeBytes && 2 * i + 1 < code.size(); ++i)
            image[kFirstCode + kCodeBytes * k + i] =
                static_cast<char>(hextochars(code[2 * i], code[2 * i + 1]));
    }
    return image;
}

// Pads or trims the actions to the number of remotes. For example, 3 remotes with 5 actions keep 3
// actions, and 3 remotes with 1 action get 2 kNoActions entries.
void RadioRemotes::load() {
    const DeviceAddress a{config_.wasadrh, config_.wasadrl};
    // What was pending belonged to the device loaded before.
    if (loadedFrom_ != a) {
        DelayTimer.stop();
        clearPending();
    }
    loadedFrom_ = a;
    // A missing list is an empty one; an unreadable one (logged) is not.
    auto read = [this](const QString& file, QStringList& into) {
        into.clear();
        if (!rt_.root.exists(file))
            return true;
        const auto lines = rt_.logFiles.readLines(file);
        if (lines)
            into = *lines;
        return lines.has_value();
    };
    const bool remotesRead = read(rfnFile(a.adrh, a.adrl), lists_.remotes);
    const bool actionsRead = read(rfaFile(a.adrh, a.adrl), lists_.actions);
    // Lists that could not be read are not shown as empty ones: saving them would wipe the
    // files.
    if (!remotesRead || !actionsRead) {
        // With loadedFrom_ reset, notLoaded refuses learn, add, remove and update until a load
        // succeeds.
        loadedFrom_.reset();
        lists_.remotes.clear();
        lists_.actions.clear();
    }
    // Entry k of the actions belongs to remote k.
    while (lists_.actions.size() < lists_.remotes.size())
        lists_.actions << QLatin1String(RemoteLists::kNoActions);
    lists_.actions = lists_.actions.mid(0, lists_.remotes.size());
    setSelected(-1);
    emit changed();
}

// An out-of-range k, including -1, clears the selection but leaves the fields as they were.
void RadioRemotes::select(int k) {
    if (k < 0 || k >= lists_.remotes.size()) {
        setSelected(-1);
        emit changed();
        return;
    }
    const QString& entry = lists_.remotes[k];
    const auto blank = entry.indexOf(QLatin1Char(' '));
    // The name is the entry up to its first blank, for example "Gate" from "Gate (12) {...}".
    nameField = blank < 0 ? entry : entry.left(blank);
    numberField = QString::number(get_serial(entry));
    codeField = entryCode(entry);
    setSelected(k);
    emit changed();
}

// onSelect, when set, is told of every selection change, including -1.
void RadioRemotes::setSelected(int k) {
    lists_.selected = k;
    if (onSelect)
        onSelect(k);
}

// Returns the first reason that applies, in order: no device, CheckBox2 unset, or lists not loaded
// for the current address. It is empty when none applies.
QString RadioRemotes::notLoaded() const {
    if (config_.current < 0)
        return QStringLiteral("no device is loaded");
    if (!config_.settings.CheckBox2)
        return QStringLiteral("not an Outrel");
    if (!loadedFrom_ || *loadedFrom_ != DeviceAddress{config_.wasadrh, config_.wasadrl})
        return QStringLiteral("its radio remotes are not loaded");
    return {};
}

// DelayTimerTick counts DelayTimerT down while a bank is awaited.
void RadioRemotes::startDelay() {
    DelayTimerT = kWaitTicks;
    DelayTimer.start();
}

void RadioRemotes::clearPending() {
    update_keeloq = false;
    keeloqlearn = false;
    keeloqadd = false;
    keeloqdel = false;
}

// All queued steps are dropped, so a queued add or delete does not happen.
void RadioRemotes::giveUp() {
    DelayTimer.stop();
    clearPending();
    rt_.log.admem(QLatin1String(kNoSecurityData));
    emit changed();
}

// The checks run in order, and only the first reason is logged.
bool RadioRemotes::learnRf() {
    QString why = notLoaded();
    if (why.isEmpty() && engine_.busy())
        why = QStringLiteral("an upload is running");
    // Bank messages go to the programs' read while it runs.
    if (why.isEmpty() && config_.profiles().reading())
        why = QStringLiteral("its EEPROM is being read");
    if (!why.isEmpty()) {
        rt_.log.admem(QLatin1String("Learn RF refused: ") + config_.settings.DName +
                      QLatin1String(" -> ") + why);
        return false;
    }
    // learnUsed_ stays set and lets add and remove run. learnFrom_ keeps the address that banks
    // are matched against, even after another device is loaded.
    learnUsed_ = true;
    learnFrom_ = *loadedFrom_;
    // Only the bank request goes now. The learn command is sent by DelayTimerTick after
    // read_eeprom has cleared update_keeloq.
    commands_.run_command(learnFrom_, kBank1Request);
    port_.time.quietFor(kLearnPauseMs, BusReason::RadioLearn);
    update_keeloq = true;
    keeloqlearn = true;
    startDelay();
    emit changed();
    return true;
}

bool RadioRemotes::add() {
    // Both add and remove need an earlier learn and lists loaded for the current device. They only
    // queue their step for a later timer tick.
    if (!learnUsed_ || !notLoaded().isEmpty()) {
        rt_.log.admem(QLatin1String(kNoSecurityData));
        return false;
    }
    keeloqadd = true;
    startDelay();
    return true;
}

bool RadioRemotes::remove() {
    if (!learnUsed_ || !notLoaded().isEmpty()) {
        rt_.log.admem(QLatin1String(kNoSecurityData));
        return false;
    }
    // Clearing update_keeloq ends the wait for the bank, so the delete runs at the next tick.
    update_keeloq = false;
    keeloqdel = true;
    startDelay();
    return true;
}

// Only the lists in memory are emptied; the remote file changes at the next update.
void RadioRemotes::removeAll() {
    port_.time.pace(kRemoveAllPauseMs, BusReason::RadioRemoveAll);
    lists_.remotes.clear();
    lists_.actions.clear();
    setSelected(-1);
    emit changed();
}

void RadioRemotes::DelayTimerTick() {
    if (rt_.flags.debugtimer)
        rt_.log.admem(QStringLiteral("del timer"));
    // Offline nothing can be read: the wait runs out like a bank that never comes.
    if (rt_.flags.offline || update_keeloq) {
        if (--DelayTimerT <= 0)
            giveUp();
        return;
    }
    DelayTimer.stop();
    if (!learnUsed_) {
        clearPending();
        rt_.log.admem(QLatin1String(kNoSecurityData));
        return;
    }
    if (keeloqlearn) {
        keeloqlearn = false;
        // The learn command is dropped, not retried, while an upload is running.
        if (engine_.busy()) {
            rt_.log.admem(QLatin1String("Learn RF refused: ") + config_.settings.DName +
                          QLatin1String(" -> an upload is running"));
        } else {
            commands_.run_command(learnFrom_, kLearnCommand);
            port_.time.quietFor(kLearnPauseMs, BusReason::RadioLearn);
        }
    }
    if (keeloqdel) {
        keeloqdel = false;
        const int k = lists_.selected;
        if (k >= 0 && k < lists_.remotes.size()) {
            lists_.remotes.removeAt(k);
            if (k < lists_.actions.size())
                lists_.actions.removeAt(k);
        }
        // After a delete the first remote is selected, which refills the fields from it; with an
        // empty list nothing is selected.
        select(lists_.remotes.isEmpty() ? -1 : 0);
    }
    if (keeloqadd) {
        keeloqadd = false;
        // The add matches remotes by number: chkint's result for numberField against each entry's
        // get_serial. The first match is replaced.
        const int number = chkint(numberField, 0, 2000, 1024);
        int found = -1;
        for (int k = 0; k < lists_.remotes.size() && found < 0; ++k) {
            if (get_serial(lists_.remotes[k]) == number)
                found = k;
        }
        // Entries take the form "name (number) {code}", which get_serial and entryCode read back.
        const auto entry = [this] {
            return nameField + QLatin1String(" (") + numberField + QLatin1String(") {") +
                   codeField + QLatin1Char('}');
        };
        if (found >= 0) {
            // A remote learnt again keeps its name and takes the new code.
            const QString& old = lists_.remotes[found];
            const auto paren = old.indexOf(QLatin1String(" ("));
            // The name is taken up to " (", or the whole old entry when it has none.
            nameField = paren < 0 ? old : old.left(paren);
            setSelected(found);
            lists_.remotes[found] = entry();
        } else {
            lists_.remotes << entry();
            lists_.actions << QLatin1String(RemoteLists::kNoActions);
        }
    }
    emit changed();
}

void RadioRemotes::read_eeprom(const msg::MemoryBank& m) {
    // Bank 1 (command byte 8) of the controller asked, while its codes are awaited.
    if (m.bank != 0 || !update_keeloq)
        return;
    // TCP_INDEX_INC shifts every offset in the message, and a negative value counts as 0. With t =
    // 0 and 31 codes of 8 bytes, 251 bytes are needed.
    const int t = std::max(0, rt_.flags.TCP_INDEX_INC);
    const int needed = t + kHeader + kBankCodeBytes;
    if (m.block.size() < needed) {
        rt_.log.admem(QStringLiteral("Error decoding buffer: memory bank of %1 bytes, %2 needed")
                          .arg(m.block.size())
                          .arg(needed));
        return;
    }
    // A bank from any device other than learnFrom_ is ignored, and update_keeloq stays set so the
    // wait goes on.
    if (byteAt(m.block, t) != learnFrom_.high() || byteAt(m.block, t + 1) != learnFrom_.low())
        return;
    // The size check above keeps every code read from bank_ inside its bytes.
    bank_ = m.block.mid(t + kHeader, kBankData);
    QStringList remotes;
    const int count = std::min<int>(static_cast<int>(lists_.remotes.size()), kMaxCodes);
    for (int k = 0; k < count; ++k) {
        const QString& entry = lists_.remotes[k];
        const auto open = entry.indexOf(QLatin1Char('{'));
        // An entry without '{' gets " {" appended, and code k is bank bytes 8k..8k+7. For example,
        // "Gate (12) {OLD}" becomes "Gate (12) {" followed by the bank's code and "}".
        const QString head = open < 0 ? entry + QLatin1String(" {") : entry.left(open + 1);
        remotes << head + codeText(bank_, kCodeBytes * k) + QLatin1Char('}');
    }
    lists_.remotes = remotes;
    // The remotes past the bank's 31 go with their actions.
    lists_.actions = lists_.actions.mid(0, remotes.size());
    // A selection past the remotes kept is cleared.
    if (lists_.selected >= remotes.size())
        setSelected(-1);
    // With update_keeloq cleared, the next timer tick runs the queued learn.
    update_keeloq = false;
    emit changed();
}

// The code field takes the 8 bytes after the header, and the number field takes the first of them;
// for example, a first code byte 0C gives 12.
void RadioRemotes::learnrf(const msg::RadioCode& m) {
    const int t = std::max(0, rt_.flags.TCP_INDEX_INC);
    const int needed = t + kHeader + kCodeBytes;
    if (m.bytes.size() < needed) {
        rt_.log.admem(QStringLiteral("Error decoding buffer: radio code of %1 bytes, %2 needed")
                          .arg(m.bytes.size())
                          .arg(needed));
        return;
    }
    codeField = codeText(m.bytes, t + kHeader);
    numberField = QString::number(byteAt(m.bytes, t + kHeader));
    emit changed();
}

// Returns false so callers can return its result directly.
bool RadioRemotes::refuseUpdate(const QString& entry, const QString& fault) {
    rt_.log.admem(QLatin1String("Upload refused: ") + rfnFile(config_.wasadrh, config_.wasadrl) +
                  QLatin1String(" -> ") + entry + QLatin1String(": ") + fault);
    return false;
}

// Each of the first kMaxCodes entries needs a 16-digit code in braces, and the first one that
// fails stops the update before anything is saved. Entries past kMaxCodes are saved and logged but
// not uploaded.
bool RadioRemotes::update() {
    const QString device = config_.settings.DName;
    if (const QString why = notLoaded(); !why.isEmpty())
        return refuseUpdate(device, why);
    if (engine_.busy())
        return refuseUpdate(device, QLatin1String("another upload is running (") +
                                        engine_.running().device + QLatin1Char(')'));
    const QStringList& remotes = lists_.remotes;
    const int count = std::min<int>(static_cast<int>(remotes.size()), kMaxCodes);
    QStringList codes;
    for (int k = 0; k < count; ++k) {
        const QString& entry = remotes[k];
        const auto open = entry.indexOf(QLatin1Char('{'));
        const auto close = open < 0 ? -1 : entry.indexOf(QLatin1Char('}'), open + 1);
        if (close < 0)
            return refuseUpdate(logText(entry), QStringLiteral("no code in braces"));
        const QString code = entry.mid(open + 1, close - open - 1);
        if (!isCode(code))
            return refuseUpdate(logText(entry),
                                QLatin1String("the code \"") + logText(code) +
                                    QLatin1String("\" is not 16 hexadecimal digits"));
        codes << code;
    }
    const int h = config_.wasadrh;
    const int l = config_.wasadrl;
    const QString file = rfnFile(h, l);
    // The rf directory is made before saving, so the first save for a device can write its file.
    rt_.root.makeDir(QStringLiteral("rf"));
    if (!rt_.logFiles.writeLines(file, remotes))
        return refuseUpdate(device, QStringLiteral("the remote list could not be saved"));
    for (int k = count; k < remotes.size(); ++k)
        rt_.log.admem(QLatin1String("Left out of the upload: ") + file + QLatin1String(" -> ") +
                      logText(remotes[k]));
    // Through a Linkel the frame carries image bytes up to 251 only.
    const bool sent = engine_.sendSingle(updateImage(h, l, codes), device, file, kUpdatePauseMs);
    if (!sent)
        rt_.log.admem(QLatin1String("Error sending: ") + file + QLatin1String(" -> ") + device +
                      QLatin1String(": the block was not sent"));
    emit changed();
    return sent;
}

// The request ignores its arguments and replies empty even when the update fails.
DeviceRequestTable radioRemoteRequests(RadioRemotes& model) {
    // The update logs its own refusals.
    return {{QStringLiteral("QLUpdateRfCodes"), 0, [&model](const QStringList&) -> QString {
                 model.update();
                 return {};
             }}};
}

}  // namespace velmar
