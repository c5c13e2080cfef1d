#pragma once

#include "Server/Foundation/SpinLock.h"

#include <atomic>
#include <cstdint>

namespace Orvane::Foundation {

// Intrusive reference count. A new object starts with one reference, owned by
// its creator; the release that drops the last reference marks the object as
// being destroyed (count -42) and destroys it. While it is marked, retain fails,
// so code run by the destructor cannot bring the object back to life.
class RefCountedObject
{
public:
    static constexpr std::int32_t destroyingMark = -42;

    RefCountedObject() = default;
    RefCountedObject(const RefCountedObject&) = delete;
    RefCountedObject& operator=(const RefCountedObject&) = delete;

    // Adds a reference; false (and nothing added) when the object is being destroyed.
    virtual bool retain();
    // Drops a reference; the last one destroys the object. Does nothing on an
    // object that is already being destroyed.
    virtual void release();
    // Deletes the object; called once, outside the lock, by the last release.
    virtual void destroy();

    // The current count, read without the lock (a snapshot for copy-on-write
    // decisions and diagnostics).
    std::int32_t referenceCount() const noexcept { return count_.load(std::memory_order_relaxed); }

protected:
    virtual ~RefCountedObject();

private:
    SpinLock lock_;
    // Changed only under lock_; atomic so the unlocked snapshot above is well defined.
    std::atomic<std::int32_t> count_{1};
};

} // namespace Orvane::Foundation
