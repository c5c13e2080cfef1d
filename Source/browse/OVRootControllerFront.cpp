/*
 * Builds and lays out the front browse pane, and keeps its two bars, the view stack and the
 * landing placeholder in step. loadView creates the views, viewDidLoad gives them pictures and
 * connects the stack, and a layout pass sets the frames and then picks the bar to show. The stack
 * reports back as its delegate's caller: a change of screens hides or shows buttons and fades the
 * placeholder, a back-swipe moves both bars. A resize comes as will, resize and did calls, which
 * share overrideWidth_ and two snapshots; an override of -1 means the stack follows its container.
 */
#include "Source/browse/OVRootControllerFront.h"

#include "Platform/Graphics/Color.h"
#include "Platform/UI/BarButtonItem.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/NavigationBar.h"
#include "Platform/UI/NavigationItem.h"
#include "Platform/UI/View.h"
#include "Source/browse/OVBrowseScreenStyles.h"
#include "Source/browse/OVRootController.h"
#include "Source/ui-framework/OVInteractiveAnimation.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutGuide.h"
#include "Source/ui-framework/OVLayoutRect.h"
#include "Source/ui-framework/OVNavigationBar.h"
#include "Source/ui-framework/OVStatusBarManager.h"
#include "Source/widgets/OVBreadcrumbsView.h"
#include "Source/widgets/OVStyleKit.h"
#include "Source/browse/OVPlaceholderController.h"
#include "Source/connection/OVServer.h"
#include "Source/ui-framework/OVRevealingViewController.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"

#include "Platform/UI/Styler.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {
// The stack starts a little below the pane's top, under the bars.
constexpr double kContentTopOffset = 10;
// Both bars use this height and hang from the same edge, so swapping one for the other leaves the
// content's top guide where it was.
constexpr double kBarHeight = 44;

// Describes the fade to the placeholder's appearance callbacks. It does not run the fade:
// ui::View::animate does, with the same constant, so the two durations have to stay equal.
std::shared_ptr<OVSimpleViewControllerTransition> fadeTransition()
{
    auto transition = std::make_shared<OVSimpleViewControllerTransition>();
    transition->setAnimated(true);
    transition->setAnimationDuration(OVRootControllerFront::kPlaceholderFadeDuration);
    return transition;
}
}  // namespace

// The placeholder's controller exists from construction on, but its view is loaded later, on the
// first call of view().
OVRootControllerFront::OVRootControllerFront() : placeholderController_(std::make_shared<OVPlaceholderController>())
{
    ovRegisterBrowseScreenStyles();
}

// May come before loadView: the colour is kept here, and loadView gives it to the tint view when
// it creates one.
void OVRootControllerFront::setBarTintColor(const gfx::Color& color)
{
    barTintColor_ = color;
    if (backgroundViewTint_) backgroundViewTint_->setBackgroundColor(color);
}

// Kept for loadView in the same way when the breadcrumbs view does not exist yet.
void OVRootControllerFront::setBreadcrumbMaxWidth(double width)
{
    breadcrumbMaxWidth_ = width;
    if (breadcrumbsView_) breadcrumbsView_->setMaxButtonWidth(width);
}

// The order of the addSubview calls is the stacking order, later views on top: the content lies
// under the bar background, the tint above that, and the two bars above both. Frames are mostly
// empty here because buildScreenLayout determines them.
void OVRootControllerFront::loadView()
{
    auto view = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 480});
    view->setBackgroundColor(gfx::Color::white(0.9, 1));
    topLayoutGuide_ = std::make_shared<OVLayoutGuide>(gfx::Rect{});
    view->addSubview(topLayoutGuide_);
    // The stack gets a container of its own so that resize snapshots can be put beside it as
    // siblings, and so that stack and snapshots can be pictured together.
    contentContainer_ = std::make_shared<ui::View>(gfx::Rect{});
    viewStack_ = OVViewStack::create({});
    contentContainer_->addSubview(viewStack_);
    // Fills the strip to the right of the stack while the stack is held narrower than the pane. It
    // has the root view's grey, so the strip looks like empty background.
    revealingPlaceholder_ = std::make_shared<ui::View>(gfx::Rect{});
    revealingPlaceholder_->setBackgroundColor(gfx::Color::white(0.9, 1));
    view->addSubview(revealingPlaceholder_);
    view->addSubview(contentContainer_);

    backgroundView_ = std::make_shared<ui::NavigationBar>(gfx::Rect{});
    // The background and its tint lie over the top of the stack, so neither may take touches.
    backgroundView_->setUserInteractionEnabled(false);
    backgroundViewTint_ = std::make_shared<ui::View>(gfx::Rect{});
    backgroundViewTint_->setBackgroundColor(barTintColor_);
    backgroundViewTint_->setUserInteractionEnabled(false);
    view->addSubview(backgroundView_);
    view->addSubview(backgroundViewTint_);

    navigationBar_ = std::make_shared<OVNavigationBar>(gfx::Rect{0, 0, 320, kBarHeight});
    view->addSubview(navigationBar_);

    breadcrumbsContainer_ = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, kBarHeight});
    handleButton_ = std::make_shared<ui::Button>(gfx::Rect{0, 0, kBarHeight, kBarHeight});
    breadcrumbsView_ = OVBreadcrumbsView::make({0, 0, 100, kBarHeight});
    breadcrumbsView_->setMaxButtonWidth(breadcrumbMaxWidth_);
    viewModeListButton_ = std::make_shared<ui::Button>(gfx::Rect{0, 0, kBarHeight, kBarHeight});
    viewModeGridButton_ = std::make_shared<ui::Button>(gfx::Rect{0, 0, kBarHeight, kBarHeight});
    folderOptionsButton_ = std::make_shared<ui::Button>(gfx::Rect{0, 0, kBarHeight, kBarHeight});
    // The buttons show only pictures: their names are for screen readers and scripts.
    handleButton_->setAccessibilityLabel("Menu");
    viewModeListButton_->setAccessibilityLabel("List");
    viewModeGridButton_->setAccessibilityLabel("Grid");
    folderOptionsButton_->setAccessibilityLabel("Folder Options");
    // The list and grid switches are added on phones too; viewDidLoad takes them out again when
    // grid mode is not supported.
    for (const auto& part : std::vector<std::shared_ptr<ui::View>>{handleButton_, breadcrumbsView_, viewModeListButton_,
                                                                   viewModeGridButton_, folderOptionsButton_})
        breadcrumbsContainer_->addSubview(part);
    view->addSubview(breadcrumbsContainer_);
    setView(view);
}

std::shared_ptr<ui::NavigationItem> OVRootControllerFront::rootNavigationItem()
{
    auto item = std::make_shared<ui::NavigationItem>();
    // The pane owns the bar that holds this item, so a strong capture in the button's block would
    // keep the pane alive through its own bar.
    std::weak_ptr<OVRootControllerFront> weakSelf = sharedAs<OVRootControllerFront>();
    item->setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(OVStyleKit::imageOfIconMenu(), ui::BarButtonItem::Style::Plain,
                                                                   [weakSelf](ui::BarButtonItem&) {
                                                                       if (auto self = weakSelf.lock()) self->leftBarButtonItemAction();
                                                                   }));
    return item;
}

void OVRootControllerFront::leftBarButtonItemAction() { navigationBar_->popItem(true); }

// viewDidLoad and buildScreenLayout both branch on this and have to agree: where it is false the
// two switches have left the view tree, so the layout must not mention them.
bool OVRootControllerFront::gridModeSupported() const
{
    return ui::Device::current()->userInterfaceIdiom() == ui::Idiom::Tablet;
}

void OVRootControllerFront::viewDidLoad()
{
    OVViewController::viewDidLoad();
    // The bottom item goes in before the stack is connected, so items for browse screens come to
    // lie above it.
    navigationBar_->pushItem(rootNavigationItem(), false);
    backgroundView_->setBarStyle(ui::NavigationBar::BarStyle::BlackTranslucent);
    // The bar background and its tint show through the navigation bar.
    navigationBar_->setBarStyle(ui::NavigationBar::BarStyle::BlackTranslucent);
    navigationBar_->setOvBackgroundColor(gfx::Color::clear());
    viewStack_->setParentController(self());
    // The landing page keeps clear of the bars and of a footer as the browse screens do: through
    // the pane's guides.
    placeholderController_->setParent(self());
    // The picture's argument follows the button's state: 0 for normal, 1 for disabled, 2 for
    // highlighted. The handle and the folder options button are given no disabled picture.
    handleButton_->setImage(OVStyleKit::imageOfDragHandleWithButtonState(0), ui::Control::StateNormal);
    handleButton_->setImage(OVStyleKit::imageOfDragHandleWithButtonState(2), ui::Control::StateHighlighted);
    if (gridModeSupported()) {
        viewModeListButton_->setImage(OVStyleKit::imageOfIconListWithButtonState(0), ui::Control::StateNormal);
        viewModeListButton_->setImage(OVStyleKit::imageOfIconListWithButtonState(1), ui::Control::StateDisabled);
        viewModeListButton_->setImage(OVStyleKit::imageOfIconListWithButtonState(2), ui::Control::StateHighlighted);
        viewModeGridButton_->setImage(OVStyleKit::imageOfIconGridWithButtonState(0), ui::Control::StateNormal);
        viewModeGridButton_->setImage(OVStyleKit::imageOfIconGridWithButtonState(1), ui::Control::StateDisabled);
        viewModeGridButton_->setImage(OVStyleKit::imageOfIconGridWithButtonState(2), ui::Control::StateHighlighted);
    } else {
        // Out of the view tree, but the members still hold the buttons, so
        // viewStackControllersDidChange can set their hidden flag without a null check.
        viewModeListButton_->removeFromSuperview();
        viewModeGridButton_->removeFromSuperview();
    }
    folderOptionsButton_->setImage(OVStyleKit::imageOfIconFolderSettingsIPadWithButtonState(0), ui::Control::StateNormal);
    folderOptionsButton_->setImage(OVStyleKit::imageOfIconFolderSettingsIPadWithButtonState(2), ui::Control::StateHighlighted);
    viewStack_->setDelegate(sharedAs<OVRootControllerFront>());
    // Called by hand once, so that the buttons and the placeholder match the stack as it is at
    // load. With an empty stack and no current connection the placeholder's fade starts here.
    viewStackControllersDidChange(*viewStack_);
}

// Both bars are laid out whichever one is showing, since layoutSubviews makes that choice after
// the frames are set. The bars hang from the parent's guide, the pane's own guide and the bar
// background end at the bars' bottom, and the stack runs behind them.
void OVRootControllerFront::buildScreenLayout(OVLayoutBuilder& b, const std::shared_ptr<OVViewController>& parentController)
{
    // The bars hang from the bottom of the root's top guide (the status bar).
    auto fromParentGuide = [&](const std::shared_ptr<ui::View>& v) {
        // Without a parent there is no guide to hang from, and the bars start at the container's
        // own top.
        if (parentController) b.view(v)->top()->equals()->topLayoutGuide(parentController)->bottom();
        else b.view(v)->top()->equals()->container()->top();
    };
    // The guide is a subview so that it can take part in the layout. Its vertical span is what
    // counts, hence the zero width.
    b.view(topLayoutGuide_)->left()->equals()->container()->left();
    b.view(topLayoutGuide_)->top()->equals()->container()->top();
    b.view(topLayoutGuide_)->width()->value(0);

    fromParentGuide(navigationBar_);
    b.view(navigationBar_)->stretchToContainerHorizontally();
    b.view(navigationBar_)->height()->value(float(kBarHeight));
    b.view(topLayoutGuide_)->bottom()->equals()->view(navigationBar_)->bottom();
    b.view(backgroundView_)->top()->equals()->container()->top();
    b.view(backgroundView_)->bottom()->equals()->view(navigationBar_)->bottom();
    b.view(backgroundView_)->stretchToContainerHorizontally();

    fromParentGuide(breadcrumbsContainer_);
    b.view(breadcrumbsContainer_)->height()->value(float(kBarHeight));
    b.view(breadcrumbsContainer_)->stretchToContainerHorizontally();
    // The second rule for this edge agrees with the first, because both bars have the same top and
    // height. With the parent's guide ending at 20, either bar ends at 20 + 44 = 64.
    b.view(topLayoutGuide_)->bottom()->equals()->view(breadcrumbsContainer_)->bottom();
    auto alongTheBar = [&](const std::shared_ptr<ui::View>& v) {
        b.view(v)->top()->equals()->view(breadcrumbsContainer_)->top();
        b.view(v)->bottom()->equals()->view(breadcrumbsContainer_)->bottom();
    };
    b.view(handleButton_)->left()->equals()->view(breadcrumbsContainer_)->left();
    alongTheBar(handleButton_);
    b.view(folderOptionsButton_)->right()->equals()->view(breadcrumbsContainer_)->right();
    alongTheBar(folderOptionsButton_);
    b.view(breadcrumbsView_)->left()->equals()->view(handleButton_)->right();
    alongTheBar(breadcrumbsView_);
    // The bar fills from the right: folder options, then grid, then list, and the breadcrumbs take
    // what is left up to the handle. Without the switches the breadcrumbs reach as far as the
    // folder options button.
    if (gridModeSupported()) {
        b.view(viewModeGridButton_)->right()->equals()->view(folderOptionsButton_)->left();
        alongTheBar(viewModeGridButton_);
        b.view(viewModeListButton_)->right()->equals()->view(viewModeGridButton_)->left();
        alongTheBar(viewModeListButton_);
        b.view(breadcrumbsView_)->right()->equals()->view(viewModeListButton_)->left();
    } else {
        b.view(breadcrumbsView_)->right()->equals()->view(folderOptionsButton_)->left();
    }
    b.view(backgroundView_)->top()->equals()->container()->top();
    b.view(backgroundView_)->bottom()->equals()->view(breadcrumbsContainer_)->bottom();
    b.view(backgroundView_)->stretchToContainerHorizontally();
    // The tint copies the background's frame so that the colour covers exactly the bar area, the
    // part above the bars included.
    b.view(backgroundViewTint_)->assignLayoutFromView(backgroundView_);

    b.view(contentContainer_)->stretchToContainerHorizontally();
    // Measured from the container's top and not from the bars, so the content passes behind the
    // translucent bars. With the bars ending at 64, the first 54 points of the stack are covered,
    // and screens keep clear of them through topLayoutGuide().
    b.view(contentContainer_)->top()->equals()->container()->top()->plus(float(kContentTopOffset));
    b.view(contentContainer_)->bottom()->equals()->container()->bottom();
    b.view(viewStack_)->assignLayoutFromView(contentContainer_);
    // While resizing, the stack keeps the width it is given, anchored at the left.
    std::weak_ptr<OVRootControllerFront> weakSelf = sharedAs<OVRootControllerFront>();
    // This block applies overrideWidth_ during layout, so changing the field has no effect until
    // the next pass; the resize methods therefore call setNeedsLayout and layoutIfNeeded after
    // setting it. At -1 the rect stays as the rules above made it.
    b.addBlock(
        [weakSelf](OVLayoutState&, OVLayoutRect* r) {
            auto self = weakSelf.lock();
            if (!r || !self || self->overrideWidth_ == -1) return;
            const float left = r->left();
            r->setLeft(left);
            r->setWidth(float(self->overrideWidth_));
        },
        viewStack_);
    // Covers whatever the stack leaves free. In a pane 768 wide with the stack held at 448, it
    // spans 448 to 768; without an override the stack fills the pane and the width here is 0.
    b.view(revealingPlaceholder_)->stretchToContainerVertically();
    b.view(revealingPlaceholder_)->left()->equals()->view(viewStack_)->right();
    b.view(revealingPlaceholder_)->right()->equals()->container()->right();
    b.view(placeholderController_->view())->assignLayoutFromView(viewStack_);
}

// Null until loadView has run.
std::shared_ptr<OVLayoutGuide> OVRootControllerFront::topLayoutGuide() { return topLayoutGuide_; }

// The frames are set before the base class's pass. The hidden flags set at the end are also what
// viewStackDidBeginInteractiveAnimation reads to learn which bar is in use; without a root
// controller that is the navigation bar.
void OVRootControllerFront::layoutSubviews()
{
    if (auto root = view()) screenLayout()->performLayoutInContainerView(root);
    OVViewController::layoutSubviews();
    // Exactly one bar shows: the breadcrumbs bar where the root says so, else the navigation bar.
    auto rootController = OVRootController::instance();
    const bool breadcrumbs = rootController && rootController->showBreadcrumbsView();
    navigationBar_->setHidden(breadcrumbs);
    breadcrumbsContainer_->setHidden(!breadcrumbs);
}

std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> OVRootControllerFront::forwardEventControllers()
{
    return {viewStack_};
}

// Tests isViewLoaded first, so that asking does not itself load the view. A placeholder that is
// fading out still counts as shown until its completion block removes it.
bool OVRootControllerFront::placeholderShown()
{
    return placeholderController_->isViewLoaded() && placeholderController_->view()->superview() == view();
}

// A drag freezes the stack at its present width and lets the pane change around it. Otherwise the
// stack is laid out at its final width straight away and hidden behind the two pictures, which
// controllerResizeTo then fades.
void OVRootControllerFront::controllerWillResizeTo(gfx::Size size, bool interactive)
{
    if (placeholderShown() || !view()) return;
    if (interactive) {
        overrideWidth_ = viewStack_->bounds().size.width;
        // Starts invisible; controllerResizeTo raises it to 1.
        revealingPlaceholder_->setAlpha(0);
        view()->setNeedsLayout();
        view()->layoutIfNeeded();
        return;
    }
    // The old width has to be pictured before the override changes the layout. The second picture
    // is taken after that layout, and both before the stack is hidden.
    snapshot_ = viewStack_->snapshotView(false);
    overrideWidth_ = size.width;
    view()->setNeedsLayout();
    view()->layoutIfNeeded();
    snapshot2_ = viewStack_->snapshotView(true);
    viewStack_->setHidden(true);
    // The picture that changes its alpha lies on top, and the one below stays opaque, so the
    // background does not shine through. Growing from 320 to 768, the new picture lies on top and
    // fades in from 0; shrinking from 768 to 320, the old one lies on top and fades out.
    if (size.width > snapshot_->frame().size.width) {
        contentContainer_->insertSubviewBelow(snapshot2_, viewStack_.get());
        contentContainer_->insertSubviewBelow(snapshot_, snapshot2_.get());
        snapshot2_->setAlpha(0);
    } else {
        contentContainer_->insertSubviewBelow(snapshot_, viewStack_.get());
        contentContainer_->insertSubviewBelow(snapshot2_, snapshot_.get());
    }
}

void OVRootControllerFront::controllerResizeTo(gfx::Size, bool interactive)
{
    if (placeholderShown()) return;
    if (interactive) {
        revealingPlaceholder_->setAlpha(1);
        return;
    }
    // The pictures are missing when the will call returned early, for instance because there was
    // no view.
    if (!snapshot_ || !snapshot2_) return;
    // An alpha of 0 on the new picture is the mark controllerWillResizeTo leaves for a growing
    // pane. Without it the old picture is on top and is the one to fade.
    if (snapshot2_->alpha() == 0)
        snapshot2_->setAlpha(1);
    else
        snapshot_->setAlpha(0);
}

void OVRootControllerFront::controllerDidResizeTo(gfx::Size, bool interactive)
{
    if (placeholderShown() || !view()) return;
    if (interactive) {
        // The picture must be taken while the override is still in force. It then covers the
        // container at the same frame while the live stack jumps to the full width beneath it.
        auto picture = contentContainer_->snapshotView(false);
        picture->setFrame(contentContainer_->frame());
        view()->insertSubviewAbove(picture, contentContainer_.get());
        overrideWidth_ = -1;
        view()->setNeedsLayout();
        view()->layoutIfNeeded();
        // The blocks hold the picture until it has faded and left the view tree; touches still get
        // through in the meantime.
        ui::View::animate(
            kPlaceholderFadeDuration, 0, ui::View::AnimationAllowUserInteraction, [picture] { picture->setAlpha(0); },
            [picture](bool) { picture->removeFromSuperview(); });
        return;
    }
    // Drops the pictures and shows the live stack again. Clearing the override last hands the
    // width back to the container.
    if (snapshot_) snapshot_->removeFromSuperview();
    if (snapshot2_) snapshot2_->removeFromSuperview();
    snapshot_.reset();
    snapshot2_.reset();
    viewStack_->setHidden(false);
    overrideWidth_ = -1;
    view()->setNeedsLayout();
    view()->layoutIfNeeded();
}

void OVRootControllerFront::viewStackDidBeginInteractiveAnimation(OVViewStack&,
                                                                  const std::shared_ptr<OVInteractiveAnimation>& animation)
{
    if (!animation) return;
    // Remembered for the finished block, which has to update the other bar even if the bars have
    // been swapped by then.
    const bool navigationBarShown = !navigationBar_->isHidden();
    if (navigationBarShown)
        navigationBar_->ovPopNavigationItemInteractively(animation);
    else
        breadcrumbsView_->removeSegmentInteractively(animation);
    std::weak_ptr<OVRootControllerFront> weakSelf = sharedAs<OVRootControllerFront>();
    animation->addFinishedBlock([weakSelf, navigationBarShown](OVInteractiveAnimation& finished) {
        auto self = weakSelf.lock();
        // After a cancelled swipe the screen is still on the stack, so the hidden bar must keep
        // its entry.
        if (!self || finished.cancelled()) return;
        if (navigationBarShown) {
            auto delegate = self->breadcrumbsView_->breadcrumbsDelegate();
            // The stack has already dropped its screen. With the delegate in place, this removal
            // could be taken for a user's request to go back; it is detached for the one call and
            // then restored.
            self->breadcrumbsView_->setBreadcrumbsDelegate({});
            self->breadcrumbsView_->removeLastSegmentAnimated(false);
            self->breadcrumbsView_->setBreadcrumbsDelegate(delegate);
        } else {
            auto delegate = self->navigationBar_->delegate();
            self->navigationBar_->setDelegate({});
            self->navigationBar_->popItem(false);
            self->navigationBar_->setDelegate(delegate);
        }
        // Told last, when both bars have lost their entry.
        if (auto root = OVRootController::instance()) root->lastControllerDidChange();
    });
}

// Of the four cases two start a fade: empty, not shown and no current connection fades the
// placeholder in; not empty and shown fades it out. An empty stack with a connection changes
// nothing about the placeholder.
void OVRootControllerFront::viewStackControllersDidChange(OVViewStack& stack)
{
    auto root = view();
    // The stack may report before the pane has a view, and there is nothing to update then.
    if (!root) return;
    // Nothing open: no path, switches or folder options (and on tablets no drag handle).
    const bool nothingOpen = stack.viewControllers().empty();
    breadcrumbsView_->setHidden(nothingOpen);
    viewModeListButton_->setHidden(nothingOpen);
    viewModeGridButton_->setHidden(nothingOpen);
    folderOptionsButton_->setHidden(nothingOpen);
    if (gridModeSupported()) handleButton_->setHidden(nothingOpen);

    auto placeholderView = placeholderController_->view();
    const bool shown = placeholderView->superview() == root;
    const bool empty = stack.viewControllers().empty();
    std::weak_ptr<OVRootControllerFront> weakSelf = sharedAs<OVRootControllerFront>();
    // Runs when a fade has ended, so the container hears of the change once the placeholder is
    // fully in or out. A parent of another type is not told.
    auto contentDidChange = [weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        if (auto container = std::dynamic_pointer_cast<OVRevealingViewController>(self->parent()))
            container->controllerContentDidChange();
    };

    if (empty && !shown && !OVServer::currentConnection()) {
        auto transition = fadeTransition();
        // Given a frame at once, since the fade may start before the next layout pass places the
        // view.
        placeholderView->setFrame(contentContainer_->frame());
        placeholderView->setAlpha(0);
        // Just below the bar background, so that the bars stay above it.
        root->insertSubviewBelow(placeholderView, backgroundView_.get());
        // The blocks hold the controller and the transition, so the did-end call that pairs with
        // this will-begin call arrives even if the pane is gone by then.
        auto placeholder = placeholderController_;
        placeholder->willBeginAppearanceTransition(transition);
        ui::View::animate(kPlaceholderFadeDuration, [placeholderView] { placeholderView->setAlpha(1); },
                          [placeholder, transition, contentDidChange](bool) {
                              placeholder->didEndAppearanceTransition(transition);
                              contentDidChange();
                          });
    } else if (!empty && shown) {
        auto transition = fadeTransition();
        auto placeholder = placeholderController_;
        placeholder->willBeginDisappearanceTransition(transition);
        placeholderView->setAlpha(1);
        ui::View::animate(kPlaceholderFadeDuration, [placeholderView] { placeholderView->setAlpha(0); },
                          [placeholder, placeholderView, transition, contentDidChange](bool) {
                              placeholderView->removeFromSuperview();
                              placeholder->didEndDisappearanceTransition(transition);
                              contentDidChange();
                          });
    }
}
