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
#include <functional>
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

// SIGTERM and SIGINT run the normal shutdown on the main thread; SIGUSR1 logs the running
// figures and rewrites "logs\\manager.status".
void installSignalHandlers() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &sa, nullptr);
        ::sigaction(SIGINT, &sa, nullptr);
        ::sigaction(SIGUSR1, &sa, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
}

void onSignals(velmar::Manager& manager) {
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
}

// Headless, the Results pane goes to standard output (under systemd the journal stamps each
// line itself).
void writeResultsToStdout(velmar::Manager& manager) {
    const bool journal = velmar::stdoutIsJournal();
    manager.log().setSink([journal](const QString& text) {
        const QByteArray bytes = (journal ? velmar::withoutLogStamps(text) : text).toUtf8();
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
        std::fflush(stdout);
    });
}

// The windows, each a view over its model, shown by the models and the menu.
struct Windows {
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

    void create(velmar::Runtime& runtime, velmar::Manager& manager, velmar::CoreModules& m);

  private:
    void createConfiguration(velmar::CoreModules& m);
    void createTools(velmar::Runtime& runtime, velmar::CoreModules& m);
    void connectMenu(velmar::Manager& manager);
};

// Shows `window` when the model asks.
template <typename W>
std::function<void()> shows(std::unique_ptr<W>& window) {
    return [&window] {
        window->show();
        window->raise();
    };
}

// In their documented order: Results first, then the main window.
void Windows::create(velmar::Runtime& runtime, velmar::Manager& manager, velmar::CoreModules& m) {
    results = std::make_unique<velmar::ResultsWindow>(manager);
    mainWindow = std::make_unique<velmar::MainWindow>(manager);
    about = std::make_unique<velmar::AboutWindow>();
    createConfiguration(m);
    createTools(runtime, m);
    connectMenu(manager);
}

void Windows::createConfiguration(velmar::CoreModules& m) {
    deviceSettings = std::make_unique<velmar::DeviceSettingsDialog>(m.config.alarmDevices);
    m.config.alarmDevices.show = shows(deviceSettings);
    config = std::make_unique<velmar::ConfigWindow>(m.config.model);
    config->addRemoteControlPage(
        new velmar::RemoteControlPage(m.ir.codes, m.ir.capture, m.ir.timings, m.config.model));
    config->addSecurityPages(
        new velmar::SenselsPage(m.security.senselMasks),
        new velmar::RadioRemotesPanel(m.security.radioRemotes),
        new velmar::RemoteActionsPanel(m.security.remoteActions, m.config.model),
        new velmar::AccessControlPage(m.security.accessRights));
    m.config.model.show = shows(config);
}

void Windows::createTools(velmar::Runtime& runtime, velmar::CoreModules& m) {
    events =
        std::make_unique<velmar::EventsManagerWindow>(m.eventTools.manager, m.eventTools.editor);
    m.eventTools.manager.setVisible = [this](bool visible) { events->followManager(visible); };
    QObject::connect(events.get(), &QObject::destroyed,
                     [&m] { m.eventTools.manager.setVisible = nullptr; });
    runEvent = std::make_unique<velmar::RunEventDialog>(m.eventTools.runEvent);
    // Created once at start-up, shown from the menu; it lives for the whole run.
    heating = std::make_unique<velmar::HeatingWindow>(runtime, m.heating.system, m.heating.status);
    m.heating.system.show = shows(heating);
    admin = std::make_unique<velmar::AdminWindow>(m.admin.tools);
    advancedAdmin = std::make_unique<velmar::AdvancedAdminWindow>(m.admin.tools);
    m.admin.tools.show = shows(admin);
    m.admin.tools.showAdvanced = shows(advancedAdmin);
}

// Each menu entry shows its window.
void Windows::connectMenu(velmar::Manager& manager) {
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
    installSignalHandlers();

    velmar::SystemClock clock;
    velmar::Runtime runtime(root, clock);
    velmar::Manager manager(runtime, switches);
    velmar::CoreModules modules(runtime, manager);
    QObject::connect(
        &manager, &velmar::Manager::quitRequested, app.get(),
        [](int code) { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &manager,
                     [&manager] { onSignals(manager); });

    Windows windows;
    if (headless)
        writeResultsToStdout(manager);
    else
        windows.create(runtime, manager, modules);
    modules.admin.tools.showResults = [&manager] {
        manager.trigger(velmar::MenuAction::ViewResults);
    };
    manager.start();
    return app->exec();
}
