/*
 * Builds the home pane and keeps its bar and view stack moving together. Loading the view creates
 * the background, stack, bar and guide and publishes the pane as the shared instance; viewDidLoad
 * then wires the delegates, pushes the main menu, applies the stylesheet and gives the bar its
 * glass overlay. A push goes to the stack first and then to the bar, while a pop starts at the
 * bar, which asks shouldPopItem, and that pops the stack. Members made in loadView are null before
 * it, so methods that use them load the view first or return early.
 */
#include "Source/browse/OVHomeController.h"

#include "Platform/UI/Styler.h"
#include "Source/browse/OVHomeBackgroundOverlayView.h"
#include "Source/browse/OVHomeBackgroundView.h"
#include "Source/browse/OVMainMenuController.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutGuide.h"
#include "Source/ui-framework/OVNavigationBar.h"
#include "Source/ui-framework/OVStatusBarManager.h"
#include "Source/ui-framework/OVViewControllerWithNavigationItem.h"

#include <mutex>

namespace {
std::mutex instanceMutex;
// The class-level reference does not own the pane: the root controller does, and the
// reference goes with it.
std::weak_ptr<OVHomeController> sharedInstance;
// The same pane as a plain address. In the destructor the weak reference can no longer be locked,
// so this is what tells whether the dying pane is the registered one.
OVHomeController* sharedRaw = nullptr;
}  // namespace

OVHomeController::OVHomeController() = default;

OVHomeController::~OVHomeController()
{
    std::lock_guard<std::mutex> lock(instanceMutex);
    // If another pane has registered since, the reference belongs to that one and has to stay.
    if (sharedRaw == this) {
        sharedRaw = nullptr;
        sharedInstance.reset();
    }
}

std::shared_ptr<OVHomeController> OVHomeController::instance()
{
    std::lock_guard<std::mutex> lock(instanceMutex);
    return sharedInstance.lock();
}

void OVHomeController::loadView()
{
    {
        std::lock_guard<std::mutex> lock(instanceMutex);
        // Registration waits for the view to load, because no shared pointer to the object exists
        // yet while its constructor runs.
        sharedInstance = sharedAs<OVHomeController>();
        sharedRaw = this;
    }
    auto view = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 480});
    view->setBackgroundColor(gfx::Color(0.11, 0.11, 0.12, 1));
    backgroundView_ = OVHomeBackgroundView::make({0, 0, 320, 480});
    viewStack_ = OVViewStack::create({0, 0, 320, 480});
    navigationBar_ = std::make_shared<OVNavigationBar>(gfx::Rect{0, 0, 320, kBarHeight});
    topLayoutGuide_ = std::make_shared<OVLayoutGuide>(gfx::Rect{0, 0, 0, kBarHeight});
    // Order sets the depth: the picture lies at the back, the screens slide over it, and the bar
    // stays above them.
    view->addSubview(backgroundView_);
    view->addSubview(viewStack_);
    view->addSubview(navigationBar_);
    view->addSubview(topLayoutGuide_);
    setView(view);
}

void OVHomeController::viewDidLoad()
{
    OVViewController::viewDidLoad();
    navigationBar_->setDelegate(sharedAs<OVHomeController>());
    navigationBar_->setBarStyle(ui::NavigationBar::BarStyle::BlackTranslucent);
    viewStack_->setDelegate(sharedAs<OVHomeController>());
    viewStack_->setBackgroundColor(gfx::Color::clear());
    viewStack_->setParentController(self());
    mainMenu_ = OVViewController::controllerFromNib<OVMainMenuController>();
    pushController(mainMenu_, false);
    // The background's picture, alpha and tint come from the stylesheet: apply it now, so the
    // bar's overlay takes them.
    ui::style::Styler::defaultStyler().markTreeForRestyling(*view());
    ui::style::Styler::defaultStyler().restyleTreeNow(*view());
    navigationBar_->setOvBackgroundColor(gfx::Color::clear());
    if (auto barBackground = navigationBar_->ovBackgroundView()) {
        // Full alpha here, not the background's own overlayAlpha; only the tint is taken from the
        // stylesheet.
        auto overlay = backgroundView_->newOverlayViewWithAlpha(1.0, backgroundView_->overlayTintColor());
        overlay->setFrame(barBackground->bounds());
        // The frame is set just once, so the flexible size is what keeps the overlay covering the
        // bar's background when that grows or shrinks.
        overlay->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
        barBackground->addSubview(overlay);
    }
}

// The guide is a zero-width strip whose bottom tells screens where the free area starts: with a 20
// pt status bar the bar runs from 20 to 64 and the guide from 0 to 64. The background and stack
// fill the whole pane, so content can pass beneath the bar.
void OVHomeController::buildScreenLayout(OVLayoutBuilder& b, const std::shared_ptr<OVViewController>& parentController)
{
    // Below the root's top guide (which owns the status bar) once the pane has its root.
    if (parentController)
        b.view(navigationBar_)->top()->equals()->topLayoutGuide(parentController)->bottom();
    else
        b.view(navigationBar_)->top()->equals()->container()->top()->plus(OVStatusBarManager::instance()->statusBarHeight());
    b.view(navigationBar_)->stretchToContainerHorizontally();
    b.view(navigationBar_)->height()->value(float(kBarHeight));

    b.view(topLayoutGuide_)->left()->equals()->container()->left();
    b.view(topLayoutGuide_)->top()->equals()->container()->top();
    b.view(topLayoutGuide_)->width()->value(0);
    b.view(topLayoutGuide_)->bottom()->equals()->view(navigationBar_)->bottom();

    b.view(backgroundView_)->stretchToContainer();
    b.view(viewStack_)->stretchToContainer();
}

void OVHomeController::layoutSubviews()
{
    auto root = view();
    if (!root) return;
    screenLayout()->performLayoutInContainerView(root);
    // The pane may have just been laid out for a window of another size, so the picture's cut is
    // checked again here.
    backgroundView_->showPicture();
}

std::shared_ptr<OVLayoutGuide> OVHomeController::topLayoutGuide()
{
    // Called for its side effect: it loads the view, and with it creates the guide returned below.
    view();
    return topLayoutGuide_;
}

std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> OVHomeController::forwardEventControllers()
{
    view();
    return {viewStack_};
}

void OVHomeController::pushController(const std::shared_ptr<OVViewController>& controller, bool animated)
{
    if (!controller) return;
    // Loads the view when needed, since the stack and the bar do not exist before that.
    view();
    viewStack_->pushViewController(controller, animated);
    if (auto withItem = std::dynamic_pointer_cast<OVViewControllerWithNavigationItem>(controller))
        if (auto item = withItem->navigationItem()) navigationBar_->pushItem(item, animated);
}

void OVHomeController::popController()
{
    // Before loading there is no bar and nothing to pop, and a pop should not build the whole
    // pane.
    if (!isViewLoaded()) return;
    navigationBar_->popItem(true);
}

// Pops the stack as the bar's half of the pop begins; returning true lets the bar go on and drop
// its item. Popping the stack directly elsewhere would skip the bar and leave its item behind.
bool OVHomeController::shouldPopItem(ui::NavigationBar&, ui::NavigationItem&)
{
    viewStack_->popViewControllerAnimated(true);
    return true;
}

ui::BarPosition OVHomeController::positionForBar(ui::NavigationBar&) { return ui::BarPosition::TopAttached; }

void OVHomeController::viewStackDidBeginInteractiveAnimation(OVViewStack&,
                                                             const std::shared_ptr<OVInteractiveAnimation>& animation)
{
    // The bar joins the stack's own animation object, so both follow the finger with the same
    // progress.
    navigationBar_->ovPopNavigationItemInteractively(animation);
}
