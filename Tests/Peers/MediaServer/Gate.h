#pragma once
// A named hold on a server's answers: while a gate is closed, the handlers that pass it wait
// until the test releases it or the server stops. "Slow" is a gate, never a sleep.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace peers {

class Gate {
public:
    // Later passes wait.
    void close();
    // Lets every waiting and later pass through (until closed again).
    void release();
    bool isClosed() const;
    // Handlers waiting now.
    size_t waiting() const;

    // Waits while closed. False when the gate was torn down (the server stops): the handler
    // should then give up.
    bool pass();
    // Releases for good: every pass now and later returns false at once.
    void tearDown();
    // Open and usable again after a tear-down (the server restarts).
    void reset();

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool closed_ = false;
    bool tornDown_ = false;
    size_t waiting_ = 0;
    uint64_t releases_ = 0;
};

}  // namespace peers
