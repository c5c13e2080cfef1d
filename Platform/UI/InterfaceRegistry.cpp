/*
 * Keeps one process-wide table from interface name to builder function, with a mutex around each
 * access.
 */
#include "Platform/UI/InterfaceRegistry.h"

#include "Platform/UI/View.h"

#include <map>
#include <mutex>

namespace ui {

namespace {
std::mutex gMutex;
std::map<std::string, InterfaceRegistry::Builder>& builders()
{
    // Built on first use, so registrations made during static initialisation find a constructed
    // table.
    static std::map<std::string, InterfaceRegistry::Builder> table;
    return table;
}
}  // namespace

void InterfaceRegistry::registerInterface(const std::string& name, Builder builder)
{
    std::lock_guard<std::mutex> lock(gMutex);
    // An empty builder removes the name, so load never calls an empty std::function, which would
    // throw.
    if (builder)
        builders()[name] = std::move(builder);
    else
        builders().erase(name);
}

void InterfaceRegistry::unregisterInterface(const std::string& name)
{
    std::lock_guard<std::mutex> lock(gMutex);
    builders().erase(name);
}

bool InterfaceRegistry::hasInterface(const std::string& name)
{
    std::lock_guard<std::mutex> lock(gMutex);
    return builders().count(name) != 0;
}

std::vector<std::shared_ptr<View>> InterfaceRegistry::load(const std::string& name, fnd::Object& owner)
{
    Builder builder;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        auto it = builders().find(name);
        if (it == builders().end()) return {};
        // The copy stays valid if the name is replaced or removed while the builder runs.
        builder = it->second;
    }
    // Outside the lock: a builder may load nested interfaces.
    return builder(owner);
}

}  // namespace ui
