#pragma once
// The screen fixture of suites that launch the program itself: the launch as the application
// delegate runs it (the wiring, the shared root controller in the program's main window), and
// the root shell's shared state (presentations, status bar, the kept view mode) put back.

#include "App/Wiring.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/Screen.h"
#include "Source/browse/OVRootController.h"
#include "Source/core/OVLaunchServices.h"
#include "Source/core/OVMainWindow.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/ui-framework/OVStatusBarManager.h"
#include "Tests/Source/core/AppScreenFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace app_testing {

class ProgramScreen : public testing_support::AppScreenFixture {
protected:
    // Launches as the application delegate does, on the device of the spec; the placeholder's
    // fade is over on return.
    void launch(const testing_support::ScreenSpec& spec)
    {
        useScreen(spec);
        wireLaunchServices();
        auto& services = OVLaunchServices::shared();
        auto rootObject = services.createRootController();
        root = std::dynamic_pointer_cast<OVRootController>(rootObject);
        ASSERT_TRUE(root);
        auto main = std::make_shared<OVMainWindow>(ui::Screen::main().bounds());
        main->setRootViewController(services.createRootUIViewController(rootObject));
        attachWindow(main);
        pump(1);
    }
    // Takes the launched program down: its window, its root and the root's orientation observer.
    void endProgram()
    {
        closeWindow();
        root.reset();
        OVRootUIViewController::setInterfaceOrientationObserver({});
    }
    // No presentation left, a fresh status bar, no view mode kept from an earlier launch.
    static void resetShellState()
    {
        ui::PresentationRegistry::shared().reset();
        OVStatusBarManager::resetInstanceForTesting();
        fnd::UserDefaults::standard().remove(OVRootController::kViewModeKey);
    }

    std::shared_ptr<OVRootController> root;
};

}  // namespace app_testing
