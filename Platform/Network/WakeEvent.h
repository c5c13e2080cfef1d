#pragma once
// A wake-up for a worker thread that sleeps in poll(): any thread may call wake(), which makes
// wakeFd() readable until the worker drains it. Without an event descriptor (the system refused
// one) wake() does nothing and the worker wakes only for its own sockets.

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace net::detail {

class WakeEvent {
public:
    WakeEvent() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~WakeEvent()
    {
        if (wakeFd_ >= 0) ::close(wakeFd_);
    }
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    int wakeFd() const { return wakeFd_; }

    void wake()
    {
        uint64_t one = 1;
        if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof one);
    }

    // After poll() said wakeFd() is readable.
    void drainWake()
    {
        uint64_t count;
        (void)!::read(wakeFd_, &count, sizeof count);
    }

private:
    const int wakeFd_;
};

}  // namespace net::detail
