// The base object's lock, observers and associated values, which an object makes only when first asked for
// them: what a fresh object answers before that, and many threads asking a fresh object at once all sharing
// the one set that is kept.

#include "Platform/Foundation/Object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(ObjectTest, AFreshObjectHasNoObserversOrValuesAndGainsThemOnFirstUse)
{
    auto object = std::make_shared<fnd::Object>();
    EXPECT_FALSE(object->hasObservers("k"));
    EXPECT_FALSE(object->removeObserver(1));
    EXPECT_FALSE(object->associatedValue("k").has_value());
    object->removeAllObservers();
    object->setAssociatedValue("k", fnd::Any());
    object->didChangeValueForKey("k", fnd::Any(1), fnd::Any(2));  // nobody to tell

    int seen = 0;
    const auto token = object->addObserver("k", [&](fnd::Object* changed, const fnd::Change& change) {
        EXPECT_EQ(changed, object.get());
        seen = std::any_cast<int>(change.newValue);
    });
    EXPECT_TRUE(object->hasObservers("k"));
    EXPECT_FALSE(object->hasObservers("other"));
    object->didChangeValueForKey("k", fnd::Any(1), fnd::Any(2));
    EXPECT_EQ(seen, 2);
    object->setAssociatedValue("k", fnd::Any(std::string("v")));
    EXPECT_EQ(std::any_cast<std::string>(object->associatedValue("k")), "v");
    object->setAssociatedValue("k", fnd::Any());
    EXPECT_FALSE(object->associatedValue("k").has_value());
    EXPECT_TRUE(object->removeObserver(token));
    EXPECT_FALSE(object->removeObserver(token));
    object->didChangeValueForKey("k", fnd::Any(2), fnd::Any(3));
    EXPECT_EQ(seen, 2);
    // The lock is recursive and the same one every time.
    std::lock_guard outer(object->synchronizedMutex());
    std::lock_guard inner(object->synchronizedMutex());
    EXPECT_EQ(&object->synchronizedMutex(), &object->synchronizedMutex());
}

TEST(ObjectTest, ThreadsFirstUsingAFreshObjectAtOnceShareOneLockAndEveryObserverIsKept)
{
    constexpr int kThreads = 8;
    for (int round = 0; round < 200; ++round) {
        auto object = std::make_shared<fnd::Object>();
        std::latch start(kThreads);
        std::vector<std::recursive_mutex*> locks(kThreads);
        std::atomic<int> told{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                if (i % 2)
                    locks[size_t(i)] = &object->synchronizedMutex();
                object->addObserver("k", [&](fnd::Object*, const fnd::Change&) { ++told; });
                if (!(i % 2))
                    locks[size_t(i)] = &object->synchronizedMutex();
            });
        }
        for (auto& t : threads) t.join();
        ASSERT_EQ(std::set<std::recursive_mutex*>(locks.begin(), locks.end()).size(), 1u) << "round " << round;
        object->didChangeValueForKey("k", fnd::Any(), fnd::Any());
        ASSERT_EQ(told.load(), kThreads) << "round " << round;
    }
}

}  // namespace
