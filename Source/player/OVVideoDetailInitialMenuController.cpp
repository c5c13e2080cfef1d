/*
 * Shows a vertical list of menu rows and, once a row is chosen, moves it to the top and puts the
 * pane supplied by the delegate under it. selectedControllerItem_ decides which of two lazily
 * built layouts is performed, and currentController_ is the pane the selected layout places. A tap
 * goes through selectControllerItem(), which commits the selection at once and animates to it. A
 * rightward pan plays the deselection as a scrubbed animation, and interactiveDeselectionDidEnd()
 * then commits it or puts the selection back. After a change to rows, selection, pane or padding,
 * refreshLayout() has to run before the next layout, because both layouts are cached.
 */
#include "Source/player/OVVideoDetailInitialMenuController.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/Window.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/core/OVStyleProperties.h"
#include "Source/player/OVVideoDetailInitialMenuControllerButtonItem.h"
#include "Source/player/OVVideoDetailInitialMenuControllerDetailItem.h"
#include "Source/core/OVApplicationAdditions.h"
#include "Source/core/OVViewAdditions.h"
#include "Source/player/OVInitialMenuControllerScrollView.h"
#include "Source/player/OVInitialMenuControllerView.h"
#include "Source/player/OVVideoDetailPhoneMenuControllerItem.h"
#include "Source/ui-framework/OVInteractiveAnimation.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutRect.h"
#include "Source/ui-framework/OVLayoutState.h"
#include "Source/ui-framework/OVPanGestureRecognizer.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// The top of the view's tree: the window when it is in one.
ui::View& topView(ui::View& view)
{
    // The walk keeps a raw pointer to the current view, so it relies on the tree staying unchanged
    // until it ends.
    ui::View* top = &view;
    while (auto s = top->superview()) top = s.get();
    return *top;
}

// The frame a pane takes under a row: from the row's bottom to the menu's bottom.
gfx::Rect paneFrameBelow(const ui::View& root, const ui::View* row, bool fullHeightBelow)
{
    // In a 320 x 480 menu with a row from 100 to 150, the full-height form gives y 150 and height
    // 330, ending at the menu's bottom. The other form gives y 150 and height 430: it overshoots
    // the bottom, but is already the size the pane has once the row sits at the top. Without a row
    // both forms cover the whole menu.
    const float w = ovBoundsWidth(root), h = ovBoundsHeight(root);
    const float bottom = row ? ovBottom(*row) : 0;
    const float height = fullHeightBelow ? h - bottom : h - (row ? ovHeight(*row) : 0);
    return {0, bottom, w, height};
}

}  // namespace

void OVVideoDetailInitialMenuController::registerStyles()
{
    // The constructor comes here for each new menu, while the registration is needed once per
    // process.
    static std::once_flag once;
    std::call_once(once, [] {
        ovRegisterStyleClasses();
        // The setter parameter is auto because the member pointers below belong to three different
        // classes.
        const auto number = [](const char* cls, const char* property, auto setter) { ovRegisterNumberStyle(cls, property, setter); };
        using Menu = OVVideoDetailInitialMenuController;
        using Detail = OVVideoDetailInitialMenuControllerDetailItem;
        using Button = OVVideoDetailInitialMenuControllerButtonItem;
        number("OVVideoDetailInitialMenuController", "bottomPadding", &Menu::setBottomPadding);
        ovRegisterInsetsStyle("OVVideoDetailInitialMenuControllerDetailItem", "insets", &Detail::setInsets);
        number("OVVideoDetailInitialMenuControllerDetailItem", "spacing", &Detail::setSpacing);
        number("OVVideoDetailInitialMenuControllerDetailItem", "heightSelected", &Detail::setHeightSelected);
        number("OVVideoDetailInitialMenuControllerDetailItem", "heightRegular", &Detail::setHeightRegular);
        number("OVVideoDetailInitialMenuControllerButtonItem", "height", &Button::setHeight);
        number("OVVideoDetailInitialMenuControllerButtonItem", "heightSelected", &Button::setHeightSelected);
        number("OVVideoDetailInitialMenuControllerButtonItem", "margin", &Button::setMargin);
        number("OVVideoDetailInitialMenuControllerButtonItem", "valueLabelOffset", &Button::setValueLabelOffset);
    });
}

OVVideoDetailInitialMenuController::OVVideoDetailInitialMenuController()
{
    // Registering here makes the setters known before addControllerItem() restyles the first row.
    registerStyles();
}

OVVideoDetailInitialMenuController::~OVVideoDetailInitialMenuController()
{
    // A menu destroyed in the middle of a pan still owes the pop for the push in
    // beginInteractiveDeselection(). After a normal end interactiveAnimation_ is already null, so
    // the mode is not popped twice.
    if (interactiveAnimation_) ovPopRunLoopMode(fnd::kTrackingRunLoopMode, this);
}

// --- views ---------------------------------------------------------------------------------------

void OVVideoDetailInitialMenuController::loadView()
{
    auto root = std::make_shared<OVInitialMenuControllerView>(gfx::Rect{});
    scrollView_ = std::make_shared<OVInitialMenuControllerScrollView>(gfx::Rect{});
    // layoutSubviews() makes the content exactly as large as the scroll view, so without this the
    // list would not move under a vertical drag.
    scrollView_->setAlwaysBounceVertical(true);
    root->addSubview(scrollView_);

    // The root view owns the recognizers and the menu owns the root view: a strong capture in the
    // action would keep the menu alive for good.
    std::weak_ptr<OVVideoDetailInitialMenuController> weak = menuSelf();
    auto action = [weak](ui::GestureRecognizer& r) {
        if (auto self = weak.lock()) self->panGestureRecognizerAction(r);
    };
    auto asDelegate = std::static_pointer_cast<ui::GestureRecognizerDelegate>(menuSelf());
    // Two recognizers share one action. gestureRecognizerShouldReceiveTouch() chooses between them
    // by where the menu stands on the screen.
    panGestureRecognizer_ = std::make_shared<OVPanGestureRecognizer>();
    panGestureRecognizer_->setDirection(OVPanGestureRecognizer::DirectionHorizontal);
    panGestureRecognizer_->addTarget(action, this);
    panGestureRecognizer_->setDelegate(asDelegate);
    root->addGestureRecognizer(panGestureRecognizer_);
    screenEdgeGestureRecognizer_ = std::make_shared<OVScreenEdgePanGestureRecognizer>();
    screenEdgeGestureRecognizer_->setEdges(ui::RectEdgeLeft);
    screenEdgeGestureRecognizer_->addTarget(action, this);
    screenEdgeGestureRecognizer_->setDelegate(asDelegate);
    root->addGestureRecognizer(screenEdgeGestureRecognizer_);

    setView(root);
    // Picks up the rows already in the list, including the one whose addControllerItem() call is
    // loading this view.
    for (const auto& row : controllerItems_) scrollView_->addSubview(row);
}

// --- rows ----------------------------------------------------------------------------------------

void OVVideoDetailInitialMenuController::addControllerItem(const RowPtr& row)
{
    if (!row) return;
    controllerItems_.push_back(row);
    // The row gets its menu before it is told to refresh, so it has a controller to turn to in
    // itemDidChange().
    row->setController(menuSelf());
    row->itemDidChange();
    auto root = view();
    scrollView_->addSubview(row);
    // Styled in its place, so that rules naming the menu reach it before it is first measured.
    auto& styler = ui::style::Styler::defaultStyler();
    styler.markTreeForRestyling(*row);
    styler.restyleTreeNow(*row);
    // Layouts built earlier do not place the new row.
    refreshLayout();
    root->setNeedsLayout();
}

OVVideoDetailInitialMenuController::RowPtr OVVideoDetailInitialMenuController::lastVisibleItem() const
{
    // Searched from the end; the result is null when there are no rows or all are hidden.
    for (auto it = controllerItems_.rbegin(); it != controllerItems_.rend(); ++it)
        if (!(*it)->isHidden()) return *it;
    return nullptr;
}

std::vector<std::string> OVVideoDetailInitialMenuController::rowTitles() const
{
    std::vector<std::string> titles;
    // Hidden rows are skipped, so a position in the result is not an index into controllerItems_:
    // with the second of three rows hidden, the third row's title is at 1.
    for (const auto& row : controllerItems_)
        if (!row->isHidden()) titles.push_back(row->menuTitle());
    return titles;
}

// --- the item ------------------------------------------------------------------------------------

void OVVideoDetailInitialMenuController::setItem(std::shared_ptr<Orvane_OVItem> item)
{
    // The new item is not compared with the old one: setting the same item again is a way to
    // refresh the rows.
    item_ = std::move(item);
    itemDidChange();
}

void OVVideoDetailInitialMenuController::itemDidChange()
{
    // The rows update first, since that may change what they show or whether they are hidden; the
    // layouts are dropped after it. The view is only marked if it exists, so setting an item does
    // not load it.
    for (const auto& row : controllerItems_) row->itemDidChange();
    refreshLayout();
    if (isViewLoaded()) view()->setNeedsLayout();
}

void OVVideoDetailInitialMenuController::performInitialAnimation()
{
    for (const auto& row : controllerItems_) row->performInitialAnimation();
}

// --- layout --------------------------------------------------------------------------------------

void OVVideoDetailInitialMenuController::refreshLayout()
{
    // This also invalidates the cached content heights: contentHeightForWidth() trusts them only
    // while the matching layout exists.
    layoutRegular_.reset();
    layoutSelected_.reset();
}

void OVVideoDetailInitialMenuController::updateAlpha()
{
    // With no selection all rows are opaque; with one, the others become transparent but stay in
    // the view tree.
    for (const auto& row : controllerItems_)
        row->setAlpha(!selectedControllerItem_ || row == selectedControllerItem_ ? 1.0 : 0.0);
}

void OVVideoDetailInitialMenuController::setBottomPadding(float v)
{
    // An unchanged value keeps the cached layouts and heights, so applying the same style again
    // costs nothing.
    if (v == bottomPadding_) return;
    bottomPadding_ = v;
    refreshLayout();
    if (isViewLoaded()) view()->setNeedsLayout();
}

const std::shared_ptr<OVLayout>& OVVideoDetailInitialMenuController::layoutRegular()
{
    // The result is a reference to the member: a refreshLayout() call empties what the caller
    // holds.
    if (layoutRegular_) return layoutRegular_;
    lastContentSizeRegular_ = {};
    layoutRegular_ = std::make_shared<OVLayout>();
    OVLayoutBuilder b(layoutRegular_->layoutActions());
    std::shared_ptr<ui::View> previous;
    for (const auto& row : controllerItems_) {
        b.view(row)->left()->value(0);
        b.view(row)->right()->equals()->container()->width();
        // Each row hangs from the bottom of the one before it, hidden or not. Rows of 50, hidden
        // and 60 get tops of 0, 50 and 50.
        if (previous) b.view(row)->top()->equals()->view(previous)->bottom();
        else b.view(row)->top()->equals()->container()->top();
        // Hidden rows take no room.
        std::weak_ptr<ui::View> weakRow = row;
        // The hidden flag is read when the layout runs, not when it is built. A content height
        // measured before the change stays cached, though, until refreshLayout().
        b.addBlock([weakRow](OVLayoutState& state) {
            auto r = weakRow.lock();
            if (!r || !r->isHidden()) return;
            if (auto* rect = state.rectForView(r)) rect->setHeight(0);
        });
        previous = row;
    }
    // The menu owns this layout, so a strong capture in the block would form a cycle.
    std::weak_ptr<OVVideoDetailInitialMenuController> weak = menuSelf();
    b.addBlock([weak](OVLayoutState& state) {
        auto self = weak.lock();
        if (self) state.setBottomPadding(self->bottomPadding_ + float(state.containerMargins().bottom));
    });
    // Measuring uses the same rules as placing, so the assignment comes after the last rule has
    // been added.
    layoutRegular_->contentSizeActions()->assign(*layoutRegular_->layoutActions());
    return layoutRegular_;
}

const std::shared_ptr<OVLayout>& OVVideoDetailInitialMenuController::layoutSelected()
{
    if (layoutSelected_) return layoutSelected_;
    lastContentSizeSelected_ = {};
    layoutSelected_ = std::make_shared<OVLayout>();
    OVLayoutBuilder b(layoutSelected_->layoutActions());
    // Only the selected row and its pane are placed; the other rows keep the frames they had and
    // are hidden by updateAlpha().
    if (selectedControllerItem_) {
        std::shared_ptr<ui::View> row = selectedControllerItem_;
        b.view(row)->left()->value(0);
        b.view(row)->right()->equals()->container()->width();
        b.view(row)->top()->value(0);
        if (currentController_ && currentController_->isViewLoaded()) {
            auto pane = currentController_->view();
            b.view(pane)->left()->value(0);
            b.view(pane)->right()->equals()->container()->width();
            b.view(pane)->top()->equals()->view(row)->bottom();
            // The pane is pinned at both ends, so it takes whatever height the row leaves: a 50
            // high row in a 480 high menu leaves it 430.
            b.view(pane)->bottom()->equals()->container()->bottom();
        }
    }
    layoutSelected_->contentSizeActions()->assign(*layoutSelected_->layoutActions());
    return layoutSelected_;
}

void OVVideoDetailInitialMenuController::layoutSubviews()
{
    OVViewController::layoutSubviews();
    auto root = view();
    const gfx::Rect b = root->bounds();
    // The scroll view covers the root, so frames computed for the root container also fit the
    // rows, which are children of the scroll view.
    scrollView_->setFrame(b);
    scrollView_->setContentSize(b.size);
    // With a row selected the list must not bounce, or the row would come away from its pane.
    scrollView_->setBounces(!selectedControllerItem_);
    (selectedControllerItem_ ? layoutSelected() : layoutRegular())->performLayoutInContainerView(root);
}

double OVVideoDetailInitialMenuController::contentHeightForWidth(double width, bool selected)
{
    auto root = view();
    gfx::Rect f = root->frame();
    // Measuring needs the view at the asked width, and the new frame is kept afterwards. A height
    // of 0 is replaced by 100, so the rows are not measured in an empty view.
    if (f.size.width != width) {
        root->setFrame({f.origin.x, f.origin.y, width, f.size.height == 0 ? 100 : f.size.height});
    }
    // With a selection the height comes from a constant; no rows are measured.
    if (selected) {
        if (layoutSelected_ && lastContentSizeSelected_.width == width) return lastContentSizeSelected_.height;
        lastContentSizeSelected_ = {width, kSelectedHeight};
        return kSelectedHeight;
    }
    if (layoutRegular_ && lastContentSizeRegular_.width == width) return lastContentSizeRegular_.height;
    // Every row answers its regular height while nothing is selected.
    auto selectedRow = std::move(selectedControllerItem_);
    selectedControllerItem_ = nullptr;
    const auto& layout = layoutRegular();
    // The width is recorded after layoutRegular(), because building a layout there clears the
    // cached size.
    lastContentSizeRegular_.width = width;
    lastContentSizeRegular_.height = layout->calculateContentHeightForWidth(float(width), root);
    // The selection was taken away for the measurement only, without telling the delegate or the
    // rows, and has to be back before anything else reads it.
    selectedControllerItem_ = std::move(selectedRow);
    return lastContentSizeRegular_.height;
}

void OVVideoDetailInitialMenuController::layoutWindow()
{
    // Layout starts at the top of the tree so that views around the menu move in the same
    // animation. Only the top view is marked here; callers mark the menu's own root first.
    auto root = view();
    ui::View& top = topView(*root);
    top.setNeedsLayout();
    top.layoutIfNeeded();
}

// --- appearance ----------------------------------------------------------------------------------

void OVVideoDetailInitialMenuController::willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    OVViewController::willBeginAppearanceTransition(transition);
    for (const auto& row : controllerItems_) row->reset();
}

std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> OVVideoDetailInitialMenuController::forwardEventControllers()
{
    // Appearance events of the menu reach only the current pane. While panes are being exchanged,
    // selectControllerItem() sends them itself.
    if (!currentController_) return {};
    return {currentController_};
}

// --- selection -----------------------------------------------------------------------------------

void OVVideoDetailInitialMenuController::selectControllerItem(const RowPtr& row, bool animated, Completion completion)
{
    // A null row means back to the list. The order is: ask the delegate for the pane, prepare it
    // unseen at its starting place, switch the selection, then animate.
    auto root = view();
    // Keeps the menu alive through the delegate calls, which could release its last owner.
    auto keep = menuSelf();
    const RowPtr old = selectedControllerItem_;
    auto d = delegate();
    // The delegate hears of a deselection only on the way back to the list; going straight from
    // one row to another reports just the new selection.
    if (!row && d) d->initialMenuControllerDidDeselectItem(*this, old);
    const std::shared_ptr<OVViewController> previous = currentController_;
    std::shared_ptr<OVViewController> next;
    if (row && d) next = d->initialMenuControllerDidSelectItem(*this, row);
    // Nothing to show and nothing shown: the menu stays as it is. A row selected without a
    // pane still goes back to the list, though, or its Back button would leave it stuck.
    if (!previous && !next && (row || !old)) return;

    auto transition = std::make_shared<OVSimpleViewControllerTransition>();
    transition->setAnimated(animated);
    // An unanimated change takes the same path with duration 0, so its cleanup and completion run
    // through the same block.
    transition->setAnimationDuration(animated ? kSelectionDuration : 0);

    std::shared_ptr<ui::View> nextView = next ? next->view() : nullptr;
    if (nextView) {
        // The menu sets the pane's frame itself; autoresizing would alter it when the root changes
        // size.
        nextView->setAutoresizingMask(ui::View::AutoresizingNone);
        root->addSubview(nextView);
    }
    if (next) next->setParent(keep);
    if (nextView) {
        // The pane starts transparent, right under the chosen row in its list position.
        nextView->setAlpha(0);
        nextView->setFrame(paneFrameBelow(*root, row.get(), false));
    }
    // Remembered for the end of the animation: begin and end events stay paired even if the menu's
    // state changes in between.
    const bool shown = currentState() != StateHidden;
    if (shown) {
        if (previous) previous->willBeginDisappearanceTransition(transition);
        if (next) next->willBeginAppearanceTransition(transition);
    }
    if (nextView) {
        // Laid out before the menu takes the new selection: laying the pane out lays out the
        // menu around it too, which must keep its rows where they are until the animation.
        nextView->setNeedsLayout();
        nextView->layoutIfNeeded();
        // The layout pass may have moved the pane, so its starting frame is set again while the
        // row is still in its old place.
        nextView->setFrame(paneFrameBelow(*root, row.get(), false));
    }
    // From here on the layouts and row heights follow the new selection, so this must precede the
    // animation block.
    selectedControllerItem_ = row;

    std::weak_ptr<OVVideoDetailInitialMenuController> weak = keep;
    auto animations = [weak, row, old, next, nextView, previous] {
        auto self = weak.lock();
        if (!self) return;
        auto root = self->view();
        if (row) row->performSelectionAnimation();
        if (old) old->performDeselectionAnimation();
        self->refreshLayout();
        if (auto d = self->delegate()) d->initialMenuControllerPerformSelectionAnimation(*self);
        root->setNeedsLayout();
        // The rows and the screen's video move to their new places; the new pane waits outside.
        const gfx::Rect start = nextView ? nextView->frame() : gfx::Rect{};
        // Out of the tree, the new pane is not touched by the window's layout pass.
        if (nextView) nextView->removeFromSuperview();
        self->layoutWindow();
        // The layout built during layoutWindow() still knows the previous pane. It is dropped and
        // rebuilt below now that currentController_ has changed.
        self->currentController_ = next;
        if (nextView) root->addSubview(nextView);
        gfx::Rect end = start;
        // This pass only finds out where the pane ends up. The starting frame is put back inside
        // it, so that setting the end frame afterwards animates from start to end.
        ui::View::performWithoutAnimation([&] {
            self->refreshLayout();
            root->setNeedsLayout();
            root->layoutIfNeeded();
            if (nextView) {
                end = nextView->frame();
                nextView->setFrame(start);
            }
        });
        if (nextView) nextView->setFrame(end);
        self->updateAlpha();
        if (nextView) nextView->setAlpha(1);
        if (previous && previous->isViewLoaded()) {
            auto previousView = previous->view();
            previousView->setAlpha(0);
            // The old pane travels down with its row while it fades.
            previousView->setFrame(paneFrameBelow(*root, old.get(), true));
        }
    };
    auto finished = [weak, previous, next, transition, shown, completion](bool) {
        auto self = weak.lock();
        // The old pane is detached even if the menu has gone meanwhile; the captures keep both
        // panes alive until here.
        if (previous) {
            previous->setParent(nullptr);
            // A pane selected again meanwhile stays.
            if (previous->isViewLoaded() && (!self || self->currentController_ != previous)) previous->view()->removeFromSuperview();
        }
        if (shown) {
            if (previous) previous->didEndDisappearanceTransition(transition);
            if (next) next->didEndAppearanceTransition(transition);
        }
        // Called whether or not the menu still exists.
        if (completion) completion();
    };
    ovAnimateWithDuration(transition->animationDuration(), 0, ui::View::AnimationLayoutSubviews, animations, finished);
}

// --- interactive deselection ---------------------------------------------------------------------

double OVVideoDetailInitialMenuController::interactiveProgress(double translation, double width)
{
    // A menu not wider than the lead-in has not been laid out: no progress rather than NaN.
    if (!(width > kPanEdgeWidth)) return 0;
    // For a menu 320 wide and a lead-in of, say, 20, a pan of 150 gives 0.5. A leftward pan gives
    // 0, and 300 or more gives 1.
    return std::clamp(translation / (width - kPanEdgeWidth), 0.0, 1.0);
}

double OVVideoDetailInitialMenuController::interactiveFinishSpeed(double translation, double width)
{
    if (!(width > kPanEdgeWidth)) return 1;
    // The further the pan has gone, the slower the rest plays: at width 320, a translation of 0
    // gives 1.5, 160 gives 1.0, and 320 or more gives 0.5. The direction does not matter.
    return (width - std::min(std::fabs(translation), width)) / width + 0.5;
}

bool OVVideoDetailInitialMenuController::interactiveFinishCancels(double translation, double velocity, double width)
{
    // Either a fast flick or enough distance completes the deselection. At width 320, a pan of 160
    // at speed 400 still cancels, as both limits are exclusive, while 200 completes even when
    // moving back.
    return !(velocity > 400 || translation > width / 2);
}

void OVVideoDetailInitialMenuController::panGestureRecognizerAction(ui::GestureRecognizer& recognizer)
{
    auto root = view();
    auto* pan = dynamic_cast<ui::PanGestureRecognizer*>(&recognizer);
    if (!pan) return;
    const double w = ovBoundsWidth(*root);
    const double tx = pan->translationInView(root.get()).x;
    switch (recognizer.state()) {
    case ui::GestureState::Changed: {
        // Started by the first movement, so a touch that never moves changes nothing. It may not
        // start at all without a row and pane, hence the second check.
        if (!interactiveAnimation_) beginInteractiveDeselection();
        if (interactiveAnimation_) interactiveAnimation_->setPercentComplete(float(interactiveProgress(tx, w)));
        break;
    }
    case ui::GestureState::Ended: {
        if (!interactiveAnimation_) break;
        double v = 0;
        // A recognizer without an average velocity counts as standing still, so distance alone
        // decides.
        if (auto* average = dynamic_cast<OVPanGestureRecognizerProtocol*>(&recognizer)) v = average->averageVelocityInView(root.get()).x;
        // The local copy keeps the animation alive if finishing it leads to
        // interactiveDeselectionDidEnd(), which clears the member.
        auto animation = interactiveAnimation_;
        animation->finishWithSpeed(float(interactiveFinishSpeed(tx, w)), interactiveFinishCancels(tx, v, w));
        break;
    }
    case ui::GestureState::Cancelled:
        // A cancelled gesture is always rolled back, at a speed that makes it nearly immediate.
        if (auto animation = interactiveAnimation_) animation->finishWithSpeed(1000, true);
        break;
    default:
        break;
    }
}

void OVVideoDetailInitialMenuController::beginInteractiveDeselection()
{
    // Copies are needed because the animation clears selectedControllerItem_, and a rollback has
    // to restore it.
    const auto pane = currentController_;
    const auto row = selectedControllerItem_;
    if (!pane || !row) return;
    auto keep = menuSelf();
    // Paired with the pop in interactiveDeselectionDidEnd(), or in the destructor if the end is
    // never reached.
    ovPushRunLoopMode(fnd::kTrackingRunLoopMode, this);
    interactiveAnimation_ = OVInteractiveAnimation::create();
    // The menu itself serves as the transition object and answers transitionCancelled() from the
    // running animation.
    pane->willBeginDisappearanceTransition(std::static_pointer_cast<OVViewControllerTransition>(keep));
    std::weak_ptr<OVVideoDetailInitialMenuController> weak = keep;
    interactiveAnimation_->addAnimationBlock([weak, pane, row] {
        auto self = weak.lock();
        if (!self) return;
        auto root = self->view();
        auto paneView = pane->view();
        // Overscroll and bounce settle before the animation is captured.
        ovTraverseSubviewsWithClass<ui::ScrollView>(*paneView, [](ui::View& v, bool&) {
            auto& scroll = static_cast<ui::ScrollView&>(v);
            gfx::Point offset = scroll.contentOffset();
            const gfx::EdgeInsets inset = scroll.contentInset();
            // With a top inset of 20, an offset of -50 becomes -20.
            if (offset.y < -inset.top) {
                offset.y = -inset.top;
                scroll.setContentOffset(offset);
                scroll.setNeedsLayout();
            }
            // Content of 1000 with a bottom inset of 30 in a view 600 high can rest at 430 at
            // most; content shorter than the view gives 0.
            const double last = std::max(0.0, scroll.contentSize().height + inset.bottom - scroll.bounds().size.height);
            if (offset.y > last) {
                offset.y = last;
                scroll.setContentOffset(offset);
                scroll.setNeedsLayout();
            }
        });
        // Done before the animations below, so these corrections are not animated along with them.
        paneView->layoutIfNeeded();
        const double d = kInteractiveDuration;
        ovAnimateWithDuration(
            d, 0, ui::View::AnimationLayoutSubviews,
            [weak, row, paneView] {
                auto self = weak.lock();
                if (!self) return;
                auto root = self->view();
                // Cleared inside the animation so that the list layout becomes its end state.
                // currentController_ stays set until the outcome is known.
                self->selectedControllerItem_ = nullptr;
                row->performDeselectionAnimation();
                self->refreshLayout();
                root->setNeedsLayout();
                if (auto d = self->delegate()) d->initialMenuControllerPerformSelectionAnimation(*self);
                self->layoutWindow();
                // Read after layoutWindow(), when the row already has its list position: the pane
                // follows it down.
                paneView->setFrame(paneFrameBelow(*root, row.get(), true));
                self->updateAlpha();
            },
            [weak, row, pane](bool) {
                if (auto self = weak.lock()) self->interactiveDeselectionDidEnd(row, pane);
            });
        // The pane fades out over the first two thirds, and the rows' fade starts after one third.
        // With a duration of 0.3, the pane is gone at 0.2 and the rows' fade runs from 0.1 to 0.3.
        ovAnimateWithDuration(2 * d / 3, 0, 0, [paneView] { paneView->setAlpha(0); }, {});
        ovAnimateWithDuration(2 * d / 3, d / 3, 0, [weak] {
            if (auto self = weak.lock()) self->updateAlpha();
        }, {});
    });
}

void OVVideoDetailInitialMenuController::interactiveDeselectionDidEnd(const RowPtr& row,
                                                                      const std::shared_ptr<OVViewController>& pane)
{
    auto keep = menuSelf();
    auto root = view();
    // Sent while interactiveAnimation_ still exists, so that the pane gets the true answer if it
    // asks whether the transition was cancelled.
    pane->didEndDisappearanceTransition(std::static_pointer_cast<OVViewControllerTransition>(keep));
    if (transitionCancelled()) {
        // Only the selection needs restoring; the pane never stopped being currentController_. The
        // delegate lays out for the selection again and hears of no deselection.
        selectedControllerItem_ = row;
        if (auto d = delegate()) d->initialMenuControllerPerformSelectionAnimation(*this);
        row->performSelectionAnimation();
        refreshLayout();
        root->setNeedsLayout();
        layoutWindow();
        // However fast it played back, the pane and the rows show as they did before the pan.
        ui::View::performWithoutAnimation([&] {
            if (pane->isViewLoaded()) pane->view()->setAlpha(1);
            updateAlpha();
        });
    } else {
        if (pane->isViewLoaded()) pane->view()->removeFromSuperview();
        pane->setParent(nullptr);
        currentController_ = nullptr;
        // Told last, when the menu already has neither selection nor pane; selectControllerItem()
        // tells it before the change instead.
        if (auto d = delegate()) d->initialMenuControllerDidDeselectItem(*this, row);
    }
    // Cleared only after the outcome has been read above. From here a new pan can begin, and the
    // destructor has nothing left to pop.
    interactiveAnimation_.reset();
    ovPopRunLoopMode(fnd::kTrackingRunLoopMode, this);
}

bool OVVideoDetailInitialMenuController::transitionCancelled() const
{
    // Also false when no pan is in progress, as during a change made by selectControllerItem().
    return interactiveAnimation_ && interactiveAnimation_->cancelled();
}

void OVVideoDetailInitialMenuController::scheduleAnimation(std::function<void()> block)
{
    // Lets other code join the pan's animation, to be scrubbed and rolled back with it. Without a
    // pan in progress the block is dropped, not run.
    if (!interactiveAnimation_ || !block) return;
    interactiveAnimation_->addAnimationBlock([block] { ui::View::animate(kInteractiveDuration, block); });
}

bool OVVideoDetailInitialMenuController::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer)
{
    if (&recognizer != panGestureRecognizer_.get()) return true;
    // The plain pan has to begin near the menu's left edge, which leaves horizontal drags further
    // in to the pane. Other recognizers are not restricted here.
    return recognizer.locationInView(view().get()).x <= kPanEdgeWidth;
}

bool OVVideoDetailInitialMenuController::gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer& recognizer, ui::Touch& touch)
{
    (void)touch;
    // Without a pane there is nothing to swipe away.
    if (!currentController_) return false;
    // The menu's left edge on the screen: in the root controller's view (the window without one).
    auto rootController = OVRootUIViewController::instance();
    auto root = view();
    const ui::View* screen = rootController && rootController->isViewLoaded() ? rootController->view().get() : nullptr;
    const double x = root->convertPointToView(root->bounds().origin, screen).x;
    // A menu flush with the screen's left edge uses the screen edge recognizer; one further right,
    // say at x 300 beside a video, uses the plain pan.
    if (&recognizer == panGestureRecognizer_.get() && x == 0) return false;
    if (&recognizer == screenEdgeGestureRecognizer_.get() && x > 0) return false;
    return true;
}

bool OVVideoDetailInitialMenuController::gestureRecognizerShouldBeRequiredToFailBy(ui::GestureRecognizer& recognizer,
                                                                                   ui::GestureRecognizer& other)
{
    (void)recognizer;
    // Other pan recognizers, such as those of scroll views in the pane, wait until this one has
    // failed, so a swipe back does not scroll them as well.
    return dynamic_cast<ui::PanGestureRecognizer*>(&other) != nullptr;
}
