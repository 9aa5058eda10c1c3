/*
 * Keeps one device's IR code lists for the editor: remote buttons, user functions, external codes
 * and macros. They are read from and written to the device's files under "ir\": .txt with a header
 * line, .usr, .ext and .mac. Each list has a selected index whose entry is split into editable
 * name, code and event fields. The add and store methods check those fields with codeAcceptable,
 * then write them back in the "Name {code}" or "Name{code}[event]" format the splitters read.
 * Macros refer to external codes by their full text, and selectMacro turns those texts into
 * indexes into externalCodes. updateCodes compiles the lists into blocks, saves the files, starts
 * the upload and reloads the device.
 */
#include "ir/ir_codes.h"

#include <QRegularExpression>

#include "base/names.h"

namespace velmar {

namespace {

// A code text as the capture stores it: "$" + type + "#" + hexadecimal digits.
bool isCodeText(const QString& code) {
    // Lower-case hex is accepted: "$2#3E3" matches, while "$#3E3", "$2#" and "#3E3" do not.
    static const QRegularExpression re(QStringLiteral("^\\$[0-9]+#[0-9A-Fa-f]+$"));
    return re.match(code).hasMatch();
}

// What in a name would break the entry's format: the braces and brackets that delimit the code
// and the event, the ";" that separates a macro's parts, and line breaks.
bool nameBreaksEntry(const QString& name) {
    for (QChar c : name)
        if (c == QLatin1Char('{') || c == QLatin1Char('}') || c == QLatin1Char('[') ||
            c == QLatin1Char(']') || c == QLatin1Char(';') || c.unicode() < 32)
            return true;
    return false;
}

// A button or external entry "Name {code}": the name (without the blank before "{") and the
// code between the braces; an entry without "{" is all name.
void splitCodeEntry(const QString& entry, QString& name, QString& code) {
    const qsizetype open = entry.indexOf(QLatin1Char('{'));
    if (open < 0) {
        name = entry;
        code.clear();
        return;
    }
    name = entry.left(open);
    // Only one blank is dropped: "Out  {$2#3CF}" gives the name "Out " and the code "$2#3CF".
    if (name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    const qsizetype close = entry.indexOf(QLatin1Char('}'), open + 1);
    // Without a "}" the code is everything after "{".
    code = entry.mid(open + 1, close < 0 ? -1 : close - open - 1);
}

// A user function "Name{code}[event]": the name before "{" (or before "[", or all of it).
QString userNameOf(const QString& entry) {
    qsizetype cut = entry.indexOf(QLatin1Char('{'));
    const qsizetype bracket = entry.indexOf(QLatin1Char('['));
    // A "[" before the "{" ends the name earlier, so "A[ev]{$2#1}" gives "A". An entry with
    // neither, such as "User #22", is all name.
    if (cut < 0 || (bracket >= 0 && bracket < cut))
        cut = bracket;
    return cut < 0 ? entry : entry.left(cut);
}

// The text between a user function's "[" and the "]" after it (the rest without one).
QString bracketOf(const QString& entry) {
    const qsizetype open = entry.indexOf(QLatin1Char('['));
    if (open < 0)
        return {};
    const qsizetype close = entry.indexOf(QLatin1Char(']'), open + 1);
    return entry.mid(open + 1, close < 0 ? -1 : close - open - 1);
}

// The entry without its event part.
QString withoutEvent(const QString& entry) {
    const qsizetype open = entry.indexOf(QLatin1Char('['));
    return open < 0 ? entry : entry.left(open);
}

}  // namespace

IrCodeLists::IrCodeLists(Runtime& rt, BusPort& port, UploadEngine& engine, Configuration& config,
                         QObject* parent)
    : QObject(parent), rt_(rt), port_(port), engine_(engine), config_(config) {}

const QStringList& IrCodeLists::defaultButtons() {
    // Built once as a function-local static and returned by reference; getircodes copies it into
    // the editable buttons member.
    static const QStringList list = {"Cancel {$2#3E3}",
                                     "1 {$2#380}",
                                     "2 {$2#381}",
                                     "3 {$2#382}",
                                     "4 {$2#383}",
                                     "5 {$2#384}",
                                     "6 {$2#385}",
                                     "7 {$2#386}",
                                     "8 {$2#387}",
                                     "9 {$2#388}",
                                     "0 {$2#389}",
                                     "ON {$2#39A}",
                                     "OFF {$2#398}",
                                     "+ {$2#5CAA}",
                                     "- {$2#5CAB}",
                                     "Temperature {$2#3AA}",
                                     "Light {$2#3DA}",
                                     "Out  {$2#3CF}",
                                     "Adc {$2#397}",
                                     "Restart {$2#3D1}",
                                     "Confirm {$2#39D}",
                                     "Toggle {$2#395}",
                                     "User Settings {$1#5C9C}",
                                     "Device {$2#3CD}"};
    return list;
}

const QStringList& IrCodeLists::mediaUserFunctions() {
    static const QStringList list = {"Play/Pause{$2#399}",
                                     "Stop{$1#5CC2}",
                                     "File{$2#3E8}",
                                     "Next Track{$2#3D6}",
                                     "Previous Track{$2#3D7}",
                                     "Next Program{$2#390}",
                                     "Previous Program{$2#391}",
                                     "Forward{$2#39C}",
                                     "Backward{$2#39B}",
                                     "Menu Left{$2#3E2}",
                                     "Menu Right{$2#3E1}",
                                     "Menu Top{$2#3C2}",
                                     "Menu Bottom{$2#3C3}",
                                     "Display{$2#3C1}",
                                     "Timer{$2#3E0}",
                                     "Menu{$2#3CD}",
                                     "Volume +{$2#92}",
                                     "Volume -{$2#93}",
                                     "Eject{$2#396}",
                                     "Shuffle{$2#3D8}",
                                     "Repeat{$1#523D}"};
    return list;
}

const QStringList& IrCodeLists::defaultUserFunctions() {
    static const QStringList list = [] {
        QStringList l = mediaUserFunctions();
        // The 21 media entries are followed by "User #22" to "User #225", so each number matches
        // its entry's 1-based position. The list has 225 entries, within the 226 positions 29..254
        // that buildIrBlocks accepts.
        for (int n = 22; n <= 225; ++n)
            l << QStringLiteral("User #%1").arg(n);
        return l;
    }();
    return list;
}

QString IrCodeLists::header(const QString& device) {
    // getircodes skips this first line when it reads the file back.
    return QLatin1String("DONT CHANGE THIS FILE MANUALLY Remote controller definition for:") +
           device;
}

QString IrCodeLists::fileName(const QString& device, const char* extension) {
    return QLatin1String("ir\\") + device + QLatin1String(extension);
}

// The device name becomes a file name under "ir\": a name that could leave the folder is
// refused.
bool IrCodeLists::nameUsable(const QString& device, const char* what) {
    if (isValidName(device))
        return true;
    rt_.log.admem(QLatin1String(what) + QLatin1String(": ir\\") + device +
                  QLatin1String(" -> the device name fails the naming rule"));
    return false;
}

QStringList IrCodeLists::readEntries(const QString& file, bool* read) {
    // A file that cannot be read leaves *read false and returns an empty list, and the callers
    // then keep their defaults.
    auto lines = rt_.logFiles.readLines(file, LogFiles::Missing::Silent);
    *read = lines.has_value();
    return lines ? std::move(*lines) : QStringList();
}

bool IrCodeLists::writeEntries(const QString& file, const QStringList& lines) {
    // The "ir" folder is created first so that the first save of a new device can succeed.
    rt_.root.makeDir(QStringLiteral("ir"));
    return rt_.logFiles.writeLines(file, lines);
}

void IrCodeLists::load(const QString& device) {
    getircodes(device);
    loadirevents(device);
}

void IrCodeLists::getircodes(const QString& device) {
    // Every device starts from the defaults: a device without its own file never shows the
    // buttons of the one loaded before.
    buttons = defaultButtons();
    // The selection and its fields are reset because they point into the list being replaced.
    button = -1;
    buttonName.clear();
    buttonCode.clear();
    if (nameUsable(device, "IR code files not read")) {
        bool read = false;
        const QStringList lines = readEntries(fileName(device, ".txt"), &read);
        if (read)
            buttons = lines.mid(1);
    }
    emit changed();
}

void IrCodeLists::loadirevents(const QString& device) {
    externalCodes.clear();
    macros.clear();
    macroParts = {-1, -1, -1, -1};
    externalName.clear();
    capturedCode.clear();
    userFunctions = defaultUserFunctions();
    // All selections are reset to -1 before reading; the select calls below pick the first entry
    // of each non-empty list again.
    external = macro = userFunction = -1;
    userName.clear();
    userEvent.clear();
    if (nameUsable(device, "IR code files not read")) {
        bool haveMacros = false;
        macros = readEntries(fileName(device, ".mac"), &haveMacros);
        bool haveExternal = false;
        externalCodes = readEntries(fileName(device, ".ext"), &haveExternal);
        if (haveExternal && !haveMacros)
            macros = externalCodes;  // every external code is a macro of its own
        bool haveUser = false;
        const QStringList user = readEntries(fileName(device, ".usr"), &haveUser);
        // An unreadable .usr keeps the 225 default entries.
        if (haveUser)
            userFunctions = user;
    }
    if (!userFunctions.isEmpty())
        selectUserFunction(0);
    // selectMacro resolves the parts against externalCodes, which is already loaded at this point.
    if (!macros.isEmpty())
        selectMacro(0);
    if (!externalCodes.isEmpty())
        selectExternal(0);
    emit changed();
}

bool IrCodeLists::saveircodes(const QString& device) {
    if (!nameUsable(device, "IR code files not written"))
        return false;
    return writeEntries(fileName(device, ".txt"), QStringList{header(device)} + buttons);
}

// The event field of a user function: its event when the device's list holds it or it is an
// external-device code; nothing otherwise.
QString IrCodeLists::eventField(const QString& entry) const {
    const QString event = bracketOf(entry);
    if (event.isEmpty())
        return {};
    // An event missing from the device's list and not an "lExtDev-" code reads as no event. This
    // holds both here and when updateCodes compiles it.
    if (config_.pickers.evntname.contains(event) || event.contains(QLatin1String("lExtDev-")))
        return event;
    return {};
}

bool IrCodeLists::codeAcceptable(const QString& name, const QString& code, const char* list) {
    QString fault;
    // The code is checked before the name, so a refusal logs only one fault.
    if (!isCodeText(code))
        fault = QLatin1String("\"") + code + QLatin1String("\" is not an IR code");
    else if (nameBreaksEntry(name))
        fault = QLatin1String("the name \"") + name +
                QLatin1String("\" holds one of { } [ ] ; or a control character");
    if (fault.isEmpty())
        return true;
    rt_.log.admem(QLatin1String("IR code not added to the ") + QLatin1String(list) +
                  QLatin1String(": ") + fault);
    return false;
}

// Remote buttons.

void IrCodeLists::selectButton(int k) {
    if (k < 0 || k >= buttons.size())
        return;
    button = k;
    splitCodeEntry(buttons[k], buttonName, buttonCode);
    emit changed();
}

bool IrCodeLists::addButton() {
    // Replaces the selected entry in place and appends nothing; the " {" and "}" match what
    // splitCodeEntry splits.
    if (button < 0 || button >= buttons.size() ||
        !codeAcceptable(buttonName, buttonCode, "remote buttons"))
        return false;
    buttons[button] = buttonName + QLatin1String(" {") + buttonCode + QLatin1Char('}');
    emit changed();
    return true;
}

void IrCodeLists::removeButton() {
    if (button < 0 || button >= buttons.size())
        return;
    QString name, code;
    splitCodeEntry(buttons[button], name, code);
    buttonCode.clear();
    // Only the name remains. An entry without braces has no code for buildIrBlocks, which skips it
    // without a log line. buttonName is kept and buttonCode cleared.
    buttons[button] = name;
    emit changed();
}

// User functions.

void IrCodeLists::selectUserFunction(int k) {
    if (k < 0 || k >= userFunctions.size())
        return;
    userFunction = k;
    userName = userNameOf(userFunctions[k]);
    userEvent = eventField(userFunctions[k]);
    emit changed();
}

bool IrCodeLists::pickUserEvent(const QString& event) {
    if (userFunction < 0 || userFunction >= userFunctions.size())
        return false;
    // A bracket inside the event would end the "[event]" part early when bracketOf reads it back.
    if (event.contains(QLatin1Char('[')) || event.contains(QLatin1Char(']'))) {
        rt_.log.admem(QLatin1String("Event not given to the user function: ") + event +
                      QLatin1String(" -> an event name holds no [ or ]"));
        return false;
    }
    QString& entry = userFunctions[userFunction];
    // The code part stays and only the old "[...]" tail is replaced; an empty event leaves no
    // brackets.
    entry = withoutEvent(entry);
    if (!event.isEmpty())
        entry += QLatin1Char('[') + event + QLatin1Char(']');
    userEvent = event;
    emit changed();
    return true;
}

void IrCodeLists::removeUserFunction() {
    if (userFunction < 0 || userFunction >= userFunctions.size())
        return;
    // Keeps only the name, dropping code and event; selecting the entry again refreshes userName
    // and userEvent.
    userFunctions[userFunction] = userNameOf(userFunctions[userFunction]);
    selectUserFunction(userFunction);
}

bool IrCodeLists::storeUserCode(const QString& code) {
    if (userFunction < 0 || userFunction >= userFunctions.size() ||
        !codeAcceptable(userName, code, "user functions"))
        return false;
    // The brackets are written even for an empty userEvent. "Name{$2#81}[]" reads back as no
    // event, because bracketOf gives an empty text.
    userFunctions[userFunction] =
        userName + QLatin1Char('{') + code + QLatin1String("}[") + userEvent + QLatin1Char(']');
    emit changed();
    return true;
}

// External codes.

void IrCodeLists::selectExternal(int j) {
    if (j < 0 || j >= externalCodes.size())
        return;
    external = j;
    splitCodeEntry(externalCodes[j], externalName, capturedCode);
    emit changed();
}

bool IrCodeLists::addExternal() {
    // Appends a new entry built from the fields; unlike addButton, it needs no selection.
    if (!codeAcceptable(externalName, capturedCode, "external codes"))
        return false;
    externalCodes << externalName + QLatin1String(" {") + capturedCode + QLatin1Char('}');
    emit changed();
    return true;
}

void IrCodeLists::removeExternal() {
    if (external < 0 || external >= externalCodes.size())
        return;
    // Entries after the removed one move down by one. The selected macro's parts are therefore
    // recomputed from their texts below, and a part whose text no longer appears becomes -1.
    externalCodes.removeAt(external);
    external = -1;
    externalName.clear();
    capturedCode.clear();
    // The selectors show positions in this list.
    if (macro >= 0)
        selectMacro(macro);
    emit changed();
}

// Macros.

void IrCodeLists::selectMacro(int m) {
    if (m < 0 || m >= macros.size())
        return;
    macro = m;
    // A macro holds up to four external-code texts joined by ";". For example, "A {$2#1};;B
    // {$2#2}" sets parts 0 and 2 to the indexes of A and B and the others to -1. Parts that are
    // empty or unmatched are -1, and parts past the fourth are ignored.
    const QStringList parts = macros[m].split(QLatin1Char(';'));
    for (int s = 0; s < 4; ++s) {
        const QString part = parts.value(s);
        macroParts[static_cast<std::size_t>(s)] =
            part.isEmpty() ? -1 : static_cast<int>(externalCodes.indexOf(part));
    }
    emit changed();
}

void IrCodeLists::setMacroPart(int selector, int position) {
    if (selector < 0 || selector >= 4)
        return;
    macroParts[static_cast<std::size_t>(selector)] =
        position >= 0 && position < externalCodes.size() ? position : -1;
    if (macro >= 0 && macro < macros.size()) {
        QStringList texts;
        for (int p : macroParts)
            texts << (p >= 0 ? externalCodes[p] : QString());
        // All four selectors are always written, so a macro with only part 0 set becomes "A
        // {$2#1};;;".
        macros[macro] = texts.join(QLatin1Char(';'));
    }
    emit changed();
}

void IrCodeLists::addMacro() {
    // An empty text splits into one empty part, so the new macro starts with all four parts at -1.
    macros << QString();
    selectMacro(static_cast<int>(macros.size()) - 1);
}

void IrCodeLists::removeMacro() {
    if (macro < 0 || macro >= macros.size())
        return;
    macros.removeAt(macro);
    macro = -1;
    macroParts = {-1, -1, -1, -1};
    emit changed();
}

// "Update Codes".

bool IrCodeLists::updateCodes() {
    const QString device = config_.settings.DName;
    rt_.log.admem(QLatin1String("Update IR Codes for Device: ") + device);
    // The device name becomes file names, so an invalid name stops the upload before anything is
    // written.
    if (!isValidName(device)) {
        rt_.log.admem(QLatin1String("Upload refused: ir\\") + device + QLatin1String(" -> ") +
                      device + QLatin1String(": the device name fails the naming rule"));
        return false;
    }
    // The upload is also refused while another one runs, again before any file or bus change.
    if (engine_.busy()) {
        rt_.log.admem(QLatin1String("Upload refused: ") + fileName(device, ".txt") +
                      QLatin1String(" -> ") + device + QLatin1String(": another upload runs"));
        return false;
    }
    config_.parts->restartHelperTimer(60000);
    // The bus stays quiet from here to the upload (which holds it itself), or to a refusal.
    const BusHold hold(port_.time, BusReason::Preparation);

    IrCodeSource source;
    source.adrh = config_.wasadrh;
    source.adrl = config_.wasadrl;
    source.buttons = buttons;
    source.userFunctions = userFunctions;
    source.externalCodes = externalCodes;
    source.buttonsFile = fileName(device, ".txt");
    source.userFile = fileName(device, ".usr");
    source.externalFile = fileName(device, ".ext");
    source.log = [this](const QString& line) { rt_.log.admem(line); };
    // buildIrBlocks calls this with k indexing source.userFunctions, which was copied from
    // userFunctions just above, so the indexes match.
    source.userEvent = [this](int k) -> Compiled<EventCode> {
        const QString& entry = userFunctions[k];
        const QString bracket = bracketOf(entry);
        const QString event = eventField(entry);
        // A "[...]" that is present but unknown is logged, then passed to convert_eventc as an
        // empty event instead of failing the build.
        if (!bracket.isEmpty() && event.isEmpty())
            rt_.log.admem(QLatin1String("Event not in the device's list: ") +
                          fileName(config_.settings.DName, ".usr") + QLatin1String(" -> ") +
                          bracket);
        const Compiled<EventArray> c =
            convert_eventc(rt_, config_.pickers, event, fileName(config_.settings.DName, ".usr"));
        if (!c.ok())
            return Compiled<EventCode>::failure(c.error);
        EventCode code;
        // Only the first five bytes of the compiled event go into the user function's event
        // blocks.
        std::copy(c.value->begin(), c.value->begin() + 5, code.begin());
        return {code, {}};
    };
    const Compiled<IrBlocks> blocks = buildIrBlocks(source);
    // A failed event leaves the files and the controller untouched, because nothing below has run
    // yet.
    if (!blocks.ok()) {
        rt_.log.admem(QLatin1String("Error in event definition (") + blocks.error +
                      QLatin1String("): IR codes of ") + device + QLatin1String(" not sent"));
        return false;
    }

    // The three code files are saved before the upload starts, and their write results do not
    // affect the return value.
    saveircodes(device);
    writeEntries(fileName(device, ".usr"), userFunctions);
    writeEntries(fileName(device, ".ext"), externalCodes);
    UploadJob job;
    job.kind = UploadJob::Kind::Ir;
    job.device = device;
    job.target = {config_.wasadrh, config_.wasadrl};
    job.blocks.assign(blocks.value->begin(), blocks.value->end());
    const bool started = engine_.start(std::move(job));
    // The macros are IR events of the device: its set is rebuilt whole with them, and the device
    // loaded again from its files.
    const bool macrosWritten = writeEntries(fileName(device, ".mac"), macros);
    // updateEvents runs only after a successful .mac write, while reload runs either way.
    if (macrosWritten)
        config_.updateEvents();
    config_.reload(device);
    // The result reports only whether the upload started, not whether the file writes succeeded.
    return started;
}

}  // namespace velmar
