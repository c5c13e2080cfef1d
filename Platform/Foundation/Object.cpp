/*
 * Gives objects change notices and keyed values, with the state for both made on first use behind
 * one atomic pointer. Functions that only read or remove return early when that state is absent. A
 * change notice copies the matching observers under their own lock, then calls or queues them with
 * the lock released; the active flag stops those removed in between.
 */
#include "Platform/Foundation/Object.h"

#include "Platform/Foundation/OperationQueue.h"

#include <atomic>
#include <vector>

namespace fnd {

struct Object::Observation {
    std::string key;
    ObservationBlock block;
    std::shared_ptr<OperationQueue> queue;
    std::atomic<bool> active{true};
};

namespace {
// One counter for all objects, so a token from one object never matches an observer of another.
std::atomic<Object::ObservationToken> gNextObservationToken{1};
}

Object::Object() = default;
Object::~Object() { delete extras_.load(std::memory_order_acquire); }

// Lock-free: a thread that loses the exchange finds the winner's pointer loaded into its local
// variable and returns that, while its own copy is freed by the unique_ptr.
Object::Extras& Object::extras() const
{
    Extras* extras = extras_.load(std::memory_order_acquire);
    if (extras) return *extras;
    auto made = std::make_unique<Extras>();
    // Two threads may make them at once: the first one kept is everyone's.
    if (extras_.compare_exchange_strong(extras, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
        return *made.release();
    return *extras;
}

// Entries are never erased, so the returned reference stays valid and the same name gives the same
// mutex for the life of the table.
std::recursive_mutex& Object::classMutex(const std::string& className)
{
    static std::mutex tableMutex;
    static std::map<std::string, std::unique_ptr<std::recursive_mutex>> table;
    std::lock_guard<std::mutex> lock(tableMutex);
    auto& slot = table[className];
    if (!slot) slot = std::make_unique<std::recursive_mutex>();
    return *slot;
}

Object::ObservationToken Object::addObserver(const std::string& key, ObservationBlock block,
                                             std::shared_ptr<OperationQueue> queue)
{
    auto obs = std::make_shared<Observation>();
    obs->key = key;
    obs->block = std::move(block);
    obs->queue = std::move(queue);
    ObservationToken token = gNextObservationToken++;
    Extras& e = extras();
    std::lock_guard<std::mutex> lock(e.observersMutex);
    e.observers[token] = std::move(obs);
    return token;
}

bool Object::removeObserver(ObservationToken token)
{
    Extras* e = existingExtras();
    if (!e) return false;
    std::lock_guard<std::mutex> lock(e->observersMutex);
    auto it = e->observers.find(token);
    if (it == e->observers.end()) return false;
    it->second->active = false;
    e->observers.erase(it);
    return true;
}

void Object::removeAllObservers()
{
    Extras* e = existingExtras();
    if (!e) return;
    std::lock_guard<std::mutex> lock(e->observersMutex);
    for (auto& [token, obs] : e->observers) obs->active = false;
    e->observers.clear();
}

bool Object::hasObservers(const std::string& key) const
{
    Extras* e = existingExtras();
    if (!e) return false;
    std::lock_guard<std::mutex> lock(e->observersMutex);
    for (auto& [token, obs] : e->observers)
        if (obs->key == key) return true;
    return false;
}

void Object::didChangeValueForKey(const std::string& key, const Any& oldValue, const Any& newValue)
{
    Extras* e = existingExtras();
    if (!e) return;
    // Held by shared pointer, so a block stays alive through its call even if it removes its own
    // observer. The map is sorted by token, which gives the order in which tokens were handed out.
    std::vector<std::shared_ptr<Observation>> targets;
    {
        std::lock_guard<std::mutex> lock(e->observersMutex);
        for (auto& [token, obs] : e->observers)
            if (obs->key == key) targets.push_back(obs);
    }
    if (targets.empty()) return;
    Change change{oldValue, newValue};
    for (auto& obs : targets) {
        if (!obs->active) continue;  // removed by an earlier observer of this change
        if (obs->queue) {
            // An object owned by a shared_ptr is held only weakly while the operation waits, and
            // the notice is dropped if the object is gone by then. For one without such an owner
            // the raw pointer is used, so the object must outlive the queued operation.
            std::weak_ptr<Object> weakSelf = weak_from_this();
            Object* raw = this;
            bool owned = !weakSelf.expired();
            obs->queue->addOperationWithBlock([obs, change, weakSelf, raw, owned] {
                if (!obs->active) return;
                if (owned) {
                    auto strong = weakSelf.lock();
                    if (!strong) return;
                    obs->block(strong.get(), change);
                } else {
                    obs->block(raw, change);
                }
            });
        } else {
            obs->block(this, change);
        }
    }
}

void Object::setAssociatedValue(const std::string& key, Any value)
{
    // Clearing a key on an object that has no extras must not create them.
    if (!value.has_value() && !existingExtras()) return;
    Extras& e = extras();
    std::lock_guard<std::recursive_mutex> lock(e.mutex);
    if (!value.has_value())
        e.associated.erase(key);
    else
        e.associated[key] = std::move(value);
}

Any Object::associatedValue(const std::string& key) const
{
    Extras* e = existingExtras();
    if (!e) return Any{};
    std::lock_guard<std::recursive_mutex> lock(e->mutex);
    auto it = e->associated.find(key);
    return it == e->associated.end() ? Any{} : it->second;
}

}  // namespace fnd
