/*
 * Checks which observers a notification center calls for a post, in what order and on which
 * thread. The fixture gives a test its own center and a log, and record() ties the two together,
 * so delivery can be checked by comparing the log with the expected entries. Observers without a
 * queue run inside post() on the posting thread. Those with a queue are called from an operation,
 * so the test has to run the main loop or wait on the queue before looking at the result. The last
 * test uses the shared default center and empties it by a reset.
 */
#include "Tests/Platform/Foundation/MainLoopFixture.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/OperationQueue.h"

#include <atomic>
#include <thread>

using namespace fnd;

namespace {

class NotificationCenterTest : public fnd::test::MainLoopTest {
protected:
    NotificationCenter center;
    std::vector<std::string> log;

    // An empty name matches posts of any name and a null sender matches any sender. The entry is
    // built from the posted name, not the registered one, so an any-name observer still shows what
    // it received, as in "any-name:OVServerCurrentConnectionDidChange".
    NotificationCenter::Token record(const std::string& name, const Object* sender, const std::string& tag)
    {
        return center.observe(name, sender, [this, tag](const Notification& n) { log.push_back(tag + ":" + n.name); });
    }
};

TEST_F(NotificationCenterTest, DeliversSynchronouslyInRegistrationOrderWithNameAndSenderFilters)
{
    auto server = std::make_shared<Object>(), other = std::make_shared<Object>();
    record("OVServerCurrentConnectionDidChange", nullptr, "any-sender");
    record("", nullptr, "any-name");
    record("OVServerCurrentConnectionDidChange", server.get(), "from-server");
    record("OVItemStoreDidChangeNotification", nullptr, "other-name");

    center.post("OVServerCurrentConnectionDidChange", server, Value::dictionary());
    EXPECT_EQ(log, (std::vector<std::string>{"any-sender:OVServerCurrentConnectionDidChange",
                                             "any-name:OVServerCurrentConnectionDidChange",
                                             "from-server:OVServerCurrentConnectionDidChange"}));
    log.clear();
    center.post("OVServerCurrentConnectionDidChange", other);
    EXPECT_EQ(log, (std::vector<std::string>{"any-sender:OVServerCurrentConnectionDidChange",
                                             "any-name:OVServerCurrentConnectionDidChange"}));
}

TEST_F(NotificationCenterTest, CarriesObjectUserInfoAndContext)
{
    auto sender = std::make_shared<Object>();
    Notification seen;
    center.observe("KeyboardWillShow", nullptr, [&](const Notification& n) { seen = n; });
    Value info = Value::dictionary();
    info["duration"] = 0.25;
    center.post("KeyboardWillShow", sender, info, std::string("frame"));
    EXPECT_EQ(seen.object, sender);
    EXPECT_EQ(seen.userInfo, info);
    EXPECT_EQ(std::any_cast<std::string>(seen.context), "frame");
}

TEST_F(NotificationCenterTest, RemovalDuringAPostIsSafe)
{
    // Declared ahead of the observers because the lambdas capture them by reference: the tokens
    // are assigned only when the later registrations return, and the lambdas read them during the
    // post.
    NotificationCenter::Token second = 0, self = 0;
    center.observe("N", nullptr, [&](const Notification&) {
        log.push_back("first");
        center.remove(second);  // a later observer of the same post
        center.observe("N", nullptr, [&](const Notification&) { log.push_back("added"); });
    });
    second = record("N", nullptr, "second");
    self = center.observe("N", nullptr, [&](const Notification&) {
        log.push_back("self");
        center.remove(self);
    });
    center.post("N");
    EXPECT_EQ(log, (std::vector<std::string>{"first", "self"}));  // one added during the post waits for the next
    log.clear();
    // The first observer runs again here, so it removes a token that is already gone and registers
    // one more "added" observer. That new one also waits for a later post, which leaves a single
    // "added" in the log.
    center.post("N");
    EXPECT_EQ(log, (std::vector<std::string>{"first", "added"}));
}

TEST_F(NotificationCenterTest, ObserverWithAQueueGetsAnOperation)
{
    std::atomic<bool> onMain{false};
    center.observe("Main", nullptr, [&](const Notification&) { onMain = RunLoop::isMainThread(); },
                   OperationQueue::main());
    auto queue = std::make_shared<OperationQueue>("observer", 1);
    std::thread::id deliveredOn;
    auto removedLater = center.observe("Worker", nullptr,
                                       [&](const Notification&) { deliveredOn = std::this_thread::get_id(); }, queue);

    std::thread poster([&] { center.post("Main"); });
    poster.join();
    EXPECT_FALSE(onMain);  // not delivered on the posting thread
    // The flag turns true only if the observer runs on the main thread, so a call made directly on
    // the poster thread would leave it false and fail the next check.
    RunLoop::main().runPending();
    EXPECT_TRUE(onMain);

    center.post("Worker");
    queue->waitUntilAllOperationsAreFinished();
    // A default id stands for no thread. Without this check the next one would also pass if the
    // observer had never been called.
    EXPECT_NE(deliveredOn, std::thread::id{});
    EXPECT_NE(deliveredOn, std::this_thread::get_id());

    // Removed after the post but before the operation ran: not called.
    bool called = false;
    auto token = center.observe("Late", nullptr, [&](const Notification&) { called = true; }, OperationQueue::main());
    center.post("Late");
    center.remove(token);
    RunLoop::main().runPending();
    EXPECT_FALSE(called);
    center.remove(removedLater);
}

TEST_F(NotificationCenterTest, PostsFromManyThreadsAllArrive)
{
    // Atomic because an observer without a queue runs on whichever thread posts, so four threads
    // may increment it at once. Four threads with 100 posts apiece give 400.
    std::atomic<int> count{0};
    center.observe("Tick", nullptr, [&](const Notification&) { ++count; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) center.post("Tick");
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(count, 400);
}

TEST_F(NotificationCenterTest, ResetForTestingDropsTheDefaultCentresObservers)
{
    bool called = false;
    auto& shared = NotificationCenter::defaultCenter();
    EXPECT_NE(shared.observe("X", nullptr, [&](const Notification&) { called = true; }), 0u);
    // The reference taken before the reset is used again after it, so the reset has to empty the
    // existing center rather than put another in its place.
    NotificationCenter::resetForTesting();
    shared.post("X");
    EXPECT_FALSE(called);
    EXPECT_EQ(shared.observerCount(), 0u);
}

}  // namespace
