#pragma once
// A further settings pane on the phone's view stack: a title bar with a "Back" button over the
// pane. The back button runs the action the player screen gives (it pops the stack). This plain
// form lays the bar out itself; the styled wrapper replaces it with the same calls. Main thread only.

#include "Source/ui-framework/OVViewController.h"

#include <functional>
#include <memory>
#include <string>

namespace ui {
class Button;
class Label;
}  // namespace ui

class OVVideoDetailInitialMenuControllerWrapper : public OVViewController {
public:
    static constexpr double kNavigationHeight = 44;
    static constexpr double kPadding = 8;

    // initWithTitle:wrappedController:backButtonAction:
    OVVideoDetailInitialMenuControllerWrapper(std::string title, std::shared_ptr<OVViewController> wrappedController,
                                              std::function<void()> backButtonAction);
    const char* className() const override { return "OVVideoDetailInitialMenuControllerWrapper"; }

    const std::string& title() const { return title_; }
    const std::shared_ptr<OVViewController>& wrappedController() const { return wrappedController_; }
    const std::shared_ptr<ui::Button>& backButton() const { return backButton_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }

    std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> forwardEventControllers() override;
    void loadView() override;
    void layoutSubviews() override;
    void backButtonTapped();

private:
    std::string title_;
    std::shared_ptr<OVViewController> wrappedController_;
    std::function<void()> backButtonAction_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Button> backButton_;
    std::shared_ptr<ui::View> separator_;
};
