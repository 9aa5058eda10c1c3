#pragma once

#include <QByteArray>
#include <functional>
#include <vector>

#include "base/clock.h"
#include "base/data_root.h"
#include "bus/linkel_config.h"
#include "devices/device_state.h"
#include "devices/status_publisher.h"

namespace velmar {

class DeviceRegistry;
class EventLog;

// Decodes the Ethernet controller's own status record (the Linkel link's 300-byte query answer)
// into its state record and publishes it: value files of changed channels, output, input, alarm,
// warning and monitoring flags, and its status text.
class LinkelStatus {
  public:
    LinkelStatus(const DataRoot& root, EventLog& log, const Clock& clock, DeviceRegistry& registry);

    // `set_status_linkel`: a record whose byte 1 is 0, or that is shorter than the record, is
    // ignored, as is any record while no Linkel is registered. Never throws.
    void set_status_linkel(const QByteArray& record);

    static constexpr int kRecordSize = kLinkelRecordSize;

    using Listener = std::function<void(const ethan&)>;
    // Called after every decoded record with the Linkel's state record, in the order added.
    void addListener(Listener listener) { listeners_.push_back(std::move(listener)); }

  private:
    // The names of the inputs that are on, alarmed, warned of and monitored, each "\t<name>".
    struct InputLists {
        QString inputs;
        QString alarms;
        QString warnings;
        QString monitorings;
    };

    // The steps of one record: the analogue channels (value files of the changed ones; returns
    // the status text's ADC section), the outputs and the inputs (flag files; return the lists
    // of the status text), then the status text itself.
    QString decodeAdcs(ethan& s, const QByteArray& r);
    QString decodeOutputs(ethan& s, const QByteArray& r);
    InputLists decodeInputs(ethan& s, const QByteArray& r);
    void writeStatusText(const ethan& s, const QString& adcs, const QString& outs,
                         const InputLists& lists);

    // Flag files of one element: created when on (never overwritten), deleted when off. Names
    // marked "@" are left out.
    void flags(const QString& name, bool on, const QStringList& onlyCreated,
               const QStringList& mirrored);

    EventLog& log_;
    const Clock& clock_;
    DeviceRegistry& registry_;
    StatusFiles files_;
    std::vector<Listener> listeners_;
};

}  // namespace velmar
