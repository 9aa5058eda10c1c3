#pragma once

#include <QString>
#include <QStringList>

#include "events/event_names.h"
#include "exports/export_files.h"

namespace velmar {

// The HTML pages and the mobile remote's files, from the event-name registry: the device list,
// the runner page, one page and one event-name list per device, the external and heating
// controllers' program and event lists, the batch macros' page and list, and the six event files
// of one device (names, and code lines "lDirEvt-" takes).
class MobileExports {
  public:
    MobileExports(ExportFiles& files, EventNames& names) : files_(files), names_(names) {}

    // `scandevs`' export: "mobile\devices.txt", "html\runner.htm", the devices' pages and
    // name lists, the copies for the external and heating controllers.
    void scandevs();
    // "html", "html\emails", "XML", "XML\emails"; with macros in "Batch\", "mobile\Batch.txt"
    // and "html\Batch.htm".
    void Batchtomobile();
    // The page of registry entry k (1..count) as "html\" + `stem` (its ASCII name) + ".htm".
    void create_html_run(int k, const QString& stem);
    // The six event files of the registry entry named `deviceName`: ".txt", ".dxt" and their
    // " - E" and " - P" pairs.
    void exportMobileEvents(const QString& deviceName);

  private:
    // The support files into "html\" and "XML\", once for all the pages.
    void copySupportFiles();

    ExportFiles& files_;
    EventNames& names_;
};

}  // namespace velmar
