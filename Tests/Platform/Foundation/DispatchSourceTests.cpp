// Timer sources on dispatch queues: fires follow the clock and run on the source's queue with its
// context, nothing fires before resume or after cancel, bad arguments give no source, and a
// handler that throws does not stop the fires that follow.

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/DispatchSource.h"
#include "Tests/Platform/Foundation/MainLoopFixture.h"

#include <atomic>
#include <stdexcept>
#include <string>

namespace fnd::test {
namespace {

struct Counter {
    std::atomic<int> fires{0};
    std::atomic<bool> onQueue{true};
    std::shared_ptr<DispatchQueue> queue;
    bool throwFirst = false;
};

void countFire(void* context)
{
    auto& c = *static_cast<Counter*>(context);
    if (!c.queue->isCurrent()) c.onQueue = false;
    const int n = ++c.fires;
    if (c.throwFirst && n == 1) throw std::runtime_error("first fire fails");
}

class DispatchSourceTest : public ManualClockTest {
protected:
    // Moves the clock one step and waits until the fires counted reach `want`.
    bool stepTo(Counter& c, double step, int want)
    {
        clock->advance(step);
        return RunLoop::main().runUntil([&] { return c.fires.load() >= want; }, 10);
    }
};

TEST_F(DispatchSourceTest, FiresEveryIntervalOnItsQueueWithItsContext)
{
    Counter c;
    c.queue = DispatchQueue::serial("ticks");
    fnd_dispatch_source_t s = fnd_dispatch_source_create(FND_DISPATCH_SOURCE_TYPE_TIMER, 0, 0, c.queue.get());
    ASSERT_NE(s, nullptr);
    fnd_dispatch_set_context(s, &c);
    fnd_dispatch_source_set_event_handler_f(s, &countFire);
    fnd_dispatch_source_set_timer(s, 0.5, 0.25);
    // Suspended until resumed: time passes without fires.
    clock->advance(1.0);
    c.queue->sync([] {});
    EXPECT_EQ(c.fires.load(), 0);
    fnd_dispatch_resume(s);
    clock->advance(0.4);
    c.queue->sync([] {});
    EXPECT_EQ(c.fires.load(), 0) << "the first fire is `start` after the resume";
    ASSERT_TRUE(stepTo(c, 0.1, 1));
    ASSERT_TRUE(stepTo(c, 0.25, 2));
    ASSERT_TRUE(stepTo(c, 0.25, 3));
    EXPECT_TRUE(c.onQueue.load());
    EXPECT_EQ(fnd_dispatch_source_testcancel(s), 0);
    fnd_dispatch_source_cancel(s);
    EXPECT_EQ(fnd_dispatch_source_testcancel(s), 1);
    clock->advance(1.0);
    c.queue->sync([] {});
    EXPECT_EQ(c.fires.load(), 3) << "no fire after cancel";
    fnd_dispatch_release(s);
}

TEST_F(DispatchSourceTest, AThrowingHandlerDoesNotStopLaterFires)
{
    Counter c;
    c.throwFirst = true;
    c.queue = DispatchQueue::serial("throws");
    fnd_dispatch_source_t s = fnd_dispatch_source_create(FND_DISPATCH_SOURCE_TYPE_TIMER, 0, 0, c.queue.get());
    fnd_dispatch_set_context(s, &c);
    fnd_dispatch_source_set_event_handler_f(s, &countFire);
    fnd_dispatch_source_set_timer(s, 0.1, 0.1);
    fnd_dispatch_resume(s);
    ASSERT_TRUE(stepTo(c, 0.1, 1));
    ASSERT_TRUE(stepTo(c, 0.1, 2));
    fnd_dispatch_release(s);
    clock->advance(1.0);
    c.queue->sync([] {});
    EXPECT_EQ(c.fires.load(), 2) << "releasing cancels";
}

TEST_F(DispatchSourceTest, BadArgumentsGiveNoSourceAndLabelsReadBack)
{
    auto q = DispatchQueue::serial("labelled");
    EXPECT_EQ(fnd_dispatch_source_create(2, 0, 0, q.get()), nullptr);
    EXPECT_EQ(fnd_dispatch_source_create(FND_DISPATCH_SOURCE_TYPE_TIMER, 1, 0, q.get()), nullptr);
    EXPECT_EQ(fnd_dispatch_source_create(FND_DISPATCH_SOURCE_TYPE_TIMER, 0, 1, q.get()), nullptr);
    EXPECT_EQ(fnd_dispatch_source_create(FND_DISPATCH_SOURCE_TYPE_TIMER, 0, 0, nullptr), nullptr);
    EXPECT_EQ(std::string(fnd_dispatch_queue_get_label(q.get())), "labelled");
    auto unlabelled = DispatchQueue::serial("");
    EXPECT_EQ(fnd_dispatch_queue_get_label(unlabelled.get()), nullptr);
    // Calls on no source are ignored.
    fnd_dispatch_resume(nullptr);
    fnd_dispatch_source_cancel(nullptr);
    fnd_dispatch_release(nullptr);
}

}  // namespace
}  // namespace fnd::test
