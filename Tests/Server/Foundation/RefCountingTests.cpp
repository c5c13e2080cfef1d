/*
 * Verifies intrusive reference counting through AutoPtr, and the SpinLock. An object starts with a
 * count of one that belongs to its creator, AutoPtr copies add to it, and the last release calls
 * the virtual destroy(). While an object is being destroyed its count is replaced by a mark that
 * refuses new references. Threaded tests then check that counts and a guarded counter lose no
 * update.
 */
#include "Server/Foundation/AutoPtr.h"
#include "Server/Foundation/RefCountedObject.h"
#include "Server/Foundation/SpinLock.h"

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Foundation;

namespace {

// The exact text that a failed retain in AutoPtr writes to stderr, line breaks included, as the
// test compares the whole captured output.
const char* const failedRetainText =
    "Warning: AutoPtr failed to retain object!\n\n*** entering ovf_debug_break ***\n\n\n";

struct Base : RefCountedObject
{
    explicit Base(int* destroyed) : destroyed(destroyed) {}
    // Counting comes first, because the base destroy() ends the object and its members cannot be
    // touched afterwards.
    void destroy() override
    {
        ++*destroyed;
        RefCountedObject::destroy();
    }
    int* destroyed;
};

// Adds nothing to Base; it exists so that a cast can tell two dynamic types apart.
struct Derived : Base
{
    using Base::Base;
};

// Runs code from its destructor that tries to take new references to itself.
struct SelfReferencing : RefCountedObject
{
    ~SelfReferencing() override
    {
        // Results go to static members because the object itself is gone by the time the test can
        // look.
        countDuringDestructor = referenceCount();
        retainDuringDestructor = retain();
        release(); // a release of a marked object must not destroy it again
        countAfterRelease = referenceCount();
        // The AutoPtr tries to retain an object that is already marked, is refused and becomes
        // null instead of keeping a pointer that would soon dangle.
        AutoPtr<SelfReferencing> copy(this, true);
        copyWasNull = copy.isNull();
    }
    void destroy() override
    {
        ++destroyCalls;
        RefCountedObject::destroy();
    }
    static inline int destroyCalls = 0;
    static inline int countDuringDestructor = 0;
    static inline int countAfterRelease = 0;
    // These two defaults are the opposite of what the test expects, so a destructor that never ran
    // cannot pass.
    static inline bool retainDuringDestructor = true;
    static inline bool copyWasNull = false;
};

// Holds the only reference to a child.
struct Parent : RefCountedObject
{
    AutoPtr<Base> child;
};

} // namespace

TEST(RefCountedObject, NewObjectHoldsTheCreatorsReference)
{
    int destroyed = 0;
    AutoPtr<Base> p(new Base(&destroyed));
    EXPECT_EQ(p->referenceCount(), 1);
    {
        AutoPtr<Base> copy(p);
        EXPECT_EQ(p->referenceCount(), 2);
        // A move passes the reference on: the source becomes null and the count stays at 2.
        AutoPtr<Base> moved(std::move(copy));
        EXPECT_TRUE(copy.isNull());
        EXPECT_EQ(p->referenceCount(), 2);
    }
    EXPECT_EQ(p->referenceCount(), 1);
    EXPECT_EQ(destroyed, 0);
    p = nullptr;
    EXPECT_EQ(destroyed, 1);
}

TEST(RefCountedObject, DestroyingMarkBlocksNewReferencesDuringDestruction)
{
    SelfReferencing::destroyCalls = 0;
    // The object must die while stderr is captured, which is why the pointer has a block of its
    // own.
    testing::internal::CaptureStderr();
    {
        AutoPtr<SelfReferencing> p(new SelfReferencing);
    }
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(SelfReferencing::destroyCalls, 1);
    EXPECT_EQ(SelfReferencing::countDuringDestructor, RefCountedObject::destroyingMark);
    EXPECT_FALSE(SelfReferencing::retainDuringDestructor);
    EXPECT_EQ(SelfReferencing::countAfterRelease, RefCountedObject::destroyingMark);
    EXPECT_TRUE(SelfReferencing::copyWasNull);
    // Exactly one warning is expected. It comes from the AutoPtr copy; the direct retain() reports
    // its refusal by returning false and prints nothing.
    EXPECT_EQ(err, failedRetainText);
}

TEST(AutoPtr, NullDereferenceThrowsButGetDoesNot)
{
    AutoPtr<Base> p;
    EXPECT_EQ(p.get(), nullptr);
    EXPECT_FALSE(p);
    EXPECT_THROW((void)p->destroyed, Poco::NullPointerException);
    EXPECT_THROW((void)*p, Poco::NullPointerException);
}

TEST(AutoPtr, CastToDerivedClass)
{
    int destroyed = 0;
    AutoPtr<Base> derived(new Derived(&destroyed));
    AutoPtr<Base> plain(new Base(&destroyed));

    // A successful cast takes a reference of its own. A failed one returns null and leaves the
    // count alone, as the plain object shows below.
    AutoPtr<Derived> d = derived.cast<Derived>();
    ASSERT_FALSE(d.isNull());
    EXPECT_EQ(derived->referenceCount(), 2);
    EXPECT_TRUE(plain.cast<Derived>().isNull());
    EXPECT_EQ(plain->referenceCount(), 1);

    AutoPtr<Base> back = d; // derived-to-base copy
    EXPECT_EQ(derived->referenceCount(), 3);
}

TEST(AutoPtr, AssignmentKeepsTheNewObjectAliveWhenTheOldOneOwnsIt)
{
    int destroyed = 0;
    AutoPtr<RefCountedObject> holder(new Parent); // the only reference to the parent
    auto* parent = static_cast<Parent*>(holder.get());
    parent->child = new Base(&destroyed); // the only reference to the child

    const AutoPtr<RefCountedObject>& same = holder;
    // Releasing before checking for the same object would take the count from 1 to 0 and destroy
    // the parent.
    holder = same; // same object: nothing changes
    EXPECT_EQ(holder->referenceCount(), 1);

    // Dropping the parent drops the child's last reference unless the new
    // reference is taken first.
    holder = parent->child;
    EXPECT_EQ(destroyed, 0);
    ASSERT_FALSE(holder.isNull());
    EXPECT_EQ(holder->referenceCount(), 1);
    holder = nullptr;
    EXPECT_EQ(destroyed, 1);
}

TEST(AutoPtr, CountsStayExactUnderConcurrentCopies)
{
    int destroyed = 0;
    AutoPtr<Base> shared(new Base(&destroyed));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // A round takes two references and gives both back, so the count must end where it began.
        // A lost increment could destroy the object early, and a lost decrement would leave the
        // count above 1.
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                AutoPtr<Base> copy(shared);
                AutoPtr<Base> another;
                another = copy;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(shared->referenceCount(), 1);
    EXPECT_EQ(destroyed, 0);
}

TEST(SpinLock, GuardsACriticalSection)
{
    SpinLock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50000; ++i) {
                ScopedSpinLock guard(&lock);
                // The counter is a plain long, so the lock alone keeps the increments apart: 4 *
                // 50000 = 200000 if none is lost.
                ++counter;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 200000);
    EXPECT_FALSE(lock.isLocked());
    EXPECT_TRUE(lock.tryLock());
    // The lock is not recursive: a second attempt fails even on the thread that holds it. The
    // unlock below pairs with the successful attempt.
    EXPECT_FALSE(lock.tryLock());
    lock.unlock();
}
