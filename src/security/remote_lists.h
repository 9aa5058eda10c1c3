#pragma once

#include <QString>
#include <QStringList>

namespace velmar {

// The Outrel's radio remotes ("rf\H-L.rfn", one "Name (n) {code}" a line) and, parallel to
// them, what each remote's seven key combinations do ("rf\H-L.rfa", "v1,v2,...,v7," a line).
// Entry k of `actions` belongs to remote k: the remotes' page keeps the two lists the same
// length (a missing or short ".rfa" is padded with `kNoActions`), the actions' page edits
// `actions` of the remote selected here. Loaded with the device, owned by the configuration
// module, shared by the two pages' models.
struct RemoteLists {
    static constexpr const char* kNoActions = "0,0,0,0,0,0,0";

    QStringList remotes;
    QStringList actions;
    // The selected remote, -1 when none is.
    int selected = -1;
};

}  // namespace velmar
