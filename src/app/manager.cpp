/*
 * Drives the manager's life: the constructor wires the timers, start runs the numbered start-up
 * steps once, and from then on the countdown, Run, Cancel, menu triggers, timer ticks and shutdown
 * move MainWindowState and the modules forward. Module work goes through each(&Module::...), while
 * stop is looped directly so the first error can be reported. A change the windows must show ends
 * with stateChanged, and shutdown ends with quitRequested(0), which main turns into the event
 * loop's exit.
 */
#include "app/manager.h"

#include <QLocale>
#include <QProcess>
#include <clocale>

#include "app/first_run.h"
#include "base/dir_listing.h"

namespace velmar {

Manager::Manager(Runtime& rt, QStringList arguments, QObject* parent)
    : QObject(parent),
      rt_(rt),
      arguments_(std::move(arguments)),
      digest_(rt.root, rt.log, rt.clock),
      status_(rt) {
    Timer1.setInterval(1000);
    UpdateAfterReset.setInterval(1000);
    Cancelbut.setInterval(5000);
    // The first oneHour tick comes after 10 s; oneHourTick then sets 36,000,000 ms for the ticks
    // after it.
    oneHour.setInterval(10000);
    smstimer.setInterval(60000);
    // Single-shot: armMinuteClock restarts it on each tick with the time left to the next second
    // 1.
    minuteClock.setSingleShot(true);
    minuteClock.setTimerType(Qt::PreciseTimer);
    connect(&Timer1, &QTimer::timeout, this, &Manager::timer1Tick);
    connect(&Cancelbut, &QTimer::timeout, this, &Manager::cancelbutTick);
    connect(&oneHour, &QTimer::timeout, this, &Manager::oneHourTick);
    connect(&smstimer, &QTimer::timeout, this, &Manager::smstimerTick);
    connect(&Timer2, &QTimer::timeout, this, &Manager::timer2Tick);
    connect(&minuteClock, &QTimer::timeout, this, &Manager::minuteClockTick);
    // Fills state_.menu from the default effects, so the menu exists before start;
    // applyStartSwitches builds it again.
    buildMenu();
}

Manager::~Manager() {
    // The modules may be gone already: only the manager's own timers are stopped here.
    Terminat_ = true;
    shutDown_ = true;
    stopMainTimers();
}

void Manager::makeDirs(std::initializer_list<const char*> names) {
    for (const char* name : names)
        rt_.root.makeDir(QString::fromUtf8(name));
}

void Manager::debugLog(const char* word) {
    if (rt_.flags.debugtimer)
        rt_.log.admem(QString::fromLatin1(word));
}

// Start-up, in the documented steps (numbered as in the comments).
void Manager::start() {
    // start runs once; a second call returns at once.
    if (started_)
        return;
    started_ = true;
    // The switch list comes before any other output.
    for (const QString& arg : arguments_) {
        // The help text is written once even when several help switches are given, and start-up
        // goes on after it.
        if (isHelpSwitch(arg)) {
            rt_.log.toSink(QString::fromLatin1(kHelpText));
            break;
        }
    }
    readConfiguration();                // 2-17
    each(&Module::load);                // 18
    prepareLogsAndTimers();             // 19-27
    applyStartSwitches();               // 28
    buildDeviceTables();                // 29
    // The label text, read after step 8, is kept as the base that timer1Tick appends the seconds
    // to.
    captionn_ = state_.countdownLabel;  // 30
    // 31: the scan of "emails\*.run" is the query cycle's, which "Run" or "Cancel" starts (and
    // "/offline" without "/tcpquery" keeps off).
    if (!rt_.flags.offline && !rt_.flags.via_linkel)
        each(&Module::openSerialPort);  // 32
    readMainLanguage(rt_, state_);      // 34
    startTcpEventHelpers();             // 36
    each(&Module::started);             // the windows are created
    rt_.log.admem(QLatin1String("Velmar Manager started, data root ") + rt_.root.root());
    emit stateChanged();
}

// Steps 2-17: the data root's first folders and the configuration files.
void Manager::readConfiguration() {
    makeDirs({"logs", "AllEvents"});                                                 // 2
    digest_.getemailsconfig();                                                       // 3
    rt_.settings.linkel_addressing = rt_.root.exists(QStringLiteral("linkel.cfg"));  // 4
    // Cleared before the charset step; step 6 then sets it from the presence of
    // "Disable_Frequent_External_query.txt".
    rt_.settings.disableExtern = false;
    readOrCreateCharset(rt_.root, rt_.log, rt_.settings);  // 5
    rt_.settings.disableExtern =
        rt_.root.exists(QStringLiteral("Disable_Frequent_External_query.txt"));  // 6
    // "emailsout" receives the log digest; without it the digest would be lost.
    makeDirs({"emails", "emailstcp", "emails\\schedule", "db", "emailsout"});  // 7
    readMainLanguage(rt_, state_);                                             // 8
    rt_.settings.timing = readOrCreateAutoquery(rt_.root, rt_.log);            // 9
    // Cleared here and refilled at step 17 from "smsadmins.cfg" and "smsreports.cfg".
    rt_.settings.smsadmins.clear();                                            // 11
    rt_.settings.smsreports.clear();
    notmanulalexec_ = false;
    // Hides the "Generate layers" button; sync applies it.
    state_.generateLayersVisible = false;
    // 12: the serial reader thread is created when the port opens (32).
    makeDirs({"batch"});                                                                 // 13
    makeDirs({"extern events"});                                                         // 15
    runFirstRunInstallation(rt_);                                                        // 16
    rt_.settings.smsadmins = readRecipients(rt_.root, QStringLiteral("smsadmins.cfg"));  // 17
    rt_.settings.smsreports = readRecipients(rt_.root, QStringLiteral("smsreports.cfg"));
}

// Steps 19-27: the log folders and sizes, the PC's audio and heating files, and the main
// window's timers.
void Manager::prepareLogsAndTimers() {
    makeDirs({"logs",
              "logs\\status",
              "support",
              "logs\\Alarm",
              "logs\\Active",
              "logs\\Warning",
              "logs\\Monitoring",
              "logs\\SensorSet",
              "logs\\ActiveSet",
              "logs\\MonitoringSet",
              "logs\\AlarmSet",
              "logs\\WarningSet",
              "logs\\InputSet",
              "logs\\InputClear",
              "audio to play",
              "backup-logs",
              "aliases",
              "aliases\\all",
              "smsout",
              "smsin"});                                                   // 19
    const LogsizeConfig logsize = readOrCreateLogsize(rt_.root, rt_.log);  // 20
    rt_.settings.logsize = logsize.logsize;
    rt_.settings.backuplogs = logsize.backupLogs;
    rt_.log.setLogSize(rt_.settings.logsize);
    rt_.log.setBackupLimit(rt_.settings.backuplogs);
    // "/adl" counts only as the first argument.
    if (firstArgumentIs(arguments_, QStringLiteral("/adl")))  // 21
        writeAudioNameLists(rt_);
    loadRecuActions();                  // 23
    // Qt and the C library both switch to the C locale, so numbers format and parse with '.'
    // whatever the system locale.
    QLocale::setDefault(QLocale::c());  // 24
    std::setlocale(LC_NUMERIC, "C");
    makeDirs({"rxbuff", "txbuff", "logs"});  // 25
    findAudioExt();                          // 26
    // The window shows and the countdown starts: Timer1 ticks each second from here.
    state_.mainVisible = true;               // 27
    Timer1.start();
    oneHour.start();
    smstimer.start();
    armMinuteClock();
}

// Step 28: the switches, and the device tables they rebuild.
void Manager::applyStartSwitches() {
    rt_.flags.TCP_INDEX_INC = 0;
    applySwitches(arguments_, rt_.flags, state_.options, effects_);
    // deviceTableRebuilds holds how many rebuilds the switches asked for; zero leaves the tables
    // built at step 29.
    for (int i = 0; i < effects_.deviceTableRebuilds; ++i)
        buildDeviceTables();
    if (effects_.cancelRequested) {
        // A switch-requested cancel: Cancelbut fires once after 2 s and cancelbutTick calls
        // cancel.
        Cancelbut.setInterval(2000);
        Cancelbut.start();
    }
    if (effects_.disableOneHour)
        oneHour.stop();
    if (effects_.applyAdminSet)
        rt_.settings.timing = TimingSettings::adminSet();
    if (effects_.linkelMenu)
        state_.mainVisible = false;
    buildMenu();
    // start() on a running timer restarts it, so the first countdown tick comes one second after
    // the switches.
    Timer1.start();
}

void Manager::buildDeviceTables() {
    each(&Module::buildTables);
    each(&Module::tablesBuilt);
}

void Manager::loadRecuActions() {
    recu_actions_.clear();
    const auto lines =
        rt_.logFiles.readLines(QStringLiteral("heater.evt"), LogFiles::Missing::Silent);
    if (!lines)
        return;
    for (int i = 0; i < 53; ++i)
        recu_actions_.append(lines->value(22 + i));
}

void Manager::findAudioExt() {
    const QStringList files =
        listDir(rt_.root.path(QStringLiteral("audios")), QStringLiteral("*.*"), EntryKind::Files);
    if (files.isEmpty())
        return;
    const QString& first = files.first();
    const int dot = first.lastIndexOf(QLatin1Char('.'));
    // For a first file "alert.wav" the extension is ".wav"; a name without a dot gives an empty
    // string, and an empty folder leaves audioext as it was.
    rt_.settings.audioext = dot >= 0 ? first.mid(dot) : QString();
}

void Manager::startTcpEventHelpers() {
    const QString setup = QStringLiteral("bin\\LinkelSetup.exe");
    auto copyHelpers = [this, &setup] {
        if (!rt_.root.exists(setup))
            return;
        rt_.logFiles.cp(setup, QStringLiteral("bin\\PushEvent.exe"), true);
        rt_.logFiles.cp(setup, QStringLiteral("bin\\RunEvent.exe"), true);
    };
    copyHelpers();
    // The copy runs once in every case and a second time when "bin\tcpevent.cfg" is absent; the
    // settings read next are what RunCommand starts.
    if (!rt_.root.exists(QStringLiteral("bin\\tcpevent.cfg")))
        copyHelpers();
    rt_.settings.tcpEvent = readOrCreateTcpEventCfg(rt_.root, rt_.log);
}

void Manager::buildMenu() {
    // With linkelMenu, Events Manager, Quartel Configuration and both Administration entries are
    // hidden; Ethernet Module Configuration is always hidden and disabled.
    const bool linkel = effects_.linkelMenu;
    state_.menu = {
        {MenuAction::EventsManager, QStringLiteral("Events Manager"),
         QStringLiteral("Manage Events and Sheduler"), !linkel, true},
        {MenuAction::ViewResults, QStringLiteral("View Results"),
         QStringLiteral("Show Results Window"), true, true},
        {MenuAction::AlarmConfiguration, QStringLiteral("Alarm Configuration"),
         QStringLiteral("Configuration / Programming Alarm Devices"), effects_.showAdministration,
         effects_.showAdministration},
        {MenuAction::QuartelConfiguration, QStringLiteral("Quartel Configuration"),
         QStringLiteral("Configuration / Programming Quartel Devices"), !linkel, true},
        {MenuAction::RunCommand, QStringLiteral("Run Command"), QString(), true, true},
        {MenuAction::Heating, QStringLiteral("Heating"), QString(), true, true},
        {MenuAction::About, QStringLiteral("About"), QStringLiteral("About Application"), true,
         true},
        {MenuAction::ShutDown, QStringLiteral("Shut down"), QStringLiteral("Exit Application"),
         true, true},
        {MenuAction::Administration, QStringLiteral("Administration"), QString(),
         effects_.showAdministration && !linkel, true},
        {MenuAction::AdministrationCD, QStringLiteral("Administration CD"), QString(),
         effects_.showAdministrationCD && !linkel, true},
        {MenuAction::EthernetModuleConfiguration, QStringLiteral("Ethernet Module Configuration"),
         QString(), false, false},
    };
}

void Manager::setOption(int index, bool checked) {
    switch (index) {
        case 0:
            state_.options.updateTime = checked;
            break;
        case 1:
            state_.options.updateEvents = checked;
            break;
        case 2:
            state_.options.resetDevices = checked;
            break;
        // Any index other than 0, 1 or 2 sets updateConfiguration.
        default:
            state_.options.updateConfiguration = checked;
            break;
    }
    Timer1.stop();  // any click freezes the countdown until "Run" or "Cancel"
    emit stateChanged();
}

void Manager::timer1Tick() {
    debugLog("tm1");
    // With "/cdr" first, the first tick generates layers and shuts down; the controls never show.
    if (firstArgumentIs(arguments_, QStringLiteral("/cdr"))) {
        if (!rt_.actions.run(QStringLiteral("GenerateLayers")))
            rt_.log.admem(QStringLiteral("Layer generation not available: /cdr"));
        shutdown();
        return;
    }
    state_.controlsVisible = true;
    state_.progressMax = 90;
    state_.resultsVisible = false;
    mainWindowActivated();
    Timer1.setInterval(1000);
    // Three points a tick against a maximum of 90: full after 30 ticks. With timer_start at 30 the
    // first tick shows "<label> 29 s".
    state_.progress = std::min(state_.progress + 3, state_.progressMax);
    rt_.flags.timer_start -= 1;
    state_.countdownLabel =
        captionn_ + QLatin1Char(' ') + QString::number(rt_.flags.timer_start) + QLatin1String(" s");
    // At zero Run starts the updates; run already set these two flags, and they are set again
    // here.
    if (rt_.flags.timer_start == 0) {
        Timer1.stop();
        run();
        state_.resultsVisible = true;
        state_.mainVisible = false;
    }
    // "/offline" skips the countdown: every timer stops and Run happens on this first tick.
    if (rt_.flags.offline) {
        UpdateAfterReset.stop();
        each(&Module::stopTimers);
        oneHour.stop();
        smstimer.stop();
        rt_.flags.timer_start = 0;
        run();
        stopMainTimers();
    }
    // Restarted on each one-second tick, Timer2 fires only 10 s after Timer1 last ticked, which
    // sends initialWork to the modules once.
    Timer2.setInterval(10000);
    Timer2.start();
    emit stateChanged();
}

void Manager::stopMainTimers() {
    for (QTimer* t :
         {&Timer1, &UpdateAfterReset, &Cancelbut, &oneHour, &smstimer, &Timer2, &minuteClock})
        t->stop();
    // During shutdown or destruction the modules are not asked again: shutdown already asked them,
    // and the destructor cannot rely on them.
    if (!shutDown_)
        each(&Module::stopTimers);
}

void Manager::run() {
    // "/offline" with "/nd" reaches "Run" twice in one countdown tick: the update sequence
    // and the panel server start once.
    if (ran_)
        return;
    // Set before any work so a nested or repeated call returns at the guard.
    ran_ = true;
    Timer1.stop();
    state_.mainVisible = false;
    state_.resultsVisible = true;
    readResultsLanguage(rt_, state_.resultsTexts);
    UpdateAfterReset.setInterval(1000);
    UpdateAfterReset.start();
    // From here on the pop-up menu opens on a right click and the tray icon shows.
    state_.trayEnabled = true;
    each(&Module::run);  // the query cycle waits for the update sequence; the servers start
    if (rt_.flags.mobile && !rt_.actions.run(QStringLiteral("MobileExport")))
        rt_.log.admem(QStringLiteral("Mobile export not available: /mobile"));
    emit stateChanged();
}

void Manager::cancel() {
    state_.trayEnabled = true;
    Timer1.stop();
    state_.mainVisible = false;
    state_.resultsVisible = true;
    readResultsLanguage(rt_, state_.resultsTexts);
    // Marks that the updates were not started before the modules hear of the cancel.
    rt_.flags.notstart = true;
    each(&Module::cancelled);
    emit stateChanged();
}

void Manager::cancelbutTick() {
    debugLog("ca n cel");
    // Stopping itself makes Cancelbut fire only once.
    Cancelbut.stop();
    Timer1.stop();
    cancel();
}

void Manager::oneHourTick() {
    oneHour.setInterval(36000000);
    debugLog("one hour");
    rt_.log.armCheck();
}

void Manager::smstimerTick() {
    debugLog("sms timer");
    // smstimer thus fires once, 60 s after start-up.
    smstimer.stop();
    each(&Module::supervisionDue);
}

void Manager::timer2Tick() {
    Timer2.stop();
    each(&Module::initialWork);
}

// The minute clock fires at second 1 of every minute (a 60 s interval would drift past
// minute boundaries, skipping or repeating minutes).
void Manager::armMinuteClock() {
    const QDateTime now = rt_.clock.now();
    const QTime t = now.time();
    // At 12:00:30.250 this gives 31000 - 250 = 30750 ms, firing at 12:01:01.000; at 12:00:00.400
    // it gives 60600, cut to 600, firing at 12:00:01.000.
    qint64 ms = (61 - t.second()) * 1000LL - t.msec();
    if (ms > 60000)
        ms -= 60000;  // before second 1 of this minute
    // At least 1 ms, so a zero or negative wait never reaches start().
    minuteClock.start(static_cast<int>(std::max<qint64>(ms, 1)));
}

void Manager::minuteClockTick() {
    // Once shut down the clock is not re-armed; this last minute's work still runs.
    if (!shutDown_)
        armMinuteClock();
    digest_.getlogs();
    each(&Module::minuteTick);
    status_.minute();
    // Failures that repeated during the minute get their one summary line.
    rt_.log.flushRepeats();
}

void Manager::mainWindowActivated() {
    rt_.log.armCheck();
}

void Manager::trigger(MenuAction action) {
    switch (action) {
        case MenuAction::ShutDown:
            shutdown();
            return;
        // No return: windowRequested is still emitted so the Results window can be shown.
        case MenuAction::ViewResults:
            state_.resultsVisible = true;
            readResultsLanguage(rt_, state_.resultsTexts);
            emit stateChanged();
            break;
        case MenuAction::RunCommand:
            if (rt_.flags.linkel_companion) {
                const TcpEventLauncher& l = rt_.settings.tcpEvent;
                // An empty program or a failed detached start logs the error; splitCommand splits
                // the parameters with their quoting.
                if (l.program.isEmpty() ||
                    !QProcess::startDetached(l.program, QProcess::splitCommand(l.parameters),
                                             l.workingDirectory)) {
                    rt_.log.admem(QLatin1String("Error starting program: ") + l.program);
                }
                // The companion case starts the program instead of asking for a window.
                return;
            }
            break;
        default:
            break;
    }
    emit windowRequested(action);
}

void Manager::shutdown() {
    // Signals, the menu and the /cdr tick can all reach this; only the first call acts.
    if (shutDown_)
        return;
    for (QTimer* t : {&UpdateAfterReset, &Timer1, &oneHour, &Cancelbut, &smstimer})
        t->stop();
    Terminat_ = true;
    each(&Module::stopTimers);
    // Set after the modules stopped their timers, so stopMainTimers does not ask them a second
    // time.
    shutDown_ = true;
    stopMainTimers();
    // The bus closes first (its reader thread ended), then the servers above it; the first
    // error is the one reported.
    QString error;
    for (Module* m : modules_) {
        const QString e = m->stop();
        // Only the first non-empty error is kept; later ones are dropped.
        if (error.isEmpty())
            error = e;
    }
    if (!error.isEmpty())
        rt_.log.admem(QLatin1String("Error deactivating server socket: ") + error);
    rt_.log.admem(QStringLiteral("Velmar Manager shut down"));
    // main's queued connection makes this exit the event loop with code 0 once control returns to
    // it.
    emit quitRequested(0);
}

}  // namespace velmar
