#pragma once

#include <QString>

#include "events/event_files.h"
#include "events/event_names.h"
#include "log/runtime.h"

namespace velmar {

// Event requests that come from inside the program (a broker's command, the status page): the
// device and the event are checked with the event-name registry, then the request
// "<device>; <event>" is written into "emails\" as a sibling program writes one (complete under
// a temporary name, then under a unique final name) and the scan is told; from there the
// request takes the road of every event request file. Main thread only.
class EventSubmission {
  public:
    EventSubmission(Runtime& rt, EventNames& names, EventFiles& files)
        : rt_(rt), names_(names), files_(files) {}

    // Empty when the request was written; otherwise why not ("unknown device",
    // "unknown event", or the write error).
    QString submit(const QString& device, const QString& event);

  private:
    Runtime& rt_;
    EventNames& names_;
    EventFiles& files_;
};

// Registers the action "SubmitEventRequest" {device, event}: false when refused.
void registerEventSubmission(Runtime& rt, EventNames& names, EventFiles& files);

}  // namespace velmar
