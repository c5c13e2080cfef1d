#pragma once
// A popover adapter presented over the full screen: a window of the given height (375 wide) whose
// root controller presents the adapter around a probe controller. The popover reports to the
// delegate given, if any.

#include "Tests/Source/ui-framework/FrameworkTest.h"

#include "Platform/UI/Popover.h"
#include "Platform/UI/Window.h"
#include "Source/ui-framework/OVPopoverViewControllerAdapter.h"

#include <memory>

namespace framework_test {

class AdapterOnScreenTest : public FrameworkTest {
protected:
    void presentAdapter(double height, std::shared_ptr<ui::PopoverDelegate> delegate = nullptr)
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
