// Entry of the manager: the Linux options, then the windows (or headless mode) over one
// Manager.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>

#include "admin/admin_window.h"
#include "admin/advanced_admin_window.h"
#include "app/about_window.h"
#include "app/core_modules.h"
#include "app/journal_output.h"
#include "app/main_window.h"
#include "app/manager.h"
#include "app/results_window.h"
#include "base/clock.h"
#include "config/access_rights_window.h"
#include "config/config_window.h"
#include "config/device_settings_dialog.h"
#include "config/radio_remotes_window.h"
#include "config/remote_actions_window.h"
#include "config/remote_control_window.h"
#include "config/sensels_window.h"
#include "dialogs/events_manager_window.h"
#include "dialogs/run_event_dialog.h"
#include "heating/heating_window.h"

namespace {

int signalPipe[2] = {-1, -1};

// The signal's number goes through the pipe; the main thread acts on it.
void onSignal(int sig) {
    const char c = static_cast<char>(sig);
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

constexpr const char kUsage[] =
    "Usage: velmar [--headless] [--root DIR] [switches...]\n"
    "  --headless   run without windows; the Results pane goes to standard output\n"
    "  --root DIR   use DIR as the data root instead of the working directory\n"
    "  --help       show this text\n"
    "  --version    show the program's version\n"
    "Switches: /e /ne /t /nt /r /nr /nd /cancel /offline /viatcp /tcpquery /Linkel /admin\n"
    "          /superadmin /mobile /debug /obsolete /trunc /extendedaddress /h /? /H;\n"
    "          /adl and /cdr as the first switch.\n"
    "Event requests, one line in emails/*.run: \"<device>; <event>\" runs at once;\n"
    "  \"<device>; <event>; -Y-M-D-W-h-m\" (year, month, day, day of week 1 = Sunday, hour,\n"
    "  minute; 0, 24, 60 for any) writes one file per occurrence into emails/schedule/.\n"
    "Requests, one line in emails/*.run (those of a controller without arguments are\n"
    "  prepared under maintanance/):\n"
    "  PC; <device>; QLSaveCfg      save and send a controller's configuration\n"
    "  PC; <device>; EventsUpdate   upload a controller's timed events from the event table\n"
    "  PC; <device>; QLUpdateIrCodes    send a room controller its IR codes (buttons, user\n"
    "                                   functions, external codes) and rebuild its IR macro "
    "events\n"
    "  PC; <device>; QLUpdateIrTimings  write the IR timing table into the controller's flash\n"
    "  PC; <device>; QLUpdateProfiles   write the controller's programs into its EEPROM\n"
    "  PC; <device>; QLDownloadProfiles read them back, verified, and compare them\n"
    "  PC; <device>; TLLoadEvents       the heating controller's event tables and programs\n"
    "  PC; <device>; TLRunEvent; <event>          run a heating controller's event\n"
    "  PC; <device>; TLSelectProgram; <program>   also TLAddProgram, TLSaveProgram and\n"
    "                                             TLDeleteProgram: the heating programs\n"
    "  PC; <device>; QuartelFlash   upgrade the controller's firmware\n"
    "  PC; <device>; SNProgram <module>   an Outrel's Sensel module's masks (1..5)\n"
    "  PC; <device>; SNZone <zone>        make a Sensel zone the Outrel's active zone\n"
    "  PC; <device>; QLUpdateRfCodes      write an Outrel's radio remote codes (EEPROM bank 1)\n"
    "  PC; <device>; OLUpdatePrograms     send what the remotes' keys and the external events\n"
    "                                     do (the 14 IR blocks); also QLCreateMifareCard\n"
    "  PC; <device>; QLUpdateAccessRights write the access cards into the flash\n"
    "  PC; <device>; QLInitCardReader     set up the card reader; CardCreate:\n"
    "                                     create a card on it\n"
    "  PC; <device>; DSSave         an alarm device or the PC entry saved and sent; also\n"
    "                               DSReset, DSDisable, DSEnable\n"
    "  With /admin: PC; <device>; AdminMTest | AdminLoopTest | AdminUart <speed> <parity> |\n"
    "    AdminAddress <h> <l> | AdminAddressAny <h> <l> | AdminSNFlash SN|SN2 <module> |\n"
    "    AdminSNClear <module>\n"
    "  With /superadmin: PC; <device>; AdminOLConfig direct|drivers <mode> [<key>] |\n"
    "    AdminHCS <serial> Velmar|HCS200|HCS360\n"
    "  PC; EventsUpdateAll          upload every device's timed events\n"
    "  PC; EventsRecover            rebuild db/events.db from events/All/events.dbs\n"
    "  PC; EventsRemoveObsolete     delete the event table's records that can no longer run\n"
    "  PC; ApplicationReboot, WDTDisable, WDTEnable, WDTKill, WDTUnKill\n"
    "Not built yet (each logs \"... not available\" when asked for): the layer files of /cdr,\n"
    "  the exports of /mobile and batch macros (\"Batch; <macro>\").\n";

struct Options {
    bool headless = false;
    QString root;
    QStringList switches;
    bool usage = false;
    bool version = false;
    // A refused command line: the line printed before the usage text.
    QString error;
};

// Options beginning "--" are the Linux additions; everything else is a documented switch and
// goes to the manager as it is. --help and --version end the parsing where they stand; an
// unknown "--" option or a --root without a directory refuses the whole command line.
Options parseOptions(int argc, char** argv) {
    Options o;
    auto refuse = [&o](const QString& line) {
        o.error = line;
        return o;
    };
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--headless")) {
            o.headless = true;
        } else if (a == QLatin1String("--root") || a.startsWith(QLatin1String("--root="))) {
            const bool joined = a.size() > 6;
            if (!joined && i + 1 < argc)
                o.root = QString::fromLocal8Bit(argv[++i]);
            else
                o.root = a.mid(7);
            if (o.root.isEmpty())
                return refuse(QStringLiteral("option '--root' needs a directory"));
        } else if (a == QLatin1String("--help")) {
            o.usage = true;
            return o;
        } else if (a == QLatin1String("--version")) {
            o.version = true;
            return o;
        } else if (a.startsWith(QLatin1String("--"))) {
            return refuse(QStringLiteral("unknown option '%1'").arg(a));
        } else {
            o.switches.append(a);
        }
    }
    return o;
}

// The data root of --root must be an existing folder: a mistyped path never creates a tree
// somewhere else. Returns its absolute path with a final '/', or an empty string after
// printing why not.
QString checkedRoot(const QString& given) {
    const QFileInfo info(given);
    if (!info.exists()) {
        std::fprintf(stderr, "velmar: the data root '%s' does not exist\n", qPrintable(given));
        return {};
    }
    if (!info.isDir()) {
        std::fprintf(stderr, "velmar: the data root '%s' is not a folder\n", qPrintable(given));
        return {};
    }
    QString root = info.absoluteFilePath();
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return root;
}

}  // namespace

int main(int argc, char** argv) {
    // Nothing is created, read or opened before the command line is accepted.
    const Options opt = parseOptions(argc, argv);
    if (!opt.error.isEmpty()) {
        std::fprintf(stderr, "velmar: %s\n", qPrintable(opt.error));
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (opt.usage) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (opt.version) {
        std::fputs("velmar " VELMAR_VERSION "\n", stdout);
        return 0;
    }
    QString root;
    if (!opt.root.isEmpty()) {
        root = checkedRoot(opt.root);
        if (root.isEmpty())
            return 2;
    }
    const bool headless = opt.headless || (qEnvironmentVariableIsEmpty("DISPLAY") &&
                                           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                                           qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"));

    std::unique_ptr<QCoreApplication> app;
    if (headless)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Velmar Manager"));

    if (root.isEmpty())
        root = velmar::dataRootFromWorkingDir(QDir::currentPath());

    // SIGTERM and SIGINT run the normal shutdown on the main thread.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &sa, nullptr);
        ::sigaction(SIGINT, &sa, nullptr);
        // SIGUSR1 logs the running figures and rewrites "logs\manager.status".
        ::sigaction(SIGUSR1, &sa, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);

    velmar::SystemClock clock;
    velmar::Runtime runtime(root, clock);
    velmar::Manager manager(runtime, opt.switches);
    velmar::CoreModules modules(runtime, manager);
    manager.setSubsystems(&modules);
    QObject::connect(
        &manager, &velmar::Manager::quitRequested, app.get(),
        [](int code) { QCoreApplication::exit(code); }, Qt::QueuedConnection);

    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &manager, [&manager] {
        char buf[16];
        const auto n = ::read(signalPipe[0], buf, sizeof buf);
        bool stop = false;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == SIGUSR1)
                manager.reportStatus();
            else
                stop = true;
        }
        if (stop)
            manager.shutdown();
    });

    std::unique_ptr<velmar::ResultsWindow> results;
    std::unique_ptr<velmar::MainWindow> mainWindow;
    std::unique_ptr<velmar::AboutWindow> about;
    std::unique_ptr<velmar::DeviceSettingsDialog> deviceSettings;
    std::unique_ptr<velmar::ConfigWindow> config;
    std::unique_ptr<velmar::EventsManagerWindow> events;
    std::unique_ptr<velmar::RunEventDialog> runEvent;
    std::unique_ptr<velmar::HeatingWindow> heating;
    std::unique_ptr<velmar::AdminWindow> admin;
    std::unique_ptr<velmar::AdvancedAdminWindow> advancedAdmin;
    if (headless) {
        // Under systemd the journal stamps each line itself.
        const bool journal = velmar::stdoutIsJournal();
        manager.log().setSink([journal](const QString& text) {
            const QByteArray bytes = (journal ? velmar::withoutLogStamps(text) : text).toUtf8();
            std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
            std::fflush(stdout);
        });
    } else {
        // Windows in their documented order: Results first, then the main window.
        results = std::make_unique<velmar::ResultsWindow>(manager);
        mainWindow = std::make_unique<velmar::MainWindow>(manager);
        about = std::make_unique<velmar::AboutWindow>();
        deviceSettings =
            std::make_unique<velmar::DeviceSettingsDialog>(modules.config.alarmDevices);
        modules.config.alarmDevices.show = [&deviceSettings] {
            deviceSettings->show();
            deviceSettings->raise();
        };
        config = std::make_unique<velmar::ConfigWindow>(modules.config.model);
        config->addRemoteControlPage(
            new velmar::RemoteControlPage(modules.config.irCodes, modules.config.irCapture,
                                          modules.config.irTimings, modules.config.model));
        config->addSecurityPages(
            new velmar::SenselsPage(modules.config.senselMasks),
            new velmar::RadioRemotesPanel(modules.config.radioRemotes),
            new velmar::RemoteActionsPanel(modules.config.remoteActions, modules.config.model),
            new velmar::AccessControlPage(modules.config.accessRights));
        modules.config.model.show = [&config] {
            config->show();
            config->raise();
        };
        events = std::make_unique<velmar::EventsManagerWindow>(modules.dialogs.manager,
                                                               modules.dialogs.editor);
        modules.dialogs.manager.setVisible = [&events](bool visible) {
            events->followManager(visible);
        };
        QObject::connect(events.get(), &QObject::destroyed,
                         [&modules] { modules.dialogs.manager.setVisible = nullptr; });
        runEvent = std::make_unique<velmar::RunEventDialog>(modules.dialogs.runEvent);
        // Created once at start-up, shown from the menu; it lives for the whole run.
        heating = std::make_unique<velmar::HeatingWindow>(runtime, modules.heating.system,
                                                          modules.heating.status);
        modules.heating.system.show = [&heating] {
            heating->show();
            heating->raise();
        };
        admin = std::make_unique<velmar::AdminWindow>(modules.admin.tools);
        advancedAdmin = std::make_unique<velmar::AdvancedAdminWindow>(modules.admin.tools);
        modules.admin.tools.show = [&admin] {
            admin->show();
            admin->raise();
        };
        modules.admin.tools.showAdvanced = [&advancedAdmin] {
            advancedAdmin->show();
            advancedAdmin->raise();
        };
        // Each menu entry shows its window.
        const std::map<velmar::MenuAction, QWidget*> windows{
            {velmar::MenuAction::About, about.get()},
            {velmar::MenuAction::AlarmConfiguration, deviceSettings.get()},
            {velmar::MenuAction::QuartelConfiguration, config.get()},
            {velmar::MenuAction::EventsManager, events.get()},
            {velmar::MenuAction::Heating, heating.get()},
            {velmar::MenuAction::RunCommand, runEvent.get()},
            {velmar::MenuAction::Administration, admin.get()},
            {velmar::MenuAction::AdministrationCD, advancedAdmin.get()},
        };
        QObject::connect(&manager, &velmar::Manager::windowRequested, about.get(),
                         [windows](velmar::MenuAction a) {
                             const auto it = windows.find(a);
                             if (it == windows.end())
                                 return;
                             it->second->show();
                             it->second->raise();
                         });
    }
    modules.admin.tools.showResults = [&manager] {
        manager.trigger(velmar::MenuAction::ViewResults);
    };
    manager.start();
    return app->exec();
}
