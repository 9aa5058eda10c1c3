#pragma once

#include <QStringList>

namespace velmar::sim {

// velmar-sim --sibling TITLE --root DIR [--ignore term,int] [ARGUMENTS...]: plays a sibling
// program of the manager. Registers TITLE in DIR's presence registry ("presence/TITLE.pid",
// its PID), appends "<pid> <working directory> <arguments>" to DIR/"siblings.log", then runs
// until stopFd becomes readable (SIGTERM or SIGINT; with --ignore those signals are ignored
// instead). Removes its entry while it still names it. Returns 0, or 2 for bad arguments and
// 1 when a file cannot be written.
int runSibling(const QStringList& args, int outFd, int errFd, int stopFd);

}  // namespace velmar::sim
