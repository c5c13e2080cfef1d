/*
 * Attaches blocks to keys of an object and ends them by token or all at once. Each observation is
 * a trampoline kept in a map by token, and the map is stored on the observed object as an
 * associated value. Adding starts the trampoline and then files it; removing takes it out and
 * cancels it. The map is touched only under the object's own lock.
 */
#include "Source/core/OVBlockObservation.h"

#include "Platform/Foundation/Console.h"
#include "Source/core/OVTokenGenerator.h"

#include <map>

namespace {

const char* const kRegistryKey = "OVBlockObservationRegistry";
using Registry = std::map<OVToken, std::shared_ptr<OVObserverTrampoline>>;

// The registry belongs to the observed object and lives as long as it does.
std::shared_ptr<Registry> registryOf(fnd::Object& object, bool create)
{
    fnd::Any value = object.associatedValue(kRegistryKey);
    // The stored value is a shared pointer, so callers get the same map and not a copy of its
    // entries.
    if (auto* reg = std::any_cast<std::shared_ptr<Registry>>(&value)) return *reg;
    if (!create) return nullptr;
    auto reg = std::make_shared<Registry>();
    object.setAssociatedValue(kRegistryKey, reg);
    return reg;
}

std::string describe(const fnd::Object& object)
{
    char buf[64];
    snprintf(buf, sizeof buf, "<%s: %p>", object.className(), static_cast<const void*>(&object));
    return buf;
}

}  // namespace

OVToken ovAddObserverForKeyPath(const std::shared_ptr<fnd::Object>& object, const std::string& keyPath,
                                OVObservationBlock block)
{
    return ovAddObserverForKeyPath(object, keyPath, nullptr, std::move(block));
}

OVToken ovAddObserverForKeyPath(const std::shared_ptr<fnd::Object>& object, const std::string& keyPath,
                                std::shared_ptr<fnd::OperationQueue> queue, OVObservationBlock block)
{
    // 0 stands for no observation, and ovRemoveObserverWithToken ignores it.
    if (!object) return 0;
    OVToken token = OVTokenGenerator::nextToken();
    std::lock_guard<std::recursive_mutex> lock(object->synchronizedMutex());
    auto registry = registryOf(*object, true);
    auto trampoline = std::make_shared<OVObserverTrampoline>(object, keyPath, std::move(queue), std::move(block));
    trampoline->start();
    (*registry)[token] = trampoline;
    return token;
}

void ovRemoveObserverWithToken(const std::shared_ptr<fnd::Object>& object, OVToken token)
{
    if (!object || token == 0) return;
    // Keeps the trampoline alive past the erase so that it can still be cancelled, and lets go of
    // it only after the lock is released.
    std::shared_ptr<OVObserverTrampoline> found;
    {
        std::lock_guard<std::recursive_mutex> lock(object->synchronizedMutex());
        auto registry = registryOf(*object, false);
        if (registry) {
            auto it = registry->find(token);
            if (it != registry->end()) {
                found = it->second;
                registry->erase(it);
            }
        }
        if (found) found->cancelObservation();
    }
    if (!found)
        fnd::Console::logf("[NSObject(OVBlockObservation) ovRemoveObserverWithBlockToken]: Ignoring attempt to remove "
                           "non-existent observer on %s for token %lld.",
                           describe(*object).c_str(), static_cast<long long>(token));
}

void ovRemoveAllObservers(const std::shared_ptr<fnd::Object>& object)
{
    if (!object) return;
    std::lock_guard<std::recursive_mutex> lock(object->synchronizedMutex());
    // Looked up without creating, so an object that was never observed does not gain an empty
    // registry.
    auto registry = registryOf(*object, false);
    if (!registry) return;
    for (auto& [token, trampoline] : *registry) trampoline->cancelObservation();
    registry->clear();
}
