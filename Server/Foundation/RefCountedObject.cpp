/*
 * Runs the reference count under a spin lock and deletes the object when the count falls from 1.
 * Storing the mark while the lock is held makes a later retain fail and a later release do
 * nothing. The null and failed-retain reports of AutoPtr also live here.
 */
#include "Server/Foundation/RefCountedObject.h"

namespace Orvane::Foundation {

RefCountedObject::~RefCountedObject() = default;

bool RefCountedObject::retain()
{
    ScopedSpinLock guard(lock_);
    const std::int32_t count = count_.load(std::memory_order_relaxed);
    if (count == destroyingMark)
        return false;
    count_.store(count + 1, std::memory_order_relaxed);
    return true;
}

void RefCountedObject::release()
{
    bool last = false;
    {
        ScopedSpinLock guard(lock_);
        const std::int32_t count = count_.load(std::memory_order_relaxed);
        if (count == destroyingMark)
            return;
        last = count == 1;
        count_.store(last ? destroyingMark : count - 1, std::memory_order_relaxed);
    }
    // Destruction waits until the guard's scope has ended, because deleting the object also
    // destroys the lock_ that the guard would unlock.
    if (last)
        destroy();
}

void RefCountedObject::destroy()
{
    delete this;
}

} // namespace Orvane::Foundation

#include "Server/Foundation/AutoPtr.h"

#include <Poco/Exception.h>

#include <cstdio>

namespace Orvane::Foundation::Private {

void throwNullAutoPtr()
{
    throw Poco::NullPointerException();
}

void reportFailedRetain()
{
    std::fputs("Warning: AutoPtr failed to retain object!", stderr);
    std::fputs("\n\n*** entering ovf_debug_break ***\n\n\n", stderr);
    std::fflush(stderr);
}

} // namespace Orvane::Foundation::Private
