/*
 * Slides a table cell's content aside to reveal utility views at its right edge. A scroll view
 * behind the content supplies the horizontal offset: layoutSubviews records the unshifted frames
 * and sets the scroll range, then updateLayout, also run on each scroll step, derives everything
 * else from the offset. Frames must be recorded before they are shifted, or the shift would add
 * up. The table view carries what its cells share: the open state by identifier and the cell last
 * revealed.
 */
#include "Source/ui-framework/OVSwipeableTableViewCell.h"

#include "Platform/Foundation/Console.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/Touch.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/core/OVViewAdditions.h"
#include "Source/ui-framework/OVLayoutDependentContentSize.h"
#include "Source/ui-framework/OVLinearGradientView.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <typeinfo>

namespace {

// Keys of values kept on the table view itself, so cells of one table share them and two tables
// stay apart.
constexpr const char* kSwipeStateKey = "OVSwipeableTableViewCell.swipeState";
constexpr const char* kRevealedCellKey = "OVSwipeableTableViewCell.revealedCell";
constexpr const char* kNotInHierarchy = "UISwipableTableViewCell Can't get swipe state while not in hierarchy";
// Views this high or lower are separator lines.
constexpr double kSeparatorHeight = 1;
// A progress or active-item marker: not part of the content's extent.
constexpr int64_t kIgnoredTag = -13;
constexpr double kShadowWidth = 3;

using SwipeState = std::map<std::string, bool>;

// The offset of a fully open cell: with a 320 pt cell and 120 pt of utility views the content is
// 440 wide, which leaves 120. It is negative until the content size has been set.
double openWidth(const ui::ScrollView& s) { return s.contentSize().width - s.bounds().size.width; }

}  // namespace

// The scroll view's delegate, owned by the cell. It reaches the cell through a weak reference once
// the cell has a shared owner (a call that comes while the cell goes away reaches nothing); until
// then, while the cell is still being made, through the cell itself.
class OVSwipeableTableViewCell::ScrollDelegate : public ui::ScrollViewDelegate {
public:
    explicit ScrollDelegate(OVSwipeableTableViewCell& cell) : unowned_(&cell) {}
    void link(const std::shared_ptr<OVSwipeableTableViewCell>& cell)
    {
        cell_ = cell;
        // Clearing the raw pointer is what switches the callbacks to the weak reference.
        unowned_ = nullptr;
    }
    void scrollViewDidScroll(ui::ScrollView& s) override { with([&](auto& c) { c.scrollViewDidScroll(s); }); }
    void scrollViewWillBeginDragging(ui::ScrollView& s) override
    {
        with([&](auto& c) { c.scrollViewWillBeginDragging(s); });
    }
    void scrollViewWillEndDragging(ui::ScrollView& s, gfx::Point v, gfx::Point& target) override
    {
        with([&](auto& c) { c.scrollViewWillEndDragging(s, v, target); });
    }
    void scrollViewDidEndDragging(ui::ScrollView& s, bool decelerate) override
    {
        with([&](auto& c) { c.scrollViewDidEndDragging(s, decelerate); });
    }
    void scrollViewDidEndDecelerating(ui::ScrollView& s) override
    {
        with([&](auto& c) { c.scrollViewDidEndDecelerating(s); });
    }

private:
    template <class F>
    void with(const F& call)
    {
        if (unowned_) return call(*unowned_);
        // The locked pointer keeps the cell alive until the callback returns, even if the callback
        // drops its last other owner.
        if (auto cell = cell_.lock()) call(*cell);
    }
    std::weak_ptr<OVSwipeableTableViewCell> cell_;
    OVSwipeableTableViewCell* unowned_;
};

// --- set-up ---------------------------------------------------------------------------------------------------

OVSwipeableTableViewCell::OVSwipeableTableViewCell(Style style, std::string reuseIdentifier)
    : OVTableViewCell(style, std::move(reuseIdentifier))
{
    scrollView_ = std::make_shared<OVSwipeableTableViewCellScrollView>();
    scrollDelegate_ = std::make_shared<ScrollDelegate>(*this);
    scrollView_->setDelegate(scrollDelegate_);
    scrollView_->setAlwaysBounceHorizontal(false);
    scrollView_->setDirectionalLockEnabled(true);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setBounces(true);
    scrollView_->setScrollsToTop(false);
    scrollView_->panGestureRecognizer()->setDelegate(scrollView_);
    // The scroll view joins the cell once the cell has a shared owner.

    tapGestureRecognizer_ = std::make_shared<ui::TapGestureRecognizer>();
    tapGestureRecognizer_->addTarget([this](ui::GestureRecognizer& r) { tapGestureRecognizerAction(r); }, this);
    tapGestureRecognizer_->setEnabled(false);
    // A tap on a utility view is that view's (a button's action), not a tap that closes the cell.
    tapGestureRecognizer_->setDelegate(scrollView_);
    // The recognizers join the cell once it has a shared owner (the first layout).
}

// The tap target captures a raw pointer to this cell, and the recognizer is shared and may outlive
// it.
OVSwipeableTableViewCell::~OVSwipeableTableViewCell() { tapGestureRecognizer_->removeTarget(this); }

std::shared_ptr<ui::TableView> OVSwipeableTableViewCell::tableView() const
{
    return ovSuperviewWithClass<ui::TableView>(*this);
}

// Returns a pointer into a map that the table view owns, created on first use; use it at once and
// do not store it. The answer is null when the cell is not inside a table.
std::map<std::string, bool>* OVSwipeableTableViewCell::getSwipeStateFromTableView()
{
    auto table = tableView();
    if (!table) {
        fnd::Console::debug(kNotInHierarchy);
        return nullptr;
    }
    auto value = table->associatedValue(kSwipeStateKey);
    std::shared_ptr<SwipeState> state;
    // The pointer form of any_cast gives null for an empty value, so a table without a map falls
    // through to the creation below.
    if (auto stored = std::any_cast<std::shared_ptr<SwipeState>>(&value)) state = *stored;
    if (!state) {
        state = std::make_shared<SwipeState>();
        table->setAssociatedValue(kSwipeStateKey, state);
    }
    return state.get();
}

std::shared_ptr<OVSwipeableTableViewCell> OVSwipeableTableViewCell::getRevealedCellFromTableView()
{
    auto table = tableView();
    if (!table) {
        fnd::Console::debug(kNotInHierarchy);
        return nullptr;
    }
    auto value = table->associatedValue(kRevealedCellKey);
    auto cell = std::any_cast<std::shared_ptr<OVSwipeableTableViewCell>>(&value);
    return cell ? *cell : nullptr;
}

void OVSwipeableTableViewCell::setRevealedCellOnTableView(const std::shared_ptr<OVSwipeableTableViewCell>& cell)
{
    auto table = tableView();
    if (!table) {
        fnd::Console::debug(kNotInHierarchy);
        return;
    }
    // The table holds a strong reference, so a revealed cell stays alive until another cell or
    // null replaces it.
    table->setAssociatedValue(kRevealedCellKey, cell);
}

// --- utility views --------------------------------------------------------------------------------------------

void OVSwipeableTableViewCell::addUtilityView(const std::shared_ptr<ui::View>& view) { addUtilityView(view, -1); }

void OVSwipeableTableViewCell::addUtilityView(const std::shared_ptr<ui::View>& view, float width)
{
    auto record = std::make_shared<OVSwipableTableViewCellUtilityViewRecord>();
    record->setView(view);
    record->setWidth(width);
    utilityViewRecords_.push_back(record);
    // Rebuilt with every utility view on the next opening.
    removeUtilityContainer();
    // The cached sum lacks the new view; -1 makes utilityWidth add the widths up again.
    cachedUtilityViewWidth_ = -1;
    setNeedsLayout();
}

std::vector<std::shared_ptr<ui::View>> OVSwipeableTableViewCell::utilityViews() const
{
    std::vector<std::shared_ptr<ui::View>> views;
    for (auto& r : utilityViewRecords_) views.push_back(r->view());
    return views;
}

std::shared_ptr<OVSwipeableTableViewCellButton> OVSwipeableTableViewCell::addUtilityButtonWithTitle(
    const std::string& title, OVSwipeableTableViewCellButton::Action action)
{
    auto button = std::make_shared<OVSwipeableTableViewCellButton>();
    button->setTitle(title, ui::Control::StateNormal);
    button->setCell(sharedAs<OVSwipeableTableViewCell>());
    button->setAction(std::move(action));
    addUtilityView(button);
    return button;
}

// The animated scroll does the closing: its scroll steps run updateLayout, which removes the
// container once the offset is exactly 0.
void OVSwipeableTableViewCell::hideUtilityViews() { scrollView_->setContentOffset({0, 0}, true); }

void OVSwipeableTableViewCell::tapGestureRecognizerAction(ui::GestureRecognizer& recognizer)
{
    if (recognizer.state() == ui::GestureState::Ended) hideUtilityViews();
}

// Sums the record widths once and keeps the result until something sets the cache back to -1.
// Fixed widths of 80 and 60 give 140; no records give 0, which is cached too. Widths may depend on
// the cell's height, so a layout pass has to drop the cache.
float OVSwipeableTableViewCell::utilityWidth()
{
    if (cachedUtilityViewWidth_ == -1) {
        float sum = 0;
        const auto height = static_cast<float>(bounds().size.height);
        for (auto& r : utilityViewRecords_) sum += r->widthForHeight(height);
        cachedUtilityViewWidth_ = sum;
    }
    return cachedUtilityViewWidth_;
}

void OVSwipeableTableViewCell::layoutHasChanged() { updateLayout(); }

void OVSwipeableTableViewCell::removeUtilityContainer()
{
    // The records keep their own references to the utility views, so these survive for the next
    // opening.
    if (!utilityContainerView_) return;
    utilityContainerView_->removeFromSuperview();
    utilityContainerView_.reset();
    utilityContainerShadow_.reset();
    scrollView_->setUtilityContainerView({});
}

void OVSwipeableTableViewCell::buildUtilityContainer()
{
    utilityContainerView_ = std::make_shared<OVSwipeableTableViewCellUtilityContainerView>();
    utilityContainerView_->setClipsToBounds(true);
    addSubview(utilityContainerView_);
    scrollView_->setUtilityContainerView(utilityContainerView_);
    // The utility views are out of the view tree while the cell is closed, so a restyle of the
    // window never reaches them then: they take the stylesheet's looks (a button's colours by its
    // style class) each time they come out. (The application's classes are known before the
    // stylesheet is first read: a sheet naming one the engine does not know is refused whole.)
    ovRegisterStyleClasses();
    auto& styler = ui::style::Styler::defaultStyler();
    for (auto& r : utilityViewRecords_) {
        if (!r->view()) continue;
        utilityContainerView_->addSubview(r->view());
        styler.styleItem(*r->view());
    }
    // A soft edge where the utility views meet the content; it fades as they come out.
    utilityContainerShadow_ = std::make_shared<OVLinearGradientView>(gfx::Rect{0, 0, kShadowWidth, 0});
    utilityContainerShadow_->setAutoresizingMask(ui::View::FlexibleHeight);
    utilityContainerShadow_->setOrientation(OVLinearGradientView::Horizontal);
    utilityContainerShadow_->setStartColor(gfx::Color(0, 0, 0, 0.3));
    utilityContainerShadow_->setEndColor(gfx::Color(0, 0, 0, 0));
    // The shadow is added last and lies over the utility views, so it must let touches through to
    // them.
    utilityContainerShadow_->setUserInteractionEnabled(false);
    utilityContainerView_->addSubview(utilityContainerShadow_);
    // The sum may date from before the styling, so the content size is taken from freshly
    // measured, styled views.
    cachedUtilityViewWidth_ = -1;
    scrollView_->setContentSize({bounds().size.width + utilityWidth(), scrollView_->contentSize().height});
}

// False between willTransitionToState and didTransitionToState, during which updateLayout neither
// builds nor removes the container.
bool OVSwipeableTableViewCell::delegateIsCell() const { return scrollView_->delegate() == scrollDelegate_; }

// --- measuring ------------------------------------------------------------------------------------------------

bool OVSwipeableTableViewCell::isViewTransparent(const ui::View& view) const
{
    // Transparent means that the view adds nothing to the content's extent. A background that is
    // not fully clear settles the question at once, and so does an image view with an image.
    const auto& bg = view.backgroundColor();
    if (bg && bg->alpha != 0) return false;
    if (auto image = dynamic_cast<const ui::ImageView*>(&view); image && image->image()) return false;
    return view.layer()->shadowOpacity() != 0 || !view.drawsContent();
}

// Finds how far the cell can open before its content has to move: the blank space right of the
// visible content, less the blank space on its left. It measures in the content view's
// coordinates, so the shift already given to the content view does not change the answer.
float OVSwipeableTableViewCell::measureFreeSpace()
{
    const double offset = scrollView_->contentOffset().x;
    // A closed cell has no shift whatever the free space is, so the walk through the view tree is
    // spared.
    if (offset <= 0) return 0;
    const auto& content = contentView();
    const gfx::Size cellSize = bounds().size;
    double left = std::numeric_limits<double>::infinity();
    double right = 0;

    bool other = false;
    for (auto& s : subviews()) {
        if (s->bounds().size.height <= kSeparatorHeight) continue;
        if (s == scrollView_ || s == content || s == utilityContainerView_) continue;
        if (std::string_view(s->className()) == "OVTableViewCellBackground") continue;
        if (s == backgroundView() || s == selectedBackgroundView()) continue;
        const ui::View& v = *s;
        // The exact type is compared: a plain, childless view of the cell's size is passed over,
        // while a subclass of the same size counts as content.
        if (typeid(v) == typeid(ui::View) && s->frame().size == cellSize && s->subviews().empty()) continue;
        other = true;
        break;
    }
    // With a foreign view beside the content view, the content counts as filling the full width.
    // The free space becomes 0 and everything moves from the first point of the swipe.
    if (other) {
        left = 0;
        right = content->bounds().size.width;
    } else {
        // Depth first through the content, cut at every clipping ancestor's left and right edges.
        std::function<void(const ui::View&, double, double)> walk = [&](const ui::View& parent, double clipL, double clipR) {
            for (auto& sub : parent.subviews()) {
                if (sub->isHidden() || sub->alpha() == 0 || sub->tag() == kIgnoredTag) continue;
                const gfx::Rect r = sub->convertRectToView(sub->bounds(), content.get());
                const bool clips = sub->clipsToBounds();
                if (!isViewTransparent(*sub)) {
                    const double l = std::max(r.minX(), clipL), rr = std::min(r.maxX(), clipR);
                    // A view clipped away completely has no width left and must not widen the
                    // extent.
                    if (rr > l) {
                        left = std::min(left, l);
                        right = std::max(right, rr);
                    }
                    // Children of a visible clipping view cannot reach beyond it, so the walk
                    // stops here. Without clipping they may stick out and are still visited.
                    if (clips) continue;
                }
                // Clips narrow on the way down: inside an ancestor clip of 0 to 100, a clipping
                // view from 80 to 150 leaves 80 to 100 for its children.
                walk(*sub, clips ? std::max(clipL, r.minX()) : clipL, clips ? std::min(clipR, r.maxX()) : clipR);
            }
        };
        const double inf = std::numeric_limits<double>::infinity();
        walk(*content, content->clipsToBounds() ? 0 : -inf, content->clipsToBounds() ? content->bounds().size.width : inf);
    }
    // Still infinite means that nothing visible was found.
    if (std::isinf(left)) return 0;
    // With a 320 pt content view whose visible part runs from 15 to 200, this is (320 - 200) - 15
    // = 105. The inner max keeps the upper bound from falling below 0, as std::clamp requires.
    const double free = (content->bounds().size.width - right) - left;
    return static_cast<float>(std::clamp(free, 0.0, std::max(0.0, openWidth(*scrollView_))));
}

// --- layout -------------------------------------------------------------------------------------------------------

void OVSwipeableTableViewCell::setNeedsLayout()
{
    // The frame changes in updateLayout would otherwise ask for a new layout pass at each scroll
    // step. It is a count, so a nested updateLayout does not end the suppression early.
    if (ignoreSetNeedsLayout_ != 0) return;
    OVTableViewCell::setNeedsLayout();
}

void OVSwipeableTableViewCell::updateLayout()
{
    const float free = measureFreeSpace();
    ++ignoreSetNeedsLayout_;
    const double offset = scrollView_->contentOffset().x;
    // With 105 pt free, an offset of 60 moves nothing and an offset of 120 moves the content left
    // by 15.
    const double shift = std::max(0.0, offset - free);
    // layoutSubviews needs this to tell a frame shifted here from one the platform has set anew.
    appliedShift_ = shift;
    for (auto it = originalFrames_.begin(); it != originalFrames_.end();) {
        auto view = it->second.view.lock();
        if (!view) {
            it = originalFrames_.erase(it);
            continue;
        }
        gfx::Rect target = it->second.frame;
        // Each target starts from the recorded frame, not the current one, so repeated calls at
        // the same offset give the same result.
        target.origin.x -= shift;
        if (view->frame() != target) view->setFrame(target);
        ++it;
    }

    if (delegateIsCell()) {
        // Any offset other than 0 builds the container, even the 1 pt that restoreSwipeState sets
        // for this purpose.
        if (offset == 0) {
            removeUtilityContainer();
        } else if (!utilityContainerView_) {
            buildUtilityContainer();
        }
    }

    double separator = 0;
    for (auto& s : subviews())
        if (!s->isHidden() && s->bounds().size.height <= kSeparatorHeight) separator = s->bounds().size.height;

    const float width = utilityWidth();
    // When the scroll view bounces past the open position, the container stays at the full utility
    // width.
    const double revealed = std::min<double>(offset, width);
    const gfx::Rect b = bounds();
    if (utilityContainerView_) {
        // This must follow the shift loop, which may have moved the container too if a layout pass
        // recorded it. The height leaves the separator line uncovered.
        utilityContainerView_->setFrame({b.size.width - revealed, 0, revealed, b.size.height - separator});
        // The row slides in with its end one point past the container's right edge: with 120 pt of
        // views and 40 revealed it starts at -79, and fully open it starts at 1.
        double x = 1 - (width - revealed);
        const double h = utilityContainerView_->bounds().size.height;
        for (auto& r : utilityViewRecords_) {
            const double w = r->widthForHeight(static_cast<float>(b.size.height));
            if (r->view()) r->view()->setFrame({x, 0, w, h});
            x += w;
        }
    }
    --ignoreSetNeedsLayout_;

    const auto& content = contentView();
    // Without utility views there is nothing to divide by, and the cell behaves as closed.
    if (width > 0) {
        const double fraction = revealed / width;
        if (utilityContainerShadow_) utilityContainerShadow_->setAlpha(1 - fraction);
        // The content takes touches only while the cell is fully closed, and the closing tap works
        // only while it is not. touchesBegan reads the same flag.
        content->setUserInteractionEnabled(fraction == 0);
        tapGestureRecognizer_->setEnabled(!content->isUserInteractionEnabled());
        // While a restore is pending nothing is stored: the first layout of a reused cell runs at
        // offset 0 and would overwrite the saved state before restoreSwipeState reads it.
        if (!swipeStateIdentifier_.empty() && superview() && !restoreSwipeStateDuringLayout_)
            if (auto state = getSwipeStateFromTableView()) (*state)[swipeStateIdentifier_] = fraction > 0.5;
        // Closing does not clear this entry here; prepareForReuse or a drag on another cell does.
        if (fraction > 0.5) setRevealedCellOnTableView(sharedAs<OVSwipeableTableViewCell>());
    } else {
        content->setUserInteractionEnabled(true);
        tapGestureRecognizer_->setEnabled(false);
    // A tap on a utility view is that view's (a button's action), not a tap that closes the cell.
    tapGestureRecognizer_->setDelegate(scrollView_);
    }
}

void OVSwipeableTableViewCell::attachScrollView()
{
    // Owned by whoever owns this cell (no cast needed: it is this very object).
    auto owner = weak_from_this().lock();
    // During construction there is no shared owner yet; didMoveToSuperview and layoutSubviews both
    // try again.
    if (!owner) return;
    // This pointer shares the owner's reference count but points at this cell.
    scrollDelegate_->link(std::shared_ptr<OVSwipeableTableViewCell>(owner, this));
    if (scrollView_->superview().get() == this) return;
    insertSubview(scrollView_, 0);
}

void OVSwipeableTableViewCell::didMoveToSuperview()
{
    attachScrollView();
    OVTableViewCell::didMoveToSuperview();
}

void OVSwipeableTableViewCell::layoutSubviews()
{
    // Set during the forced pass further down, so that pass does not start this work again.
    if (ignoreLayoutSubviews_) return;
    attachScrollView();
    OVTableViewCell::layoutSubviews();

    for (auto& s : subviews()) {
        if (s == scrollView_ || s->bounds().size.height <= kSeparatorHeight) continue;
        // A view the platform's layout left where the last shift put it keeps its recorded
        // frame; recording the shifted one would move it further on every layout.
        auto it = originalFrames_.find(s.get());
        // The map is keyed by address, and a new view can get the address of a dead one; the weak
        // pointer shows whether it is still the same view.
        if (it != originalFrames_.end() && it->second.view.lock() == s) {
            gfx::Rect shifted = it->second.frame;
            // With a recorded x of 0 and a shift of 40, a view found at -40 is skipped. Recording
            // -40 would send it to -80 in the next updateLayout.
            shifted.origin.x -= appliedShift_;
            if (s->frame() == shifted) continue;
        }
        originalFrames_[s.get()] = {s, s->frame()};
    }

    scrollView_->setFrame(bounds());
    sendSubviewToBack(scrollView_.get());
    // The height may have changed with the bounds, and the content size must be right before the
    // offset below is set.
    cachedUtilityViewWidth_ = -1;
    scrollView_->setContentSize({bounds().size.width + utilityWidth(), scrollView_->contentSize().height});

    // An open cell stays fully open at its new width; one that is moving is left to its motion.
    const bool moving = scrollView_->isDragging() || scrollView_->isDecelerating() || scrollView_->isScrollAnimating();
    if (!moving && scrollView_->contentOffset().x > 0) {
        scrollView_->setContentOffset({utilityWidth(), 0});
        ignoreLayoutSubviews_ = true;
        // Calls the base class directly, so the request is not lost if the override is suppressing
        // requests.
        OVTableViewCell::setNeedsLayout();
        layoutIfNeeded();
        ignoreLayoutSubviews_ = false;
    }
    updateLayout();

    // The swipe is the cell's, wherever the finger lands on it.
    addGestureRecognizer(scrollView_->panGestureRecognizer());
    if (!recognizersAttached_) {
        recognizersAttached_ = true;
        addGestureRecognizer(tapGestureRecognizer_);
    }

    if (restoreSwipeStateDuringLayout_) {
        // Comes last because it needs the content size set above. The flag falls only afterwards,
        // so the scroll steps of the restore itself do not write to the saved states.
        restoreSwipeState();
        restoreSwipeStateDuringLayout_ = false;
    }
}

// Reopens the cell, without animation, if the table remembers its identifier as open. An empty or
// unknown identifier, or no table, closes it.
void OVSwipeableTableViewCell::restoreSwipeState()
{
    auto state = swipeStateIdentifier_.empty() ? nullptr : getSwipeStateFromTableView();
    auto it = state ? state->find(swipeStateIdentifier_) : SwipeState::iterator{};
    if (state && it != state->end() && it->second) {
        scrollView_->setContentOffset({1, 0});  // builds the utility container and the content size
        scrollView_->setContentOffset({openWidth(*scrollView_), 0});
        setNeedsLayout();
    } else {
        scrollView_->setContentOffset({0, 0});
    }
}

void OVSwipeableTableViewCell::prepareForReuse()
{
    restoreSwipeStateDuringLayout_ = true;
    // Cleared before the offset is reset; otherwise the resulting updateLayout could store the old
    // row as closed.
    swipeStateIdentifier_.clear();
    if (removeUtilityViewsWhenReusing_) {
        removeUtilityContainer();
        utilityViewRecords_.clear();
    }
    scrollView_->setContentOffset({0, 0});
    cachedUtilityViewWidth_ = -1;
    // Checking for the table first avoids the debug message for a cell outside one. Clearing the
    // entry also releases the table's strong reference to this cell.
    if (tableView() && getRevealedCellFromTableView().get() == this) setRevealedCellOnTableView(nullptr);
    OVTableViewCell::prepareForReuse();
}

// --- platform cell ---------------------------------------------------------------------------------------------

void OVSwipeableTableViewCell::willTransitionToState(unsigned state)
{
    // Editing controls never meet an open cell.
    scrollView_->setDelegate({});
    // Running motion is stopped first, or it could move the offset again after the reset.
    scrollView_->stopScrolling();
    scrollView_->setContentOffset({0, 0});
    // With the delegate detached no scroll callback arrives, so the frames are put back by hand.
    updateLayout();
    OVTableViewCell::willTransitionToState(state);
}

void OVSwipeableTableViewCell::didTransitionToState(unsigned state)
{
    scrollView_->setDelegate(scrollDelegate_);
    // The delegate is back, so this call can remove a container left over from before the
    // transition.
    updateLayout();
    OVTableViewCell::didTransitionToState(state);
}

void OVSwipeableTableViewCell::touchesBegan(const ui::TouchSet& touches, const ui::Event& event)
{
    // On an open cell the touch is withheld from the base class, leaving it to the closing tap or
    // a utility view.
    if (contentView()->isUserInteractionEnabled()) OVTableViewCell::touchesBegan(touches, event);
}

// --- the swipe ----------------------------------------------------------------------------------------------------

void OVSwipeableTableViewCell::scrollViewDidScroll(ui::ScrollView& scrollView)
{
    // The cell never opens to the right.
    if (scrollView.contentOffset().x < 0) scrollView.setContentOffset({0, 0});
    updateLayout();
}

void OVSwipeableTableViewCell::scrollViewWillBeginDragging(ui::ScrollView&)
{
    bringSubviewToFront(scrollView_.get());
    // Raised after the scroll view, so the utility views stay above it during the drag.
    if (utilityContainerView_) bringSubviewToFront(utilityContainerView_.get());
    auto revealed = getRevealedCellFromTableView();
    if (revealed && revealed.get() != this) {
        revealed->hideUtilityViews();
        setRevealedCellOnTableView(nullptr);
    }
    if (!swipeStateIdentifier_.empty())
        if (auto state = getSwipeStateFromTableView()) {
            auto it = state->find(swipeStateIdentifier_);
            // Tells an identifier without an entry from one stored as closed, so that clearing the
            // map does not add an entry.
            std::optional<bool> own;
            if (it != state->end()) own = it->second;
            // Other rows lose their open state, so a row that was open does not reopen when it
            // scrolls back into view.
            state->clear();
            if (own) (*state)[swipeStateIdentifier_] = *own;
        }
}

// Chooses where the released swipe comes to rest by changing the scroll view's target. A fast
// enough fling decides by direction; otherwise the halfway point does: with 120 pt to open, an
// offset of 61 opens and 60 closes.
void OVSwipeableTableViewCell::scrollViewWillEndDragging(ui::ScrollView& scrollView, gfx::Point velocity,
                                                         gfx::Point& targetOffset)
{
    const double open = openWidth(scrollView);
    if (velocity.x >= kOpenVelocity)
        targetOffset.x = open;
    else if (velocity.x <= kCloseVelocity)
        targetOffset.x = 0;
    else
        targetOffset.x = scrollView.contentOffset().x > open / 2 ? open : 0;
}

// If motion follows, the scroll view stays in front until scrollViewDidEndDecelerating.
void OVSwipeableTableViewCell::scrollViewDidEndDragging(ui::ScrollView&, bool willDecelerate)
{
    // Taps reach the content again.
    if (!willDecelerate) sendSubviewToBack(scrollView_.get());
}

void OVSwipeableTableViewCell::scrollViewDidEndDecelerating(ui::ScrollView& scrollView)
{
    // A finger that has caught the moving cell still needs the scroll view in front.
    if (!scrollView.isTracking()) sendSubviewToBack(scrollView_.get());
}
