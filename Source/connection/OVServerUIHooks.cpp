#include "Source/connection/OVServerUIHooks.h"

#include "Platform/Foundation/Console.h"

namespace {

OVServerUIHooks defaults()
{
    OVServerUIHooks hooks;
    hooks.addConnectionControllerFromNib = []() -> std::shared_ptr<ui::ViewController> {
        fnd::Console::log("OVServer - the add-server screen is not available in this build");
        return nullptr;
    };
    hooks.setRemoteIdUpdateMode = [](const std::shared_ptr<ui::ViewController>&, bool) {};
    hooks.setNavigationTitle = [](const std::shared_ptr<ui::ViewController>&, const std::string&) {};
    hooks.showModalSettingsWithContentController = [](const std::shared_ptr<ui::ViewController>&) {
        fnd::Console::log("OVServer - no modal settings container to show a screen in");
    };
    hooks.showFlashMessage = [](const std::string& text) { fnd::Console::logf("Flash message: %s", text.c_str()); };
    // Empty lambdas rather than unset members, since calling an empty std::function throws.
    hooks.tryReconnectManagerState = [] {};
    hooks.tryReconnectTethra = [] {};
    return hooks;
}

}  // namespace

OVServerUIHooks& OVServerUIHooks::shared()
{
    static OVServerUIHooks hooks = defaults();
    return hooks;
}

// Assigns into the existing object, so references from shared() stay valid, but every installed
// hook is lost.
void OVServerUIHooks::resetForTesting() { shared() = defaults(); }
