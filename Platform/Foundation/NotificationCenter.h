#pragma once
// Broadcast notices by name. Delivery is synchronous on the posting thread, in registration
// order; an observer registered with a queue gets the notice as an operation on that queue.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Foundation/Value.h"

namespace fnd {

class Object;
class OperationQueue;

struct Notification {
    std::string name;
    std::shared_ptr<Object> object;
    Value userInfo;
    std::any context;  // anything else a poster hands along (an end frame, a route)
};

class NotificationCenter {
public:
    using Token = uint64_t;  // never 0
    using Block = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    static NotificationCenter& defaultCenter();

    // From any thread. Observers are called outside the centre's lock, so they may post,
    // observe and remove; an observer removed meanwhile (also by an earlier observer of the
    // same notice) is not called any more.
    void post(const std::string& name, std::shared_ptr<Object> object = nullptr, Value userInfo = {},
              std::any context = {});
    // name "" = any name; sender nullptr = any sender (compared by identity with the object
    // of the notice).
    Token observe(const std::string& name, const Object* sender, Block block,
                  std::shared_ptr<OperationQueue> queue = nullptr);
    void remove(Token token);
    size_t observerCount() const;

    // Drops every observer of the default centre.
    static void resetForTesting();

    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

private:
    struct Observer;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Observer>> observers_;  // registration order
    Token nextToken_ = 1;
};

}  // namespace fnd
