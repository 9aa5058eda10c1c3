#pragma once

#include <QHash>
#include <cstddef>
#include <mutex>
#include <vector>

#include "devices/device_snapshot.h"

namespace velmar {

// The latest snapshot of each device, handed from the main thread to a publishing thread. The
// writer never waits for the reader: a snapshot not yet taken is simply replaced by a newer one
// of the same device, so the mailbox holds at most one per device whatever the reader does.
class SnapshotMailbox {
  public:
    // Main thread. True when the mailbox was empty (the reader may want a wake-up).
    bool put(DeviceSnapshot snapshot) {
        std::lock_guard lock(mutex_);
        const bool wasEmpty = pending_.isEmpty();
        pending_.insert(key(snapshot.address), std::move(snapshot));
        peak_ = std::max<std::size_t>(peak_, static_cast<std::size_t>(pending_.size()));
        return wasEmpty;
    }
    // Reader: everything put since the last take, one per device.
    std::vector<DeviceSnapshot> take() {
        QHash<int, DeviceSnapshot> taken;
        {
            std::lock_guard lock(mutex_);
            taken.swap(pending_);
        }
        std::vector<DeviceSnapshot> out;
        out.reserve(static_cast<std::size_t>(taken.size()));
        for (auto& s : taken)
            out.push_back(std::move(s));
        return out;
    }
    // The most snapshots the mailbox ever held at once.
    std::size_t peak() const {
        std::lock_guard lock(mutex_);
        return peak_;
    }

  private:
    static int key(const DeviceAddress& a) { return (a.adrh << 16) | (a.adrl & 0xFFFF); }

    mutable std::mutex mutex_;
    QHash<int, DeviceSnapshot> pending_;
    std::size_t peak_ = 0;
};

}  // namespace velmar
