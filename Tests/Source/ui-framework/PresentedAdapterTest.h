#pragma once
// What the suites of the popover adapter share: a probe hosted by the adapter, presented in a popover
// over the full screen of a window.

#include "Platform/UI/Popover.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "Source/ui-framework/OVPopoverViewControllerAdapter.h"
#include "Tests/Source/ui-framework/FrameworkTest.h"

#include <memory>

namespace framework_test {

class PresentedAdapterTest : public FrameworkTest {
protected:
    // Presents the adapter of `hosted` over the full screen of a window of the height, its popover
    // telling `delegate` (when there is one).
    void presentAdapter(double height, const std::shared_ptr<ui::PopoverDelegate>& delegate = nullptr)
    {
        window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 375, height});
        root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        adapter = std::make_shared<OVPopoverViewControllerAdapter>(hosted);
        popover = std::make_shared<ui::Popover>(adapter);
        if (delegate) popover->setDelegate(delegate);
        adapter->setPopoverController(popover);
        root->presentViewController(adapter, false);
    }

    std::shared_ptr<Probe> hosted = std::make_shared<Probe>();
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<OVPopoverViewControllerAdapter> adapter;
    std::shared_ptr<ui::Popover> popover;
};

}  // namespace framework_test
