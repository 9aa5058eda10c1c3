#include "ir/ir_analysis.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace velmar {
namespace {

using ir::IredBuffer;

IredBuffer buffer(const std::vector<int>& us) {
    IredBuffer b{};
    for (std::size_t i = 0; i < us.size() && i < b.size(); ++i)
        b[i] = us[i];
    return b;
}

// Mark/space pairs of the bits in `bits` ("1011 ..."), blanks ignored.
void addBits(std::vector<int>& s, const char* bits, int mark, int one, int zero) {
    for (const char* p = bits; *p; ++p) {
        if (*p == ' ')
            continue;
        s.push_back(mark);
        s.push_back(*p == '1' ? one : zero);
    }
}

// SONY12: leader 2400/600, the first 11 bits as pairs, the last one as its mark before the gap.
std::vector<int> sony12(const char* bits) {
    std::vector<int> s{2400, 600};
    for (int i = 0; i < 11; ++i) {
        s.push_back(bits[i] == '1' ? 1200 : 600);
        s.push_back(600);
    }
    s.push_back(bits[11] == '1' ? 1200 : 600);
    s.push_back(24999);
    return s;
}

std::vector<int> nec(std::uint32_t code) {
    std::vector<int> s{8800, 2200};
    for (int b = 0; b < 32; ++b) {
        s.push_back(550);
        s.push_back((code >> b) & 1 ? 1650 : 550);
    }
    s.push_back(550);
    s.push_back(40000);
    return s;
}

// RC-5 (889 us half bits) of address 5, command 12: start bits, toggle, 00101, 001100 in
// Manchester code, from the first mark to the last, as multiples of a half bit.
std::vector<int> rc5(int toggle) {
    std::vector<int> halves =
        toggle ? std::vector<int>{1, 1, 1, 1, 2, 1, 1} : std::vector<int>{1, 1, 2, 1, 1, 1, 1};
    halves.insert(halves.end(), {2, 2, 2, 2, 1, 1, 2, 1, 1, 2, 1, 1});
    for (int& h : halves)
        h *= 889;
    return halves;
}

std::vector<int> daewoo(int separatorSpace = 4000) {
    std::vector<int> s{8000, 4000};
    addBits(s, "1100 0000", 550, 1450, 450);
    s.push_back(550);
    s.push_back(separatorSpace);
    addBits(s, "1010 0000", 550, 1450, 450);
    s.push_back(550);
    s.push_back(20000);
    return s;
}

// The unknown remote of the learning: leader 6000/3000, 16 bits, a stop mark, a 30 ms gap.
std::vector<int> unknownRemote(const char* bits = "1011 0010 1110 0001") {
    std::vector<int> s{6000, 3000};
    addBits(s, bits, 500, 1500, 500);
    s.push_back(500);
    s.push_back(30000);
    return s;
}

ir::Analysis analyse(const std::vector<int>& us, bool learn = false,
                     const std::vector<IrTiming>* records = &builtInIrTimings()) {
    ir::AnalysisInput in;
    in.records = records;
    in.learn = learn;
    in.tablePath = QStringLiteral("/root/db/AllIR.db");
    return ir::analyseCapture(buffer(us), in);
}

TEST(IrAnalysis, CountsComparisonsAndCodeTexts) {
    // High byte first from the sender's address + 4; bytes past the block are 0.
    const ir::Counts counts =
        ir::countsFromMessage(QByteArray("\x00\x37\x01r\x00\x0b\xb8\x02\xee\x7a", 10), 1);
    EXPECT_EQ(std::vector<int>(counts.begin(), counts.begin() + 4),
              (std::vector<int>{3000, 750, 0x7a00, 0}));
    // count, FOSC, microseconds
    for (const auto& [count, fosc, us] : std::vector<std::array<int, 3>>{{3000, 40, 2400},
                                                                         {31250, 40, 24999},
                                                                         {65535, 40, 52428},
                                                                         {1111, 40, 888},
                                                                         {3000, 24, 4000},
                                                                         {3000, 0, 96000}}) {
        ir::Counts in{};
        in[0] = static_cast<std::uint16_t>(count);
        EXPECT_EQ(ir::durationsFromCounts(in, fosc)[0], us) << count << " at " << fosc;
    }
    EXPECT_EQ(ir::signalLength(IredBuffer{}), 1);
    EXPECT_EQ(ir::signalLength(buffer({5, 0, 7})), 3);
    EXPECT_FALSE(ir::notthesame(120, 100));
    EXPECT_TRUE(ir::notthesame(100, 121));
    EXPECT_EQ(ir::getmax(100, 110), 100);
    EXPECT_EQ(ir::getmax(100, 111), 111);
    for (const char* good : {"$2#81", "$11#20DF10EF"})
        EXPECT_TRUE(ir::isIrCodeText(QLatin1String(good))) << good;
    for (const char* bad : {"$255Unknown Remote Type", "#81", "$2#8g", "$#81", ""})
        EXPECT_FALSE(ir::isIrCodeText(QLatin1String(bad))) << bad;
}

TEST(IrAnalysis, RecognisedSignals) {
    struct Case {
        const char* name;
        std::vector<int> us;
        const char* code;  // "" when nothing is recognised
        const char* result;
    };
    std::vector<int> lateLeader = nec(0x20DF10EF), longLeaderSpace = nec(0x20DF10EF);
    lateLeader[0] = 6640;       // 6590 after the correction: outside 6600..11000
    longLeaderSpace[1] = 2710;  // 2760: outside 1650..2750
    std::vector<int> earlyLeader = nec(0x20DF10EF);
    earlyLeader[0] = 6700;  // 6650: inside
    const Case cases[] = {
        {"SONY12", sony12("100000010000"), "$2#81", "#81"},
        {"SONY12 ending 11", sony12("100000010011"), "$2#C81", "#C81"},
        {"NEC", nec(0x20DF10EF), "$11#20DF10EF", "#20DF10EF"},
        {"NEC, leader mark at the edge", earlyLeader, "$11#20DF10EF", "#20DF10EF"},
        {"NEC, leader mark short after the correction", lateLeader, "", "Unknown Remote Type"},
        {"NEC, leader space long after the correction", longLeaderSpace, "", "Unknown Remote Type"},
        {"RC-5, toggle 0", rc5(0), "$7#CA3", "#CA3"},
        {"RC-5, toggle 1", rc5(1), "$7#CA3", "#CA3"},
        {"DAEWOO", daewoo(), "$9#503", "#503"},
        {"DAEWOO, separator space unlike", daewoo(2000), "", "Unknown Remote Type"},
        {"nothing", {}, "", "Unknown Remote Type"},
        {"noise", std::vector<int>(125, 52428), "", "Unknown Remote Type"},
    };
    for (const Case& c : cases) {
        const ir::Analysis a = analyse(c.us);
        EXPECT_EQ(a.codeText, QLatin1String(c.code)) << c.name;
        EXPECT_EQ(a.result, QLatin1String(c.result)) << c.name;
        if (*c.code == '\0')
            EXPECT_EQ(a.irdetectedtype, 255) << c.name;
        else
            EXPECT_EQ(a.memo.back(), "Press \"Scan\" button again") << c.name;
    }
}

TEST(IrAnalysis, SeparatorAndRowLimit) {
    // DAEWOO's separator is checked once, after data bit 8.
    EXPECT_EQ(analyse(daewoo(2000)).log.filter("spce ht").size(), 1);
    // Only rows 0..23 are tried: a row of the table's tail never recognises.
    std::vector<int> s = nec(0x20DF10EF);
    s[0] = 6000;
    s[1] = 3000;
    IrTiming row = builtInIrTimings()[11];
    row.HeaderH = 6000;
    row.HeaderL = 3000;
    std::vector<IrTiming> records = builtInIrTimings();
    records[11] = row;
    EXPECT_EQ(analyse(s, false, &records).codeText, "$11#20DF10EF");
    records = builtInIrTimings();
    records.push_back(row);
    EXPECT_EQ(analyse(s, false, &records).irdetectedtype, 255);
}

TEST(IrAnalysis, LearnsAnUnknownRemoteOnce) {
    ir::Analysis a = analyse(unknownRemote(), true);
    EXPECT_EQ(a.result, "Unknown Remote Type");
    EXPECT_EQ(a.memo, QStringList({
                          "2 possibilities exist: Nr of Bits =17 , Stopbit = 0 ; and",
                          "                       Nr of Bits =16 , Stopbit = 1 ; (Default Value)",
                          "If the problems persist please modify this settings from default "
                          "values in table: /root/db/AllIR.db",
                      }));
    ASSERT_TRUE(a.learned.has_value());
    const IrTiming expected{"LEARNED#25", 5950, 3050, 36, 25, 16, 255,   0, 0,    450,
                            450,          1550, 550,  1,  0,  0,  30050, 4, 10000};
    EXPECT_EQ(*a.learned, expected);

    // With that row in the table the same remote adds nothing; nor does it without "Learn Code".
    std::vector<IrTiming> records = builtInIrTimings();
    records.push_back(expected);
    EXPECT_FALSE(analyse(unknownRemote(), true, &records).learned.has_value());
    EXPECT_FALSE(analyse(unknownRemote(), false).learned.has_value());
    // A frame of fewer than 15 entries to its gap is not learned.
    EXPECT_FALSE(analyse(unknownRemote("10110"), true).learned.has_value());
    // 20 bits and the stop mark: no ambiguity; its row is the 26th of a table of 25.
    a = analyse(unknownRemote("1011 0010 1110 0001 1111"), true, &records);
    ASSERT_TRUE(a.learned.has_value());
    EXPECT_EQ(a.learned->Name, "LEARNED#26");
    EXPECT_EQ(a.learned->MaxBits, 21);
    EXPECT_EQ(a.learned->StopBit, 0);
    EXPECT_EQ(a.memo.filter("possibilities").size(), 0);
}

}  // namespace
}  // namespace velmar
