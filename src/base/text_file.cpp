/*
 * Reads and writes the program's files on POSIX and converts lines between Windows-1250 bytes and
 * QString with CR LF ends. Each writer first builds the complete content in a temporary file
 * beside the target (writeTemp). It then publishes that file in one step: replaceWith exchanges or
 * renames it over the target, while copyFile and createUnique hard-link it under a name that must
 * still be free. The temporary name is removed afterwards on every path. readRegularFile checks an
 * entry twice, by lstat on the path and fstat on the opened descriptor, and caps how much it
 * reads. Failures come back as false or an empty optional, plus an optional message built from
 * errno or QFile's error string.
 */
#include "base/text_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/cp1250.h"

namespace velmar {

namespace {

// Every helper reports through this, so a null error pointer simply discards the message.
void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// Reads errno at the moment of the call, so a caller that makes another system call first has to
// save errno and restore or pass it on, as writeTemp and readRegularFile do.
QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The temporary file goes into the target's own directory (everything up to the last '/', or the
// current directory when there is none), so the later rename or link never crosses file systems.
// Process id plus a per-process counter keeps names from concurrent processes and threads apart:
// in process 412, the third call for "log/a.txt" gives "log/" + kTempPrefix + "412-2.tmp".
QString tempPathFor(const QString& target) {
    static std::atomic<unsigned> counter{0};
    const int slash = target.lastIndexOf(QLatin1Char('/'));
    const QString dir = slash >= 0 ? target.left(slash + 1) : QString();
    return dir + QLatin1String(kTempPrefix) + QString::number(::getpid()) + QLatin1Char('-') +
           QString::number(counter.fetch_add(1)) + QLatin1String(".tmp");
}

// Writes `bytes` into a new temporary file next to `target`, dated `mtimeMs` when given;
// returns its path.
std::optional<QString> writeTemp(const QString& target, const QByteArray& bytes, QString* error,
                                 std::optional<std::int64_t> mtimeMs = std::nullopt) {
    const QString tmp = tempPathFor(target);
    const QByteArray native = QFile::encodeName(tmp);
    // O_EXCL makes the open fail rather than reuse a file that already has this name; O_CLOEXEC
    // keeps the descriptor out of child processes.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        setError(error, target + QLatin1String(": ") + errnoText());
        return std::nullopt;
    }
    bool ok = writeAll(fd, bytes.constData(), bytes.size());
    if (ok && mtimeMs) {
        // Only the modification time; the access time stays the system's.
        const std::int64_t ms = *mtimeMs;
        // Floor division, so the nanosecond part stays within 0..999999999 for negative times too.
        // For ms = -1500: sec = -((1500 + 999) / 1000) = -2, nsec = (-1500 + 2000) * 1000000 =
        // 500000000. For ms = 1500: sec = 1, nsec = 500000000.
        const std::int64_t sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = static_cast<time_t>(sec);
        times[1].tv_nsec = static_cast<long>((ms - sec * 1000) * 1000000);
        ok = ::futimens(fd, times) == 0;
    }
    // errno is captured before close(), which may overwrite it; if only close() failed, the
    // message falls back to close's errno.
    const QString why = ok ? QString() : errnoText();
    // On any failure the partly written temporary file is unlinked, so nothing stays behind under
    // the hidden name.
    if (::close(fd) != 0 || !ok) {
        setError(error, target + QLatin1String(": ") + (why.isEmpty() ? errnoText() : why));
        ::unlink(native.constData());
        return std::nullopt;
    }
    return tmp;
}

}  // namespace

// Splits at each '\n' and removes one '\r' directly before it: "a\r\nb\n" gives ["a", "b"], and
// "a\n\nb" gives ["a", "", "b"]. The loop stops once start reaches the end, so a final break adds
// no empty line and empty input gives an empty list. Each line is decoded from Windows-1250 on its
// own.
QStringList splitLines(const QByteArray& bytes) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    while (start < n) {
        qsizetype end = bytes.indexOf('\n', start);
        const bool last = end < 0;
        if (last)
            end = n;
        qsizetype stop = end;
        // Only a CR right before the LF (or at the very end of the data) is dropped; a CR
        // elsewhere stays part of the line.
        if (stop > start && bytes[stop - 1] == '\r')
            --stop;
        lines.append(fromCp1250(QByteArrayView(bytes.constData() + start, stop - start)));
        start = end + 1;
    }
    return lines;
}

// Open and read errors are checked separately; an error after a successful open gives nothing
// rather than partial data.
std::optional<QByteArray> readFile(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        setError(error, path + QLatin1String(": ") + f.errorString());
        return std::nullopt;
    }
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        setError(error, path + QLatin1String(": ") + f.errorString());
        return std::nullopt;
    }
    return data;
}

// Only the type bits of st_mode are looked at, so the permissions never change the answer; any
// type not listed falls through to "special file".
QString fileKindName(std::uint32_t mode) {
    switch (mode & S_IFMT) {
        case S_IFREG:
            return QStringLiteral("regular file");
        case S_IFLNK:
            return QStringLiteral("symbolic link");
        case S_IFIFO:
            return QStringLiteral("FIFO");
        case S_IFDIR:
            return QStringLiteral("folder");
        case S_IFSOCK:
            return QStringLiteral("socket");
        case S_IFCHR:
            return QStringLiteral("character device");
        case S_IFBLK:
            return QStringLiteral("block device");
        default:
            return QStringLiteral("special file");
    }
}

namespace {

// Seconds and nanoseconds are merged into one count: 12 s and 5 ns give 12000000005.
FileFacts factsOf(const struct stat& st) {
    FileFacts f;
    f.dev = static_cast<std::uint64_t>(st.st_dev);
    f.ino = static_cast<std::uint64_t>(st.st_ino);
    f.mode = static_cast<std::uint32_t>(st.st_mode);
    f.size = static_cast<std::int64_t>(st.st_size);
    f.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return f;
}

}  // namespace

// The first lstat turns away a non-regular or oversized entry without opening it. O_NOFOLLOW
// refuses a link and O_NONBLOCK keeps a FIFO from blocking the open. fstat then checks what was
// actually opened. facts is overwritten at each step, so it always describes the last thing seen.
BoundedRead readRegularFile(const QString& path, std::int64_t maxBytes) {
    using R = BoundedRead::Result;
    BoundedRead out;
    const QByteArray native = QFile::encodeName(path);
    // Both lambdas fill the shared `out` and return a copy of it, so every result carries whatever
    // facts were gathered by then.
    auto done = [&](R result) {
        out.result = result;
        return out;
    };
    auto failed = [&](const QString& cause) {
        out.result = R::Failed;
        out.error = cause;
        return out;
    };
    struct stat st {};
    // A missing entry is a result of its own, not an error; any other lstat failure becomes Failed
    // with the system's message.
    if (::lstat(native.constData(), &st) != 0) {
        if (errno == ENOENT)
            return done(R::Missing);
        return failed(errnoText());
    }
    out.facts = factsOf(st);
    if (!S_ISREG(st.st_mode))
        return done(R::NotRegular);
    if (out.facts.size > maxBytes)
        return done(R::TooLarge);

    const int fd =
        ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // The open's errno is saved because the second lstat may change it, and restored before
        // errnoText reads it.
        const int openErrno = errno;
        if (openErrno == ENOENT)
            return done(R::Missing);
        // Replaced by a symbolic link since the lstat.
        if (openErrno == ELOOP && ::lstat(native.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
            out.facts = factsOf(st);
            return done(R::NotRegular);
        }
        errno = openErrno;
        return failed(errnoText());
    }
    // Closes the descriptor on every return from here on.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &st) != 0)
        return failed(errnoText());
    out.facts = factsOf(st);
    if (!S_ISREG(st.st_mode))
        return done(R::NotRegular);
    if (out.facts.size > maxBytes)
        return done(R::TooLarge);

    // Reading goes on to one byte more than allowed, which tells a file that grew meanwhile.
    QByteArray data(static_cast<qsizetype>(std::min(out.facts.size, maxBytes) + 1),
                    Qt::Uninitialized);
    qsizetype got = 0;
    // The buffer starts at min(size, maxBytes) + 1 and doubles, up to maxBytes + 1, whenever it is
    // full. Example: maxBytes 100, fstat size 10: the buffer is 11; if the file has meanwhile
    // grown to 30, it grows 11 → 22 → 44 and the read ends at 30, giving Read. If the file passes
    // 100 bytes, the buffer stops at 101 and the loop breaks with got = 101.
    for (;;) {
        if (got == data.size()) {
            if (got > maxBytes)
                break;
            data.resize(static_cast<qsizetype>(std::min<std::int64_t>(2 * got, maxBytes + 1)));
        }
        const ssize_t n = ::read(fd, data.data() + got, static_cast<size_t>(data.size() - got));
        if (n < 0) {
            // A read interrupted by a signal is retried.
            if (errno == EINTR)
                continue;
            return failed(errnoText());
        }
        if (n == 0)
            break;
        got += n;
    }
    // The size reported is raised to at least the bytes actually read, so a file that grew shows a
    // size past the limit; it is a lower bound, not the final size.
    if (got > maxBytes) {
        out.facts.size = std::max<std::int64_t>(out.facts.size, got);
        return done(R::TooLarge);
    }
    // Only the bytes read are kept; a file that shrank after fstat yields its shorter content.
    out.bytes = QByteArray(data.constData(), got);
    return done(R::Read);
}

// The error text is dropped here; nothing is returned only when the file cannot be read.
std::optional<QStringList> readLines(const QString& path) {
    const auto bytes = readFile(path);
    if (!bytes)
        return std::nullopt;
    return splitLines(*bytes);
}

// size counts each line's UTF-16 units plus two for CR LF. With all-ASCII lines this is the exact
// byte count; otherwise it is only a reservation. ["ab", "c"] gives 2 + 2 + 1 + 2 = 7 bytes,
// "ab\r\nc\r\n". An empty list gives empty bytes.
QByteArray joinLines(const QStringList& lines) {
    // The lists run to thousands of short lines, nearly always plain ASCII: those go straight
    // into their bytes, the others through the code page one line at a time.
    qsizetype size = 0;
    bool ascii = true;
    for (const QString& line : lines) {
        size += line.size() + 2;
        ascii = ascii &&
                std::all_of(line.begin(), line.end(), [](QChar c) { return c.unicode() < 0x80; });
    }
    QByteArray out;
    if (ascii) {
        // Writing through p relies on the first pass's size being exact, which holds because each
        // ASCII character is one byte.
        out.resize(size);
        char* p = out.data();
        for (const QString& line : lines) {
            for (const QChar c : line)
                *p++ = static_cast<char>(c.unicode());
            *p++ = '\r';
            *p++ = '\n';
        }
        return out;
    }
    out.reserve(size);
    for (const QString& line : lines) {
        out += toCp1250(line);
        out += "\r\n";
    }
    return out;
}

// A missing target, a target that is not a regular file, or a failed exchange all fall through to
// plain rename(). Only when that fails too is the error set, naming shownName, and the temporary
// file removed.
bool replaceWith(const QByteArray& tmp, const QByteArray& target, QString* error,
                 const QString& shownName) {
    // Exchanging the names is as atomic as renaming over the target, and on ext4 it does not
    // force the new data to disk the way replacing a file by rename does (a disk write for
    // every flag or log file refreshed). The old content, now under the temporary name, goes.
    // Only a regular file is exchanged: anything else (a folder) must make the write fail.
    struct stat st {};
    if (::lstat(target.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::renameat2(AT_FDCWD, tmp.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) ==
            0) {
        ::unlink(tmp.constData());
        return true;
    }
    if (::rename(tmp.constData(), target.constData()) == 0)
        return true;
    setError(error, shownName + QLatin1String(": ") + errnoText());
    ::unlink(tmp.constData());
    return false;
}

// writeTemp has already removed its file if it failed, and replaceWith removes it on either
// outcome. Both names go through QFile::encodeName, the same way writeTemp opened the file.
bool writeFileAtomic(const QString& path, const QByteArray& bytes, QString* error) {
    const auto tmp = writeTemp(path, bytes, error);
    if (!tmp)
        return false;
    return replaceWith(QFile::encodeName(*tmp), QFile::encodeName(path), error, path);
}

bool writeLinesAtomic(const QString& path, const QStringList& lines, QString* error) {
    return writeFileAtomic(path, joinLines(lines), error);
}

// Sizes are compared first, so a different file is usually rejected without reading it. A missing
// file reports size 0 but then fails to open, so it never matches, not even empty bytes.
bool fileHolds(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.size() == bytes.size() && f.open(QIODevice::ReadOnly) && f.readAll() == bytes;
}

bool updateLinesAtomic(const QString& path, const QStringList& lines, QString* error) {
    const QByteArray bytes = joinLines(lines);
    // Comparing before writing leaves an unchanged file with its inode and modification time.
    return fileHolds(path, bytes) || writeFileAtomic(path, bytes, error);
}

// O_APPEND places each write at the current end of the file. No temporary file is used, so a
// failure part way leaves the bytes already written in the file.
bool appendFile(const QString& path, const QByteArray& bytes, QString* error) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        setError(error, path + QLatin1String(": ") + errnoText());
        return false;
    }
    const bool ok = writeAll(fd, bytes.constData(), bytes.size());
    const QString why = ok ? QString() : errnoText();
    if (::close(fd) != 0 || !ok) {
        setError(error, path + QLatin1String(": ") + (why.isEmpty() ? errnoText() : why));
        return false;
    }
    return true;
}

// The early exists() check only saves reading the source; the link step below is what keeps a
// target that appears later. The whole source is held in memory. Without failIfExists the target
// is replaced as in writeFileAtomic.
bool copyFile(const QString& source, const QString& target, bool failIfExists, QString* error) {
    if (failIfExists && QFile::exists(target)) {
        setError(error, target + QLatin1String(": exists"));
        return false;
    }
    const auto bytes = readFile(source, error);
    if (!bytes)
        return false;
    if (!failIfExists)
        return writeFileAtomic(target, *bytes, error);
    const auto tmp = writeTemp(target, *bytes, error);
    if (!tmp)
        return false;
    // link() fails when the target exists, so a target that appeared meanwhile is kept.
    const QByteArray tmpName = QFile::encodeName(*tmp);
    // Whether or not the link succeeds, the temporary name is unlinked; on success the content
    // remains under the target name alone.
    const int rc = ::link(tmpName.constData(), QFile::encodeName(target).constData());
    if (rc != 0)
        setError(error, target + QLatin1String(": ") + errnoText());
    ::unlink(tmpName.constData());
    return rc == 0;
}

// Names tried are stem + suffix, then stem + "_" + suffix, stem + "__" + suffix, and so on, for up
// to maxTries names. EEXIST moves on to the next name; any other link error ends the search. With
// "a.log" and "a_.log" taken, the result is "a__.log". A maxTries of zero or less tries nothing
// and reports no free name.
std::optional<QString> createUnique(const QString& dir, const QString& stem, const QString& suffix,
                                    const QByteArray& bytes, QString* error, int maxTries,
                                    std::optional<std::int64_t> mtimeMs) {
    QString base = dir;
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    // The temporary file is dated before it is linked under its name: the name never shows
    // another time.
    const auto tmp = writeTemp(base + stem + suffix, bytes, error, mtimeMs);
    if (!tmp)
        return std::nullopt;
    const QByteArray tmpName = QFile::encodeName(*tmp);
    QString name = stem;
    std::optional<QString> taken;
    for (int i = 0; i < maxTries; ++i, name += QLatin1Char('_')) {
        const QString candidate = base + name + suffix;
        if (::link(tmpName.constData(), QFile::encodeName(candidate).constData()) == 0) {
            taken = candidate;
            break;
        }
        if (errno != EEXIST) {
            setError(error, candidate + QLatin1String(": ") + errnoText());
            break;
        }
    }
    // "no free name" is written only into a still-empty message, so the cause set by a failed link
    // is kept.
    if (!taken && error && error->isEmpty())
        setError(error, base + stem + suffix + QLatin1String(": no free name"));
    ::unlink(tmpName.constData());
    return taken;
}

// Loops over short writes and retries after EINTR. A write returning zero is turned into ENOSPC,
// so the caller's errnoText still names a cause.
bool writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// RENAME_NOREPLACE lets the kernel refuse an existing name in the same step as the move, so
// another process cannot take the name between a check and the rename. The names follow the same
// pattern as createUnique. Any error other than EEXIST, such as a move across file systems, ends
// the search.
std::optional<QString> renameUnique(const QString& from, const QString& dir, const QString& stem,
                                    const QString& suffix, QString* error, int maxTries) {
    QString base = dir;
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    const QByteArray source = QFile::encodeName(from);
    QString name = stem;
    for (int i = 0; i < maxTries; ++i, name += QLatin1Char('_')) {
        const QString candidate = base + name + suffix;
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD,
                        QFile::encodeName(candidate).constData(), RENAME_NOREPLACE) == 0)
            return candidate;
        if (errno != EEXIST) {
            setError(error,
                     from + QLatin1String(" -> ") + candidate + QLatin1String(": ") + errnoText());
            return std::nullopt;
        }
    }
    // Reached only after all maxTries names already existed.
    setError(error, base + stem + suffix + QLatin1String(": no free name"));
    return std::nullopt;
}

}  // namespace velmar
