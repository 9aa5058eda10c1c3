/*
 * Runs the simulator's own thread. It reads the pseudo-terminal and the Linkel's client socket,
 * cuts what it reads into frames, records them, and writes the controllers' queued answers with a
 * gap between writes. Public methods change shared state under mutex_ and then write to the
 * eventfd wakeFd_, so that the thread's ppoll returns and recomputes its time-out. Every outgoing
 * block goes through queue_ as a Pending. takeDueLocked hands them out in (dueUs, sequence) order,
 * and only once blockGapMs has passed since the last write. start() must come before anything is
 * served, and stop() joins the thread before it closes the descriptors the thread polls.
 */
#include "sim/simulator.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <tuple>

#include "sim/simulator_detail.h"

namespace velmar::sim {

namespace detail {

// Always returns false, so that a caller can write `return failWith(error, ...)`. A null error
// pointer just drops the message.
bool failWith(QString* error, const QString& why) {
    if (error) {
        *error = why;
    }
    return false;
}

// Reads errno at the moment of the call, so it must be called right after the failing system call,
// before anything else can change errno.
QString systemError(const char* step) {
    return QStringLiteral("%1: %2").arg(QLatin1String(step),
                                        QString::fromLocal8Bit(strerror(errno)));
}

// Sends the whole block on a socket, resuming after partial sends and waiting for POLLOUT while
// the socket is full. The total wait is bounded by kSocketWriteWaitMs from the start. It returns
// false only for a send error other than EINTR or EAGAIN/EWOULDBLOCK. When the time runs out, the
// loop ends and the function returns true.
bool sendBlock(int fd, const QByteArray& block) {
    qsizetype done = 0;
    const std::int64_t giveUpUs = monotonicUs() + kSocketWriteWaitMs * 1000;
    while (done < block.size()) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. The closed peer shows up as an
        // error return instead.
        const ssize_t n = ::send(fd, block.constData() + done, block.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        const std::int64_t leftUs = giveUpUs - monotonicUs();
        if (leftUs <= 0) {
            break;
        }
        // The extra millisecond rounds the wait up. With 400 µs left, for example, poll waits 1 ms
        // instead of 0, which would return at once and spin.
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(leftUs / 1000) + 1);
    }
    return true;
}

}  // namespace detail

using detail::failWith;
using detail::kMaxDelayMs;
using detail::kReadChunk;
using detail::sendBlock;

// The time is stored in microseconds and printed as milliseconds with three decimals. For example,
// timeUs 12345678 gives "12345.678", and timeUs 5004 gives 5 and 4, padded to "5.004".
QByteArray RecordedFrame::line() const {
    const std::int64_t ms = timeUs / 1000;
    const std::int64_t fraction = timeUs % 1000;
    return QByteArray::number(static_cast<qlonglong>(ms)) + '.' +
           QByteArray::number(static_cast<qlonglong>(fraction)).rightJustified(3, '0') + ' ' +
           hexBytes(bytes);
}

Simulator::Simulator() : Simulator(Options{}) {}

// The bus copies its delays from the options once. Later setters change bus_.settings, not
// options_.
Simulator::Simulator(Options options) : options_(std::move(options)) {
    bus_.settings.turnaroundMs = options_.turnaroundMs;
    bus_.settings.textPauseMs = options_.textPauseMs;
}

// Joins the thread before the members it uses are destroyed. Destroying a still-joinable
// std::thread would call std::terminate.
Simulator::~Simulator() {
    stop();
}

bool Simulator::start(QString* error) {
    std::lock_guard lock(mutex_);
    // A second start() while the thread runs does nothing and reports success.
    if (thread_.joinable()) {
        return true;
    }
    if (!port_.open(error)) {
        return false;
    }
    if (!options_.recordPath.isEmpty()) {
        record_.setFileName(options_.recordPath);
        if (!record_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            // Each failure undoes what was already opened, so a failed start leaves nothing open.
            port_.close();
            return failWith(error, QStringLiteral("cannot write %1: %2")
                                       .arg(options_.recordPath, record_.errorString()));
        }
    }
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        record_.close();
        port_.close();
        return failWith(error,
                        QStringLiteral("eventfd: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    }
    stopping_ = false;
    // A fresh cutter, so that bytes left half-cut by an earlier run are not joined to new ones.
    cutter_ = FrameCutter{};
    // The first stream push comes one full interval after the start.
    if (streamIntervalMs_ > 0) {
        nextStreamUs_ = monotonicUs() + streamIntervalMs_ * 1000LL;
    }
    threadExited_ = false;
    thread_ = std::thread([this] {
        // An exception leaving run() would otherwise end the program. Afterwards, threadExited_ is
        // set and linkelDone_ is notified, so that anyone waiting on linkelDone_ is woken even
        // though the thread has ended.
        try {
            run();
        } catch (...) {
            // The thread ends; the owner still stops it as usual.
        }
        std::lock_guard lock(mutex_);
        threadExited_ = true;
        linkelDone_.notify_all();
    });
    return true;
}

void Simulator::stop() {
    {
        std::lock_guard lock(mutex_);
        // Without a thread, the caller closes the Linkel's sockets itself.
        if (!thread_.joinable()) {
            closeLinkelLocked();
            return;
        }
        stopping_ = true;
    }
    // stopping_ is set under the lock first, then wake() makes ppoll return, so that run() sees
    // the flag at the top of its loop. The join happens outside the lock because the thread needs
    // mutex_ to get there.
    wake();
    thread_.join();
    std::lock_guard lock(mutex_);
    thread_ = std::thread();
    closeLinkelLocked();
    ::close(wakeFd_);
    wakeFd_ = -1;
    port_.close();
    record_.close();
    // Queued answers are dropped. frames_ and writes_ are kept for inspection after the stop.
    queue_.clear();
}

bool Simulator::running() const {
    std::lock_guard lock(mutex_);
    return thread_.joinable();
}

QString Simulator::ptyPath() const {
    std::lock_guard lock(mutex_);
    return port_.slavePath();
}

std::optional<LineSettings> Simulator::lineSettings() const {
    std::lock_guard lock(mutex_);
    return port_.lineSettings();
}

void Simulator::setLinkelAddressing(bool on) {
    std::lock_guard lock(mutex_);
    bus_.settings.linkelAddressing = on;
}

bool Simulator::linkelAddressing() const {
    std::lock_guard lock(mutex_);
    return bus_.settings.linkelAddressing;
}

bool Simulator::setStreamInterval(int ms, QString* error) {
    if (ms < 0 || ms > kMaxDelayMs) {
        return failWith(error, QStringLiteral("interval must be 0..%1 ms").arg(kMaxDelayMs));
    }
    {
        std::lock_guard lock(mutex_);
        streamIntervalMs_ = ms;
        // Restarting the schedule means the first push comes a full interval after the change.
        // With 0, stream blocks still waiting in queue_ are removed, while answers stay.
        nextStreamUs_ = monotonicUs() + ms * 1000LL;
        if (ms == 0) {
            std::erase_if(queue_, [](const Pending& p) { return p.streamFrom.has_value(); });
        }
    }
    // The thread may be sleeping with a time-out computed from the old interval.
    wake();
    return true;
}

bool Simulator::setTurnaround(int ms, QString* error) {
    if (ms < 0 || ms > kMaxDelayMs) {
        return failWith(error, QStringLiteral("turnaround must be 0..%1 ms").arg(kMaxDelayMs));
    }
    std::lock_guard lock(mutex_);
    // No wake is needed. The turnaround is read only when the next received frame is answered.
    bus_.settings.turnaroundMs = ms;
    return true;
}

bool Simulator::setTextPause(int ms, QString* error) {
    if (ms < 0 || ms > kMaxDelayMs) {
        return failWith(error, QStringLiteral("pause must be 0..%1 ms").arg(kMaxDelayMs));
    }
    std::lock_guard lock(mutex_);
    bus_.settings.textPauseMs = ms;
    return true;
}

bool Simulator::sendText(Address from, const QByteArray& text, QString* error) {
    {
        std::lock_guard lock(mutex_);
        // The layout depends on the addressing mode at the time of the call. On failure,
        // textMessage is what fills in error.
        auto message = textMessage(from, text, bus_.settings.linkelAddressing, error);
        if (!message) {
            return false;
        }
        enqueueLocked(monotonicUs(), std::move(*message));
    }
    wake();
    return true;
}

bool Simulator::announceRestart(Address from, QString* error) {
    return sendText(from, "lRESTART", error);
}

void Simulator::writeToPc(const QByteArray& bytes) {
    // An empty write would still count as a write and delay the next block by blockGapMs.
    if (bytes.isEmpty()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        enqueueLocked(monotonicUs(), bytes);
    }
    wake();
}

void Simulator::keepWrites(bool on) {
    std::lock_guard lock(mutex_);
    keepWrites_ = on;
    // Switching on or off always discards what was kept before.
    writes_.clear();
}

std::vector<RecordedFrame> Simulator::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

std::vector<RecordedFrame> Simulator::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

void Simulator::clearFrames() {
    std::lock_guard lock(mutex_);
    frames_.clear();
}

bool Simulator::waitForFrame(const std::function<bool(const QByteArray&)>& predicate,
                             int timeoutMs) const {
    // The predicate runs with mutex_ held, so it must not call Simulator's methods, because
    // std::mutex is not recursive. wait_until with a predicate checks the frames already recorded
    // before it waits, and handleFramesLocked wakes it after each batch.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(mutex_);
    auto anyMatches = [&] {
        return std::any_of(frames_.begin(), frames_.end(),
                           [&](const RecordedFrame& f) { return predicate(f.bytes); });
    };
    return recorded_.wait_until(lock, deadline, anyMatches);
}

void Simulator::enqueueLocked(std::int64_t dueUs, QByteArray bytes,
                              std::optional<Address> streamFrom) {
    // sequence_ only grows, so blocks with the same dueUs leave in the order they were queued.
    queue_.push_back(Pending{dueUs, sequence_++, std::move(bytes), streamFrom});
}

void Simulator::wake() {
    std::lock_guard lock(mutex_);
    wakeLocked();
}

// Adds 1 to the eventfd counter, which makes it readable until run() reads it. Before start() and
// after stop(), wakeFd_ is -1 and nothing is written.
void Simulator::wakeLocked() {
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
}

// Returns the earliest moment the thread has something to do, or nullopt to let ppoll wait without
// a time-out. For the queue's head, the gap counts too. For example, with the last write at
// 1,000,000 µs and blockGapMs 20, a head due at 1,005,000 µs gives 1,020,000 µs.
std::optional<std::int64_t> Simulator::nextWakeLocked() const {
    std::optional<std::int64_t> next = cutter_.deadline();
    auto consider = [&](std::int64_t t) {
        if (!next || t < *next) {
            next = t;
        }
    };
    if (!queue_.empty()) {
        const auto head =
            std::min_element(queue_.begin(), queue_.end(), [](const Pending& a, const Pending& b) {
                return std::tie(a.dueUs, a.sequence) < std::tie(b.dueUs, b.sequence);
            });
        std::int64_t due = head->dueUs;
        if (wroteAny_) {
            due = std::max<std::int64_t>(due, lastWriteUs_ + options_.blockGapMs * 1000LL);
        }
        consider(due);
    }
    if (streamIntervalMs_ > 0) {
        consider(nextStreamUs_);
    }
    // The login deadline matters only while logging in, and the query round only in query mode. In
    // any other state, these times must not cut the sleep short.
    if (linkel_.session && linkel_.session->loggingIn()) {
        consider(linkel_.loginDeadlineUs);
    }
    if (linkel_.session && linkel_.session->state() == LinkelSession::State::Query) {
        consider(linkel_.nextRoundUs);
    }
    return next;
}

// Each frame is written to the record file and flushed at once, so the file stays complete if the
// process is killed. The bus's answers are timed from when the frame is handled, not from its
// first byte, and their delays are in milliseconds. The waiters are notified once per batch.
void Simulator::handleFramesLocked(std::vector<FrameCutter::Cut>& cuts) {
    for (FrameCutter::Cut& cut : cuts) {
        RecordedFrame frame{cut.startUs, cut.bytes, cut.complete};
        if (record_.isOpen()) {
            record_.write(frame.line() + '\n');
            record_.flush();
        }
        const std::int64_t endUs = monotonicUs();
        for (Transmission& t : bus_.onFrame(cut.bytes, cut.complete)) {
            enqueueLocked(endUs + t.delayMs * 1000LL, std::move(t.bytes));
        }
        frames_.push_back(std::move(frame));
    }
    if (!cuts.empty()) {
        recorded_.notify_all();
    }
}

// Queues one status block per controller that has a status and is not silent. A controller whose
// previous stream block is still queued is skipped, so the queue cannot grow when writes lag
// behind the interval.
void Simulator::streamTickLocked(std::int64_t nowUs) {
    if (streamIntervalMs_ <= 0 || nowUs < nextStreamUs_) {
        return;
    }
    for (const Controller& c : bus_.controllers()) {
        if (!c.hasStatus() || c.silent) {
            continue;
        }
        const bool queued = std::any_of(queue_.begin(), queue_.end(), [&](const Pending& p) {
            return p.streamFrom && *p.streamFrom == c.address();
        });
        if (!queued) {
            enqueueLocked(nowUs, c.statusBlock(bus_.settings.linkelAddressing), c.address());
        }
    }
    // If the thread fell behind by more than an interval, the schedule restarts from now instead
    // of bursting to catch up. For example, with an interval of 100 ms, next 1.0 s and now 1.35 s:
    // 1.1 s is not after now, so next becomes 1.45 s.
    nextStreamUs_ += streamIntervalMs_ * 1000LL;
    if (nextStreamUs_ <= nowUs) {
        nextStreamUs_ = nowUs + streamIntervalMs_ * 1000LL;
    }
}

std::optional<Simulator::Pending> Simulator::takeDueLocked(std::int64_t nowUs) {
    if (queue_.empty()) {
        return std::nullopt;
    }
    // While the gap since the last write lasts, nothing is due, whatever the heads' times.
    if (wroteAny_ && nowUs < lastWriteUs_ + options_.blockGapMs * 1000LL) {
        return std::nullopt;
    }
    const auto head =
        std::min_element(queue_.begin(), queue_.end(), [](const Pending& a, const Pending& b) {
            return std::tie(a.dueUs, a.sequence) < std::tie(b.dueUs, b.sequence);
        });
    if (head->dueUs > nowUs) {
        return std::nullopt;
    }
    Pending p = std::move(*head);
    queue_.erase(head);
    return p;
}

// The destination is chosen under the lock, but the write happens outside it, so that a slow
// socket (up to kSocketWriteWaitMs) or pseudo-terminal does not block the other methods. A query
// record with no query-mode client is dropped without counting as a write. Other blocks go to a
// transparent-mode client, or else to the pseudo-terminal.
void Simulator::writeDue(const Pending& due) {
    int fd = -1;
    {
        std::lock_guard lock(mutex_);
        const auto state = linkel_.session ? std::optional(linkel_.session->state()) : std::nullopt;
        if (due.queryRecord) {
            if (state != LinkelSession::State::Query) {
                return;
            }
            fd = linkel_.clientFd;
        } else if (state == LinkelSession::State::Transparent) {
            fd = linkel_.clientFd;
        }
    }
    bool gone = false;
    if (fd >= 0) {
        gone = !sendBlock(fd, due.bytes);
    } else {
        port_.write(due.bytes);
    }
    std::lock_guard lock(mutex_);
    // The fd is compared because the client may already have been closed, or replaced by a new
    // connection, while the lock was released.
    if (gone && linkel_.clientFd == fd) {
        closeLinkelClientLocked();
    }
    // The gap is measured from when the write returned, not from when it began.
    lastWriteUs_ = monotonicUs();
    wroteAny_ = true;
    if (keepWrites_) {
        writes_.push_back(RecordedFrame{lastWriteUs_, due.bytes, true});
    }
}

void Simulator::run() {
    QByteArray chunk(kReadChunk, Qt::Uninitialized);
    for (;;) {
        std::optional<std::int64_t> wakeAt;
        int master = -1;
        int wakeFd = -1;
        int listenFd = -1;
        int clientFd = -1;
        {
            // The descriptors are copied under the lock, and ppoll works on the copies. Slots
            // holding -1 are ignored by ppoll and report no events.
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            serveLinkelRequestsLocked();
            wakeAt = nextWakeLocked();
            master = port_.masterFd();
            wakeFd = wakeFd_;
            listenFd = linkel_.listenFd;
            clientFd = linkel_.clientFd;
        }
        pollfd fds[4] = {
            {master, POLLIN, 0}, {wakeFd, POLLIN, 0}, {listenFd, POLLIN, 0}, {clientFd, POLLIN, 0}};
        timespec timeout{};
        timespec* timeoutPtr = nullptr;
        if (wakeAt) {
            // With a deadline already past, leftUs is clamped to 0 and ppoll only polls. For
            // example, 2,500,300 µs gives tv_sec 2 and tv_nsec 500,300,000.
            const std::int64_t leftUs = std::max<std::int64_t>(0, *wakeAt - monotonicUs());
            timeout.tv_sec = static_cast<time_t>(leftUs / 1000000);
            timeout.tv_nsec = static_cast<long>((leftUs % 1000000) * 1000);
            timeoutPtr = &timeout;
        }
        const int ready = ppoll(fds, 4, timeoutPtr, nullptr);
        // An interrupted ppoll just goes round again. Any other error ends the thread.
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            std::uint64_t count = 0;
            // Reading resets the eventfd counter to zero, so that it is not reported as readable
            // again.
            [[maybe_unused]] const ssize_t n = ::read(wakeFd, &count, sizeof count);
        }
        std::vector<FrameCutter::Cut> cuts;
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            // Reads until read() reports no more data or an error. A single batch of cuts may
            // therefore hold several frames.
            for (;;) {
                const ssize_t n = ::read(master, chunk.data(), chunk.size());
                if (n <= 0) {
                    break;
                }
                auto more = cutter_.feed(QByteArrayView(chunk.constData(), n), monotonicUs());
                std::move(more.begin(), more.end(), std::back_inserter(cuts));
            }
        }
        // Any event is passed on, not only POLLIN, so a hang-up or error on the client also
        // reaches readLinkelClient.
        if (ready > 0 && fds[3].revents != 0) {
            readLinkelClient(clientFd, cuts);
        }
        if (ready > 0 && (fds[2].revents & POLLIN)) {
            acceptLinkelClient(listenFd);
        }
        const std::int64_t now = monotonicUs();
        // Silence ends a half-received frame. Such a frame comes back with complete set to false.
        if (auto ended = cutter_.expire(now)) {
            cuts.push_back(std::move(*ended));
        }
        {
            std::lock_guard lock(mutex_);
            handleFramesLocked(cuts);
            streamTickLocked(now);
            linkelTickLocked(now);
        }
        // A fresh time is taken each round. Because writeDue moves lastWriteUs_, with blockGapMs
        // above 0 usually one block is written per pass, and nextWakeLocked schedules the next
        // one.
        for (;;) {
            std::optional<Pending> due;
            {
                std::lock_guard lock(mutex_);
                due = takeDueLocked(monotonicUs());
            }
            if (!due) {
                break;
            }
            writeDue(*due);
        }
    }
}
}  // namespace velmar::sim
