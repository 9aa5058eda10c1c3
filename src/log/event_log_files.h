#pragma once

#include <QString>
#include <cerrno>
#include <cstring>

// What event_log.cpp and log_rotation.cpp share; not part of EventLog's interface.
namespace velmar::event_log_detail {

// The files the size check looks at, in its order.
inline constexpr const char* kRotatedLogs[] = {"all.logs",      "secu.logs",   "errors.logs",
                                               "warnings.logs", "alarms.logs", "tcp.logs"};

inline QString errnoText(int error = errno) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace velmar::event_log_detail
