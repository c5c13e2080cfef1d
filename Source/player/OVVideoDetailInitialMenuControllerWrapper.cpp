#include "Source/player/OVVideoDetailInitialMenuControllerWrapper.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"

#include <algorithm>

OVVideoDetailInitialMenuControllerWrapper::OVVideoDetailInitialMenuControllerWrapper(
    std::string title, std::shared_ptr<OVViewController> wrappedController, std::function<void()> backButtonAction)
    : title_(std::move(title)), wrappedController_(std::move(wrappedController)), backButtonAction_(std::move(backButtonAction))
{
}

std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> OVVideoDetailInitialMenuControllerWrapper::forwardEventControllers()
{
    if (!wrappedController_) return {};
    return {wrappedController_};
}

void OVVideoDetailInitialMenuControllerWrapper::loadView()
{
    auto root = std::make_shared<ui::View>(gfx::Rect{});
    if (wrappedController_) {
        wrappedController_->setParent(self());
        root->addSubview(wrappedController_->view());
    }
    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setText(title_);
    titleLabel_->setTextColor(gfx::Color(1, 1, 1, 1));
    root->addSubview(titleLabel_);
    backButton_ = std::make_shared<ui::Button>(gfx::Rect{}, ui::Button::Type::System);
    backButton_->setTitle(std::string("Back"));
    backButton_->setContentHorizontalAlignment(ui::Control::HorizontalAlignment::Left);
    backButton_->setExclusiveTouch(true);
    std::weak_ptr<OVVideoDetailInitialMenuControllerWrapper> weakSelf = sharedAs<OVVideoDetailInitialMenuControllerWrapper>();
    backButton_->addAction([weakSelf](ui::Control&, const ui::Event*) {
        if (auto self = weakSelf.lock()) self->backButtonTapped();
    }, ui::Control::TouchUpInside, "backButtonTapped:");
    root->addSubview(backButton_);
    separator_ = std::make_shared<ui::View>(gfx::Rect{});
    separator_->setBackgroundColor(gfx::Color(1, 1, 1, 0.5));
    root->addSubview(separator_);
    setView(root);
}

void OVVideoDetailInitialMenuControllerWrapper::layoutSubviews()
{
    const gfx::Rect b = view()->bounds();
    const double h = kNavigationHeight;
    const gfx::Size titleSize = titleLabel_->sizeThatFits({b.size.width, h});
    double titleLeft = (b.size.width - titleSize.width) / 2;
    const double backWidth = 60;
    // A long title moves right instead of running under the button.
    titleLeft = std::max(titleLeft, kPadding + backWidth + 20);
    titleLabel_->setFrame({titleLeft, (h - titleSize.height) / 2, std::max(0.0, std::min(titleSize.width, b.size.width - titleLeft)),
                           titleSize.height});
    backButton_->setFrame({kPadding, 0, std::max(backWidth, titleLeft - kPadding), h});
    separator_->setFrame({0, h - 0.5 - 0.5, b.size.width, 0.5});
    if (wrappedController_) wrappedController_->view()->setFrame({0, h, b.size.width, std::max(0.0, b.size.height - h)});
    OVViewController::layoutSubviews();
}

void OVVideoDetailInitialMenuControllerWrapper::backButtonTapped()
{
    if (backButtonAction_) backButtonAction_();
}
