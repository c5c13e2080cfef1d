#pragma once
// The application object: its delegate, the life cycle, windows and the idle timer.
// On this platform the program is active while it runs; tests (and SIGUSR1/SIGUSR2 for
// manual runs) move it to the background and back; SIGINT/SIGTERM terminate it.

#include "Platform/Foundation/Object.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class Event;
class Window;
class Application;

// Posted (object: the application) when the system runs short of memory.
constexpr const char* kApplicationDidReceiveMemoryWarningNotification = "ApplicationDidReceiveMemoryWarningNotification";

class ApplicationDelegate : public fnd::Object {
public:
    virtual bool didFinishLaunching(Application&) { return true; }
    virtual void willResignActive(Application&) {}
    virtual void didBecomeActive(Application&) {}
    virtual void didEnterBackground(Application&) {}
    virtual void willEnterForeground(Application&) {}
    virtual void willTerminate(Application&) {}
    virtual void handleEventsForBackgroundURLSession(Application&, const std::string& identifier,
                                                     std::function<void()> completionHandler)
    {
        (void)identifier;
        if (completionHandler) completionHandler();
    }
};

class Application : public fnd::Object {
public:
    enum class State { Active, Inactive, Background };

    Application();
    ~Application() override;
    const char* className() const override { return "Application"; }

    static std::shared_ptr<Application> shared();
    static void setShared(std::shared_ptr<Application> app);

    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<ApplicationDelegate> d) { delegate_ = std::move(d); }

    std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }
    void setKeyWindow(const std::shared_ptr<Window>& window);
    std::vector<std::shared_ptr<Window>> windows() const;

    // YES keeps the screen awake. Overridable so that an application can count requests.
    virtual void setIdleTimerDisabled(bool disabled);
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    int idleTimerCalls() const { return idleTimerCalls_; }  // how often the platform was asked

    State applicationState() const { return state_; }

    // Hands an address to the system (the store's pages, mail links, the web): it is recorded in the
    // presentation registry and, once the program enables the desktop launcher, opened by the
    // desktop's handler. False for an empty address, or one no installed handler can open.
    bool openURL(const std::string& url);

    // Work the application asks to finish in the background. The model grants every task
    // without a time limit; expireBackgroundTasks() (tests, or the runtime when it must stop)
    // calls each live task's expiration handler once, which should end the task. Identifiers
    // start at 1 (0 means none). Main thread.
    uint64_t beginBackgroundTask(std::function<void()> expirationHandler);
    void endBackgroundTask(uint64_t identifier);
    size_t backgroundTaskCount() const { return backgroundTasks_.size(); }
    void expireBackgroundTasks();

    // Remote-control events (play, pause, skip and seek commands of a headset or a remote) reach
    // the first responder only while the application receives them; off at first. Not counted:
    // one end stops what any number of begins started.
    void beginReceivingRemoteControlEvents() { receivingRemoteControlEvents_ = true; }
    void endReceivingRemoteControlEvents() { receivingRemoteControlEvents_ = false; }
    bool isReceivingRemoteControlEvents() const { return receivingRemoteControlEvents_; }
    // Where a remote-control source (the automation channel, tests) hands in an event: delivered
    // to the first responder while receiving. False when dropped.
    bool sendRemoteControlEvent(const Event& event);

    // Counted: touches are dropped while any caller still ignores them.
    void beginIgnoringInteractionEvents();
    void endIgnoringInteractionEvents();
    bool isIgnoringInteractionEvents() const;

    // --- life-cycle events (the runtime drives them; tests call them directly) ---
    void finishLaunching();
    void resignActive();
    void becomeActive();
    void enterBackground();   // resign, then background
    void enterForeground();   // foreground, then become active
    void terminate();
    void handleEventsForBackgroundURLSession(const std::string& identifier, std::function<void()> completion);
    // A memory warning (the model has no memory pressure of its own: tests and the automation
    // channel send it): every controller of every window (root, children and presented ones)
    // gets didReceiveMemoryWarning, then kApplicationDidReceiveMemoryWarningNotification is posted.
    void receiveMemoryWarning();

    // Blocks SIGINT, SIGTERM, SIGUSR1 and SIGUSR2 in the calling thread, so that threads
    // started later inherit the mask and the signals reach only the runtime's signal thread.
    static void prepareSignals();

    // Launches the application and runs the main loop until SIGINT/SIGTERM or stop();
    // then the will-terminate path runs. Returns the exit status.
    static int main(std::shared_ptr<Application> app, std::shared_ptr<ApplicationDelegate> delegate);
    static void requestStop();

private:
    std::shared_ptr<ApplicationDelegate> delegate_;
    std::weak_ptr<Window> keyWindow_;
    std::vector<std::weak_ptr<Window>> windows_;
    bool idleTimerDisabled_ = false;
    bool receivingRemoteControlEvents_ = false;
    int idleTimerCalls_ = 0;
    State state_ = State::Inactive;
    std::map<uint64_t, std::function<void()>> backgroundTasks_;
    uint64_t nextBackgroundTask_ = 1;
};

}  // namespace ui
