#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "log/runtime.h"

namespace velmar {

class Configuration;

// A controller's maintenance request "PC; <device>; <command>[; <argument>..]", run as the
// operator would: the configuration window shown, one second later the device picked and the
// action run with the request's arguments (without the device). It takes exactly as many
// arguments as its row says, or a range; another count is refused at once. The action returns
// why it refused, empty when it ran. Refusals log "Maintenance request refused: <device> -
// <command> -> <reason>". The event scan keeps the bus quiet meanwhile; nothing here blocks.
struct DeviceRequest {
    // How many arguments a request takes: exactly n, or from `min` to `max`.
    struct Arguments {
        Arguments(int n) : min(n), max(n) {}  // NOLINT: a plain count reads best in a table
        Arguments(int lo, int hi) : min(lo), max(hi) {}
        int min;
        int max;
    };
    // The action of a device the configuration window holds: the device is picked first.
    using Action = std::function<QString(const QStringList& args)>;
    // The action of a device the window does not hold (an alarm device, the PC entry): nothing
    // is shown or picked; it gets the device's name.
    using NamedAction = std::function<QString(const QString& device, const QStringList& args)>;

    DeviceRequest(QString command, Arguments arguments, Action action);
    DeviceRequest(QString command, Arguments arguments, NamedAction action);

    QString command;
    Arguments arguments;
    bool pick;
    NamedAction action;
};

// The requests a folder registers, in one table its module hands to the dispatcher.
using DeviceRequestTable = std::vector<DeviceRequest>;

// The dispatcher of controllers' maintenance requests: each row becomes a request action of
// the runtime's action table. Main thread only.
class DeviceRequests {
  public:
    // `context` owns the one-second delays (they end with it).
    DeviceRequests(Runtime& rt, Configuration& model, QObject& context)
        : rt_(rt), model_(model), context_(context) {}

    void add(const DeviceRequestTable& table);

  private:
    void add(const DeviceRequest& request);
    void refuse(const DeviceRequest& request, const QString& device, const QStringList& args,
                const QString& reason);

    Runtime& rt_;
    Configuration& model_;
    QObject& context_;
};

}  // namespace velmar
