#pragma once

// event_tools/: the operator's event tools: the event table and its backup, the "Events Manager"
// and its uploads of the controllers' timed events, the "Set Execution Date" record editor. May
// include every folder up to heating/; app/ includes it.

#include <QString>
#include <QStringList>
#include <cstdint>

namespace velmar {

// One record of the event table ("db\events.db", table "events"): a scheduled or assigned
// event of a device. The members are the table's columns, in the table's order.
struct EventRecord {
    std::int64_t Idx = 0;  // 0: not stored yet
    QString Tim;
    QString Dat;
    QString Event_Name;
    int Mi = 0;
    int Ho = 0;
    int DOM = 0;
    int DOW = 0;
    int Mo = 0;
    int Ye = 0;
    QString Signal_State;
    QString Signal_ID;
    QString Signal_Name;
    double Under = 0;
    double Over = 0;
    QString Device_Name;
    int AdrH = 0;
    int AdrL = 0;
    QString Device_Type;
    int Event_ID = 0;
    int Arg1 = 0;
    int Arg2 = 0;
    int Arg3 = 0;
    int Arg4 = 0;
    int Options = 0;  // bit 0: a temporary record made from a batch macro

    bool temporary() const { return (Options & 1) != 0; }
    bool operator==(const EventRecord&) const = default;
};

// The 25 column names, in order.
const QStringList& eventColumns();

}  // namespace velmar
