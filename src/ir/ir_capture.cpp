/*
 * Drives IR capture through the room controller. capture sends "eIRSCAN" and quiets the bus; ired
 * analyses the reply, logs its durations and puts the code text on the pressed button's caption.
 * The two paths share IRButtonNR, lastCode_ and irmodeenabled: each press makes one reply awaited,
 * and ired records that reply's code for the next press. irctr counts the presses: the first
 * scans, the second keeps that code, and the third compares it with the second scan's code.
 */
#include "ir/ir_capture.h"

#include <algorithm>

#include "config/device_settings.h"

namespace velmar {

IrCapture::IrCapture(Runtime& rt, BusPort& port, Commands& commands, Configuration& config,
                     const std::vector<IrTiming>& rows, QObject* parent)
    : QObject(parent), rt_(rt), port_(port), commands_(commands), config_(config), rows_(rows) {
    // Going through setCaptions also fills remembered_, which capture restores after a comparison.
    setCaptions({QStringLiteral("Capture IR Signal"), QStringLiteral("Capture IR"),
                 QStringLiteral("Capture IR")});
}

void IrCapture::setCaptions(const std::array<QString, 3>& captions) {
    captions_ = captions;
    remembered_ = captions;
    emit changed();
}

void IrCapture::capture(Button button) {
    const int nr = static_cast<int>(button);
    irmodeenabled = true;
    memo.clear();
    irwarn = button != Button::ExternalCodes;
    if (button == Button::RemoteButtons)
        config_.parts->restartHelperTimer(60000);
    // Only a code the controller sent for this button counts; a failed or unanswered capture
    // gives none.
    const QString code = IRButtonNR == nr ? lastCode_ : QString();
    // Press cycle from irctr 0: the first press only scans; the second (irctr 1) keeps that scan's
    // code in irresultat and scans again; the third (irctr 2) compares it with the new code.
    if (irctr == 1)
        irresultat = code;
    if (irctr == 2) {
        if (irresultat.isEmpty() || code.isEmpty()) {
            memo << QStringLiteral("No IR code captured");
        } else if (code != irresultat) {
            memo << QStringLiteral("IR signals not the same");
        } else {
            memo << QStringLiteral("Signal Captured Successfully");
            if (button == Button::ExternalCodes)
                capturedIrCode = irresultat;
            else if (button == Button::RemoteButtons)
                remoteControllerCode = irresultat;
            emit codeStored(button, irresultat);
        }
        // Set to -1 so that the increment below brings it back to 0 for the next cycle.
        irctr = -1;
        captions_[static_cast<std::size_t>(nr)] = remembered_[static_cast<std::size_t>(nr)];
    }
    // The user functions' button stops after a comparison; the others scan again at once.
    const bool scan = button == Button::UserFunctions ? irctr >= 0 && irctr < 2 : irctr < 2;
    if (scan)
        startScan(button);
    else
        irmodeenabled = false;  // nothing is awaited
    ++irctr;
    emit changed();
}

void IrCapture::startScan(Button button) {
    const auto nr = static_cast<std::size_t>(button);
    IRButtonNR = static_cast<int>(button);
    // Cleared here so that a code from an earlier scan is never taken as this scan's result.
    lastCode_.clear();
    if (button == Button::UserFunctions) {
        captions_[nr] = QStringLiteral("Scaning RC Code");
        memo << QStringLiteral("Press Remote Controler button then \"Scan\" button");
    } else {
        captions_[nr] = QStringLiteral("Scan RC Code");
    }
    commands_.run_command({config_.wasadrh, config_.wasadrl}, QByteArrayLiteral("eIRSCAN"));
    // No poll may come between the scan and the controller's reply.
    port_.time.quietFor(kScanPauseMs, BusReason::IrScan);
    scanPause_ = true;
}

void IrCapture::endScanPause() {
    // Keeps the quiet period from being ended a second time once ired has already ended it.
    if (!scanPause_)
        return;
    scanPause_ = false;
    // Still our pause: the cycle goes on as after any reception.
    port_.time.endQuiet(BusReason::IrScan, rt_.settings.timing.AFTER_RECEPTION);
}

std::vector<IrTiming> IrCapture::records() const {
    std::vector<IrTiming> all = rows_;
    for (const IrTiming& row : learned_) {
        // Learned rows that the table already appended to rows_ are not added twice. Table rows
        // come first in their order, then learned ones in the order they were learned.
        if (std::find(rows_.begin(), rows_.end(), row) == rows_.end())
            all.push_back(row);
    }
    return all;
}

void IrCapture::writeLogs() {
    QStringList single, pairs;
    for (int k = 0; k < ir::kCaptureCounts; ++k)
        single << QString::number(IredBuffer[static_cast<std::size_t>(k)]);
    // m runs 0, 2, .., 252, giving 127 sums of an entry and the next one, added in 64 bits.
    for (std::size_t m = 0; m <= 252; m += 2)
        pairs << QString::number(std::int64_t{IredBuffer[m]} + IredBuffer[m + 1]);
    for (const auto& [name, lines] :
         {std::pair{"logs\\ir.txt", &single}, {"logs\\ir2.txt", &pairs}})
        rt_.logFiles.writeLines(QLatin1String(name), *lines);
}

void IrCapture::ired(const msg::IrCode& message) {
    if (!irmodeenabled || (firmwareUploadRunning && firmwareUploadRunning()))
        return;
    // Cleared first so that a second reply to the same scan is not analysed.
    irmodeenabled = false;
    const ir::Counts counts =
        ir::countsFromMessage(message.bytes, message.start + rt_.flags.TCP_INDEX_INC);
    IredBuffer = ir::durationsFromCounts(counts, config_.FOSC);
    writeLogs();

    const std::vector<IrTiming> all = records();
    ir::AnalysisInput input;
    input.records = &all;
    input.learn = learnCode && !rt_.flags.linkel_companion;
    input.tablePath = rt_.root.path(QStringLiteral("db\\AllIR.db"));
    if (irwarn)
        input.remoteType = valueLists().rcQuartel.value(config_.settings.RCType);
    ir::Analysis a = ir::analyseCapture(IredBuffer, input);
    for (const QString& line : a.log)
        rt_.log.admem(line);
    memo = a.memo;
    // A learned row is kept only once learn accepts it; without a learn callback nothing is kept.
    if (a.learned && learn && learn(*a.learned))
        learned_.push_back(*a.learned);
    irdetectedtype = a.irdetectedtype;
    lastCode_ = a.codeText;
    if (IRButtonNR >= 0 && IRButtonNR < static_cast<int>(captions_.size()))
        captions_[static_cast<std::size_t>(IRButtonNR)] = a.result;
    // Releases the bus quiet period taken by startScan now that the reply has been handled.
    endScanPause();
    emit changed();
}

}  // namespace velmar
