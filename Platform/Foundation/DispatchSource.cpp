/*
 * Turns repeating timers into handler runs on dispatch queues, behind a C interface. One shared
 * run-loop thread keeps the timers; a fire does not call the handler there but queues a block that
 * reads the handler and context when it runs. The timer starts once a time is set and the source
 * is resumed, in either order. The state is reference-counted apart from the handle, so a queued
 * fire can outlast the release of its source.
 */
#include "Platform/Foundation/DispatchSource.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Timer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// The thread whose run loop keeps the fire times of every source.
fnd::RunLoop& sourceLoop()
{
    static fnd::RunLoop* loop = [] {
        std::promise<fnd::RunLoop*> ready;
        auto future = ready.get_future();
        std::thread([&ready] {
            fnd::RunLoop& l = fnd::RunLoop::current();
            ready.set_value(&l);
            l.run();
        }).detach();
        return future.get();
    }();
    return *loop;
}

// The mutex guards the handler, context, times, flags and timer; firePending is atomic because
// fires touch it without the lock. The queue is set once at creation.
struct SourceState : std::enable_shared_from_this<SourceState> {
    std::shared_ptr<fnd::DispatchQueue> queue;
    std::mutex mutex;
    fnd_dispatch_function_t handler = nullptr;
    void* context = nullptr;
    double start = 0, interval = 0;
    bool timerSet = false, resumed = false, cancelled = false;
    std::shared_ptr<fnd::Timer> timer;
    std::atomic<bool> firePending{false};

    // The caller holds the mutex. Both set_timer and resume call this, and whichever completes the
    // pair starts the timer; an existing timer makes further calls do nothing.
    void startLocked()
    {
        if (!timerSet || !resumed || cancelled || timer) return;
        // The state owns the timer, so a strong reference in the callback would form a cycle and
        // keep both alive.
        std::weak_ptr<SourceState> weak = shared_from_this();
        timer = std::make_shared<fnd::Timer>(interval, true, [weak](fnd::Timer&) {
            if (auto s = weak.lock()) s->fire();
        }, fnd::Modes{fnd::kCommonRunLoopModes});
        // The start delay counts from this moment, not from set_timer: with a start of 0.5 and a
        // resume 3 seconds later, the first fire is due 3.5 seconds after the timer was set.
        timer->setFireHostTime(fnd::Clock::hostTime() + start);
        sourceLoop().addTimedSource(timer);
    }
    // On the source loop's thread: hand one run of the handler to the queue.
    void fire()
    {
        // If three fires come while the queue is busy, the first queues a block and the other two
        // return here, so the handler runs once.
        if (firePending.exchange(true)) return;  // merged into the waiting one
        queue->async([self = shared_from_this()] {
            // Cleared before the handler runs, so a fire during a long handler queues one more run
            // instead of being lost.
            self->firePending = false;
            fnd_dispatch_function_t h;
            void* ctx;
            {
                // Copies under the lock and calls without it, so the handler may cancel its own
                // source or change its context without deadlocking. A run already past this check
                // is neither stopped nor waited for by cancel.
                std::lock_guard lock(self->mutex);
                if (self->cancelled) return;
                h = self->handler;
                ctx = self->context;
            }
            if (!h) return;
            try {
                h(ctx);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "dispatch source handler on \"%s\" threw: %s\n", self->queue->label().c_str(),
                             e.what());
            } catch (...) {
                std::fprintf(stderr, "dispatch source handler on \"%s\" threw\n", self->queue->label().c_str());
            }
        });
    }
    void cancel()
    {
        std::shared_ptr<fnd::Timer> t;
        {
            std::lock_guard lock(mutex);
            cancelled = true;
            // Taken out under the lock but invalidated after it, so no timer code runs while the
            // mutex is held. The cancelled flag stays set, so a later resume cannot start a new
            // timer.
            t = std::move(timer);
        }
        if (t) t->invalidate();
    }
};

}  // namespace

struct fnd_dispatch_source_s {
    std::shared_ptr<SourceState> state;
};

extern "C" {

fnd_dispatch_source_t fnd_dispatch_source_create(uintptr_t type, uintptr_t handle, uintptr_t mask,
                                                 fnd::DispatchQueue* queue)
{
    if (type != FND_DISPATCH_SOURCE_TYPE_TIMER || handle != 0 || mask != 0 || !queue) return nullptr;
    std::shared_ptr<fnd::DispatchQueue> keep;
    try {
        // A serial queue is owned by shared pointers, so this keeps it alive as long as the
        // source's state. The main and global queues have no such owner, and the call throws.
        keep = queue->shared_from_this();
    } catch (const std::bad_weak_ptr&) {
        // The main and global queues live for the whole process.
        keep = std::shared_ptr<fnd::DispatchQueue>(queue, [](fnd::DispatchQueue*) {});
    }
    auto s = new fnd_dispatch_source_s;
    s->state = std::make_shared<SourceState>();
    s->state->queue = std::move(keep);
    return s;
}

void fnd_dispatch_source_set_timer(fnd_dispatch_source_t source, double start, double interval)
{
    if (!source) return;
    auto& st = *source->state;
    std::lock_guard lock(st.mutex);
    if (st.timerSet) return;  // one timer per source
    // A negative start becomes 0, and an interval of 0 becomes 0.001 seconds.
    st.start = std::max(0.0, start);
    st.interval = std::max(0.001, interval);
    st.timerSet = true;
    st.startLocked();
}

void fnd_dispatch_set_context(fnd_dispatch_source_t source, void* context)
{
    if (!source) return;
    std::lock_guard lock(source->state->mutex);
    // The pointer is not owned. It must stay valid until no handler run can still be using it,
    // which may be after cancel returns.
    source->state->context = context;
}

void fnd_dispatch_source_set_event_handler_f(fnd_dispatch_source_t source, fnd_dispatch_function_t handler)
{
    if (!source) return;
    std::lock_guard lock(source->state->mutex);
    source->state->handler = handler;
}

void fnd_dispatch_resume(fnd_dispatch_source_t source)
{
    if (!source) return;
    std::lock_guard lock(source->state->mutex);
    // A flag, not a count: one resume is enough and repeated ones change nothing.
    source->state->resumed = true;
    source->state->startLocked();
}

void fnd_dispatch_source_cancel(fnd_dispatch_source_t source)
{
    if (source) source->state->cancel();
}

long fnd_dispatch_source_testcancel(fnd_dispatch_source_t source)
{
    if (!source) return 0;
    std::lock_guard lock(source->state->mutex);
    return source->state->cancelled ? 1 : 0;
}

void fnd_dispatch_release(fnd_dispatch_source_t source)
{
    if (!source) return;
    // Cancel comes first because queued fires hold the state themselves and would otherwise still
    // call the handler after the handle is gone.
    source->state->cancel();
    delete source;
}

const char* fnd_dispatch_queue_get_label(fnd::DispatchQueue* queue)
{
    if (!queue || queue->label().empty()) return nullptr;
    // The text belongs to the queue and is valid only while the queue lives.
    return queue->label().c_str();
}
}
