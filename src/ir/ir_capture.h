#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <vector>

#include "bus/bus_port.h"
#include "bus/messages.h"
#include "config/configuration.h"
#include "events/commands.h"
#include "ir/ir_analysis.h"
#include "ir/ir_timing.h"
#include "log/runtime.h"

namespace velmar {

// The capture of IR signals through the loaded room controller, the model behind the capture
// buttons of the "Remote Control" page: a press sends "eIRSCAN" and keeps the query cycle quiet
// until the controller's "r" reply (at most 30 s); the reply is analysed against the timing
// table's rows, written to "logs\ir.txt" and "logs\ir2.txt", and its code text shown on the
// pressed button's caption. Two presses capture the key twice; the third compares the two and,
// when they are the same code, stores it. With "Learn Code" an unknown remote's timing row is
// handed to the table. Captions, the result memo and the result fields are this model's output;
// a window only shows them. Main thread only.
class IrCapture : public QObject {
    Q_OBJECT
  public:
    // The three capture buttons, by their component index (`IRButtonNR`): "Capture IR Signal" of
    // the external codes, "Capture IR" of the user functions and of the remote's buttons.
    enum class Button { ExternalCodes = 0, UserFunctions = 1, RemoteButtons = 2 };
    // How long the query cycle waits for the controller's reply.
    static constexpr int kScanPauseMs = 30000;
    // `rows`: the timing table's records as loaded (kept by reference; a row committed through
    // `learn` counts as a record whether or not the table adds it to this vector).
    IrCapture(Runtime& rt, BusPort& port, Commands& commands, Configuration& config,
              const std::vector<IrTiming>& rows, QObject* parent = nullptr);

    // Commits a learned timing row to the table; false when it was not added (the table logs
    // why). Unset, nothing is learned.
    std::function<bool(const IrTiming&)> learn;

    // A press of a capture button.
    void capture(Button button);
    // The controller's capture (command byte "r").
    void ired(const msg::IrCode& message);

    // The captions the buttons show when no capture runs (the window's, once translated); they
    // are also the captions shown from now on.
    void setCaptions(const std::array<QString, 3>& captions);
    QString caption(Button button) const { return captions_[static_cast<std::size_t>(button)]; }

    // "Learn Code".
    bool learnCode = false;
    // True while a firmware upload runs: captures that arrive meanwhile are ignored.
    std::function<bool()> firmwareUploadRunning = [] { return false; };

    // The capture state.
    bool irmodeenabled = false;
    bool irwarn = false;
    int irctr = 0;
    QString irresultat;
    int IRButtonNR = -1;
    int irdetectedtype = ir::kNoType;
    ir::IredBuffer IredBuffer{};

    // "Result Window".
    QStringList memo;
    // "Captured IR code" (external codes) and "Remote controller code" (the remote's buttons).
    QString capturedIrCode;
    QString remoteControllerCode;

  signals:
    // Captions, memo or fields changed.
    void changed();
    // Two captures gave the same code: `code` ("$2#81") is stored for that button. The user
    // functions' list puts it into its selected entry.
    void codeStored(IrCapture::Button button, const QString& code);

  private:
    void startScan(Button button);
    void endScanPause();
    void writeLogs();
    std::vector<IrTiming> records() const;

    Runtime& rt_;
    BusPort& port_;
    Commands& commands_;
    Configuration& config_;
    const std::vector<IrTiming>& rows_;
    std::vector<IrTiming> learned_;
    std::array<QString, 3> captions_;
    std::array<QString, 3> remembered_;
    // The code text of the last capture, empty when it gave none or is still awaited.
    QString lastCode_;
    bool scanPause_ = false;
};

}  // namespace velmar
