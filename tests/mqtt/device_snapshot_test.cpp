/*
 * Checks snapshotOf, which turns an accepted status change with its device record, or an ethan
 * record, into a DeviceSnapshot, and checks the type chosen from an address.
 */
#include <gtest/gtest.h>

#include "devices/device_snapshot.h"

namespace velmar {
namespace {

TEST(DeviceSnapshot, TakenFromAnAcceptedFrame) {
    StatusFrame f;
    f.sender = {2, 1};
    f.bytes[28] = 4;  // zone
    an d;
    d.devname = "Outside";
    d.extern_ = true;
    d.out[4] = true;
    d.in[7] = true;
    d.adc[0] = 12.5;
    d.temp[1] = 21.0;
    d.currentprogram = 3;
    d.an3temp2 = true;
    const QDateTime seen(QDate(2026, 12, 13), QTime(10, 0));
    StatusChange change{f, &d, true, {}, "Door,Win,"};
    // 77 is carried over unchanged as seenMs.
    const auto s = snapshotOf(change, seen, 77);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->type, DeviceSnapshot::Type::Outrel);
    EXPECT_EQ(s->address, (DeviceAddress{2, 1}));
    EXPECT_EQ(s->name, "Outside");
    EXPECT_EQ(s->seen, seen);
    EXPECT_EQ(s->seenMs, 77);
    EXPECT_TRUE(s->out[4] && s->in[7] && s->channel3Temperature);
    EXPECT_EQ(s->channel[0], 12.5);
    EXPECT_EQ(s->program, 3);
    EXPECT_EQ(s->zone, 4);
    EXPECT_EQ(s->alarm, "Door,Win");  // without the list's trailing comma

    // The type goes by the address and the record.
    const std::pair<DeviceAddress, DeviceSnapshot::Type> types[] = {
        {{1, 1}, DeviceSnapshot::Type::Thermel},
        {{2, 1}, DeviceSnapshot::Type::Outrel},
        {{55, 1}, DeviceSnapshot::Type::Room},
    };
    // Each record is empty, so the address alone picks the type.
    for (const auto& [address, type] : types)
        EXPECT_EQ(snapshotType(address, an{}), type) << address.stem().toStdString();
    // The Room type is published under the name Quartel.
    EXPECT_EQ(snapshotTypeName(DeviceSnapshot::Type::Room), "Quartel");

    // A sender without a device file gives nothing.
    EXPECT_FALSE(snapshotOf(StatusChange{f, nullptr, false, {}, {}}, seen, 0));
}

TEST(DeviceSnapshot, LinkelKeepsItsUsableNamedElements) {
    ethan e;
    e.devname = "Linkel";
    e.xdoutsnames[0] = "Gate";
    e.xdouts[0] = true;
    // Unnamed outputs and the one whose name holds @ are left out, leaving Gate as the only
    // output.
    e.xdoutsnames[1] = "Hidden@";
    // A named input is kept; this one is in alarm but not on.
    e.xdinsnames[5] = "Door";
    e.xalarms[5] = true;
    const DeviceSnapshot s = snapshotOf(e, QDateTime(), 0);
    EXPECT_EQ(s.type, DeviceSnapshot::Type::Linkel);
    // The Linkel snapshot gets the fixed address stem 0-254.
    EXPECT_EQ(s.address.stem(), "0-254");
    ASSERT_EQ(s.linkelOutputs.size(), 1u);
    EXPECT_EQ(s.linkelOutputs[0].name, "Gate");
    EXPECT_TRUE(s.linkelOutputs[0].on);
    ASSERT_EQ(s.linkelInputs.size(), 1u);
    EXPECT_TRUE(s.linkelInputs[0].alarm);
    EXPECT_FALSE(s.linkelInputs[0].on);
}

}  // namespace
}  // namespace velmar
