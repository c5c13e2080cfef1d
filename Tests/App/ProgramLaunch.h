#pragma once
// The launch of the program as the application delegate runs it, for the suites that set up
// their own server and clock (the call-test based ones): the device put in place, the root
// controller made by the wiring and shown in the program's main window, and the program taken
// down again with the shell's and the device's shared state put back.

#include "Platform/UI/Alert.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "Source/browse/OVRootController.h"
#include "Source/connection/OVServer.h"
#include "Source/core/OVLaunchServices.h"
#include "Source/core/OVMainWindow.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/ui-framework/OVStatusBarManager.h"

#include <gtest/gtest.h>

#include <memory>

namespace app_testing {

// The device (and with it the screen) the program launches on.
inline void useDevice(const ui::DeviceProfile& profile)
{
    ui::DeviceProfile::setCurrent(profile);
    ui::Device::resetForTesting();
    ui::Screen::resetForTesting();
}

// Once the wiring is set up: the root controller as the launch services make it, shown in the
// program's main window over the whole screen, made key. Call under ASSERT_NO_FATAL_FAILURE.
inline void openMainWindow(std::shared_ptr<OVRootController>& root, std::shared_ptr<ui::Window>& window)
{
    auto& services = OVLaunchServices::shared();
    auto rootObject = services.createRootController();
    root = std::dynamic_pointer_cast<OVRootController>(rootObject);
    ASSERT_TRUE(root);
    window = std::make_shared<OVMainWindow>(ui::Screen::main().bounds());
    window->setRootViewController(services.createRootUIViewController(rootObject));
    window->makeKeyAndVisible();
}

// Takes the launched program down: its window and root, the current connection, the root's
// orientation observer, the status bar, presentations and alerts, and the device and screen.
inline void closeProgram(std::shared_ptr<OVRootController>& root, std::shared_ptr<ui::Window>& window)
{
    if (window) window->setRootViewController(nullptr);
    window.reset();
    root.reset();
    OVServer::setCurrentConnection(nullptr);
    OVRootUIViewController::setInterfaceOrientationObserver({});
    OVStatusBarManager::resetInstanceForTesting();
    ui::PresentationRegistry::shared().reset();
    ui::AlertPresenter::shared().reset();
    ui::DeviceProfile::resetForTesting();
    ui::Device::resetForTesting();
    ui::Screen::resetForTesting();
}

// The same for a program shown in a window without a root controller of the launch.
inline void closeProgram(std::shared_ptr<ui::Window>& window)
{
    std::shared_ptr<OVRootController> none;
    closeProgram(none, window);
}

}  // namespace app_testing
