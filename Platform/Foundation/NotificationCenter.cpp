/*
 * Keeps a list of observers and hands a posted notice to those whose name and sender match. A post
 * copies the matching entries under the lock and calls them after letting it go, so the list may
 * change while blocks run. The active flag in each entry covers that gap: removal clears it, and
 * delivery tests it just before the call.
 */
#include "Platform/Foundation/NotificationCenter.h"

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/OperationQueue.h"

#include <algorithm>
#include <atomic>

namespace fnd {

// Shared between the list, a post under way and queued operations, so the block outlives its
// removal from the list while one of them still holds it.
struct NotificationCenter::Observer {
    Token token = 0;
    std::string name;
    const Object* sender = nullptr;
    Block block;
    std::shared_ptr<OperationQueue> queue;
    std::atomic<bool> active{true};
};

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter* center = new NotificationCenter();  // never freed: posts may come late at exit
    return *center;
}

void NotificationCenter::post(const std::string& name, std::shared_ptr<Object> object, Value userInfo,
                              std::any context)
{
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& o : observers_)
            if ((o->name.empty() || o->name == name) && (!o->sender || o->sender == object.get()))
                targets.push_back(o);
    }
    if (targets.empty()) return;
    auto notification = std::make_shared<const Notification>(
        Notification{name, std::move(object), std::move(userInfo), std::move(context)});
    for (const auto& o : targets) {
        if (!o->active) continue;
        if (o->queue) {
            // Tested again when the operation runs, because the observer may be removed while it
            // waits in the queue.
            o->queue->addOperationWithBlock([o, notification] {
                if (o->active) o->block(*notification);
            });
        } else {
            o->block(*notification);
        }
    }
}

NotificationCenter::Token NotificationCenter::observe(const std::string& name, const Object* sender, Block block,
                                                      std::shared_ptr<OperationQueue> queue)
{
    auto o = std::make_shared<Observer>();
    o->name = name;
    o->sender = sender;
    o->block = std::move(block);
    o->queue = std::move(queue);
    std::lock_guard<std::mutex> lock(mutex_);
    o->token = nextToken_++;
    if (!o->block) o->active = false;  // nothing to call; the token is still valid to remove
    observers_.push_back(o);
    return o->token;
}

// Does not wait for a call of the block that is already under way on another thread.
void NotificationCenter::remove(Token token)
{
    std::shared_ptr<Observer> removed;  // its block is released outside the lock
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find_if(observers_.begin(), observers_.end(),
                               [&](const auto& o) { return o->token == token; });
        if (it == observers_.end()) return;
        removed = *it;
        removed->active = false;
        observers_.erase(it);
    }
}

size_t NotificationCenter::observerCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return observers_.size();
}

void NotificationCenter::resetForTesting()
{
    NotificationCenter& center = defaultCenter();
    // Declared before the lock, so the blocks are destroyed after it is released and may use the
    // centre as they go. The token counter is not reset, so an old token can't remove a newer
    // observer.
    std::vector<std::shared_ptr<Observer>> dropped;
    std::lock_guard<std::mutex> lock(center.mutex_);
    for (auto& o : center.observers_) o->active = false;
    dropped.swap(center.observers_);
}

}  // namespace fnd
