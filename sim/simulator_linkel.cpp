/*
 * Runs the simulated Linkel's TCP side on the loopback interface. startLinkel opens a non-blocking
 * listener, and acceptLinkelClient takes one PC and sends it a six-byte challenge.
 * readLinkelClient drains that PC's bytes through a LinkelSession: its replies go back to the PC
 * and its bus bytes go to the frame cutter. linkelTickLocked enforces the login deadline and, in
 * query mode, queues one round per interval. Every piece of state sits in linkel_ under mutex_.
 * Stop and drop are raised as flags and served by the simulator thread, or by the caller when no
 * thread runs.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QRandomGenerator>

#include <algorithm>
#include <iterator>

#include "sim/simulator.h"
#include "sim/simulator_detail.h"

// The Linkel on TCP: its listening socket, the one PC it serves, the login and the query mode's
// rounds.
namespace velmar::sim {

using detail::failWith;
using detail::kMaxDelayMs;
using detail::kReadChunk;
using detail::sendBlock;
using detail::systemError;

// Fails while a listener exists, so stopLinkel must come first. With port 0 the system picks a
// free port, and getsockname reads it back, so linkelPort() reports the real one.
bool Simulator::startLinkel(std::uint16_t port, const std::array<std::uint8_t, 9>& key,
                            QString* error) {
    std::lock_guard lock(mutex_);
    if (linkel_.listenFd >= 0) {
        return failWith(error,
                        QStringLiteral("the Linkel already listens on port %1").arg(linkel_.port));
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return failWith(error, systemError("socket"));
    }
    // The message is built before close, so close cannot overwrite the errno that systemError
    // reports.
    auto fail = [&](const char* step) {
        const QString why = systemError(step);
        ::close(fd);
        return failWith(error, why);
    };
    const int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        return fail("setsockopt");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return fail("bind");
    }
    if (::listen(fd, 4) != 0) {
        return fail("listen");
    }
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return fail("getsockname");
    }
    linkel_.listenFd = fd;
    linkel_.port = ntohs(address.sin_port);
    linkel_.key = key;
    wakeLocked();
    return true;
}

std::uint16_t Simulator::linkelPort() const {
    std::lock_guard lock(mutex_);
    return linkel_.port;
}

void Simulator::stopLinkel() {
    requestLinkel(&Linkel::stopRequested);
}

void Simulator::dropLinkelClient() {
    requestLinkel(&Linkel::dropRequested);
}

// A pointer to member lets stop and drop share one path. With a running thread the caller waits
// until the thread has cleared the flag or exited. The serveLinkelRequestsLocked below then finds
// nothing left to do, or does the work itself when no thread served it.
void Simulator::requestLinkel(bool Linkel::*flag) {
    std::unique_lock lock(mutex_);
    linkel_.*flag = true;
    if (thread_.joinable() && !threadExited_) {
        wakeLocked();
        linkelDone_.wait(lock, [&] { return !(linkel_.*flag) || threadExited_; });
    }
    // Without the thread (not started, or ended) the caller closes the sockets itself.
    serveLinkelRequestsLocked();
}

void Simulator::serveLinkelRequestsLocked() {
    if (!linkel_.stopRequested && !linkel_.dropRequested) {
        return;
    }
    // Stop wins when both flags are set, since closing the listener also closes the client.
    if (linkel_.stopRequested) {
        closeLinkelLocked();
    } else {
        closeLinkelClientLocked();
    }
    linkel_.stopRequested = false;
    linkel_.dropRequested = false;
    linkelDone_.notify_all();
}

void Simulator::closeLinkelClientLocked() {
    if (linkel_.clientFd >= 0) {
        ::close(linkel_.clientFd);
        linkel_.clientFd = -1;
    }
    linkel_.session.reset();
    // Queued query-round entries belong to this PC's session and go with it; other queued entries
    // stay.
    std::erase_if(queue_, [](const Pending& p) { return p.queryRecord; });
}

void Simulator::closeLinkelLocked() {
    closeLinkelClientLocked();
    if (linkel_.listenFd >= 0) {
        ::close(linkel_.listenFd);
        linkel_.listenFd = -1;
    }
    linkel_.port = 0;
}

void Simulator::acceptLinkelClient(int listenFd) {
    // The accept runs outside the lock, so the check below repeats under it: a stop may have
    // closed or replaced the listener in the meantime.
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (linkel_.clientFd >= 0 || linkel_.listenFd != listenFd) {
        ::close(fd);  // one PC at a time
        return;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    LinkelChallenge challenge{};
    // A challenge set by setLinkelChallenge is reused for every connection; without one, six fresh
    // random bytes are sent.
    if (linkel_.challenge) {
        challenge = *linkel_.challenge;
    } else {
        for (std::uint8_t& byte : challenge) {
            byte = static_cast<std::uint8_t>(QRandomGenerator::global()->bounded(256));
        }
    }
    // Six bytes into a fresh connection always fit.
    if (!sendBlock(fd, QByteArray(reinterpret_cast<const char*>(challenge.data()),
                                  static_cast<qsizetype>(challenge.size())))) {
        ::close(fd);
        return;
    }
    linkel_.clientFd = fd;
    linkel_.session.emplace(challenge, linkel_.key);
    // linkelTickLocked closes the PC if it is still logging in after loginTimeoutMs.
    linkel_.loginDeadlineUs = monotonicUs() + linkel_.loginTimeoutMs * 1000LL;
}

void Simulator::readLinkelClient(int clientFd, std::vector<FrameCutter::Cut>& cuts) {
    QByteArray received;
    bool closed = false;
    char buffer[kReadChunk];
    // Drains the non-blocking socket until it would block. EINTR is retried. A return of 0, or any
    // error other than EAGAIN/EWOULDBLOCK, counts as closed.
    for (;;) {
        const ssize_t n = ::recv(clientFd, buffer, sizeof buffer, 0);
        if (n > 0) {
            received.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    const std::int64_t now = monotonicUs();
    std::lock_guard lock(mutex_);
    // Another thread may have dropped or replaced this client while the read ran unlocked.
    if (linkel_.clientFd != clientFd || !linkel_.session) {
        return;
    }
    const auto before = linkel_.session->state();
    // Bytes read before a close are still fed to the session, so its last reply and bus bytes are
    // handled before the client is closed.
    const LinkelSession::Step step = linkel_.session->feed(received, linkel_.acceptLogin);
    if (!step.reply.isEmpty() && !sendBlock(clientFd, step.reply)) {
        closed = true;
    }
    if (!step.busBytes.isEmpty()) {
        // Bus bytes are cut into frames stamped with this read's time, and the cuts are appended
        // for the caller.
        auto more = cutter_.feed(step.busBytes, now);
        std::move(more.begin(), more.end(), std::back_inserter(cuts));
    }
    if (step.close || closed) {
        closeLinkelClientLocked();
        return;
    }
    const auto after = linkel_.session->state();
    if (before == LinkelSession::State::Login && after == LinkelSession::State::AwaitMode) {
        // The mode byte gets a time-out of its own.
        linkel_.loginDeadlineUs = now + linkel_.loginTimeoutMs * 1000LL;
    }
    if (before != LinkelSession::State::Query && after == LinkelSession::State::Query) {
        linkel_.nextRoundUs = now;  // the first round at once
    }
}

void Simulator::linkelTickLocked(std::int64_t nowUs) {
    if (!linkel_.session) {
        return;
    }
    if (linkel_.session->loggingIn() && nowUs >= linkel_.loginDeadlineUs) {
        closeLinkelClientLocked();
        return;
    }
    if (linkel_.session->state() != LinkelSession::State::Query || nowUs < linkel_.nextRoundUs) {
        return;
    }
    const std::int64_t intervalUs = linkel_.queryIntervalMs * 1000LL;
    // Late ticks keep the rhythm, but falling a whole interval behind restarts the schedule from
    // now instead of firing rounds back to back. For example, with an interval of 1000 ms, a round
    // due at 5.0 s and a tick at 7.5 s, the next would be 6.0 s; that is already past, so it
    // becomes 8.5 s.
    linkel_.nextRoundUs += intervalUs;
    if (linkel_.nextRoundUs <= nowUs) {
        linkel_.nextRoundUs = nowUs + intervalUs;
    }
    // A round still on its way (the PC reads slowly) is not joined by the next one.
    if (std::any_of(queue_.begin(), queue_.end(), [](const Pending& p) { return p.queryRecord; })) {
        return;
    }
    auto push = [&](QByteArray bytes) {
        queue_.push_back(Pending{nowUs, sequence_++, std::move(bytes), std::nullopt, true});
    };
    // A round holds each controller that has a status and is not silent, as a length byte plus its
    // status message, then the Linkel's record. Every entry is marked queryRecord so the check
    // above and closeLinkelClientLocked find them.
    for (const Controller& c : bus_.controllers()) {
        if (!c.hasStatus() || c.silent) {
            continue;
        }
        const QByteArray message = c.statusMessage();
        push(char(static_cast<std::uint8_t>(message.size())) + message);
    }
    push(linkel_.record.bytes());
}

void Simulator::setLinkelChallenge(const std::array<std::uint8_t, 6>& challenge) {
    std::lock_guard lock(mutex_);
    linkel_.challenge = challenge;
}

void Simulator::setLinkelAcceptLogin(bool accept) {
    std::lock_guard lock(mutex_);
    linkel_.acceptLogin = accept;
}

bool Simulator::setLinkelQueryInterval(int ms, QString* error) {
    if (ms < 1 || ms > kMaxDelayMs) {
        return failWith(error, QStringLiteral("interval must be 1..%1 ms").arg(kMaxDelayMs));
    }
    std::lock_guard lock(mutex_);
    linkel_.queryIntervalMs = ms;
    // A shorter interval takes effect at once: a round due later than one new interval from now is
    // pulled in. For example, with 60000 ms and the round 50 s away, setting 100 ms makes it due
    // within 0.1 s. A longer interval waits for the round already scheduled.
    linkel_.nextRoundUs = std::min<std::int64_t>(linkel_.nextRoundUs, monotonicUs() + ms * 1000LL);
    wakeLocked();
    return true;
}

bool Simulator::setLinkelLoginTimeout(int ms, QString* error) {
    if (ms < 1 || ms > kMaxDelayMs) {
        return failWith(error, QStringLiteral("time-out must be 1..%1 ms").arg(kMaxDelayMs));
    }
    std::lock_guard lock(mutex_);
    // Applies to deadlines set from now on (a new connection, or the step to the mode byte), not
    // to one already running.
    linkel_.loginTimeoutMs = ms;
    return true;
}

bool Simulator::linkelClientConnected() const {
    std::lock_guard lock(mutex_);
    return linkel_.clientFd >= 0;
}

int Simulator::linkelMode() const {
    std::lock_guard lock(mutex_);
    return linkel_.session ? linkel_.session->mode() : 0;
}

bool Simulator::setLinkelOutput(int output, bool on, QString* error) {
    std::lock_guard lock(mutex_);
    return linkel_.record.setOutput(output, on, error);
}

bool Simulator::setLinkelAnalog(int channel, int raw, QString* error) {
    std::lock_guard lock(mutex_);
    return linkel_.record.setAnalog(channel, raw, error);
}

bool Simulator::setLinkelStatusByte(int offset, int value, QString* error) {
    std::lock_guard lock(mutex_);
    return linkel_.record.setByte(offset, value, error);
}

QByteArray Simulator::linkelRecord() const {
    std::lock_guard lock(mutex_);
    return linkel_.record.bytes();
}

}  // namespace velmar::sim
