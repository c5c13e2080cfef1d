// Program entry of vesparo-hd: the start-up list, the service core's run loop, the video
// outputs' guard, then the application and its main loop until SIGINT or SIGTERM, the window's close or the loss of its display.

#include "App/Wiring.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/HomeLock.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/MediaImports.h"
#include "Platform/Network/DnsSdAvahi.h"
#include "Platform/Network/DnsSdServicesFile.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/ApplicationExit.h"
#include "Platform/UI/AutomationServer.h"
#include "Platform/UI/DesktopLauncher.h"
#include "Platform/UI/DesktopWindow.h"
#include "Platform/UI/TerminalAlerts.h"
#include "Source/core/OVAppDelegate.h"
#include "Source/core/OVApplicationAdditions.h"
#include "Source/core/OVApplication.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVLaunchServices.h"
#include "Source/playback/OVGLVideoOutputView.h"
#include "Source/playback/OVLegacyVideoOutputView.h"
#include "Source/connection/OVStyleSheet.h"
#include "Source/ui-framework/OVAnimationGathering.h"
#include "Source/ui-framework/OVViewController.h"

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// The end of every way out once the program ran (the main loop ended on a signal or the window's
// close, or the display went away): the services with threads of their own are stopped here, in
// order, before the process goes, so that no destructor waiting on a thread is left to exit()'s
// static destructors.
[[noreturn]] void leave(int status)
{
    ui::TerminalAlerts::stop();
    ui::DesktopWindow::close();
    ui::AutomationServer::stop();
    // Worker and load threads linger idle for reuse and are never joined; running the static
    // destructors under them could crash on the way out. Everything that must reach disk was
    // written when the application was told it will terminate.
    std::fflush(nullptr);
    std::_Exit(status);
}

// The home's lock: the one handed down by the starting script, else a lock of our own.
bool takeHomeLock(std::string& problem)
{
    const char* handed = std::getenv("VESPARO_HOME_LOCK_FD");
    int fd = -1;
    if (handed && *handed) {
        char* end = nullptr;
        const long value = std::strtol(handed, &end, 10);
        if (end && !*end && value >= 3 && value < 1024) fd = int(value);
    }
    // Not passed on to whatever the program starts.
    ::unsetenv("VESPARO_HOME_LOCK_FD");
    if (fd < 0) return fnd::HomeLock::acquire(fnd::Paths::home(), problem);
    return fnd::HomeLock::acquireInherited(fd, fnd::Paths::home(), problem);
}

}  // namespace

int main(int argc, char** argv)
{
    // The program runs a few dozen threads (loads, decoders, sound, drawing). By default each may
    // get a heap arena of its own, and memory one thread frees stays in its arena for it alone:
    // while a video plays that strands some megabytes. Two arenas are enough for threads that
    // allocate little and seldom (the decoders draw their pictures from pools).
    mallopt(M_ARENA_MAX, 2);
    // "--verbose" (or "-v") also puts the developers' diagnostic lines on the terminal; they always
    // reach the log file.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--verbose" || arg == "-v") {
            fnd::Console::setVerbose(true);
        } else {
            std::fprintf(stderr, "vesparo-hd: unknown option %s (usage: vesparo-hd [--verbose])\n", argv[i]);
            return 2;
        }
    }
    // Before any thread exists, so that every thread inherits the blocked signals.
    ui::Application::prepareSignals();
    fnd::RunLoop::setMainThread();

    // A home that is a file or not writable would fail every save with misleading messages while the
    // program ran on: say once what is wrong and stop.
    if (const std::string problem = fnd::Paths::homeProblem(); !problem.empty()) {
        std::fprintf(stderr, "vesparo-hd: %s. Set VESPARO_HOME to a folder this user can write in.\n",
                     problem.c_str());
        return 1;
    }
    // One program per data folder, before anything in it is opened: a second one would write the
    // same databases, settings and log, and take over the automation socket. A script that
    // prepares the home first (the demo's) takes the lock before it starts anything and hands its
    // descriptor down in VESPARO_HOME_LOCK_FD; the program carries that lock on.
    if (std::string problem; !takeHomeLock(problem)) {
        std::fprintf(stderr, "vesparo-hd: %s\n", problem.c_str());
        return 1;
    }
    // The console goes to the home's log folder as well as to standard error.
    fnd::Console::setLogFolder(fnd::Paths::logs() + "/VesparoHD");

    wireLaunchServices();
    // The start-up list: what must be in place before the program proper runs.
    // The libraries' import tables, so that interposers installed below cover them from the start.
    av::registerImportTable();
    OVGLVideoOutputView::load();  // the display-link thread of the GL outputs
    OVLegacyVideoOutputView::load();  // its route and layer hooks, when the legacy renderer is chosen
    ovInstallForegroundDeferral();
    ovInstallApplicationAdditions();
    OVViewController::installLayoutRouting();
    ovInstallAnimationGatheringHooks();
    OVStyleSheet::load();
    // Servers on the local network through the system's DNS-SD daemon, when it answers; else the
    // services a local peer listed in the home's services file.
    if (!net::useSystemDnsSdIfAvailable())
        net::publishDnsSdServicesFile(fnd::Paths::preferences() + "/" + net::kDnsSdServicesFileName);

    auto& services = OVLaunchServices::shared();
    if (services.initializeServiceRunLoop) services.initializeServiceRunLoop();
    if (services.installImagePruneGuard) services.installImagePruneGuard();
    if (services.readSavedCastState) services.readSavedCastState();

    // Web and mail addresses the program opens go to the desktop's handlers.
    ui::DesktopLauncher::setEnabled(true);
    // The automation channel (a private socket in the sandbox's tmp/) and, when the program
    // runs on a terminal, alerts asked there.
    ui::AutomationServer::start(fnd::Paths::tmp() + "automation.sock");
    // A desktop window where a display exists; else, on a terminal, alerts are asked there.
    bool windowed = ui::DesktopWindow::open("Vesparo HD");
    if (!windowed && ::isatty(0)) ui::TerminalAlerts::start(0, ::isatty(1) ? 1 : 2);
    // An alert the window shows, or the terminal asks, is not said again on the terminal as a line;
    // without either (no display and no terminal to ask on) that line is how a person learns of it.
    ui::AlertPresenter::shared().setAlertLinesOnTerminal(!windowed && !ui::TerminalAlerts::isRunning());

    ui::setApplicationExitHandler(leave);
    leave(ui::Application::main(std::make_shared<OVApplication>(), std::make_shared<OVAppDelegate>()));
}
