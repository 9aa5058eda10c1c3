// Entry of the manager, velmar-manager, which the front program velmar (front_main.cpp) starts
// in its own process: the Linux options, then the windows (or headless mode) over one Manager.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "admin/admin_window.h"
#include "admin/advanced_admin_window.h"
#include "app/about_window.h"
#include "app/command_line.h"
#include "app/core_modules.h"
#include "app/journal_output.h"
#include "app/main_window.h"
#include "app/manager.h"
#include "app/results_window.h"
#include "base/clock.h"
#include "config/config_window.h"
#include "config/device_settings_dialog.h"
#include "event_tools/events_manager_window.h"
#include "event_tools/run_event_dialog.h"
#include "heating/heating_window.h"
#include "ir/remote_control_window.h"
#include "security/access_rights_window.h"
#include "security/radio_remotes_window.h"
#include "security/remote_actions_window.h"
#include "security/sensels_window.h"

namespace {

int signalPipe[2] = {-1, -1};

// The signal's number goes through the pipe; the main thread acts on it.
void onSignal(int sig) {
    const char c = static_cast<char>(sig);
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
    // Nothing is created, read or opened before the command line is accepted. The front
    // program velmar checked it already; the same check here keeps this program whole when
    // it is started by its own name.
    velmar::CommandLine line;
    if (const int code = velmar::checkCommandLine(argc, argv, VELMAR_VERSION, line); code >= 0)
        return code;
    QString root = QString::fromLocal8Bit(line.root);
    QStringList switches;
    for (const std::string& s : line.switches)
        switches.append(QString::fromLocal8Bit(s));
    const bool headless = line.headless || (qEnvironmentVariableIsEmpty("DISPLAY") &&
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
    velmar::Manager manager(runtime, switches);
    velmar::CoreModules modules(runtime, manager);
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
        config->addRemoteControlPage(new velmar::RemoteControlPage(
            modules.ir.codes, modules.ir.capture, modules.ir.timings, modules.config.model));
        config->addSecurityPages(
            new velmar::SenselsPage(modules.security.senselMasks),
            new velmar::RadioRemotesPanel(modules.security.radioRemotes),
            new velmar::RemoteActionsPanel(modules.security.remoteActions, modules.config.model),
            new velmar::AccessControlPage(modules.security.accessRights));
        modules.config.model.show = [&config] {
            config->show();
            config->raise();
        };
        events = std::make_unique<velmar::EventsManagerWindow>(modules.eventTools.manager,
                                                               modules.eventTools.editor);
        modules.eventTools.manager.setVisible = [&events](bool visible) {
            events->followManager(visible);
        };
        QObject::connect(events.get(), &QObject::destroyed,
                         [&modules] { modules.eventTools.manager.setVisible = nullptr; });
        runEvent = std::make_unique<velmar::RunEventDialog>(modules.eventTools.runEvent);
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
