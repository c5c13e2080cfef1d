/*
 * Keeps four things in step as the user moves through folders: the stack of browse screens, the
 * navigation bar's items, the breadcrumbs and the current path, which is also recorded in the
 * history. setCurrentPath rebuilds them together, pushFolder adds one level, and the bar and
 * breadcrumb callbacks take levels away, switching off the other bar's delegate while they trim
 * it. The view has to be loaded before the front pane exists, so the methods either load it or
 * return early. Layout ties in the footer slot, whose height raises the bottom guide and the
 * overlay insets.
 */
#include "Source/browse/OVRootController.h"

#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Font.h"
#include "Platform/UI/BarButtonItem.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/NavigationItem.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/StatusBar.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"
#include "Source/browse/OVBrowseController.h"
#include "Source/browse/OVHomeController.h"
#include "Source/browse/OVRootControllerFront.h"
#include "Source/browse/OVDetailScreen.h"
#include "Source/core/OVApplicationAdditions.h"
#include "Source/core/OVViewAdditions.h"
#include "Source/ui-framework/OVLayoutGuide.h"
#include "Source/ui-framework/OVNavigationBar.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/widgets/OVStyleKit.h"
#include "Source/media/OVHistory.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemPathSegment.h"

#include <algorithm>

namespace {
// The reference is weak, so the shared instance does not keep the controller alive; once its last
// owner lets go, instance() returns null.
std::weak_ptr<OVRootController>& sharedInstance()
{
    static std::weak_ptr<OVRootController> instance;
    return instance;
}
OVRootController::DetailControllerMaker& detailControllerMaker()
{
    static OVRootController::DetailControllerMaker maker;
    return maker;
}
}  // namespace

std::shared_ptr<OVRootController> OVRootController::create()
{
    auto controller = std::make_shared<OVRootController>();
    sharedInstance() = controller;
    return controller;
}

OVRootController::~OVRootController() = default;

std::shared_ptr<OVRootController> OVRootController::instance() { return sharedInstance().lock(); }

// --- navigation -----------------------------------------------------------------------------------------

void OVRootController::setCurrentPath(std::shared_ptr<OVItemPath> path)
{
    // When the front pane is resizable, both panes fit side by side and the home pane may stay;
    // otherwise it would cover the new screens.
    setCurrentPath(std::move(path), !resizableFrontController());
}

void OVRootController::setCurrentPath(std::shared_ptr<OVItemPath> path, bool hideBackView)
{
    auto history = OVHistory::history();
    // A path that ends in a folder is completed with the item last visited there, so the innermost
    // screen and the recorded visit both have an item to return to.
    if (path && !path->itemSegment()) path = history->itemPathWithLastVisitedItem(path);
    // Loading the view runs viewDidLoad, which creates front_; without this call the next line
    // could use a null pointer.
    view();
    auto bar = front_->navigationBar();
    // The bar goes back to its root item alone. The loop below relies on this: a count of 1 marks
    // the first screen, which gets the menu button.
    bar->setItems({front_->rootNavigationItem()}, false);
    OVViewStack::Controllers screens;
    std::vector<std::string> names;
    if (path) {
        for (const auto& segment : path->folderSegments()) {
            auto screen = OVBrowseController::controller();
            const bool innermost = segment == path->folderSegments().back();
            // For folders A/B/C, the screen for C gets the full path, while those for A and B get
            // the path up to their own folder with the item last visited there.
            screen->setItemPath(innermost ? path : history->itemPathWithLastVisitedItem(path->subPathToSegment(segment, true)));
            screen->setViewMode(viewMode());
            screen->view();
            if (bar->items().size() == 1) {
                // The first screen's back button is the menu button.
                std::weak_ptr<OVRootController> weakSelf = sharedAs<OVRootController>();
                screen->navigationItem()->setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(
                    OVStyleKit::imageOfIconMenu(), ui::BarButtonItem::Style::Bordered, [weakSelf](ui::BarButtonItem&) {
                        // The pop asks shouldPopItem first, which sees two items at this level,
                        // toggles the home pane and keeps the item. The weak reference keeps the
                        // button from holding the controller.
                        if (auto self = weakSelf.lock()) self->front_->navigationBar()->popItem(true);
                    }));
            }
            bar->pushItem(screen->navigationItem(), false);
            screens.push_back(screen);
            names.push_back(segment->displayName().value_or(""));
        }
    }
    auto stack = front_->viewStack();
    // The old screens are dropped before the new ones go in, without animation, so a null path or
    // one without folders leaves an empty stack.
    stack->popToViewController(nullptr, false);
    if (!screens.empty()) stack->pushViewControllers(screens, false);
    front_->breadcrumbsView()->replaceSegments(names);
    if (hideBackView) setBackControllerVisible(false, true);
    itemPath_ = path;
    if (itemPath_) history->didVisitItem(itemPath_);
    controllerContentDidChange();
}

void OVRootController::pushFolder(const std::string& folderItemId, const std::string& displayName)
{
    // The item segment is dropped before the folder is appended, since folders nest in folders and
    // the item belongs to the end of the path. Without a current path the new folder starts one.
    auto base = itemPath_ ? itemPath_->foldersSubPath() : OVItemPath::make();
    auto history = OVHistory::history();
    auto path = base->itemPathByAppendingFolderSegment(OVItemPathSegment::segmentWithItemId(folderItemId, displayName))
                    ->itemPathByReplacingItemSegment(history->lastVisitedItemInFolder(folderItemId));
    itemPath_ = path;
    auto screen = OVBrowseController::controller();
    screen->setItemPath(path);
    screen->setViewMode(viewMode());
    view();
    front_->viewStack()->pushViewController(screen, true);
    screen->view();
    front_->navigationBar()->pushItem(screen->navigationItem(), true);
    front_->breadcrumbsView()->addSegments({displayName}, true);
    history->didVisitItem(path);
    controllerContentDidChange();
}

// Reads the path back from the top screen after a pop. With an empty stack, or a top screen of
// another kind, the current path stays as it was.
void OVRootController::lastControllerDidChange()
{
    if (!front_) return;
    auto top = std::dynamic_pointer_cast<OVBrowseController>(front_->viewStack()->topViewController());
    if (!top) return;
    itemPath_ = top->itemPath();
    if (itemPath_) OVHistory::history()->didVisitItem(itemPath_);
}

// --- the bars ------------------------------------------------------------------------------------------------

bool OVRootController::shouldPopItem(ui::NavigationBar& bar, ui::NavigationItem&)
{
    // The bar holds one item more than the stack has screens. Two items mean the first screen is
    // showing, so nothing is popped; three mean two screens, and both lose one because true lets
    // the bar drop its own item.
    if (bar.items().size() <= 2) {
        setBackControllerVisible(!backControllerVisible(), true);
        return false;
    }
    front_->viewStack()->popViewControllerAnimated(true);
    return true;
}

void OVRootController::didPopItem(ui::NavigationBar&, ui::NavigationItem&)
{
    // shouldPopItem has already popped the stack, so the path now follows the screen underneath.
    lastControllerDidChange();
    if (front_->breadcrumbsContainer()->isHidden()) {
        auto crumbs = front_->breadcrumbsView();
        auto delegate = crumbs->breadcrumbsDelegate();
        // With its delegate in place, removing the segment could be reported as a breadcrumb tap
        // and pop the stack a second time. The delegate is put back right after.
        crumbs->setBreadcrumbsDelegate({});
        crumbs->removeLastSegmentAnimated(false);
        crumbs->setBreadcrumbsDelegate(delegate);
    }
}

ui::BarPosition OVRootController::positionForBar(ui::NavigationBar&) { return ui::BarPosition::TopAttached; }

bool OVRootController::ovBreadcrumbsView(OVBreadcrumbsView& view, int index)
{
    auto stack = front_->viewStack();
    const auto& screens = stack->viewControllers();
    // An index outside the stack pops no screen; the sign is tested before the cast, as a negative
    // index would turn into a huge size_t.
    if (index >= 0 && size_t(index) < screens.size()) {
        std::weak_ptr<OVRootController> weakSelf = sharedAs<OVRootController>();
        // The path is updated when the animated pop completes, because it is read from the screen
        // that is then on top.
        stack->popToViewController(screens[index], true, [weakSelf] {
            if (auto self = weakSelf.lock()) self->lastControllerDidChange();
        });
    }
    if (front_->navigationBar()->isHidden()) {
        auto bar = front_->navigationBar();
        // Tapping index 1 of 4 segments gives 2 pops: the bar goes from 5 items to 3, the root
        // item and the two remaining screens.
        const int pops = view.segmentCount() - index - 1;
        auto delegate = bar->delegate();
        // shouldPopItem would pop a screen for each item, or refuse near the root, so the bar is
        // trimmed without its delegate.
        bar->setDelegate({});
        for (int i = 0; i < pops; ++i) bar->popItem(false);
        bar->setDelegate(delegate);
    }
    return true;
}

void OVRootController::showBackView() { setBackControllerVisible(!backControllerVisible(), true); }

// The button of the mode in use is disabled, so a tap can only switch to the other one. Any mode
// but 0 counts as grid.
void OVRootController::updateViewModeButtons()
{
    if (!front_ || !front_->isViewLoaded()) return;
    const int mode = viewMode();
    front_->viewModeListButton()->setEnabled(mode != 0);
    front_->viewModeGridButton()->setEnabled(mode == 0);
}

// --- flash messages -------------------------------------------------------------------------------------

namespace {
// Scheduling and cancelling the countdown have to use the same name, or a cancel would miss it.
constexpr const char* kHideFlashAction = "hideFlashMessage";
const gfx::Color kFlashBright(1.0, 1.0, 0.3, 0.9);
const gfx::Color kFlashSettled(0.9, 0.9, 0.4, 0.8);
}  // namespace

void OVRootController::showFlashMessage(const std::string& message)
{
    auto rootView = view();
    // The box is made once and reused; hiding leaves it in place at alpha 0, and each message sets
    // its frame and colour anew.
    if (!flashMessageContainer_) {
        flashMessageContainer_ = std::make_shared<ui::View>(gfx::Rect{0, 0, 100, 100});
        flashMessageContainer_->setUserInteractionEnabled(false);
        flashMessageContainer_->setAutoresizingMask(ui::View::FlexibleLeftMargin | ui::View::FlexibleTopMargin);
        flashMessageContainer_->setAlpha(0);
        // Inside the 100x100 box this leaves margins of 20 left, 10 top, 0 right and 20 bottom,
        // which the flexible width and height preserve when the box is resized.
        flashMessageLabel_ = std::make_shared<ui::Label>(gfx::Rect{20, 10, 80, 70});
        flashMessageLabel_->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
        flashMessageLabel_->setBackgroundColor(gfx::Color::clear());
        flashMessageLabel_->setFont(gfx::Font::systemFont(16));
        flashMessageLabel_->setNumberOfLines(0);
        flashMessageContainer_->addSubview(flashMessageLabel_);
        auto platformRoot = OVRootUIViewController::instance();
        auto parent = platformRoot ? platformRoot->veilParent() : nullptr;
        (parent ? parent : rootView)->addSubview(flashMessageContainer_);
    }
    flashMessageLabel_->setText(message);
    const gfx::Rect text = flashMessageLabel_->textRectForBounds({0, 0, 1000, 100}, 0);
    // A text of 200x20 gives a box of 250x60 and, through the label's margins, a label of 230x30.
    // In an area of 320x480 the box starts at 80, 430 and reaches 10 past the right and bottom
    // edges.
    const gfx::Size box{text.size.width + 50, text.size.height + 40};
    const gfx::Size area = rootView->bounds().size;
    flashMessageContainer_->setFrame({area.width - box.width + 10, area.height - box.height + 10, box.width, box.height});
    flashMessageContainer_->setBackgroundColor(kFlashBright);
    // A countdown still running for the previous message would hide this one too early.
    fnd::cancelPreviousPerforms(this, kHideFlashAction);
    auto box2 = flashMessageContainer_;
    std::weak_ptr<OVRootController> weakSelf = sharedAs<OVRootController>();
    const uint64_t generation = ++flashGeneration_;
    ovAnimateWithDuration(0.3, [box2] { box2->setAlpha(1); },
                          [box2, weakSelf, generation](bool) {
                              auto self = weakSelf.lock();
                              // Only the newest message's countdown may run. A message shown during
                              // an earlier one's fade-in has nothing left to fade (the box is already
                              // bound for full alpha), so its fade-in ends before the earlier one's.
                              if (!self || self->flashGeneration_ != generation) return;
                              ui::View::animate(1.0, [box2] { box2->setBackgroundColor(kFlashSettled); });
                              fnd::cancelPreviousPerforms(self.get(), kHideFlashAction);
                              // The delay starts when the fade-in ends, so the box begins to leave
                              // about 5.3 s after the call.
                              fnd::performAfterDelay(self, kHideFlashAction, {}, kFlashHideDelay, [weakSelf] {
                                  if (auto s = weakSelf.lock()) s->hideFlashMessage();
                              });
                          });
}

void OVRootController::hideFlashMessage()
{
    if (!flashMessageContainer_ || !isViewLoaded()) return;
    auto box = flashMessageContainer_;
    const double bottom = view()->bounds().size.height;
    ui::View::animate(0.3, [box, bottom] {
        gfx::Rect frame = box->frame();
        frame.origin.y = bottom;
        box->setFrame(frame);
        box->setAlpha(0);
    });
}

// --- view mode --------------------------------------------------------------------------------------------

int OVRootController::viewMode() const
{
    auto& defaults = fnd::UserDefaults::standard();
    // integerForKey cannot tell a missing value from a stored 0, so absence is tested first:
    // tablets then start in grid, others in list.
    if (defaults.object(kViewModeKey).isNull()) return isTablet() ? 1 : 0;
    return static_cast<int>(defaults.integerForKey(kViewModeKey));
}

void OVRootController::setViewMode(int mode)
{
    // The mode is stored before the open screens are told; screens opened later read it from the
    // defaults through viewMode().
    fnd::UserDefaults::standard().set(kViewModeKey, fnd::Value(int64_t(mode)));
    if (front_ && front_->isViewLoaded())
        for (const auto& screen : front_->viewStack()->viewControllers())
            if (auto browse = std::dynamic_pointer_cast<OVBrowseController>(screen)) browse->setViewMode(mode);
    updateViewModeButtons();
}

// --- pane geometry -------------------------------------------------------------------------------------------

bool OVRootController::isTablet() const { return ui::Device::current()->userInterfaceIdiom() == ui::Idiom::Tablet; }

// Asking for the width must not load the view, so it is 0 until then, and the geometry answers
// below treat the root as narrow.
double OVRootController::width() const
{
    auto self = const_cast<OVRootController*>(this);
    return self->isViewLoaded() ? self->view()->bounds().size.width : 0;
}

bool OVRootController::resizableFrontController() const
{
    // The limits differ in kind: a tablet exactly 768 wide is resizable, a phone exactly 640 wide
    // is not.
    return isTablet() ? width() >= 768 : width() > 640;
}

bool OVRootController::showBreadcrumbsView() const
{
    // A tablet between the two limits, say 600 wide, shows breadcrumbs although its front pane
    // slides over the home pane instead of shrinking.
    return isTablet() ? width() > 500 : resizableFrontController();
}

double OVRootController::backControllerWidth() const
{
    const bool resizable = resizableFrontController();
    const bool landscape = const_cast<OVRootController*>(this)->isLandscape();
    // A resizable tablet gives 300 in landscape and 290 in portrait; a phone that is not resizable
    // gives the home pane the window's whole short side.
    if (resizable && isTablet() && landscape) return 300;
    if (resizable || isTablet()) return 290;
    return windowShortSide();
}

double OVRootController::windowShortSide() const
{
    // The window lays the root out once before it becomes the application's window: its own
    // size counts then, so the first layout does not make the home pane 0 wide.
    const double side = ovApplicationWindowSize().width;
    if (side > 0) return side;
    auto self = const_cast<OVRootController*>(this);
    if (!self->isViewLoaded()) return 0;
    auto* window = self->view()->window();
    if (!window) return 0;
    return std::min(window->bounds().size.width, window->bounds().size.height);
}

double OVRootController::minimalFrontControllerVisibility() const
{
    if (isTablet()) return 30;
    // A phone with a short side of 375 keeps 50 of the front pane in view, one with 320 keeps 30.
    return windowShortSide() > 320 ? 50 : 30;
}

bool OVRootController::canDragFrontControllerLeftEdge() const
{
    return !front_ || !front_->isViewLoaded() || front_->viewStack()->viewControllers().size() < 2;
}

bool OVRootController::allowDragGestureRecognizer() const
{
    if (!isTablet()) return true;
    // On a tablet the drag needs at least one open browse screen; elsewhere it is allowed even
    // with an empty stack.
    return front_ && front_->isViewLoaded() && !front_->viewStack()->viewControllers().empty();
}

gfx::EdgeInsets OVRootController::overlayInsets() const
{
    // The loaded check keeps a mere question about insets from creating the footer's view.
    const double footer = footerController_ && footerController_->isViewLoaded() ? footerController_->view()->frame().size.height : 0;
    return {64, 0, footer, 0};
}

// --- footer slot ---------------------------------------------------------------------------------------------

namespace {
void relayoutEverything(ui::View& root)
{
    // Marking the root alone would leave out subviews whose frames do not change, so every view
    // below is marked too. The forced pass makes the new frames take effect inside the caller's
    // animation.
    root.setNeedsLayout();
    ovTraverseSubviews(root, [](ui::View& v, bool&) { v.setNeedsLayout(); });
    root.layoutIfNeeded();
}
}  // namespace

void OVRootController::setFooterController(std::shared_ptr<OVViewController> controller, bool animated,
                                           std::function<void()> completion)
{
    if (controller == footerController_) return;
    // The old footer leaves without animation first, so the slot never holds two and the new one
    // starts from a settled screen.
    if (footerController_) removeFooterController(false);
    auto root = view();
    // Pending layout is finished first, so that the animation carries only the changes the footer
    // causes.
    root->layoutIfNeeded();
    // The slot is filled before the animated layout pass, because layoutSubviews reads it to place
    // the footer and raise the bottom guide.
    footerController_ = controller;
    if (!controller) return;
    auto footerView = controller->view();
    const gfx::Size area = root->bounds().size;
    const double h = footerView->sizeThatFits(area).height;
    // The footer starts just below the bottom edge; layoutSubviews later puts it at area.height -
    // h, and that difference is the slide.
    footerView->setFrame({0, area.height, area.width, h});
    root->addSubview(footerView);
    footerView->layoutIfNeeded();
    std::weak_ptr<ui::View> weakRoot = root;
    OVViewController::transitionFrom(
        nullptr, controller, animated ? kFooterDuration : 0, 0,
        [animated, weakRoot] {
            auto r = weakRoot.lock();
            // Without animation nothing is laid out here; the next layout pass puts the footer in
            // its place.
            if (!animated || !r) return;
            relayoutEverything(*r);
            if (auto* window = r->window()) ovNoteOverlayInsetsDidChange(*window);
        },
        [completion = std::move(completion)](bool) {
            if (completion) completion();
        },
        true);
}

void OVRootController::removeFooterController(bool animated, std::function<void()> completion)
{
    if (!footerController_) return;
    auto root = view();
    root->layoutIfNeeded();
    auto old = footerController_;
    // The slot is emptied before the relayout, so the screens take back the space and
    // layoutSubviews no longer moves the outgoing view.
    footerController_.reset();
    auto oldView = old->view();
    std::weak_ptr<ui::View> weakRoot = root;
    OVViewController::transitionFrom(
        old, nullptr, animated ? kFooterDuration : 0, 0,
        [animated, weakRoot, oldView] {
            auto r = weakRoot.lock();
            if (!animated || !r) return;
            relayoutEverything(*r);
            gfx::Rect frame = oldView->frame();
            // The outgoing view moves down by its own height: at 420 and 60 high it ends at 480,
            // the bottom edge of a 480 high root.
            frame.origin.y += frame.size.height;
            oldView->setFrame(frame);
        },
        [oldView, completion = std::move(completion)](bool) {
            // The view stays in the tree until the slide ends; the captured pointers keep it alive
            // that long, although the slot has let go of it.
            oldView->removeFromSuperview();
            if (completion) completion();
        },
        true);
}

// --- view ------------------------------------------------------------------------------------------------------

void OVRootController::loadView() { setView(std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 480})); }

// Both panes are set before the base class's viewDidLoad runs, and the home pane is then revealed
// without animation, so the app opens on it.
void OVRootController::viewDidLoad()
{
    homeController_ = std::make_shared<OVHomeController>();
    setBackController(homeController_);
    front_ = std::make_shared<OVRootControllerFront>();
    setFrontController(front_);
    // The front pane's view is loaded here so that its bars and buttons exist when delegates and
    // actions are attached below.
    front_->view();
    front_->breadcrumbsView()->setBreadcrumbsDelegate(sharedAs<OVRootController>());
    front_->navigationBar()->setDelegate(sharedAs<OVRootController>());
    std::weak_ptr<OVRootController> weakSelf = sharedAs<OVRootController>();
    // The buttons belong to the front pane, which this controller owns; a strong capture would
    // close a cycle and keep all of them alive.
    auto wire = [weakSelf](const std::shared_ptr<ui::Button>& button, std::function<void(OVRootController&)> action) {
        button->addAction([weakSelf, action](ui::Control&, const ui::Event*) {
            if (auto self = weakSelf.lock()) action(*self);
        }, ui::Control::TouchUpInside);
    };
    wire(front_->handleButton(), [](OVRootController& self) { self.showBackView(); });
    wire(front_->viewModeListButton(), [](OVRootController& self) { self.setViewMode(0); });
    wire(front_->viewModeGridButton(), [](OVRootController& self) { self.setViewMode(1); });
    wire(front_->folderOptionsButton(), [](OVRootController& self) { self.showDisplaySettings(); });
    updateViewModeButtons();
    ui::StatusBar::shared().setStyle(ui::StatusBarStyle::LightContent);
    OVRevealingViewController::viewDidLoad();
    setBackControllerVisible(true, false);
    if (auto& maker = detailControllerMaker()) setDetailController(maker(self()));
}

void OVRootController::setDetailControllerMaker(DetailControllerMaker maker)
{
    // The maker is read when a root's view loads, so one installed later does not give that root a
    // detail screen.
    detailControllerMaker() = std::move(maker);
}

void OVRootController::setDetailController(std::shared_ptr<OVDetailScreen> controller)
{
    detailController_ = std::move(controller);
    // Clearing the slot leaves the current mini-player frame source as it is; a new screen takes
    // its place.
    if (detailController_) OVMiniPlayerFrameSource::setCurrent(detailController_);
}

void OVRootController::showDisplaySettings()
{
    if (!front_) return;
    if (auto provider = std::dynamic_pointer_cast<OVFolderOptionsProvider>(front_->viewStack()->topViewController()))
        provider->showFolderOptions();
}

void OVRootController::selectItem(std::shared_ptr<Orvane_OVItem> item, const std::shared_ptr<ui::View>& fromView,
                                  std::shared_ptr<OVItemHolder> holder, bool resume, bool playImmediately)
{
    // Item and holder are handed over before the screen is shown, so it already has both when it
    // appears. Without a detail screen the selection does nothing.
    if (!detailController_) return;
    detailController_->setCurrentItem(std::move(item));
    detailController_->setItemHolder(std::move(holder));
    detailController_->showFromView(fromView, resume, playImmediately);
}

void OVRootController::layoutSubviews()
{
    // Grid exists only beside the breadcrumbs bar.
    if (isViewLoaded() && viewMode() == 1 && !showBreadcrumbsView()) setViewMode(0);
    double footerHeight = 0;
    if (footerController_ && isViewLoaded()) {
        const gfx::Size area = view()->bounds().size;
        // The height is measured again on each pass, so the footer adapts when the width changes,
        // for example on rotation.
        footerHeight = footerController_->view()->sizeThatFits(area).height;
        footerController_->view()->setFrame({0, area.height - footerHeight, area.width, footerHeight});
    }
    OVRevealingViewController::layoutSubviews();
    // Screens that keep clear of the bottom guide keep clear of the footer too.
    if (auto guide = bottomLayoutGuide(); guide && footerHeight > 0) {
        // This follows the base class's pass, which lays out the container. The top moves up while
        // the bottom edge stays: a guide at 480 with height 0 and a footer of 60 becomes 420 with
        // height 60.
        gfx::Rect frame = guide->frame();
        frame.origin.y -= footerHeight;
        frame.size.height += footerHeight;
        guide->setFrame(frame);
    }
    // The footer's height is part of overlayInsets, so the window is told after each pass, once
    // the footer has its new frame.
    if (auto v = view())
        if (auto window = v->window()) window->noteOverlayInsetsDidChange();
}
