#pragma once
// Dispatch queues: serial queues with a label (FIFO, one block at a time), global concurrent
// queues by priority, and the main queue (the main run loop in the common modes).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace fnd {

namespace detail {
struct DispatchQueueState;
}

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    static constexpr int kPriorityHigh = 2;
    static constexpr int kPriorityDefault = 0;
    static constexpr int kPriorityLow = -2;
    static constexpr int kPriorityBackground = INT16_MIN;

    // A serial queue runs its blocks on the threads of `target` (the default-priority global
    // queue when null); targeting another serial queue serialises with it.
    static std::shared_ptr<DispatchQueue> serial(std::string label, std::shared_ptr<DispatchQueue> target = nullptr);
    static DispatchQueue& main();
    static DispatchQueue& global(int priority = kPriorityDefault);

    const std::string& label() const;
    bool isSerial() const;  // true for serial queues and the main queue

    // From any thread; never runs the block inline.
    void async(std::function<void()> block);
    // Blocks until the block has run (on a global queue it runs on the caller's thread). An
    // exception thrown by the block reaches the caller. Calling sync on a serial queue from a
    // block of that queue (or of a queue it runs on) would deadlock: it is a programming fault
    // and aborts with a message.
    void sync(std::function<void()> block);
    // Runs the block asynchronously after `delay` seconds of fnd::Clock host time.
    void after(double delay, std::function<void()> block);
    // True inside a block of this queue (for the main queue: on the main thread).
    bool isCurrent() const;

    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

private:
    enum class Kind { Main, Global, Serial };
    DispatchQueue(Kind kind, std::string label, std::shared_ptr<DispatchQueue> target);
    void drain();
    bool runsOnCurrentThread() const;  // this queue or one it runs on is current

    Kind kind_;
    std::string label_;
    std::shared_ptr<DispatchQueue> targetKeep_;  // keeps a serial target alive
    DispatchQueue* target_ = nullptr;
    std::unique_ptr<detail::DispatchQueueState> state_;
};

}  // namespace fnd
