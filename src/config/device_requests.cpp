/*
 * Turns each maintenance-request row into a Device action of the runtime's action table. The
 * registered handler splits off the device name and refuses a wrong argument count at once.
 * Otherwise it shows the configuration window when the row picks a device. It then schedules the
 * pick and the action one second later on context_. Any refusal, whether from the count, an
 * unknown device or the action's own reason, goes to the log through refuse.
 */
#include "config/device_requests.h"

#include <QTimer>

#include "base/log_text.h"
#include "config/configuration.h"

namespace velmar {

// The plain action is wrapped to ignore the device name, and pick is set.
DeviceRequest::DeviceRequest(QString c, Arguments a, Action act)
    : command(std::move(c)),
      arguments(a),
      pick(true),
      action(
          [act = std::move(act)](const QString&, const QStringList& args) { return act(args); }) {}

DeviceRequest::DeviceRequest(QString c, Arguments a, NamedAction act)
    : command(std::move(c)), arguments(a), pick(false), action(std::move(act)) {}

void DeviceRequests::add(const DeviceRequestTable& table) {
    for (const DeviceRequest& r : table)
        add(r);
}

void DeviceRequests::refuse(const DeviceRequest& r, const QString& device, const QStringList& args,
                            const QString& reason) {
    rt_.log.admem(QLatin1String("Maintenance request refused: ") + logText(device) +
                  QLatin1String(" - ") +
                  logText((QStringList(r.command) + args).join(QLatin1String("; "))) +
                  QLatin1String(" -> ") + reason);
}

void DeviceRequests::add(const DeviceRequest& r) {
    rt_.actions.add(
        r.command,
        [this, r](const QStringList& request) {
            const QString device = request.value(0);
            const QStringList args = request.mid(1);
            const DeviceRequest::Arguments& n = r.arguments;
            // For example, with min 1 and max 2, three arguments log "it takes 1 to 2 arguments".
            // With 0 and 0, any argument logs "it takes no argument".
            if (args.size() < n.min || args.size() > n.max) {
                const QString count = n.min == n.max
                                          ? QString::number(n.min)
                                          : QStringLiteral("%1 to %2").arg(n.min).arg(n.max);
                refuse(r, device, args,
                       n.max == 0 ? QStringLiteral("it takes no argument")
                                  : QStringLiteral("it takes %1 argument%2")
                                        .arg(count)
                                        .arg(n.max == 1 ? "" : "s"));
                return false;
            }
            if (r.pick && model_.show)
                model_.show();
            // The handler has already returned true by now, so the action's outcome is only
            // logged. Deleting context_ drops the pending call.
            QTimer::singleShot(1000, &context_, [this, r, device, args] {
                if (r.pick && !model_.pick(device)) {
                    rt_.log.admem(QLatin1String("Maintenance request for an unknown device: ") +
                                  logText(device) + QLatin1String(" - ") + r.command);
                    return;
                }
                const QString reason = r.action(device, args);
                if (!reason.isEmpty())
                    refuse(r, device, args, reason);
            });
            return true;
        },
        ActionTable::Request::Device);
}

}  // namespace velmar
