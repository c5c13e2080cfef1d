/*
 * Runs one application object through its life cycle and out of the process. Signals are blocked
 * first, then one thread waits for them and queues the matching transition on the main loop, so
 * the state changes they ask for happen on the main thread. Each transition updates the state,
 * calls the delegate and then posts the notification, in that order. Ending has two routes, the
 * main loop returning and a lost display, and the shared ending flag lets only one of them run the
 * will-terminate path.
 */
#include "Platform/UI/Application.h"
#include "Platform/UI/ApplicationExit.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/LifeCycle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/DesktopLauncher.h"
#include "Platform/UI/Event.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/Responder.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace ui {

bool Application::openURL(const std::string& url)
{
    if (url.empty()) return false;
    // Recorded before any attempt to open it, so the registry also holds addresses the desktop
    // could not open.
    PresentationRegistry::shared().urlOpened(url);
    // A program run for a person hands the address to the desktop; false when nothing can open it.
    if (DesktopLauncher::isEnabled()) return DesktopLauncher::open(url);
    // With the launcher off, recording the address counts as success.
    return true;
}


namespace {
// Guards gShared, since shared() may create the object on whichever thread asks first.
std::mutex gSharedMutex;
std::shared_ptr<Application> gShared;
// Never destroyed: the exit handler may still be called while static destructors would run.
std::function<void(int)>& exitHandler()
{
    static auto* handler = new std::function<void(int)>();
    return *handler;
}
// Stays 0 on a normal end. A lost display sets it to 1, which main() returns if the loop was
// stopped from another thread.
std::atomic<int> gExitStatus{0};
std::atomic<bool> gDisplayLost{false};
// The main thread has begun to end the program: the will-terminate path or the exit handler.
std::atomic<bool> gEnding{false};

// Both the mask and the waiting thread take their set from here, so they cannot drift apart:
// sigwait needs the signals it waits for to be blocked.
sigset_t handledSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    return set;
}

void post(const char* name, const std::shared_ptr<Application>& app)
{
    fnd::NotificationCenter::defaultCenter().post(name, app);
}
}  // namespace

Application::Application() = default;
Application::~Application() = default;

std::shared_ptr<Application> Application::shared()
{
    std::lock_guard<std::mutex> lock(gSharedMutex);
    if (!gShared) gShared = std::make_shared<Application>();
    return gShared;
}

// Passing null drops the current object, and the next shared() call then makes a plain
// Application.
void Application::setShared(std::shared_ptr<Application> app)
{
    std::lock_guard<std::mutex> lock(gSharedMutex);
    gShared = std::move(app);
}

// The first time a window becomes key it also joins the list behind windows(); making it key again
// adds no second entry.
void Application::setKeyWindow(const std::shared_ptr<Window>& window)
{
    keyWindow_ = window;
    for (auto& w : windows_)
        if (w.lock() == window) return;
    windows_.push_back(window);
}

// Only weak references are kept, so the list does not prolong a window's life; closed ones are
// skipped here and the rest come in the order they were registered.
std::vector<std::shared_ptr<Window>> Application::windows() const
{
    std::vector<std::shared_ptr<Window>> out;
    for (auto& w : windows_)
        if (auto s = w.lock()) out.push_back(s);
    return out;
}

// Each call counts, even one that leaves the value as it was.
void Application::setIdleTimerDisabled(bool disabled)
{
    idleTimerDisabled_ = disabled;
    ++idleTimerCalls_;
}

bool Application::sendRemoteControlEvent(const Event& event)
{
    if (!receivingRemoteControlEvents_ || event.type() != Event::Type::RemoteControl) return false;
    Responder::sendRemoteControlEvent(event);
    return true;
}

void Application::beginIgnoringInteractionEvents() { EventDispatcher::shared().beginIgnoringInteractionEvents(); }
void Application::endIgnoringInteractionEvents() { EventDispatcher::shared().endIgnoringInteractionEvents(); }
bool Application::isIgnoringInteractionEvents() const { return EventDispatcher::shared().isIgnoringInteractionEvents(); }

// Like the other transitions, this needs the object to be owned by a shared_ptr, because
// shared_from_this supplies the notification's object.
void Application::finishLaunching()
{
    auto self = std::static_pointer_cast<Application>(shared_from_this());
    if (delegate_) delegate_->didFinishLaunching(*this);
    post(fnd::kApplicationDidFinishLaunchingNotification, self);
}

void Application::resignActive()
{
    if (state_ != State::Active) return;
    // Set before the callbacks, so the delegate and observers already read the new state, and a
    // nested call returns at the guard.
    state_ = State::Inactive;
    auto self = std::static_pointer_cast<Application>(shared_from_this());
    if (delegate_) delegate_->willResignActive(*this);
    post(fnd::kApplicationWillResignActiveNotification, self);
}

// To return from the background use enterForeground(), which announces the return before it ends
// up here.
void Application::becomeActive()
{
    if (state_ == State::Active) return;
    state_ = State::Active;
    auto self = std::static_pointer_cast<Application>(shared_from_this());
    if (delegate_) delegate_->didBecomeActive(*this);
    post(fnd::kApplicationDidBecomeActiveNotification, self);
}

namespace {
// Depth first: a controller, its children with their subtrees, then whatever it presents. The
// search through the output also means that a controller reached by two routes, or from two
// windows, is warned once.
void collectControllers(const std::shared_ptr<ViewController>& c, std::vector<std::shared_ptr<ViewController>>& out)
{
    // Bounded: a malformed tree (a cycle) never loops.
    if (!c || out.size() > 10000 || std::find(out.begin(), out.end(), c) != out.end()) return;
    out.push_back(c);
    for (const auto& child : c->childViewControllers()) collectControllers(child, out);
    collectControllers(c->presentedViewController(), out);
}
}  // namespace

void Application::receiveMemoryWarning()
{
    // Locking the weak pointer gives null instead of throwing when no shared_ptr owns the object;
    // otherwise it keeps the application alive through the callbacks.
    auto keep = weak_from_this().lock();
    // Collected in full before the first warning, with owning pointers, so a controller may
    // dismiss others in its callback without upsetting the walk.
    std::vector<std::shared_ptr<ViewController>> controllers;
    for (const auto& w : windows()) collectControllers(w->rootViewController(), controllers);
    for (const auto& c : controllers) c->didReceiveMemoryWarning();
    fnd::NotificationCenter::defaultCenter().post(kApplicationDidReceiveMemoryWarningNotification,
                                                  std::const_pointer_cast<fnd::Object>(keep));
}

void Application::enterBackground()
{
    if (state_ == State::Background) return;
    // From Active this passes through Inactive, so observers see will-resign before
    // did-enter-background. From Inactive it does nothing and only the second pair of callbacks
    // follows.
    resignActive();
    state_ = State::Background;
    auto self = std::static_pointer_cast<Application>(shared_from_this());
    if (delegate_) delegate_->didEnterBackground(*this);
    post(fnd::kApplicationDidEnterBackgroundNotification, self);
}

uint64_t Application::beginBackgroundTask(std::function<void()> expirationHandler)
{
    const uint64_t identifier = nextBackgroundTask_++;
    backgroundTasks_[identifier] = std::move(expirationHandler);
    return identifier;
}

void Application::endBackgroundTask(uint64_t identifier) { backgroundTasks_.erase(identifier); }

void Application::expireBackgroundTasks()
{
    // A snapshot: handlers end their tasks (and may begin others) while this runs.
    std::vector<std::pair<uint64_t, std::function<void()>>> live(backgroundTasks_.begin(), backgroundTasks_.end());
    // A task that an earlier handler ended is skipped: if handler 1 ends task 2, handler 2 is not
    // called. The copy in the snapshot is what runs, so a handler can erase its own map entry
    // while executing.
    for (auto& [identifier, handler] : live)
        if (backgroundTasks_.count(identifier) && handler) handler();
}

void Application::enterForeground()
{
    if (state_ != State::Background) return;
    // Inactive comes first because becomeActive() announces the second step, Inactive to Active.
    state_ = State::Inactive;
    auto self = std::static_pointer_cast<Application>(shared_from_this());
    if (delegate_) delegate_->willEnterForeground(*this);
    post(fnd::kApplicationWillEnterForegroundNotification, self);
    becomeActive();
}

// Only announces the end; it neither stops the loop nor leaves the process. Use requestStop() to
// bring a running program down.
void Application::terminate()
{
    auto self = std::static_pointer_cast<Application>(shared_from_this());
    if (delegate_) delegate_->willTerminate(*this);
    post(fnd::kApplicationWillTerminateNotification, self);
}

// Without a delegate the completion is called at once, so the caller is not left waiting for it.
void Application::handleEventsForBackgroundURLSession(const std::string& identifier, std::function<void()> completion)
{
    if (delegate_)
        delegate_->handleEventsForBackgroundURLSession(*this, identifier, std::move(completion));
    else if (completion)
        completion();
}

void Application::prepareSignals()
{
    sigset_t set = handledSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// The stop is queued rather than called directly, so other threads, such as the signal thread, can
// ask for it.
void Application::requestStop()
{
    fnd::RunLoop::main().perform([] { fnd::RunLoop::main().stop(); }, {fnd::kCommonRunLoopModes});
}

int Application::main(std::shared_ptr<Application> app, std::shared_ptr<ApplicationDelegate> delegate)
{
    // Must come before any thread is started: a new thread inherits the mask, and one with these
    // signals unblocked could be killed by their default action.
    prepareSignals();
    fnd::RunLoop::setMainThread();
    // Needed before the signal thread starts, since its queued work finds the application through
    // shared().
    setShared(app);
    app->setDelegate(std::move(delegate));

    // The signals are blocked everywhere; this thread alone takes them and turns them
    // into work on the main loop.
    std::thread([] {
        sigset_t set = handledSignals();
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0) continue;
            if (sig == SIGUSR1) {
                fnd::RunLoop::main().perform([] { Application::shared()->enterBackground(); }, {fnd::kCommonRunLoopModes});
            } else if (sig == SIGUSR2) {
                fnd::RunLoop::main().perform([] { Application::shared()->enterForeground(); }, {fnd::kCommonRunLoopModes});
            } else {
                fnd::Console::log(sig == SIGINT ? "Interrupted, terminating" : "Terminating on request");
                requestStop();
                return;
            }
        }
    }).detach();

    app->finishLaunching();
    app->becomeActive();
    fnd::RunLoop::main().run();
    // Claiming the flag first means that a display lost during terminate() finds it set and exits
    // at once instead of running the path again.
    if (!gEnding.exchange(true)) app->terminate();
    return gExitStatus.load();
}

void setApplicationExitHandler(std::function<void(int status)> handler) { exitHandler() = std::move(handler); }

void applicationDisplayLost(const std::string& display)
{
    // Only the first caller logs and sets the status, which must happen before the stop is
    // requested so that main() returns 1.
    if (!gDisplayLost.exchange(true)) {
        gExitStatus = 1;
        fnd::Console::logf("The display %s was lost; ending", display.c_str());
    }
    if (!fnd::RunLoop::isMainThread()) {
        // The main loop ends the program as on SIGINT; this thread never goes back into the connection.
        Application::requestStop();
        // pause() returns after a signal handler has run, so it is repeated to keep the promise
        // never to return.
        for (;;) ::pause();
    }
    // On the main thread, inside the dead connection: the rest of the main path runs from here. A second
    // call (the ending itself touched the display) leaves at once.
    if (gEnding.exchange(true)) {
        // _Exit skips static destructors and does not promise to flush stdio, so buffered output
        // is written out first.
        std::fflush(nullptr);
        std::_Exit(1);
    }
    Application::shared()->terminate();
    // The handler is expected to leave the process itself; the lines below end it when none is set
    // or it returns.
    if (auto& handler = exitHandler()) handler(1);
    std::fflush(nullptr);
    std::_Exit(1);
}

}  // namespace ui
