/*
 * Builds the four file names of a device's event set and reads the set all or nothing. Every
 * file's existence is checked before any is read; each file then fills its list through a member
 * pointer, and the result is Read only when all reads succeed and the line counts match.
 */
#include "events/event_list_set.h"

namespace velmar {

EventListFiles eventListFiles(const QString& stem) {
    return {{{stem + QLatin1String(".iev"), &EventListSet::iev},
             {stem + QLatin1String(".lev"), &EventListSet::lev},
             {stem + QLatin1String(".nev"), &EventListSet::nev},
             {stem + QLatin1String(".sev"), &EventListSet::sev}}};
}

EventListRead readEventListSet(const DataRoot& root, LogFiles& files, const EventListFiles& set,
                               AfterUnreadable after) {
    using Result = EventListRead::Result;
    // A missing file returns Missing before anything is read, so nothing gets logged.
    for (const EventListFile& f : set) {
        if (!root.exists(f.name))
            return {Result::Missing, {}};
    }
    EventListRead out;
    bool unreadable = false;
    for (const EventListFile& f : set) {
        auto lines = files.readLines(f.name);
        if (!lines) {
            unreadable = true;
            if (after == AfterUnreadable::Stop)
                break;
            continue;
        }
        // The member pointer picks the target list, so the ".lev" row fills lev.
        out.lists.*f.list = std::move(*lines);
    }
    if (unreadable)
        return {Result::Unreadable, {}};
    const EventListSet& l = out.lists;
    const qsizetype n = l.iev.size();
    // Differing counts, such as 12 names against 11 states, make the whole set Unequal.
    if (l.lev.size() != n || l.nev.size() != n || l.sev.size() != n)
        return {Result::Unequal, {}};
    out.result = Result::Read;
    return out;
}

}  // namespace velmar
