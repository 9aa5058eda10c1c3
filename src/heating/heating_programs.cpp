// The heating programs: their files under "heater events\", the program list "heater.evs", the
// window's program actions and the 25-byte EEPROM records made of the files.
#include <algorithm>

#include "base/chkint.h"
#include "base/log_text.h"
#include "base/names.h"
#include "base/text_file.h"
#include "heating/heating_system.h"

namespace velmar {

namespace {

// One program name per line, rewritten in full by savePrograms after each add or delete.
const QString kProgramList = QStringLiteral("heater.evs");

// Clamps to one byte: -5 becomes 0 and 300 becomes 255. This lets a hysteresis index below the
// offset reach the record as 0.
std::uint8_t byteOf(int value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

}  // namespace

// Line order of a program file. It differs from the Field enum order, so positions in a file and
// in heater.dev do not match.
const std::array<HeatingSystem::Field, 23> HeatingSystem::kProgramFields{
    ComboBox1,  ComboBox2,  ComboBox3,  ComboBox4,  ComboBox13, ComboBox14, ComboBox16, ComboBox11,
    ComboBox15, ComboBox5,  ComboBox6,  ComboBox9,  ComboBox12, ComboBox17, ComboBox7,  ComboBox8,
    ComboBox10, ComboBox18, ComboBox19, ComboBox20, ComboBox21, ComboBox22, ComboBox23};

HeatingSystem::Program HeatingSystem::readProgram(const QStringList& lines) const {
    Program p;
    // Every field starts as none, so the fields a program does not hold (Level, A_M, S_W, T_RECU,
    // ComboBox24) stay unselected.
    p.selection.fill(-1);
    for (int i = 0; i < 23; ++i) {
        const Field f = kProgramFields[static_cast<std::size_t>(i)];
        // The first 21 lines are bounded to 0..1024 and the last two (ComboBox22, ComboBox23) to
        // 0..255. An index at or past the field's entry count then becomes -1: a temperature line
        // of 300 exceeds the 259 entries and reads as none.
        const int index =
            i < 21 ? chkint(lines.value(i), 0, 1024, 0) : chkint(lines.value(i), 0, 255, 0);
        p.selection[f] = index < entryCount(f) ? index : -1;
    }
    p.recu = chkint(lines.value(23), 0, 255, 0);
    p.went = chkint(lines.value(24), 0, 255, 0);
    return p;
}

bool HeatingSystem::validProgramName(const QString& name) {
    if (isValidName(name))
        return true;
    rt_.log.admem(QLatin1String("Heating program refused: \"") + logText(name) +
                  QLatin1String("\" fails the naming rule"));
    return false;
}

// A missing file is silent and leaves every field as it was. Otherwise only the 23 program fields
// are replaced, and set_recu_mode then decodes the two modes into Level, T_RECU, S_W, A_M and the
// check boxes.
void HeatingSystem::read_heating_event() {
    if (!validProgramName(Edit1))
        return;
    const auto lines = rt_.logFiles.readLines(programFile(Edit1), LogFiles::Missing::Silent);
    if (!lines)
        return;
    const Program p = readProgram(*lines);
    for (Field f : kProgramFields)
        selection[f] = p.selection[f];
    recu_mode = p.recu;
    went_mode = p.went;
    set_recu_mode();
}

void HeatingSystem::selectProgram(int index) {
    // An index outside the list is ignored: programIndex, Edit1 and the fields stay unchanged.
    if (index < 0 || index >= programs.size())
        return;
    programIndex = index;
    Edit1 = programs[index];
    read_heating_event();
    emit changed();
}

bool HeatingSystem::writeProgram() {
    if (!validProgramName(Edit1))
        return false;
    rt_.root.makeDir(QStringLiteral("heater events"));
    // Packs the ventilation fields and check boxes into the modes before they are written. A field
    // without selection is written as 0, so it reads back as the first entry.
    get_recu_mode();
    QStringList lines;
    for (Field f : kProgramFields)
        lines << QString::number(std::max(selection[f], 0));
    lines << QString::number(recu_mode) << QString::number(went_mode);
    return rt_.logFiles.writeLines(programFile(Edit1), lines);
}

bool HeatingSystem::savePrograms() {
    return rt_.logFiles.writeLines(kProgramList, programs);
}

bool HeatingSystem::addProgram() {
    // The file first: a name that cannot be written never reaches the list.
    if (!writeProgram())
        return false;
    // The name is appended even when the list already holds it.
    programs << Edit1;
    // changed is emitted even when saving fails, and the name stays in the list in memory.
    const bool saved = savePrograms();
    emit changed();
    return saved;
}

bool HeatingSystem::saveProgram() {
    const bool written = writeProgram();
    emit changed();
    return written;
}

bool HeatingSystem::deleteProgram() {
    // With programIndex out of range nothing is removed, but the list is still saved and
    // programIndex reset.
    if (programIndex >= 0 && programIndex < programs.size())
        programs.removeAt(programIndex);
    programIndex = -1;
    const bool saved = savePrograms();
    // The Thermel's tables name the programs by position: they wait for the next load.
    if (saved)
        removeTables();
    emit changed();
    return saved;
}

// Builds one 25-byte record for each of the first kMaxPrograms list entries. Later entries are
// logged and skipped. A bad name, a missing file or a read failure aborts the whole upload with
// nullopt.
std::optional<std::vector<QByteArray>> HeatingSystem::programRecords() {
    std::vector<QByteArray> records;
    for (int i = 0; i < programs.size(); ++i) {
        const QString& name = programs[i];
        if (i >= kMaxPrograms) {
            rt_.log.admem(QLatin1String("Left out of the upload: heater.evs -> ") + logText(name));
            continue;
        }
        QString fault;
        std::optional<QByteArray> bytes;
        if (!isValidName(name))
            fault = QStringLiteral("the name fails the naming rule");
        else if (!rt_.root.exists(programFile(name)))
            fault = QStringLiteral("the file is missing");
        else
            bytes = readFile(rt_.root.path(programFile(name)), &fault);
        if (!bytes) {
            rt_.log.admem(QLatin1String("Upload refused: ") + logText(programFile(name)) +
                          QLatin1String(" -> ") + logText(name) + QLatin1String(": ") + fault);
            return std::nullopt;
        }
        const Program p = readProgram(splitLines(*bytes));
        const auto index = [&p](Field f) { return std::max(p.selection[f], 0); };
        QByteArray r;
        // Thirteen temperature fields take one byte each, holding their index, in a different
        // order from the file.
        for (Field f :
             {ComboBox1, ComboBox2, ComboBox3, ComboBox4, ComboBox14, ComboBox11, ComboBox15,
              ComboBox5, ComboBox9, ComboBox12, ComboBox7, ComboBox10, ComboBox19})
            r.append(static_cast<char>(byteOf(index(f))));
        // Seven hysteresis fields take their index minus 48, clamped: index 50 gives 2, and index
        // 40 gives 0.
        for (Field f :
             {ComboBox13, ComboBox16, ComboBox6, ComboBox17, ComboBox8, ComboBox18, ComboBox20})
            r.append(static_cast<char>(byteOf(index(f) - kHysteresisOffset)));
        // 13 + 7 + 1 bytes, then went_mode before recu_mode (the reverse of the file order), then
        // the position twice, for 25 bytes in all.
        r.append(static_cast<char>(byteOf(index(ComboBox21))));
        r.append(static_cast<char>(byteOf(p.went)));
        r.append(static_cast<char>(byteOf(p.recu)));
        // i is below kMaxPrograms here, so the position fits in one byte.
        r.append(static_cast<char>(i));
        r.append(static_cast<char>(i));
        records.push_back(r);
    }
    return records;
}

}  // namespace velmar
