/*
 * Puts a bar with a back button and a title over a wrapped pane and lays both out by rules.
 * loadView makes the views and joins the pane to them, viewDidLoad styles the bar's two controls,
 * and the first layout pass builds the rules, which later passes reuse. The rules hold the bar
 * height and the left margin as plain numbers, so a setter that changes either throws the layout
 * away and the next pass builds it anew.
 */
#include "Source/player/OVVideoDetailInitialMenuControllerWrapper.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/View.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/core/OVStyleProperties.h"
#include "Source/player/OVPhoneMenuButtons.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutState.h"

#include <algorithm>
#include <mutex>

// The properties are registered with the setters themselves, so a value from the stylesheet takes
// the same path as a call from code and drops a layout built with the old number. The once flag
// lets every constructor call this.
void OVVideoDetailInitialMenuControllerWrapper::registerStyles()
{
    static std::once_flag once;
    std::call_once(once, [] {
        using Wrapper = OVVideoDetailInitialMenuControllerWrapper;
        ovRegisterStyleClasses();
        ovRegisterNumberStyle("OVVideoDetailInitialMenuControllerWrapper", "navigationHeight", &Wrapper::setNavigationHeight,
                              true);
        ovRegisterNumberStyle("OVVideoDetailInitialMenuControllerWrapper", "padding", &Wrapper::setPadding);
    });
}

OVVideoDetailInitialMenuControllerWrapper::OVVideoDetailInitialMenuControllerWrapper(
    std::string title, std::shared_ptr<OVViewController> wrappedController, std::function<void()> backButtonAction)
    : title_(std::move(title)), wrappedController_(std::move(wrappedController)), backButtonAction_(std::move(backButtonAction))
{
    registerStyles();
}

std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> OVVideoDetailInitialMenuControllerWrapper::forwardEventControllers()
{
    // Without a pane the list is empty rather than holding a null entry, so callers can use each
    // element unchecked.
    if (!wrappedController_) return {};
    return {wrappedController_};
}

void OVVideoDetailInitialMenuControllerWrapper::loadView()
{
    auto root = std::make_shared<ui::View>(gfx::Rect{});
    if (wrappedController_) {
        // The parent is set before the pane's view is asked for, so a view that loads at that
        // moment already finds its parent.
        wrappedController_->setParent(self());
        root->addSubview(wrappedController_->view());
    }
    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setText(title_);
    ui::style::setStyleClass(*titleLabel_, "title");
    root->addSubview(titleLabel_);
    backButton_ = ovMakePhoneMenuBackButton();
    // The controller owns the button and the button owns the action; a strong pointer in the
    // action would close that circle and keep all of them alive.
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

void OVVideoDetailInitialMenuControllerWrapper::viewDidLoad()
{
    OVViewController::viewDidLoad();
    // The bar's own views take their look now; the wrapped pane styles its own.
    auto& styler = ui::style::Styler::defaultStyler();
    // The casts give both pointers one type, which the braced list needs.
    for (ui::View* v : {static_cast<ui::View*>(titleLabel_.get()), static_cast<ui::View*>(backButton_.get())}) {
        styler.markTreeForRestyling(*v);
        styler.restyleTreeNow(*v);
    }
}

void OVVideoDetailInitialMenuControllerWrapper::buildLayout()
{
    layout_ = std::make_shared<OVLayout>();
    OVLayoutBuilder b(layout_->layoutActions());
    // Copied into the rules below, not read again at layout time.
    const float height = float(navigationHeight_);
    std::shared_ptr<ui::View> back = backButton_, title = titleLabel_;
    b.view(back)->left()->value(float(padding_));
    b.view(back)->top()->value(0);
    b.view(back)->height()->value(height);
    b.view(title)->centerX()->equals()->container()->width()->divideBy(2);
    b.view(title)->centerY()->equals()->view(back)->centerY();
    // A long title moves right instead of running under the button.
    std::weak_ptr<ui::View> weakBack = back, weakTitle = title;
    std::weak_ptr<OVVideoDetailInitialMenuControllerWrapper> weakSelf = sharedAs<OVVideoDetailInitialMenuControllerWrapper>();
    // Example: in a bar 320 wide with padding 8, a button 60 wide ends at 68, so the title may
    // start at 88. A title 200 wide, centred, would start at 60; it moves to 88 and ends at 288.
    // One 240 wide would end at 328, past the limit of 312, and is cut to 224.
    b.addBlock([weakSelf, weakBack, weakTitle](OVLayoutState& state) {
        auto self = weakSelf.lock();
        if (!self) return;
        auto* backRect = state.rectForView(weakBack, weakBack.lock().get());
        auto* titleRect = state.rectForView(weakTitle, weakTitle.lock().get());
        if (!backRect || !titleRect) return;
        const float least = backRect->right() + float(kTitleSpacing);
        if (titleRect->left() < least) {
            // The centre is cleared first, so that the left edge alone places the title.
            titleRect->setCenterX(OVLayoutRect::kUnset);
            titleRect->setLeft(least);
            // Nor does it run out of the bar on the right: it ends short of the edge, truncated.
            const float most = state.containerWidth() - float(self->padding_);
            // In a very narrow bar the limit can lie left of the start, for example 72 against 88;
            // the width is then 0, not negative.
            if (titleRect->right() > most) titleRect->setWidth(std::max(0.0f, most - least));
        }
    });
    // The button's touch area reaches to the title.
    b.view(back)->right()->equals()->view(title)->left();
    b.view(separator_)->left()->value(0);
    b.view(separator_)->right()->equals()->container()->width();
    // With a bar height of 44 the line runs from 43 to 43.5.
    b.view(separator_)->bottom()->equals()->view(back)->bottom()->minus(0.5f);
    b.view(separator_)->height()->value(0.5f);
    if (wrappedController_) {
        auto pane = wrappedController_->view();
        b.view(pane)->top()->equals()->view(back)->bottom();
        b.view(pane)->left()->value(0);
        b.view(pane)->right()->equals()->container()->width();
        b.view(pane)->bottom()->equals()->container()->height();
    }
}

void OVVideoDetailInitialMenuControllerWrapper::layoutSubviews()
{
    // Built here rather than in loadView, so a layout dropped by a setter comes back on the next
    // pass.
    if (!layout_) buildLayout();
    layout_->performLayoutInContainerView(view());
    OVViewController::layoutSubviews();
}

void OVVideoDetailInitialMenuControllerWrapper::dropLayout()
{
    layout_ = nullptr;
    // The check keeps a size set early from loading the view just to mark it.
    if (isViewLoaded()) view()->setNeedsLayout();
}

void OVVideoDetailInitialMenuControllerWrapper::setNavigationHeight(double height)
{
    if (height == navigationHeight_) return;
    navigationHeight_ = height;
    dropLayout();
}

void OVVideoDetailInitialMenuControllerWrapper::setPadding(double padding)
{
    if (padding == padding_) return;
    padding_ = padding;
    dropLayout();
}

void OVVideoDetailInitialMenuControllerWrapper::backButtonTapped()
{
    // Calling an empty std::function throws, hence the test.
    if (backButtonAction_) backButtonAction_();
}
