// Outside input that reaches the program as text or bus bytes: a scheduled request's schedule
// text (from any program writing into emails\), the IR lists' entries (files under ir\ anyone
// may edit), and an IR capture reply from the bus ("r" and its counts). Nothing may crash, read
// past its input or loop without end; the sanitizers watch. The first byte picks the parser.
#include <QDateTime>
#include <cstdint>

#include "events/schedule_text.h"
#include "fuzz_support.h"
#include "ir/ir_analysis.h"
#include "ir/ir_blocks.h"
#include "ir/ir_timing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmar;
    fuzz::application("text_inputs_fuzz");
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1),
                           static_cast<qsizetype>(size - 1));
    const QString text = QString::fromLatin1(bytes);
    switch (data[0] % 3) {
        case 0: {
            // A small limit keeps an all-wildcard schedule short; the list never exceeds it.
            const QDateTime now(QDate(2026, 12, 13), QTime(10, 0));
            const ScheduleOccurrences o = scheduleOccurrences(text, now, 50);
            if (o.list.size() > 50)
                __builtin_trap();
            break;
        }
        case 1:
            (void)entryCode(text);
            (void)externalCode(text);
            break;
        default: {
            const auto counts = ir::countsFromMessage(bytes, bytes.isEmpty() ? 0 : data[1] % 8);
            const ir::IredBuffer b = ir::durationsFromCounts(counts, 40);
            ir::AnalysisInput in;
            in.records = &builtInIrTimings();
            in.learn = true;
            in.tablePath = QStringLiteral("db\\AllIR.db");
            (void)ir::analyseCapture(b, in);
            break;
        }
    }
    return 0;
}
