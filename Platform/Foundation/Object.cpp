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
std::atomic<Object::ObservationToken> gNextObservationToken{1};
}

Object::Object() = default;
Object::~Object() = default;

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
    std::lock_guard<std::mutex> lock(observersMutex_);
    observers_[token] = std::move(obs);
    return token;
}

bool Object::removeObserver(ObservationToken token)
{
    std::lock_guard<std::mutex> lock(observersMutex_);
    auto it = observers_.find(token);
    if (it == observers_.end()) return false;
    it->second->active = false;
    observers_.erase(it);
    return true;
}

void Object::removeAllObservers()
{
    std::lock_guard<std::mutex> lock(observersMutex_);
    for (auto& [token, obs] : observers_) obs->active = false;
    observers_.clear();
}

bool Object::hasObservers(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(observersMutex_);
    for (auto& [token, obs] : observers_)
        if (obs->key == key) return true;
    return false;
}

void Object::didChangeValueForKey(const std::string& key, const Any& oldValue, const Any& newValue)
{
    std::vector<std::shared_ptr<Observation>> targets;
    {
        std::lock_guard<std::mutex> lock(observersMutex_);
        for (auto& [token, obs] : observers_)
            if (obs->key == key) targets.push_back(obs);
    }
    if (targets.empty()) return;
    Change change{oldValue, newValue};
    for (auto& obs : targets) {
        if (!obs->active) continue;  // removed by an earlier observer of this change
        if (obs->queue) {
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
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!value.has_value())
        associated_.erase(key);
    else
        associated_[key] = std::move(value);
}

Any Object::associatedValue(const std::string& key) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = associated_.find(key);
    return it == associated_.end() ? Any{} : it->second;
}

}  // namespace fnd
