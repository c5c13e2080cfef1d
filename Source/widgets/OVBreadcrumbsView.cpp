/*
 * Shows a path as a horizontally scrolling strip of title segments, with a border at each end that
 * fades in as content is hidden there. The list segments_ holds the path in order; adding and
 * removing change it, lay the segments out from it and then restyle the last one. While the bar is
 * resized, the scroll position is kept as a distance from the right end of the content. A tap asks
 * the delegate and then removes what follows the tapped segment, while an interactive removal runs
 * inside a gesture's animation and is undone if that is cancelled.
 */
#include "Source/widgets/OVBreadcrumbsView.h"

#include "Platform/Foundation/Console.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/Transaction.h"
#include "Source/core/OVImageAdditions.h"
#include "Source/ui-framework/OVInteractiveAnimation.h"
#include "Source/widgets/OVStyleKit.h"

#include <algorithm>

namespace {
const gfx::Color kLastTitleColor(1, 1, 1, 1);
const gfx::Color kEarlierTitleColor(0.95, 0.95, 0.95, 1);
const gfx::EdgeInsets kTitleInsets{0, 8, 0, 20};

// The segments' own animations last 0.3 s; inside another animation block they take its duration,
// so that a removal driven by a gesture follows the gesture.
double segmentAnimationDuration()
{
    const double inherited = ui::View::inheritedAnimationDuration();
    return inherited > 0 ? inherited : OVBreadcrumbsView::kAnimationDuration;
}
}  // namespace

// Answers yes for buttons too, so a drag that begins on a title can still become a scroll.
bool OVBreadcrumbsViewScrollView::touchesShouldCancelInContentView(ui::View*) { return true; }

std::shared_ptr<OVBreadcrumbsView> OVBreadcrumbsView::make(const gfx::Rect& frame)
{
    auto view = std::make_shared<OVBreadcrumbsView>(Key{}, frame);
    // Kept out of the constructor because it calls shared_from_this, which works only once a
    // shared pointer owns the view.
    view->doInit();
    return view;
}

OVBreadcrumbsView::OVBreadcrumbsView(Key, const gfx::Rect& frame) : ui::View(frame) {}

void OVBreadcrumbsView::doInit()
{
    setClipsToBounds(true);
    scrollView_ = std::make_shared<OVBreadcrumbsViewScrollView>(bounds());
    scrollView_->setDelegate(std::static_pointer_cast<OVBreadcrumbsView>(shared_from_this()));
    addSubview(scrollView_);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setBounces(true);
    scrollView_->setScrollsToTop(false);
    auto border = OVStyleKit::imageOfBreadCrumbBorder();
    leftBorder_ = std::make_shared<ui::ImageView>(border);
    leftBorder_->setContentMode(ui::ContentMode::ScaleToFill);
    // Both borders are added after the strip and so lie above it.
    addSubview(leftBorder_);
    rightBorder_ = std::make_shared<ui::ImageView>(ovImageByFlippingHorizontally(border));
    rightBorder_->setContentMode(ui::ContentMode::ScaleToFill);
    addSubview(rightBorder_);
}

// --- parts of a segment ---------------------------------------------------------------------------------------

std::shared_ptr<ui::Button> OVBreadcrumbsView::titleButton(const ui::View& segment)
{
    // Parts are found by type, which relies on a segment holding one button and one image view;
    // null when there is none.
    for (auto& v : segment.subviews())
        if (auto b = std::dynamic_pointer_cast<ui::Button>(v)) return b;
    return nullptr;
}

std::shared_ptr<ui::ImageView> OVBreadcrumbsView::chevron(const ui::View& segment)
{
    for (auto& v : segment.subviews())
        if (auto i = std::dynamic_pointer_cast<ui::ImageView>(v)) return i;
    return nullptr;
}

// --- segments -----------------------------------------------------------------------------------------------------

std::shared_ptr<ui::Control> OVBreadcrumbsView::createSegmentWithLabel(const std::string& title)
{
    auto segment = std::make_shared<ui::Control>();
    segment->setUserInteractionEnabled(true);
    scrollView_->addSubview(segment);

    auto button = ui::Button::withType(ui::Button::Type::Custom);
    ui::style::setStyleClass(*button, "breadcrumbTitle");
    segment->addSubview(button);
    button->setTitle(title, ui::Control::StateNormal);
    button->setTitleColor(gfx::Color(1, 1, 1, 1), ui::Control::StateHighlighted);
    // Room for the chevron after the title, and the same left margin before it.
    button->setContentEdgeInsets(kTitleInsets);
    // Title and insets have to be set by now, as the measured width includes them.
    button->sizeToFit();
    button->titleLabel()->setLineBreakMode(ui::LineBreakMode::TruncateTail);
    gfx::Rect f = button->frame();
    // 0 or less means no limit: an unset width would make every button 0 wide.
    if (maxButtonWidth_ > 0 && f.size.width > maxButtonWidth_) f.size.width = maxButtonWidth_;
    f.origin.y = 0;
    f.size.height = bounds().size.height;
    button->setFrame(f);
    // The view owns the strip, and through it this button and its action; a strong capture would
    // close that circle and keep the view alive.
    std::weak_ptr<ui::View> weak = std::static_pointer_cast<ui::View>(shared_from_this());
    button->addAction(
        [weak](ui::Control& sender, const ui::Event*) {
            auto self = std::static_pointer_cast<OVBreadcrumbsView>(weak.lock());
            if (auto* b = dynamic_cast<ui::Button*>(&sender); self && b) self->segmentTapped(*b);
        },
        ui::Control::TouchUpInside, "segmentTapped:");

    // The segment starts at x 0; layoutSubviewsChangeZOrder gives it its place in the row.
    segment->setFrame(button->bounds());
    button->setAutoresizingMask(ui::View::FlexibleHeight);

    auto crumb = std::make_shared<ui::ImageView>(OVStyleKit::imageOfBreadCrumb());
    crumb->sizeToFit();
    segment->addSubview(crumb);
    gfx::Rect c = crumb->frame();
    // Flush with the right edge, in the space the title's right inset leaves: in a segment 100
    // wide, a chevron 12 wide sits at x 88.
    c.origin.x = segment->bounds().size.width - c.size.width;
    crumb->setFrame(c);
    // Lets a touch on the chevron reach the button beneath it.
    crumb->setUserInteractionEnabled(false);
    return segment;
}

void OVBreadcrumbsView::setSegment(const std::shared_ptr<ui::Control>& segment, bool last, bool animated)
{
    // The tag records the style applied, 2 for the last segment and 1 for an earlier one. A
    // segment that already has the wanted style is left alone, so callers may pass the whole list
    // without restarting fades.
    const int64_t tag = last ? 2 : 1;
    if (!segment || segment->tag() == tag) return;
    auto button = titleButton(*segment);
    auto crumb = chevron(*segment);
    if (!animated) {
        if (button) button->setTitleColor(last ? kLastTitleColor : kEarlierTitleColor, ui::Control::StateNormal);
        if (crumb) crumb->setAlpha(last ? 0 : 1);
    } else {
        if (button) {
            // The title takes the last segment's colour for the length of the fade and its alpha
            // carries the change: 0.85 to 1 on becoming last, 1 to 0.9 on becoming an earlier one.
            // The completion then sets the final colour and puts alpha back to 1.
            button->setTitleColor(kLastTitleColor, ui::Control::StateNormal);
            button->setAlpha(last ? 0.85 : 1.0);
        }
        ui::View::animate(
            segmentAnimationDuration(), 0, 0,
            [&] {
                if (crumb) crumb->setAlpha(last ? 0 : 1);
                if (button) button->setAlpha(last ? 1.0 : 0.9);
            },
            [button, last](bool) {
                if (!button) return;
                button->setTitleColor(last ? kLastTitleColor : kEarlierTitleColor, ui::Control::StateNormal);
                button->setAlpha(1.0);
            });
    }
    // Recorded at once rather than when the fade ends, so a repeated call during the fade does
    // nothing.
    segment->setTag(tag);
}

void OVBreadcrumbsView::layoutSubviewsChangeZOrder(bool changeZOrder)
{
    double x = 0;
    std::shared_ptr<ui::Button> firstButton, lastButton;
    // Iterates over a copy, so a change to segments_ during the calls below can't upset the loop.
    const auto list = segments_;
    for (auto& segment : list) {
        // Each segment goes behind those sent before it, so the first ends up in front and every
        // later one lies beneath its predecessor.
        if (changeZOrder) scrollView_->sendSubviewToBack(segment.get());
        gfx::Rect f = segment->frame();
        f.origin.x = x;
        segment->setFrame(f);
        // Also ends any fade-out or fade-in state, so callers that want a segment transparent must
        // set its alpha after this call.
        segment->setAlpha(1);
        if (auto b = titleButton(*segment)) {
            if (!firstButton) firstButton = b;
            lastButton = b;
        }
        x += f.size.width;
    }
    // The last title needs no chevron room, so its right inset is replaced by the first title's
    // left inset and both ends get the same margin. Segments 100 and 80 wide give 180 - 20 + 8 =
    // 168.
    const double contentWidth = x - (lastButton ? lastButton->contentEdgeInsets().right : 0) +
                                (firstButton ? firstButton->contentEdgeInsets().left : 0);
    const gfx::Size size{contentWidth, bounds().size.height};
    if (scrollView_->contentSize() == size) return;
    fnd::Console::debugf("Setting content size to %f", contentWidth);
    scrollView_->setContentSize(size);
}

// Turns an offset into the width of content hidden beyond the right edge: content 400, width 300
// and offset 40 give 60. Content that ends before the right edge gives 0.
gfx::Point OVBreadcrumbsView::reverseContentOffsetForBoundsWidth(double width, gfx::Point offset) const
{
    return {std::max(0.0, scrollView_->contentSize().width - offset.x - width), offset.y};
}

// The inverse for a possibly different width: content 400, reverse 60 and width 320 give offset
// 20. A reverse of 0 shows the end of the path, or offset 0 when everything fits.
gfx::Point OVBreadcrumbsView::contentOffsetForReverseContentOffset(gfx::Point reverse, double width) const
{
    return {std::max(0.0, scrollView_->contentSize().width - reverse.x - width), reverse.y};
}

bool OVBreadcrumbsView::isResizing() const
{
    if (layer()->animationForKey("bounds") || layer()->animationForKey("bounds.size")) return true;
    // Inside an animation block the bar's new size is already its model value while its
    // animation is made when the block ends: a size that changed since the last layout counts.
    return ui::View::inheritedAnimationDuration() > 0 && bounds().size != laidOutSize_;
}

// Runs when the slide of a resize has ended and replaces the shifted strip by one that fills the
// bar. The offset is worked out from the width the bar has by then.
void OVBreadcrumbsView::finishResizing(gfx::Point reverse)
{
    scrollView_->setFrame(bounds());
    scrollView_->setContentOffset(contentOffsetForReverseContentOffset(reverse, bounds().size.width));
}

void OVBreadcrumbsView::layoutSubviews()
{
    const bool resizing = isResizing();
    // Offset and reverse offset are read before the strip's frame changes, since both branches
    // below need the position from before the resize.
    const gfx::Point old = scrollView_->contentOffset();
    const gfx::Point reverse = reverseContentOffsetForBoundsWidth(scrollView_->bounds().size.width, old);
    const gfx::Rect b = bounds();
    const double stripWidth = scrollView_->frame().size.width;
    std::weak_ptr<ui::View> weak = std::static_pointer_cast<ui::View>(shared_from_this());
    auto completion = [weak, reverse] {
        if (auto self = std::static_pointer_cast<OVBreadcrumbsView>(weak.lock())) self->finishResizing(reverse);
    };
    if (resizing && stripWidth < b.size.width) {
        // Growing: the strip takes the new width at once, shifted so that its content stays where it
        // is on screen, then slides right with the growing edge.
        const gfx::Point n = contentOffsetForReverseContentOffset(reverse, b.size.width);
        // With content 400, width 300 growing to 350 and offset 100, n.x is 50 and the strip
        // starts at x -50. Content then stands where it stood, and the animated move to x 0 shifts
        // it right by 50.
        ui::View::performWithoutAnimation([&] {
            scrollView_->setContentOffset(n);
            scrollView_->setFrame({b.origin.x + (n.x - old.x), b.origin.y, b.size.width, b.size.height});
        });
        ui::Transaction::begin();
        // Set before the frame change, so that the completion waits for the animation this change
        // makes.
        ui::Transaction::setCompletionBlock(completion);
        scrollView_->setFrame(b);
        ui::Transaction::commit();
    } else if (resizing && stripWidth > b.size.width) {
        // Shrinking: the strip keeps its size and slides left with the shrinking edge.
        const gfx::Point n = contentOffsetForReverseContentOffset(reverse, b.size.width);
        ui::Transaction::begin();
        ui::Transaction::setCompletionBlock(completion);
        gfx::Rect f = scrollView_->frame();
        // With content 400, width 350 shrinking to 300 and offset 50, n.x is 100 and the strip
        // moves to x -50. That looks the same as the final frame with offset 100, so
        // finishResizing can swap them without a jump.
        f.origin.x = b.origin.x + (old.x - n.x);
        scrollView_->setFrame(f);
        ui::Transaction::commit();
    } else {
        scrollView_->setFrame(b);
    }
    layoutSubviewsChangeZOrder(false);
    const double h = b.size.height;
    const double lw = leftBorder_->image() ? leftBorder_->image()->size().width : 0;
    const double rw = rightBorder_->image() ? rightBorder_->image()->size().width : 0;
    leftBorder_->setFrame({0, 0, lw, h});
    rightBorder_->setFrame({b.size.width - rw, 0, rw, h});
    updateBorderAlpha();
    // Stored last, because isResizing compares the bounds with the size of the previous layout.
    laidOutSize_ = b.size;
    ui::View::layoutSubviews();
}

void OVBreadcrumbsView::updateBorderAlpha()
{
    const gfx::Point offset = scrollView_->contentOffset();
    // The strip's own shift counts as scrolling: offset 50 in a strip at x -50 hides 100 on the
    // left.
    const double left = std::max(0.0, offset.x - scrollView_->frame().origin.x);
    // Alpha grows in proportion to the hidden width and stays at 1 beyond the fade distance.
    leftBorder_->setAlpha(left > kBorderFadeDistance ? 1 : left / kBorderFadeDistance);
    const double right =
        std::max(0.0, scrollView_->contentSize().width - offset.x - scrollView_->bounds().size.width);
    rightBorder_->setAlpha(right > kBorderFadeDistance ? 1 : right / kBorderFadeDistance);
}

void OVBreadcrumbsView::scrollViewDidScroll(ui::ScrollView&)
{
    // A growing resize changes the offset before the strip's frame, so the two don't match yet;
    // layoutSubviews updates the borders once both are set.
    if (!isResizing()) updateBorderAlpha();
}

// --- adding and removing ----------------------------------------------------------------------------------

void OVBreadcrumbsView::addSegments(const std::vector<std::string>& titles, bool animated)
{
    if (titles.empty()) return;
    std::vector<std::shared_ptr<ui::Control>> added;
    for (auto& title : titles) {
        added.push_back(createSegmentWithLabel(title));
        segments_.push_back(added.back());
    }
    // New segments were added on top, so the order is rebuilt to put them beneath the earlier
    // ones. This also sets the content size, which the scroll offsets below are computed from.
    layoutSubviewsChangeZOrder(true);
    if (animated) {
        // Comes after the layout, which sets every segment's alpha to 1.
        for (auto& s : added) s->setAlpha(0);
        ui::View::animate(kAnimationDuration, 0, 0, [&] {
            for (auto& s : added) s->setAlpha(1);
            scrollView_->setContentOffset(contentOffsetForReverseContentOffset({0, 0}, scrollView_->bounds().size.width));
        });
    } else {
        scrollView_->setContentOffset(contentOffsetForReverseContentOffset({0, 0}, scrollView_->bounds().size.width));
    }
    const auto newest = added.back();
    for (auto& s : segments_) {
        // The newest takes its style at once, as it is already fading in as a whole; the former
        // last one fades to the earlier style when animated.
        if (s == newest) setSegment(s, true, false);
        else setSegment(s, false, animated);
    }
}

// Takes the list by value: removeAllSegmentsAnimated passes segments_ itself, which drop erases
// from while still looking up entries in removed.
void OVBreadcrumbsView::removeSegments(std::vector<std::shared_ptr<ui::Control>> removed, bool animated)
{
    if (removed.empty()) return;
    auto drop = [&] {
        segments_.erase(std::remove_if(segments_.begin(), segments_.end(),
                                       [&](const auto& s) {
                                           return std::find(removed.begin(), removed.end(), s) != removed.end();
                                       }),
                        segments_.end());
    };
    if (animated) {
        // Settles strip and segments in their present places before the list shrinks, so the
        // animation starts from there.
        layoutSubviews();
        // Dropped from the list before the animation, so the layout inside it passes over the
        // removed segments. They stay in the strip, fading where they are, until the completion
        // takes them out.
        drop();
        ui::View::animate(
            segmentAnimationDuration(), 0, ui::View::AnimationBeginFromCurrentState,
            [&] {
                layoutSubviewsChangeZOrder(false);
                for (auto& s : removed) s->setAlpha(0);
                updateBorderAlpha();
            },
            [removed](bool) {
                for (auto& s : removed) s->removeFromSuperview();
            });
    } else {
        for (auto& s : removed) s->removeFromSuperview();
        drop();
        layoutSubviewsChangeZOrder(false);
        updateBorderAlpha();
    }
    // The segment that is now at the end takes the last style, which hides its chevron; an emptied
    // path has none to restyle.
    if (!segments_.empty()) setSegment(segments_.back(), true, animated);
}

void OVBreadcrumbsView::removeLastSegmentAnimated(bool animated)
{
    if (segments_.empty()) return;
    removeSegments({segments_.back()}, animated);
}

void OVBreadcrumbsView::removeAllSegmentsAnimated(bool animated) { removeSegments(segments_, animated); }

void OVBreadcrumbsView::replaceSegments(const std::vector<std::string>& titles)
{
    removeAllSegmentsAnimated(false);
    addSegments(titles, false);
}

void OVBreadcrumbsView::segmentTapped(ui::Button& button)
{
    auto owner = button.superview();
    auto it = std::find(segments_.begin(), segments_.end(), owner);
    if (!owner || it == segments_.end()) return;
    const int index = static_cast<int>(it - segments_.begin());
    // Keeps this view alive in case the delegate releases it during the call.
    auto keep = shared_from_this();
    // A delegate that returns false stops the removal; without a delegate it goes ahead.
    if (auto d = breadcrumbsDelegate())
        if (!d->ovBreadcrumbsView(*this, index)) return;
    // The delegate may have changed the path.
    it = std::find(segments_.begin(), segments_.end(), owner);
    if (it == segments_.end()) return;
    // Tapping index 1 of four removes indexes 2 and 3. For the last segment the range is empty and
    // removeSegments returns at once.
    removeSegments(std::vector<std::shared_ptr<ui::Control>>(it + 1, segments_.end()), true);
}

void OVBreadcrumbsView::removeSegmentInteractively(const std::shared_ptr<OVInteractiveAnimation>& animation)
{
    if (!animation || segments_.empty()) return;
    // Read now and captured by value, like the segment to remove, because the block may run after
    // this method has returned.
    const double duration = animation->scheduledAnimationsDuration();
    auto removed = segments_.back();
    std::weak_ptr<ui::View> weak = std::static_pointer_cast<ui::View>(shared_from_this());
    animation->addAnimationBlock([weak, removed, duration] {
        auto self = std::static_pointer_cast<OVBreadcrumbsView>(weak.lock());
        if (!self) return;
        // The enclosing block exists for its duration: segmentAnimationDuration picks it up inside
        // removeSegments, so the fades there last as long as the gesture's animation.
        ui::View::animate(duration, [&] { self->removeSegments({removed}, true); });
    });
    animation->addFinishedBlock([weak, removed](OVInteractiveAnimation& a) {
        auto self = std::static_pointer_cast<OVBreadcrumbsView>(weak.lock());
        // After a completed gesture the removal stands; only a cancelled one is undone.
        if (!self || !a.cancelled()) return;
        // Must come before the push below, while the back of the list is still the segment that
        // was made last by the removal.
        if (!self->segments_.empty()) self->setSegment(self->segments_.back(), false, false);
        self->scrollView_->addSubview(removed);
        self->segments_.push_back(removed);
        self->setSegment(removed, true, false);
        // Gives the returned segment its alpha of 1 and its place back, and widens the content to
        // include it again.
        self->layoutSubviewsChangeZOrder(false);
    });
}

// Scrolls no further than needed: with offset 0 and width 300, a segment from 280 to 360 moves the
// offset to 60, and one already in view leaves it alone. The right edge is tested second, so a
// segment wider than the bar ends up showing its right end.
void OVBreadcrumbsView::scrollToView(const ui::View& segment)
{
    gfx::Point offset = scrollView_->contentOffset();
    const gfx::Rect f = segment.frame();
    if (f.minX() < offset.x) offset.x = f.minX();
    if (f.maxX() > offset.x + bounds().size.width) offset.x = f.maxX() - bounds().size.width;
    scrollView_->setContentOffset(offset);
}
