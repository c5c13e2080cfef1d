/*
 * Checks block-based observation of a key path, from registering through delivery to removal by
 * token or for a whole object. A small observable object reports its old and new value on each
 * set, and the tests record what reaches their blocks. Without a queue the block has run by the
 * time the setter returns; with the main queue it runs only once the main run loop is turned.
 * Tokens come from a process-wide counter, so the test that expects exact token numbers resets it
 * first. Console output is captured through a global hook that has to be cleared again.
 */
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Source/core/OVBlockObservation.h"
#include "Source/core/OVTokenGenerator.h"

#include <gtest/gtest.h>

#include <any>
#include <vector>

namespace {

class Observed : public fnd::Object {
public:
    void setValue(int v)
    {
        // The old value has to be read before the assignment, since observers are told both. The
        // two are not compared, so setting an equal value still reports a change.
        int old = value_;
        value_ = v;
        didChangeValueForKey("value", old, v);
    }

private:
    int value_ = 0;
};

struct Seen {
    int oldValue, newValue;
    bool operator==(const Seen&) const = default;
};

TEST(BlockObservation, IndependentRegistrationsGetOldAndNewValues)
{
    OVTokenGenerator::resetForTesting();
    auto object = std::make_shared<Observed>();
    std::vector<Seen> first, second;
    // Builds an observer block that appends to the given vector. The block keeps a reference, so
    // the vector must outlive the last change it is told of, and any_cast needs the values to be
    // exactly int.
    auto record = [](std::vector<Seen>& into) {
        return [&into](fnd::Object*, const fnd::Change& c) {
            into.push_back({std::any_cast<int>(c.oldValue), std::any_cast<int>(c.newValue)});
        };
    };
    OVToken a = ovAddObserverForKeyPath(object, "value", record(first));
    OVToken b = ovAddObserverForKeyPath(object, "value", record(second));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_TRUE(first.empty()) << "no initial call";

    object->setValue(5);
    // Removed between two changes: the first block has seen only 0 -> 5, while the second goes on
    // to see 5 -> 6, so one token ends one registration.
    ovRemoveObserverWithToken(object, a);
    object->setValue(6);
    EXPECT_EQ(first, (std::vector<Seen>{{0, 5}}));
    EXPECT_EQ(second, (std::vector<Seen>{{0, 5}, {5, 6}}));
}

TEST(BlockObservation, RemovingTwiceLogsAndChangesNothing)
{
    auto object = std::make_shared<Observed>();
    std::vector<std::string> lines;
    fnd::Console::setCaptureHook([&](const std::string& l) { lines.push_back(l); });
    int calls = 0;
    OVToken keep = ovAddObserverForKeyPath(object, "value", [&](fnd::Object*, const fnd::Change&) { ++calls; });
    OVToken gone = ovAddObserverForKeyPath(object, "value", [&](fnd::Object*, const fnd::Change&) { ++calls; });
    ovRemoveObserverWithToken(object, gone);
    ovRemoveObserverWithToken(object, gone);
    ovRemoveObserverWithToken(object, 0);
    // Cleared before the assertions, because a failing ASSERT leaves the function at once and the
    // hook would go on holding a reference to the dead vector.
    fnd::Console::clearCaptureHook();

    ASSERT_EQ(lines.size(), 1u) << "a zero token does nothing";
    EXPECT_NE(lines[0].find("[NSObject(OVBlockObservation) ovRemoveObserverWithBlockToken]: Ignoring attempt to remove "
                            "non-existent observer on "),
              std::string::npos);
    EXPECT_NE(lines[0].find(" for token " + std::to_string(gone) + "."), std::string::npos);
    object->setValue(1);
    EXPECT_EQ(calls, 1);
    (void)keep;
}

TEST(BlockObservation, RemoveAllEndsEveryRegistrationOfThatObject)
{
    auto object = std::make_shared<Observed>();
    auto other = std::make_shared<Observed>();
    int calls = 0, otherCalls = 0;
    OVToken t = ovAddObserverForKeyPath(object, "value", [&](fnd::Object*, const fnd::Change&) { ++calls; });
    ovAddObserverForKeyPath(object, "value", [&](fnd::Object*, const fnd::Change&) { ++calls; });
    // The same key path on a second object shows that removal goes by object and not by key.
    ovAddObserverForKeyPath(other, "value", [&](fnd::Object*, const fnd::Change&) { ++otherCalls; });
    ovRemoveAllObservers(object);
    object->setValue(3);
    other->setValue(3);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(otherCalls, 1);

    std::vector<std::string> lines;
    fnd::Console::setCaptureHook([&](const std::string& l) { lines.push_back(l); });
    ovRemoveObserverWithToken(object, t);
    fnd::Console::clearCaptureHook();
    EXPECT_EQ(lines.size(), 1u) << "its tokens no longer match any registration";
}

TEST(BlockObservation, QueueDeliveryRunsOnThatQueue)
{
    auto object = std::make_shared<Observed>();
    bool calledOnMain = false, called = false;
    ovAddObserverForKeyPath(object, "value", fnd::OperationQueue::main(), [&](fnd::Object* o, const fnd::Change&) {
        called = true;
        calledOnMain = fnd::RunLoop::isMainThread();
        EXPECT_EQ(o, object.get());
    });
    object->setValue(2);
    // The setter was called on the main thread, yet a main-queue block still waits for the loop to
    // turn.
    EXPECT_FALSE(called) << "delivered as an operation, not inline";
    fnd::RunLoop::main().runUntil([&] { return called; }, 2);
    EXPECT_TRUE(calledOnMain);
}

}  // namespace
