#pragma once

#include "bus/bus_time.h"
#include "bus/frame_writer.h"
#include "log/runtime.h"

namespace velmar {

// What every sender on the bus shares: the frame writers with the echo reference, the flags
// they read, and bus time (the query cycle's timer and who keeps the bus quiet).
struct BusPort {
    explicit BusPort(Runtime& rt) : writer(rt.log, flags, rt.clock), time(rt, flags) {
        writer.setCounters(&rt.counters);
    }
    BusPort(const BusPort&) = delete;
    BusPort& operator=(const BusPort&) = delete;

    BusFlags flags;
    FrameWriter writer;
    BusTime time;
};

}  // namespace velmar
