#pragma once

#include <QByteArray>
#include <QString>

// What the simulator's source files share; not part of its interface.
namespace velmar::sim::detail {

inline constexpr int kReadChunk = 4096;
// The longest anyone may ask the controllers to wait before answering.
inline constexpr int kMaxDelayMs = 60000;
// How long a write to the Linkel's PC waits for room when the PC does not read.
inline constexpr int kSocketWriteWaitMs = 200;

// Sets *error (when given) and returns false.
bool failWith(QString* error, const QString& why);
// "<step>: <the system's message for errno>".
QString systemError(const char* step);
// Sends a block in as few writes as the socket takes. What does not fit within
// kSocketWriteWaitMs is dropped, as on the pseudo-terminal. False when the connection is gone.
bool sendBlock(int fd, const QByteArray& block);

}  // namespace velmar::sim::detail
