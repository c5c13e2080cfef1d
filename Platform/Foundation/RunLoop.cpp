#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/RunLoopActivity.h"

#include "Platform/Foundation/Clock.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <optional>
#include <thread>
#include <utility>

namespace fnd {

namespace {
constexpr double kNever = std::numeric_limits<double>::infinity();
// runPending stops after this many turns so that a block that keeps queueing itself cannot
// hang its caller.
constexpr int kMaxPendingTurns = 100;

constexpr double kAdvanceTolerance = 1e-6;

// A running loop looks at its read sources' descriptors when it goes to sleep on them, and between its sleeps only at
// those it has not looked at for this long: a loop that keeps busy still sees them soon, and one that turns a few
// times before it sleeps makes no system call for them in those turns.
constexpr double kLookAgainSeconds = 0.001;

std::atomic<uint64_t> gNextTimedSeq{1};

std::mutex gMainMutex;
std::atomic<std::thread::id> gMainThread{};

std::mutex gRegistryMutex;
std::vector<std::weak_ptr<detail::RunLoopState>>& registry()
{
    static auto* loops = new std::vector<std::weak_ptr<detail::RunLoopState>>();
    return *loops;
}

std::mutex gHooksMutex;
std::vector<std::function<void()>>& resetHooks()
{
    static auto* hooks = new std::vector<std::function<void()>>();
    return *hooks;
}

struct WaitState {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;

    void finish()
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        cv.notify_all();
    }
};

// Releases a waiting caller even when the block throws.
struct FinishOnExit {
    std::shared_ptr<WaitState> wait;
    ~FinishOnExit()
    {
        if (wait) wait->finish();
    }
};

struct QueuedBlock {
    std::function<void()> fn;
    Modes modes;
    uint64_t seq = 0;
    std::shared_ptr<WaitState> wait;
};

std::chrono::steady_clock::time_point steadyFromSeconds(double s)
{
    using namespace std::chrono;
    // The clock counts nanoseconds in 64 bits (about 292 years): a time beyond that would wrap
    // round into the past, and a wait until it would return at once, again and again. A billion
    // seconds is "never" here.
    if (!(s < 1e9)) return steady_clock::time_point::max();
    return steady_clock::time_point(duration_cast<steady_clock::duration>(duration<double>(s)));
}

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void signalWakeFd(int fd)
{
    uint64_t one = 1;
    if (fd >= 0) (void)!::write(fd, &one, sizeof one);
}
}  // namespace

bool modesInclude(const Modes& modes, const std::string& mode)
{
    if (modes.empty()) return mode == kDefaultRunLoopMode;
    for (const auto& m : modes) {
        if (m == mode) return true;
        if (m == kCommonRunLoopModes && (mode == kDefaultRunLoopMode || mode == kTrackingRunLoopMode)) return true;
    }
    return false;
}

namespace detail {

std::atomic<uint64_t> gMainSourcesRun{0};

void countSource()
{
    if (RunLoop::isMainThread()) ++gMainSourcesRun;
}

struct RunLoopState {
    mutable std::mutex mutex;
    std::condition_variable cv;
    uint64_t generation = 0;  // bumped by everything that may make work ready
    std::deque<QueuedBlock> blocks;
    uint64_t nextBlockSeq = 1;
    std::vector<std::shared_ptr<TimedSource>> timed;
    std::vector<std::pair<std::string, const void*>> pushed;
    std::vector<std::string> runModes;  // modes of nested runFor calls, innermost last
    bool stopRequested = false;
    std::atomic<std::thread::id> owner{};
    std::vector<std::shared_ptr<ReadSource>> reads;
    // While read sources are waited for, the loop sleeps in poll() rather than on the condition: an event
    // descriptor (made with the first read source) wakes it then.
    std::atomic<int> wakeFd{-1};
    std::atomic<bool> polling{false};

    ~RunLoopState()
    {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    // After the generation changed; the lock need not be held.
    void wakePoller()
    {
        if (polling.load()) signalWakeFd(wakeFd.load());
    }

    void wakeLocked()
    {
        ++generation;
        cv.notify_all();
        wakePoller();
    }

    std::string modeLocked() const
    {
        if (!runModes.empty()) return runModes.back();
        if (!pushed.empty()) return pushed.back().first;
        return kDefaultRunLoopMode;
    }

    double nextFireLocked(const std::string& mode) const
    {
        double next = kNever;
        for (const auto& t : timed)
            if (modesInclude(t->modes_, mode)) next = std::min(next, t->fireHostTime());
        return next;
    }

    void eraseLocked(const TimedSource* source)
    {
        auto it = std::find_if(timed.begin(), timed.end(), [&](const auto& t) { return t.get() == source; });
        if (it != timed.end()) {
            (*it)->scheduled_ = false;
            timed.erase(it);
        }
    }

    // Takes everything out; the caller releases it outside the lock.
    void dropAll(std::deque<QueuedBlock>& blocksOut, std::vector<std::shared_ptr<TimedSource>>& timedOut,
                 std::vector<std::shared_ptr<ReadSource>>& readsOut)
    {
        std::lock_guard<std::mutex> lock(mutex);
        blocksOut.swap(blocks);
        timedOut.swap(timed);
        readsOut.swap(reads);
        for (auto& t : timedOut) t->scheduled_ = false;
        wakeLocked();
    }
};

TimedSource::TimedSource(double fireHostTime, Modes modes)
    : fireTime_(fireHostTime), modes_(modes.empty() ? Modes{kDefaultRunLoopMode} : std::move(modes)),
      seq_(gNextTimedSeq++)
{
}

TimedSource::~TimedSource() = default;

void TimedSource::wakeLoop()
{
    if (auto loop = loop_.lock()) {
        std::lock_guard<std::mutex> lock(loop->mutex);
        loop->wakeLocked();
    }
}

void TimedSource::removeFromLoop()
{
    std::shared_ptr<TimedSource> keep;  // released after the lock
    if (auto loop = loop_.lock()) {
        std::lock_guard<std::mutex> lock(loop->mutex);
        auto it = std::find_if(loop->timed.begin(), loop->timed.end(), [&](const auto& t) { return t.get() == this; });
        if (it != loop->timed.end()) {
            keep = *it;
            scheduled_ = false;
            loop->timed.erase(it);
        }
    }
}

}  // namespace detail

// --- PerformHandle ---------------------------------------------------------------------

PerformHandle::PerformHandle(double fireHostTime, Modes modes, std::function<void()> block)
    : TimedSource(fireHostTime, std::move(modes)), block_(std::move(block))
{
}

namespace {

// What a settled perform hands out, to be run or dropped once its lock is released.
struct Taken {
    std::function<void()> block;
    std::shared_ptr<void> keepAlive;
};

// Marks a perform run or cancelled (`outcome`, one of the two flags) under its lock and takes its
// block and what it keeps alive; nullopt when it was settled before.
std::optional<Taken> settle(std::mutex& mutex, const std::atomic<bool>& ran, const std::atomic<bool>& cancelled,
                            std::atomic<bool>& outcome, std::function<void()>& block, std::shared_ptr<void>& keepAlive)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (ran || cancelled) return std::nullopt;
    outcome = true;
    return Taken{std::exchange(block, nullptr), std::exchange(keepAlive, nullptr)};
}

}  // namespace

void PerformHandle::cancel()
{
    // The block and what it captured go only after the perform has left the loop.
    if (auto taken = settle(mutex_, ran_, cancelled_, cancelled_, block_, keepAlive_)) removeFromLoop();
}

bool PerformHandle::fireSource()
{
    if (auto taken = settle(mutex_, ran_, cancelled_, ran_, block_, keepAlive_); taken && taken->block) taken->block();
    return false;
}

void PerformHandle::discard() { settle(mutex_, ran_, cancelled_, cancelled_, block_, keepAlive_); }

// --- ReadSource ---------------------------------------------------------------------------

ReadSource::ReadSource(int fd, double deadline, Modes modes, std::function<void(bool)> block)
    : fd_(fd), deadline_(deadline), modes_(modes.empty() ? Modes{kDefaultRunLoopMode} : std::move(modes)),
      block_(std::move(block))
{
}

std::function<void(bool)> ReadSource::take()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(block_, nullptr);
}

void ReadSource::cancel()
{
    if (auto loop = loop_.lock()) {
        std::lock_guard<std::mutex> lock(loop->mutex);
        auto& reads = loop->reads;
        reads.erase(std::remove_if(reads.begin(), reads.end(), [&](const auto& r) { return r.get() == this; }),
                    reads.end());
    }
    // Released here, after the loop let go of the source.
    std::function<void(bool)> block = take();
}

// --- RunLoop ----------------------------------------------------------------------------

RunLoop::RunLoop() : state_(std::make_shared<detail::RunLoopState>())
{
    state_->owner = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    auto& loops = registry();
    loops.erase(std::remove_if(loops.begin(), loops.end(), [](const auto& w) { return w.expired(); }), loops.end());
    loops.push_back(state_);
}

RunLoop::~RunLoop()
{
    std::deque<QueuedBlock> blocks;
    std::vector<std::shared_ptr<detail::TimedSource>> timed;
    std::vector<std::shared_ptr<ReadSource>> reads;
    state_->dropAll(blocks, timed, reads);
    for (auto& r : reads) r->take();
    for (auto& b : blocks)
        if (b.wait) b.wait->finish();  // the thread is gone: nobody will run these
    for (auto& t : timed) t->discard();
}

RunLoop& RunLoop::main()
{
    static RunLoop* loop = new RunLoop();  // never freed: other threads may still post to it at exit
    if (gMainThread.load() == std::thread::id{}) {
        std::lock_guard<std::mutex> lock(gMainMutex);
        if (gMainThread.load() == std::thread::id{}) {
            gMainThread = std::this_thread::get_id();
            loop->state_->owner = std::this_thread::get_id();
        }
    }
    return *loop;
}

void RunLoop::setMainThread()
{
    {
        std::lock_guard<std::mutex> lock(gMainMutex);
        gMainThread = std::this_thread::get_id();
    }
    main().state_->owner = std::this_thread::get_id();
}

bool RunLoop::isMainThread() { return gMainThread.load() == std::this_thread::get_id(); }

RunLoop& RunLoop::current()
{
    if (isMainThread()) return main();
    thread_local std::unique_ptr<RunLoop> loop;
    if (!loop) loop.reset(new RunLoop());
    return *loop;
}

bool RunLoop::isCurrent() const { return state_->owner.load() == std::this_thread::get_id(); }

void RunLoop::wakeAll()
{
    std::vector<std::shared_ptr<detail::RunLoopState>> loops;
    {
        std::lock_guard<std::mutex> lock(gRegistryMutex);
        for (auto& w : registry())
            if (auto s = w.lock()) loops.push_back(std::move(s));
    }
    for (auto& s : loops) {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->wakeLocked();
    }
}

void RunLoop::perform(std::function<void()> block, const Modes& modes, bool wait)
{
    if (!block) return;
    if (wait && isCurrent()) {
        block();
        return;
    }
    auto waitState = wait ? std::make_shared<WaitState>() : nullptr;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->blocks.push_back(QueuedBlock{std::move(block), modes.empty() ? Modes{kDefaultRunLoopMode} : modes,
                                             state_->nextBlockSeq++, waitState});
        ++state_->generation;
    }
    // Woken after the lock is let go of: a loop woken under it would only wait again for the lock. The
    // generation changed under the lock, so a loop about to wait sees the block either way.
    state_->cv.notify_all();
    state_->wakePoller();
    if (waitState) {
        std::unique_lock<std::mutex> lock(waitState->mutex);
        waitState->cv.wait(lock, [&] { return waitState->done; });
    }
}

std::shared_ptr<PerformHandle> RunLoop::performAfter(double delay, std::function<void()> block, const Modes& modes)
{
    if (!(delay > 0)) delay = 0;
    auto handle = std::make_shared<PerformHandle>(Clock::hostTime() + delay, modes, std::move(block));
    addTimedSource(handle);
    return handle;
}

std::shared_ptr<ReadSource> RunLoop::addReadSource(int fd, double timeoutSeconds, std::function<void(bool)> block,
                                                   const Modes& modes)
{
    if (!block) return nullptr;
    if (!(timeoutSeconds >= 0)) timeoutSeconds = 0;
    const double now = steadySeconds();
    auto source = std::make_shared<ReadSource>(fd, now + std::min(timeoutSeconds, 1.0e9), modes, std::move(block));
    source->loop_ = state_;
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Whoever adds it has just written what it waits for an answer to: the loop's sleep looks first.
    source->checkedAt_ = now;
    if (state_->wakeFd < 0) state_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    state_->reads.push_back(source);
    state_->wakeLocked();
    return source;
}

bool RunLoop::fireReadSources(bool lookAtAll)
{
    // Each candidate with its descriptor's place among those looked at now, or kFound: the loop's sleep found it
    // readable.
    constexpr size_t kFound = size_t(-1);
    std::vector<std::pair<std::shared_ptr<ReadSource>, size_t>> candidates;
    std::vector<pollfd> fds;
    double now;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->reads.empty()) return false;
        now = steadySeconds();
        const std::string mode = state_->modeLocked();
        for (const auto& r : state_->reads) {
            if (!modesInclude(r->modes_, mode)) continue;
            if (r->ready_) {
                candidates.emplace_back(r, kFound);
            } else if (lookAtAll || now - r->checkedAt_ >= kLookAgainSeconds || now >= r->deadline_) {
                r->checkedAt_ = now;
                candidates.emplace_back(r, fds.size());
                fds.push_back(pollfd{r->fd_, POLLIN, 0});
            }
        }
    }
    if (candidates.empty()) return false;
    if (!fds.empty() && ::poll(fds.data(), nfds_t(fds.size()), 0) < 0)
        for (auto& p : fds) p.revents = 0;
    bool ran = false;
    for (auto& [source, looked] : candidates) {
        const bool readable = looked == kFound || fds[looked].revents != 0;
        if (!readable && now < source->deadline_) continue;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            auto& reads = state_->reads;
            auto it = std::find(reads.begin(), reads.end(), source);
            if (it == reads.end()) continue;  // cancelled meanwhile
            reads.erase(it);
        }
        std::function<void(bool)> block = source->take();
        if (!block) continue;
        detail::countSource();
        block(readable);
        ran = true;
    }
    return ran;
}

void RunLoop::addTimedSource(std::shared_ptr<detail::TimedSource> source)
{
    if (!source) return;
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (source->scheduled_) return;
    source->loop_ = state_;
    source->scheduled_ = true;
    state_->timed.push_back(std::move(source));
    state_->wakeLocked();
}

std::string RunLoop::currentMode() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->modeLocked();
}

bool RunLoop::isTracking() const { return currentMode() == kTrackingRunLoopMode; }

void RunLoop::pushMode(const std::string& mode, const void* requester)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->pushed.emplace_back(mode, requester);
    state_->wakeLocked();
}

void RunLoop::popMode(const std::string& mode, const void* requester)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto& pushed = state_->pushed;
    for (auto it = pushed.rbegin(); it != pushed.rend(); ++it) {
        if (it->first == mode && it->second == requester) {
            pushed.erase(std::next(it).base());
            state_->wakeLocked();
            return;
        }
    }
}

uint64_t mainLoopSourcesRun() { return detail::gMainSourcesRun.load(); }

double RunLoop::nextFireHostTime() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->nextFireLocked(state_->modeLocked());
}

bool RunLoop::runOnce(bool lookAtAll)
{
    uint64_t blockLimit, timedLimit;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        blockLimit = state_->nextBlockSeq - 1;
        timedLimit = gNextTimedSeq.load() - 1;
    }
    return runOnceUpTo(blockLimit, timedLimit, Clock::hostTime(), lookAtAll);
}

bool RunLoop::runOnceUpTo(uint64_t blockLimit, uint64_t timedLimit, double now, bool lookAtAll)
{
    bool ran = false;
    // Blocks first, in the order they were queued; those of other modes keep their place.
    for (;;) {
        QueuedBlock block;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            const std::string mode = state_->modeLocked();
            auto& blocks = state_->blocks;
            auto it = std::find_if(blocks.begin(), blocks.end(), [&](const QueuedBlock& b) {
                return b.seq <= blockLimit && modesInclude(b.modes, mode);
            });
            if (it == blocks.end()) break;
            block = std::move(*it);
            blocks.erase(it);
        }
        FinishOnExit finish{block.wait};
        detail::countSource();
        block.fn();
        ran = true;
    }
    // Then timers and delayed performs that are due, earliest first, ties in scheduling order.
    // Sources scheduled during this turn wait for the next one.
    for (;;) {
        std::shared_ptr<detail::TimedSource> source;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            const std::string mode = state_->modeLocked();
            auto& timed = state_->timed;
            auto best = timed.end();
            for (auto it = timed.begin(); it != timed.end(); ++it) {
                const auto& t = *it;
                if (t->seq_ > timedLimit || t->fireHostTime() > now || !modesInclude(t->modes_, mode)) continue;
                if (best == timed.end() || t->fireHostTime() < (*best)->fireHostTime() ||
                    (t->fireHostTime() == (*best)->fireHostTime() && t->seq_ < (*best)->seq_))
                    best = it;
            }
            if (best == timed.end()) break;
            source = *best;
            source->scheduled_ = false;
            timed.erase(best);
        }
        detail::countSource();
        bool again = source->fireSource();
        ran = true;
        if (again) {
            std::lock_guard<std::mutex> lock(state_->mutex);
            if (source->isLive() && !source->scheduled_) {
                source->scheduled_ = true;
                state_->timed.push_back(source);
                state_->wakeLocked();
            }
        }
    }
    // Then the descriptors waited for that are ready.
    if (fireReadSources(lookAtAll)) ran = true;
    return ran;
}

void RunLoop::runPending()
{
    for (int turn = 0; turn < kMaxPendingTurns; ++turn)
        if (!runOnce()) break;
}

void RunLoop::runLoop(const std::function<bool()>& done, double realSeconds, bool stoppable, double pollSeconds)
{
    const double deadline = realSeconds >= kNever ? kNever : steadySeconds() + realSeconds;
    for (;;) {
        uint64_t generation;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            if (stoppable && state_->stopRequested) {
                state_->stopRequested = false;
                return;
            }
            generation = state_->generation;
        }
        const bool ran = runOnce(false);
        if (done()) return;

        std::unique_lock<std::mutex> lock(state_->mutex);
        if (stoppable && state_->stopRequested) {
            state_->stopRequested = false;
            return;
        }
        if (steadySeconds() >= deadline) return;
        if (ran || state_->generation != generation) continue;
        // Nothing ready: sleep until woken, the real deadline, or (system clock only) the next
        // timer of this mode. Under the manual clock timers fire only when time is advanced.
        double wakeAt = std::min(deadline, steadySeconds() + pollSeconds);
        if (!Clock::isManual()) wakeAt = std::min(wakeAt, state_->nextFireLocked(state_->modeLocked()));
        if (!state_->reads.empty() && state_->wakeFd >= 0) {
            // Descriptors waited for: sleep in poll() on them and on the wake-up event. What the sleep finds is noted
            // in the sources, for the turn that follows to fire without looking again.
            std::vector<pollfd> fds{pollfd{state_->wakeFd, POLLIN, 0}};
            std::vector<std::shared_ptr<ReadSource>> watched;
            const std::string mode = state_->modeLocked();
            for (const auto& r : state_->reads) {
                if (!modesInclude(r->modes_, mode)) continue;
                fds.push_back(pollfd{r->fd_, POLLIN, 0});
                watched.push_back(r);
                wakeAt = std::min(wakeAt, r->deadline_);
            }
            if (fds.size() > 1) {
                state_->polling = true;
                lock.unlock();
                timespec wait{};
                timespec* waitFor = nullptr;
                if (wakeAt < kNever) {
                    const double left = std::max(0.0, std::min(wakeAt - steadySeconds(), 1.0e6));
                    wait.tv_sec = time_t(left);
                    wait.tv_nsec = long((left - double(wait.tv_sec)) * 1e9);
                    waitFor = &wait;
                }
                const int polled = ::ppoll(fds.data(), nfds_t(fds.size()), waitFor, nullptr);
                if (polled > 0 && fds[0].revents != 0) {
                    uint64_t count;
                    (void)!::read(fds[0].fd, &count, sizeof count);
                }
                const double now = steadySeconds();
                lock.lock();
                state_->polling = false;
                if (polled >= 0) {
                    for (size_t i = 0; i < watched.size(); ++i) {
                        watched[i]->checkedAt_ = now;
                        if (fds[i + 1].revents != 0) watched[i]->ready_ = true;
                    }
                }
                continue;
            }
        }
        auto woken = [&] { return state_->generation != generation || (stoppable && state_->stopRequested); };
        if (wakeAt >= kNever)
            state_->cv.wait(lock, woken);
        else
            state_->cv.wait_until(lock, steadyFromSeconds(wakeAt), woken);
    }
}

void RunLoop::run()
{
    runLoop([] { return false; }, kNever, true, kNever);
}

void RunLoop::stop()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopRequested = true;
    state_->wakeLocked();
}

void RunLoop::runFor(const std::string& mode, double seconds)
{
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->runModes.push_back(mode);
        state_->wakeLocked();
    }
    struct PopMode {
        detail::RunLoopState* state;
        ~PopMode()
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (!state->runModes.empty()) state->runModes.pop_back();
            state->wakeLocked();
        }
    } pop{state_.get()};
    if (!(seconds > 0)) seconds = 0;
    if (Clock::isManual())
        advanceBy(seconds);
    else
        runLoop([] { return false; }, seconds, true, kNever);
}

bool RunLoop::runUntil(std::function<bool()> pred, double timeoutSeconds)
{
    if (!pred) return false;
    if (pred()) return true;
    if (!(timeoutSeconds > 0)) timeoutSeconds = 0;
    // pred may turn true through another thread without waking this loop: look again often.
    runLoop(pred, timeoutSeconds, true, 0.005);
    return pred();
}

void RunLoop::advanceBy(double dt)
{
    ManualClock* clock = Clock::manual();
    if (!clock) return;
    const double target = clock->hostTime() + dt;
    for (;;) {
        runPending();
        const double next = nextFireHostTime();
        // Times are sums of decimal steps: a fire time a rounding error past the target is due.
        if (next > target + kAdvanceTolerance) break;
        // Still due after runPending: something keeps rescheduling itself at the same time.
        if (next <= clock->hostTime()) break;
        clock->setHostTime(next);
    }
    clock->setHostTime(target);
    runPending();
}

void RunLoop::resetMainForTesting()
{
    RunLoop& loop = main();
    std::deque<QueuedBlock> blocks;
    std::vector<std::shared_ptr<detail::TimedSource>> timed;
    std::vector<std::shared_ptr<ReadSource>> reads;
    loop.state_->dropAll(blocks, timed, reads);
    for (auto& r : reads) r->take();
    {
        std::lock_guard<std::mutex> lock(loop.state_->mutex);
        loop.state_->pushed.clear();
        loop.state_->stopRequested = false;
    }
    for (auto& b : blocks)
        if (b.wait) b.wait->finish();
    for (auto& t : timed) t->discard();
    blocks.clear();
    timed.clear();
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard<std::mutex> lock(gHooksMutex);
        hooks = resetHooks();
    }
    for (auto& hook : hooks) hook();
    Clock::installSystem();
}

void RunLoop::cancelTimedSources(const std::function<bool(const detail::TimedSource&)>& match)
{
    std::vector<std::shared_ptr<detail::TimedSource>> taken;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        auto& timed = state_->timed;
        for (auto it = timed.begin(); it != timed.end();) {
            if (match(**it)) {
                (*it)->scheduled_ = false;
                taken.push_back(std::move(*it));
                it = timed.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& t : taken) t->discard();
}

void RunLoop::addMainResetHook(std::function<void()> hook)
{
    if (!hook) return;
    std::lock_guard<std::mutex> lock(gHooksMutex);
    resetHooks().push_back(std::move(hook));
}

// --- delayed performs on targets ---------------------------------------------------------

namespace {
class TargetPerform : public PerformHandle {
public:
    TargetPerform(double fire, Modes modes, std::function<void()> block, std::shared_ptr<Object> target,
                  std::string action, PerformArgument argument)
        : PerformHandle(fire, std::move(modes), std::move(block)), target_(target.get()), action_(std::move(action)),
          argument_(std::move(argument))
    {
        keepAlive_ = std::move(target);
    }

    bool matches(const Object* target, const std::string* action, const PerformArgument* argument) const
    {
        if (target_ != target) return false;
        if (action && *action != action_) return false;
        if (argument && !performArgumentsEqual(*argument, argument_)) return false;
        return true;
    }

private:
    const Object* target_;
    std::string action_;
    PerformArgument argument_;
};

void cancelMatching(const Object* target, const std::string* action, const PerformArgument* argument)
{
    RunLoop::current().cancelTimedSources([&](const detail::TimedSource& source) {
        auto* perform = dynamic_cast<const TargetPerform*>(&source);
        return perform && perform->matches(target, action, argument);
    });
}
}  // namespace

bool performArgumentsEqual(const PerformArgument& a, const PerformArgument& b)
{
    if (a.index() != b.index()) return false;
    switch (a.index()) {
    case 0: return true;
    case 1: return std::get<1>(a) == std::get<1>(b);
    default: return std::get<2>(a).get() == std::get<2>(b).get();
    }
}

void performAfterDelay(std::shared_ptr<Object> target, const std::string& action, PerformArgument argument,
                       double delay, std::function<void()> block, const Modes& modes)
{
    if (!(delay > 0)) delay = 0;
    auto perform = std::make_shared<TargetPerform>(Clock::hostTime() + delay, modes, std::move(block),
                                                   std::move(target), action, std::move(argument));
    RunLoop::current().addTimedSource(perform);
}

void cancelPreviousPerforms(const Object* target) { cancelMatching(target, nullptr, nullptr); }

void cancelPreviousPerforms(const Object* target, const std::string& action)
{
    cancelMatching(target, &action, nullptr);
}

void cancelPreviousPerforms(const Object* target, const std::string& action, const PerformArgument& argument)
{
    cancelMatching(target, &action, &argument);
}

}  // namespace fnd
