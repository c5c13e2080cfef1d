#pragma once

#include <atomic>
#include <thread>

namespace Orvane::Foundation {

// A lock word for critical sections of a few instructions (a reference count,
// a pointer swap). Waiters spin instead of sleeping, so never hold it across
// anything that can block.
class SpinLock
{
public:
    SpinLock() = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    void lock() noexcept
    {
        for (;;) {
            if (!flag_.test_and_set(std::memory_order_acquire))
                return;
            // Spin on a plain read so the cache line is not hammered with writes.
            // After a short burst, give the time slice away: the holder may
            // have been preempted.
            for (unsigned spins = 0; flag_.test(std::memory_order_relaxed); ++spins) {
                if (spins < 64)
                    relax();
                else
                    std::this_thread::yield();
            }
        }
    }

    bool tryLock() noexcept { return !flag_.test_and_set(std::memory_order_acquire); }

    void unlock() noexcept { flag_.clear(std::memory_order_release); }

    bool isLocked() const noexcept { return flag_.test(std::memory_order_relaxed); }

private:
    static void relax() noexcept
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
        asm volatile("yield" ::: "memory");
#endif
    }

    std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

// Holds a spin lock for the lifetime of the guard.
class ScopedSpinLock
{
public:
    explicit ScopedSpinLock(SpinLock* lock) noexcept : lock_(lock) { lock_->lock(); }
    explicit ScopedSpinLock(SpinLock& lock) noexcept : ScopedSpinLock(&lock) {}
    ~ScopedSpinLock() { lock_->unlock(); }

    ScopedSpinLock(const ScopedSpinLock&) = delete;
    ScopedSpinLock& operator=(const ScopedSpinLock&) = delete;

private:
    SpinLock* lock_;
};

} // namespace Orvane::Foundation
