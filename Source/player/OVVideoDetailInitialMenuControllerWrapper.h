#pragma once
// A further settings pane on the phone's view stack: a title bar with a "Back" button over the
// pane. The title is centred unless it would come closer than 20 points to the button, in which
// case it starts 20 points right of it; the button's touch area reaches up to the title. The back
// button runs the action the player screen gives (it pops the stack); without one a tap does
// nothing. The bar's height and the button's left edge come from the stylesheet. Main thread only.

#include "Source/ui-framework/OVViewController.h"

#include <functional>
#include <memory>
#include <string>

namespace ui {
class Button;
class Label;
class View;
}  // namespace ui
class OVLayout;

class OVVideoDetailInitialMenuControllerWrapper : public OVViewController {
public:
    // Until the stylesheet says otherwise.
    static constexpr double kNavigationHeight = 44;
    static constexpr double kPadding = 8;
    // The least room between the back button's own width and the title.
    static constexpr double kTitleSpacing = 20;

    // initWithTitle:wrappedController:backButtonAction:
    OVVideoDetailInitialMenuControllerWrapper(std::string title, std::shared_ptr<OVViewController> wrappedController,
                                              std::function<void()> backButtonAction);
    const char* className() const override { return "OVVideoDetailInitialMenuControllerWrapper"; }
    // Makes the stylesheet properties known (also done by the constructor).
    static void registerStyles();

    const std::string& title() const { return title_; }
    const std::shared_ptr<OVViewController>& wrappedController() const { return wrappedController_; }
    const std::shared_ptr<ui::Button>& backButton() const { return backButton_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::View>& separator() const { return separator_; }
    // The layout of the first layout pass (nil before it; dropped when a stylesheet size changes).
    const std::shared_ptr<OVLayout>& layout() const { return layout_; }

    // --- stylesheet properties (points) ---
    double navigationHeight() const { return navigationHeight_; }
    void setNavigationHeight(double height);
    double padding() const { return padding_; }
    void setPadding(double padding);

    std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> forwardEventControllers() override;
    void loadView() override;
    void viewDidLoad() override;
    void layoutSubviews() override;
    void backButtonTapped();

private:
    void buildLayout();
    void dropLayout();

    std::string title_;
    std::shared_ptr<OVViewController> wrappedController_;
    std::function<void()> backButtonAction_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Button> backButton_;
    std::shared_ptr<ui::View> separator_;
    std::shared_ptr<OVLayout> layout_;
    double navigationHeight_ = kNavigationHeight;
    double padding_ = kPadding;
};
