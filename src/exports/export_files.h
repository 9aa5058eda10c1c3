#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "log/runtime.h"

namespace velmar {

// The exports' file operations by system names ("mobile\Kitchen.txt"). Every file is written
// whole under a temporary name and renamed into place, each line followed by CR LF. A failure is
// logged (LogFiles::writeError: the name and the reason) and reported through the result; the
// export goes on with its next file.
class ExportFiles {
  public:
    explicit ExportFiles(Runtime& rt) : rt_(rt) {}

    // Code page 1250 text.
    bool text(const QString& name, const QStringList& lines);
    // An HTML page: UTF-8.
    bool html(const QString& name, const QStringList& lines);
    // Bytes already in their file's encoding, every line ending in CR LF.
    bool bytes(const QString& name, const QByteArray& bytes);
    // The bytes of `from` as they are into each of `to`, read once; a missing source leaves the
    // targets as they are (false, nothing logged), an unreadable one is logged for each target.
    bool copy(const QString& from, const QStringList& to);
    // The lines of text file `from`, written again with CR LF; a missing source: false, nothing
    // logged.
    bool copyText(const QString& from, const QString& to);
    // Creates one directory level; a failure is logged.
    bool makeDir(const QString& name);
    // The lines of a text file; nothing when it is missing, nothing (logged) when it cannot be
    // read.
    std::optional<QStringList> readText(const QString& name);
    // A name whose ASCII form can be a file name in its directory; logs and gives nothing when it
    // cannot (`where` is the folder, for the log line).
    std::optional<QString> asciiStem(const QString& where, const QString& name);

    Runtime& runtime() { return rt_; }

  private:
    // The bytes of `from` in the data root; nothing when it is missing (no line) or unreadable
    // (logged against each of `to`).
    std::optional<QByteArray> readSource(const QString& from, const QStringList& to);
    void failed(const QString& name, const QString& reason);

    Runtime& rt_;
};

}  // namespace velmar
