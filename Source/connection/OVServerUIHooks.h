#pragma once
// What the server facade shows through the screens of the view-controller framework and the
// navigation shell, and the long-lived streams it nudges, as replaceable hooks: the screens
// install their own when they exist. Until then each default writes a console line and shows
// nothing. Main thread only.

#include <functional>
#include <memory>
#include <string>

namespace ui {
class ViewController;
}

struct OVServerUIHooks {
    // The add-server screen, loaded from its interface (`controllerFromNib` of
    // `OVAddConnectionController`); nullptr when there is none.
    std::function<std::shared_ptr<ui::ViewController>()> addConnectionControllerFromNib;
    // `setRemoteIdUpdateMode:` of the add-server screen: a PIN entered there only updates the
    // remote id of the saved record it resolves to.
    std::function<void(const std::shared_ptr<ui::ViewController>& controller, bool mode)> setRemoteIdUpdateMode;
    // The title of the screen's navigation item.
    std::function<void(const std::shared_ptr<ui::ViewController>& controller, const std::string& title)>
        setNavigationTitle;
    // `+[OVModalSettingsContainerController showWithContentController:]`.
    std::function<void(const std::shared_ptr<ui::ViewController>& controller)> showModalSettingsWithContentController;
    // `-[OVRootController showFlashMessage:]` of the root controller, when there is one.
    std::function<void(const std::string& text)> showFlashMessage;
    // `tryReconnect` of the shared manager state and of the WebSocket session: reconnect when
    // down.
    std::function<void()> tryReconnectManagerState;
    std::function<void()> tryReconnectTethra;

    // The hooks in use; every member starts as the logging default.
    static OVServerUIHooks& shared();
    // Back to the defaults.
    static void resetForTesting();
};
