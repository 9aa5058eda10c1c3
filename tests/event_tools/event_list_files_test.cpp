/*
 * Tests readDeviceEventLists, which loads the four list files of one device, found by type and
 * address, and returns its events only when all four can be read with equal line counts. The log
 * sink keeps only the message part of each line, so the expected texts compare exactly.
 */
#include "event_tools/event_list_files.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"
#include "support/temp_root.h"

namespace velmar {
namespace {

// The record editor's reading of a device's lists: all or nothing, a set cut short logged as
// not loaded, the ".lev" read first.
TEST(EventListFilesTest, DeviceListsAllOrNothing) {
    test::TempRoot tmp;
    test::FakeClock clock;
    Runtime rt{tmp.root(), clock};
    QStringList logged;
    rt.log.setSink([&](const QString& line) {
        // Drops everything up to the " :    " separator and the last character of each logged
        // line.
        logged << line.section(QStringLiteral(" :    "), 1).chopped(1);
    });
    tmp.mkdir("logs");
    const QByteArray two = "a\r\nb\r\n";
    // 55-1 is complete, 55-2 lacks .nev, 55-3 has a one-line .sev, and 55-4 has folders in place
    // of .lev and .iev.
    for (const char* ext : {".lev", ".iev", ".nev", ".sev"}) {
        tmp.write(QLatin1String("events/Quartel/55-1") + ext, two);
        tmp.write(QLatin1String("events/Quartel/55-3") + ext,
                  ext == QLatin1String(".sev") ? "a\r\n" : two);
        if (ext != QLatin1String(".nev"))
            tmp.write(QLatin1String("events/Quartel/55-2") + ext, two);
        if (ext == QLatin1String(".lev") || ext == QLatin1String(".iev"))
            tmp.mkdir(QLatin1String("events/Quartel/55-4") + ext);
        else
            tmp.write(QLatin1String("events/Quartel/55-4") + ext, two);
    }
    const struct {
        const char* adrl;
        int size;
        QString logged;
    } cases[] = {
        {"1", 2, {}},
        {"2", 0, {}},
        {"3", 0, "Event lists not loaded: events\\Quartel\\55-3 -> the files' line counts differ"},
        {"4", 0,
         "Error reading file: events\\Quartel\\55-4.lev -> " + tmp.path("events/Quartel/55-4.lev") +
             ": file to open is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.adrl);
        logged.clear();
        EditorDevice d;
        d.name = "Room";
        d.type = "Quartel";
        d.adrh = "55";
        d.adrl = c.adrl;
        // A missing file gives no events and no log line, while unequal counts or an unreadable
        // file are logged; for 55-4 only the .lev error appears, so reading stops at the first
        // failure.
        EXPECT_EQ(readDeviceEventLists(rt, d, 1045).size(), c.size);
        EXPECT_EQ(logged.join('\n').toStdString(), c.logged.toStdString());
    }
}

}  // namespace
}  // namespace velmar
