/*
 * Checks a device and event against the registry, writes the request as a uniquely named "*.run"
 * file in "emails\", and tells the scan; it also registers this as the "SubmitEventRequest"
 * action.
 */
#include "events/event_submission.h"

#include "base/log_text.h"
#include "base/text_file.h"

namespace velmar {

QString EventSubmission::submit(const QString& device, const QString& event) {
    // An unknown name gives 0, and entry(0) is nullptr, so one check covers it.
    const int k = names_.devname_index(device);
    const EventNameEntry* entry = names_.entry(k);
    if (!entry)
        return QStringLiteral("unknown device");
    if (!entry->eventnamelist.contains(event))
        return QStringLiteral("unknown event");
    const QString dir = QStringLiteral("emails");
    rt_.root.makeDir(dir);
    QString error;
    const QByteArray line = joinLines({device + QLatin1String("; ") + event});
    // A unique name lets two identical requests both be written.
    const auto path = createUnique(rt_.root.path(dir),
                                   QLatin1String("request ") + eventFileStem(device + ", " + event),
                                   QStringLiteral(".run"), line, &error);
    if (!path) {
        rt_.log.admem(QLatin1String("Error writing event request: ") + logText(error));
        // An empty write error is replaced with fixed text, because an empty result would mean
        // success.
        return error.isEmpty() ? QStringLiteral("cannot write the request") : error;
    }
    files_.freshSubmissions();
    return {};
}

void registerEventSubmission(Runtime& rt, EventNames& names, EventFiles& files) {
    rt.actions.add(
        QStringLiteral("SubmitEventRequest"),
        [submission = EventSubmission(rt, names, files)](const QStringList& args) mutable {
            // A wrong argument count is refused without calling submit.
            return args.size() == 2 && submission.submit(args[0], args[1]).isEmpty();
        });
}

}  // namespace velmar
