/*
 * Holds the event table's 25 column names in EventRecord's member order; the list is built once,
 * on the first call, and shared by reference.
 */
#include "event_tools/event_record.h"

namespace velmar {

const QStringList& eventColumns() {
    static const QStringList columns = {
        "Idx",  "Tim",         "Dat",  "Event_Name",   "Mi",          "Ho",          "DOM",
        "DOW",  "Mo",          "Ye",   "Signal_State", "Signal_ID",   "Signal_Name", "Under",
        "Over", "Device_Name", "AdrH", "AdrL",         "Device_Type", "Event_ID",    "Arg1",
        "Arg2", "Arg3",        "Arg4", "Options"};
    return columns;
}

}  // namespace velmar
