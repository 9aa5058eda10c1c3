/*
 * Tests the translation of an event's signal identifier and state into a numeric event code, the
 * helpers that turn limit indexes and limits into text, and the schedule columns that storeOnce,
 * storeMultiple and storeNotScheduled write and parseSchedule reads back. Each table of cases runs
 * under SCOPED_TRACE, so a failure names its case.
 */
#include "event_tools/event_codes.h"

#include <gtest/gtest.h>

#include "event_tools/event_schedule.h"

namespace velmar {
namespace {

TEST(EventCodes, UpdateTurnsTheSignalIntoACode) {
    using S = RecordCodeResult::Status;
    // For the ADC rows the arguments split the two indexes by 16: 100/16 = 6, 900/16 = 56, and
    // (900%16)*16 + 100%16 = 4*16 + 4 = 68.
    const struct {
        const char* id;
        const char* state;
        // position is the event's place in its list, and minIndex and maxIndex are the chosen
        // limit entries, -1 where none is chosen.
        int position, minIndex, maxIndex;
        const char *minText, *maxText;
        S status;
        // For TempContr2 "(20;22.5)" the arguments match each limit times 16 split into high and
        // low bytes: 20*16 = 320 = 1*256 + 64 and 22.5*16 = 360 = 1*256 + 104; -10*16 = -160 gives
        // the 0xFF60 of the TempContr1 row.
        RecordCode code;
    } cases[] = {
        {"ADC3", "(Min;Max)", 0, 100, 900, "", "", S::Set, {14, {6, 56, 68, 3}}},
        // n is the fourth character only: "ADC31" is input 3's first range.
        {"ADC31", "(Min;Max)", 0, 100, 900, "", "", S::Set, {14, {6, 56, 68, 3}}},
        {"TempContr2", "(20;22.5)", 0, -1, -1, "20", "22.5", S::Set, {9, {1, 64, 1, 104}}},
        // Out of -50..127 counts as 0; -10 is 0xFF60.
        {"TempContr1", "", 0, -1, -1, "-10", "200", S::Set, {8, {0xFF, 0x60, 0, 0}}},
        {"O5", "1", 0, -1, -1, "", "", S::Set, {1, {5, 1, 0, 0}}},
        {"O99", "2", 0, -1, -1, "", "", S::Set, {1, {1, 2, 0, 0}}},  // n falls back to 1
        {"IntInp3", "2", 0, -1, -1, "", "", S::Set, {5, {13, 2, 1, 1}}},
        {"DigitalIn10", "3", 0, -1, -1, "", "", S::Set, {5, {10, 3, 1, 1}}},
        {"Ext12", "2", 0, -1, -1, "", "", S::Set, {21, {12, 2, 0, 0}}},
        {"LightContr2", "1", 0, 20, 160, "", "", S::Set, {4, {2, 20, 160, 4}}},
        {"IR4", "IR (2;17;x;", 0, -1, -1, "", "", S::Set, {39, {2, 17, 255, 255}}},
        {"IR0", "IR (0;-1;300;7;)", 0, -1, -1, "", "", S::Set, {39, {0, 255, 255, 7}}},
        {"heart", "AB", 0, -1, -1, "", "", S::Set, {104, {65, 66, 0, 0}}},
        {"AL1", "0", 2, -1, -1, "", "", S::Set, {3, {255, 255, 255, 255}}},
        {"PGM5", "5", 0, -1, -1, "", "", S::Set, {2, {5, 0, 0, 0}}},
        {"PGR2", "7", 0, -1, -1, "", "", S::Set, {170, {7, 0, 0, 0}}},
        {"Bat3", "3", 0, -1, -1, "", "", S::Set, {38, {3, 255, 255, 255}}},
        // A state that is no integer where one is wanted; an identifier of no row.
        {"O5", "on", 0, -1, -1, "", "", S::BadState, {}},
        {"PGM1", "", 0, -1, -1, "", "", S::BadState, {}},
        {"EXEC", "5", 0, -1, -1, "", "", S::NoMatch, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.state);
        const auto r =
            eventCodeFor({c.id, c.state, c.position, c.minIndex, c.maxIndex, c.minText, c.maxText});
        EXPECT_EQ(r.status, c.status);
        // The code of a failed result is not compared, so its contents are left open.
        if (c.status == S::Set) {
            EXPECT_EQ(r.code, c.code);
        }
    }
}

TEST(EventCodes, LimitTexts) {
    // percentLabel divides by one less than the count: 255/1023 gives 24.93%, where 255/1024 would
    // give 24.90%; a negative index gives no label.
    EXPECT_EQ(percentLabel(255, 1024), "(24.93%)");
    EXPECT_EQ(percentLabel(0, 1024), "(0.00%)");
    EXPECT_EQ(percentLabel(-1, 1024), "");
    EXPECT_EQ(limitsOfState("(10;80)"), std::make_pair(QString("10"), QString("80")));
    // A state without a bracketed pair has no limits.
    EXPECT_EQ(limitsOfState("1"), std::nullopt);
    // Only the limits are filled in, not a "Min" of the input's own name.
    EXPECT_EQ(fillLimits("Mini Light <-(Min;Max)", "10", "80"), "Mini Light <-(10;80)");
    EXPECT_EQ(fillLimits("(Min;Max)", "-5", "22.5"), "(-5;22.5)");
    // placeholderName undoes fillLimits, turning the filled pair back into (Min;Max).
    EXPECT_EQ(placeholderName("Light <-(10;80)"), "Light <-(Min;Max)");
}

struct Columns {
    const char *dat, *tim;
    int mi, ho, ye, mo, dom, dow;
};

void expectColumns(const EventRecord& r, const Columns& c) {
    EXPECT_EQ(r.Dat, c.dat);
    EXPECT_EQ(r.Tim, c.tim);
    // Comparing the six numbers as one array reports all of them in a single failure message.
    EXPECT_EQ((std::array{r.Mi, r.Ho, r.Ye, r.Mo, r.DOM, r.DOW}),
              (std::array{c.mi, c.ho, c.ye, c.mo, c.dom, c.dow}));
}

TEST(EventSchedule, ColumnsAreStoredAndShownAgain) {
    const QDateTime now(QDate(2026, 12, 9), QTime(10, 11, 12));
    // The fields run day of month, weekday, month, year, hour, minute, as the stored columns below
    // show; weekdays count Monday as 2, Tuesday 3 and Saturday 7.
    const MultiSchedule mondays{0, 2, 0, 2026, 7, MultiSchedule::kAnyMinute};
    // With every field set, the text names a single day, so parseSchedule shows it as Once; the
    // year is stored as 2255 - 2000 = 255.
    const MultiSchedule exact{31, 7, 12, 2255, 23, 59};
    // Any minute is stored as Mi 60 and any hour as Ho 24; date parts left open are 0 and shown as
    // stars.
    const struct {
        const char* name;
        std::function<void(EventRecord&)> store;
        Columns columns;
        ScheduleMode mode;
        MultiSchedule multi;
    } cases[] = {
        {"once",
         [](EventRecord& r) { storeOnce(r, QDate(2026, 12, 8), QTime(7, 30)); },
         {"08 Dec 2026 (Tue)", "07:30", 30, 7, 26, 12, 8, 3},
         ScheduleMode::Once,
         {}},
        {"multiple",
         [&](EventRecord& r) { storeMultiple(r, mondays); },
         {"** *** 2026 (Mon)", "07:**", 60, 7, 26, 0, 0, 2},
         ScheduleMode::Multiple,
         mondays},
        {"every minute",
         [](EventRecord& r) { storeMultiple(r, MultiSchedule{}); },
         {"** *** **** (**)", "**:**", 60, 24, 0, 0, 0, 0},
         ScheduleMode::Multiple,
         {}},
        {"multiple, all set",
         [&](EventRecord& r) { storeMultiple(r, exact); },
         {"31 Dec 2255 (Sat)", "23:59", 59, 23, 255, 12, 31, 7},
         ScheduleMode::Once,
         {}},
        {"not scheduled",
         [](EventRecord& r) { storeNotScheduled(r); },
         {"N/A", "N/A", 0, 0, 1, 1, 20, 1},
         ScheduleMode::NotScheduled,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EventRecord r;
        c.store(r);
        expectColumns(r, c.columns);
        // now only matters when the texts fail to parse, and a fixed value keeps the results off
        // the real clock.
        const ShownSchedule shown = parseSchedule(r.Dat, r.Tim, now);
        EXPECT_EQ(shown.mode, c.mode);
        if (c.mode == ScheduleMode::Multiple) {
            EXPECT_EQ(shown.multi, c.multi);
        }
        if (c.mode == ScheduleMode::Once) {
            // A Once schedule must name the same date and time as the numeric columns, with the
            // year counted from 2000.
            EXPECT_EQ(shown.date, QDate(2000 + r.Ye, r.Mo, r.DOM));
            EXPECT_EQ(shown.time, QTime(r.Ho, r.Mi));
        }
    }
}

TEST(EventSchedule, TextsThatDoNotParse) {
    const QDateTime now(QDate(2026, 12, 9), QTime(10, 11, 12));
    // Unparseable texts fall back instead of failing: an empty date takes now's date and time to
    // the minute, even with a valid time text, and an impossible day and hour go to the month's
    // last day and 00:00.
    const struct {
        const char *dat, *tim;
        ScheduleMode mode;
        QDate date;
        QTime time;
        MultiSchedule multi;
    } cases[] = {
        {"", "07:30", ScheduleMode::Once, QDate(2026, 12, 9), QTime(10, 11), {}},
        {"31 Feb 2027 (Sun)", "25:61", ScheduleMode::Once, QDate(2027, 2, 28), QTime(0, 0), {}},
        {"x Foo 1999 (Mon)", "7", ScheduleMode::Once, QDate(2004, 1, 1), QTime(7, 0), {}},
        {"5 Foo 2300 (Xyz)", "**:5", ScheduleMode::Multiple, now.date(), QTime(10, 11),
         MultiSchedule{5, 0, 0, 0, MultiSchedule::kAnyHour, 5}},
    };
    // A year of 1999 with a day that is no number gives 1 January 2004; in a pattern an unknown
    // month, year and weekday become 0, while "**:5" keeps minute 5 with any hour.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dat) + " " + c.tim);
        const ShownSchedule s = parseSchedule(c.dat, c.tim, now);
        EXPECT_EQ(s.mode, c.mode);
        EXPECT_EQ(s.date, c.date);
        EXPECT_EQ(s.time, c.time);
        EXPECT_EQ(s.multi, c.multi);
    }
    // The window's lists and the schedule's values meet.
    const MultiSchedule m{12, 3, 4, 2030, 0, 60};
    // The window's list positions must round-trip through the schedule; the year's index points at
    // its own text, and hour index 24 is the "Any" entry.
    EXPECT_EQ(multiFromIndexes(multiIndexes(m)), m);
    EXPECT_EQ(multiLists().year.value(multiIndexes(m)[3]), "2030");
    EXPECT_EQ(multiLists().hour.value(24), "Any");
}

}  // namespace
}  // namespace velmar
