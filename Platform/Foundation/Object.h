#pragma once
// Base of every message-passing class: shared ownership, a recursive per-object lock,
// a fixed class name, key-value observation and a small store of values by key.

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace fnd {

class OperationQueue;

using Any = std::any;

struct Change {
    Any oldValue;
    Any newValue;
};

class Object : public std::enable_shared_from_this<Object> {
public:
    using ObservationToken = uint64_t;
    using ObservationBlock = std::function<void(Object* object, const Change& change)>;

    Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    // A stable text per class (never typeid): reuse identifiers, log lines and
    // run-time class-name comparisons rely on it.
    virtual const char* className() const { return "NSObject"; }

    std::recursive_mutex& synchronizedMutex() const { return extras().mutex; }
    static std::recursive_mutex& classMutex(const std::string& className);

    // Observers are called synchronously on the changing thread, outside the object's
    // lock, or as an operation on `queue` when one is given. No initial call.
    ObservationToken addObserver(const std::string& key, ObservationBlock block,
                                 std::shared_ptr<OperationQueue> queue = nullptr);
    bool removeObserver(ObservationToken token);
    void removeAllObservers();
    bool hasObservers(const std::string& key) const;
    void didChangeValueForKey(const std::string& key, const Any& oldValue, const Any& newValue);

    void setAssociatedValue(const std::string& key, Any value);
    Any associatedValue(const std::string& key) const;

    template <class T>
    std::shared_ptr<T> sharedAs()
    {
        return std::dynamic_pointer_cast<T>(weak_from_this().lock());
    }

private:
    struct Observation;
    // The lock, the observers and the associated values, made on first use: most objects (items, paths,
    // streams by the ten thousand) never need them, and an object without them is 32 bytes.
    struct Extras {
        std::recursive_mutex mutex;
        // Guarded by its own lock so that observing never waits for a caller's synchronized section.
        std::mutex observersMutex;
        std::map<ObservationToken, std::shared_ptr<Observation>> observers;
        std::map<std::string, Any> associated;
    };
    Extras& extras() const;
    Extras* existingExtras() const { return extras_.load(std::memory_order_acquire); }
    mutable std::atomic<Extras*> extras_{nullptr};
};

}  // namespace fnd
