#pragma once
// Holds the shared-data store's opening (its class mutex "OVSharedDataStore") on a thread of its own until
// released, or for 30 s at most: an open of the shared store asked for on the main thread meanwhile holds the
// main loop up until then, which release() reports.

#include "Platform/Foundation/Object.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace testing_support {

class SharedStoreOpeningHeld {
public:
    SharedStoreOpeningHeld()
        : thread_([this] {
              std::lock_guard opening(fnd::Object::classMutex("OVSharedDataStore"));
              std::unique_lock lock(mutex_);
              held_ = true;
              changed_.notify_all();
              if (!changed_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; })) timedOut_ = true;
          })
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    ~SharedStoreOpeningHeld() { release(); }
    SharedStoreOpeningHeld(const SharedStoreOpeningHeld&) = delete;
    SharedStoreOpeningHeld& operator=(const SharedStoreOpeningHeld&) = delete;

    // True when the hold ended by being released, not by its deadline.
    bool release()
    {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
        return !timedOut_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false, released_ = false, timedOut_ = false;
    std::thread thread_;
};

}  // namespace testing_support
