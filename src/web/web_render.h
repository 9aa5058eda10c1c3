#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <vector>

#include "devices/device_snapshot.h"
#include "log/run_figures.h"

namespace velmar {

// One device as the status page shows it: what the device tables say of it and the items of
// its latest snapshot (none before its first frame).
struct WebDevice {
    QString id;  // the address stem, "55-1"
    QString name;
    QString type;  // "Quartel", "Outrel", "Thermel", "Linkel"
    bool online = false;
    QDateTime lastSeen;  // invalid before the first frame
    std::vector<SnapshotItem> items;
};

// Text for HTML element content and attribute values: & < > " ' escaped.
QString htmlEscape(const QString& text);
// The element id of an item: "dev-" + device id + "-" + the item with "-" for "/".
QString itemElementId(const QString& deviceId, const QString& item);

// GET /api/state: {"mqtt":..., "devices":[{"id","name","type","online","last_seen","state",
// "names"}]}; "last_seen" is "yyyy-MM-dd HH:mm:ss" or null.
QByteArray renderStateJson(const QString& mqtt, const std::vector<WebDevice>& devices);
// GET /api/figures: the nine figures under their file keys, as integers.
QByteArray renderFiguresJson(const RunFigures& figures);
// GET /: the whole page, rendered here; /app.js keeps it current.
QByteArray renderPage(const QString& mqtt, const std::vector<WebDevice>& devices,
                      const RunFigures& figures);
// GET /app.js: refreshes the page's cells from /api/state and /api/figures.
QByteArray appScript();

}  // namespace velmar
