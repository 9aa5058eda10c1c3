#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

#include "exports/export_files.h"

namespace velmar {

// "layers-gen.txt": the names of the visualisation layers the drawing program makes objects
// from: the input expanders' alarm objects, then per device file the security zones, the
// heating events and the Thermel's outputs, the room controllers' analogue groups, outputs and
// inputs, and the view names of the device's type. Devices are read with the configuration's
// own readers; the configuration window's loaded device is left alone.
class LayerExport {
  public:
    explicit LayerExport(ExportFiles& files) : files_(files) {}

    // The list as it stands on disk now (without the final empty line).
    QStringList lines();
    // The list written, followed by an empty line; false when it could not be written (logged).
    bool generate();

  private:
    void senselLines(QStringList& out);
    void deviceLines(const QString& file, QStringList& out);
    const QStringList& viewNames(const QString& type);
    // A text file read once per run (nothing: missing or unreadable).
    const std::optional<QStringList>& cached(const QString& name);

    ExportFiles& files_;
    QHash<QString, QStringList> views_;
    QHash<QString, std::optional<QStringList>> texts_;
};

}  // namespace velmar
