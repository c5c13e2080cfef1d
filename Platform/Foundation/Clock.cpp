#include "Platform/Foundation/Clock.h"

#include "Platform/Foundation/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace fnd {

namespace {
constexpr double kReferenceDateOffset = 978307200.0;  // 1 January 2001 in seconds since 1970

std::mutex& clockMutex()
{
    static std::mutex m;
    return m;
}
std::atomic<ManualClock*> gManual{nullptr};

double systemWall()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// steady_clock is CLOCK_MONOTONIC on Linux; the run loops convert host times back to it.
double systemHost()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

double Clock::now()
{
    if (ManualClock* m = gManual.load()) return m->now();
    return systemWall();
}

double Clock::hostTime()
{
    if (ManualClock* m = gManual.load()) return m->hostTime();
    return systemHost();
}

double Clock::absoluteTime() { return now() - kReferenceDateOffset; }

ManualClock& Clock::installManual()
{
    static ManualClock* instance = new ManualClock();  // never freed: loops may read it at exit
    if (!gManual.load()) {
        {
            std::lock_guard<std::mutex> lock(clockMutex());
            instance->wall_ = systemWall();
            // Host time never goes back, not even across re-installations.
            instance->host_ = std::max(instance->host_, systemHost());
        }
        gManual.store(instance);
        RunLoop::wakeAll();
    }
    return *instance;
}

void Clock::installSystem()
{
    if (gManual.exchange(nullptr)) RunLoop::wakeAll();
}

void Clock::sleepFor(double seconds)
{
    if (!(seconds > 0)) return;
    if (!isManual()) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return;
    }
    // A nanosecond of slack: steps that add up to the wait in floating point still end it.
    const double until = hostTime() + seconds - 1e-9;
    while (isManual() && hostTime() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool Clock::isManual() { return gManual.load() != nullptr; }

ManualClock* Clock::manual() { return gManual.load(); }

double ManualClock::now() const
{
    std::lock_guard<std::mutex> lock(clockMutex());
    return wall_;
}

double ManualClock::hostTime() const
{
    std::lock_guard<std::mutex> lock(clockMutex());
    return host_;
}

void ManualClock::setNow(double wall)
{
    std::lock_guard<std::mutex> lock(clockMutex());
    wall_ = wall;
}

void ManualClock::setHostTime(double host)
{
    {
        std::lock_guard<std::mutex> lock(clockMutex());
        if (host <= host_) return;
        wall_ += host - host_;
        host_ = host;
    }
    RunLoop::wakeAll();
}

void ManualClock::advance(double dt)
{
    if (!(dt > 0)) dt = 0;
    if (RunLoop::isMainThread() && gManual.load() == this) {
        RunLoop::main().advanceBy(dt);
        return;
    }
    setHostTime(hostTime() + dt);
}

}  // namespace fnd
