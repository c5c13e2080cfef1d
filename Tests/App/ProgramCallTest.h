#pragma once
// The fixture of the call-test based suites that launch the program: the screens' style classes, one
// shared application, no presentation, alert or status bar left from an earlier test; the launch on a
// device as the program runs it, and the main menu it shows.

#include "App/Wiring.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Application.h"
#include "Source/browse/OVHomeController.h"
#include "Source/browse/OVMainMenuController.h"
#include "Source/core/OVStyleClasses.h"
#include "Tests/App/ProgramLaunch.h"
#include "Tests/Source/connection/CallTestSupport.h"
#include "Tests/Support/InputSimulator.h"

#include <gtest/gtest.h>

#include <memory>

namespace app_testing {

class ProgramCallTest : public call_test::CallTest {
protected:
    void SetUp() override
    {
        CallTest::SetUp();
        ovRegisterStyleClasses();
        if (!ui::Application::shared()) ui::Application::setShared(std::make_shared<ui::Application>());
        ui::PresentationRegistry::shared().reset();
        ui::AlertPresenter::shared().reset();
        OVStatusBarManager::resetInstanceForTesting();
    }

    // Runs what falls due while the manual clock moves on by `seconds`.
    void pump(double seconds)
    {
        fnd::Clock::manual()->advance(seconds);
        fnd::RunLoop::main().runPending();
    }

    // The launch as the program runs it on `profile`: the wiring, the root controller in the main
    // window. Call under ASSERT_NO_FATAL_FAILURE.
    void launchOn(const ui::DeviceProfile& profile)
    {
        useDevice(profile);
        wireLaunchServices();
        ASSERT_NO_FATAL_FAILURE(openMainWindow(root, window));
        pump(0);
    }

    // The launch, on to the main menu it shows, with touches on the main window. Call under
    // ASSERT_NO_FATAL_FAILURE.
    void launchToMenu(const ui::DeviceProfile& profile)
    {
        ASSERT_NO_FATAL_FAILURE(launchOn(profile));
        pump(1);
        menu = OVHomeController::instance()->mainMenu();
        ASSERT_TRUE(menu);
        input = std::make_unique<testing_support::InputSimulator>(window);
    }

    std::shared_ptr<OVRootController> root;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<OVMainMenuController> menu;
    std::unique_ptr<testing_support::InputSimulator> input;
};

}  // namespace app_testing
