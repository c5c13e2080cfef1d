/*
 * Turns touches into position reports for a delegate and draws the track, the played bar and the
 * knob. Touches arrive at the container, which forwards them to the scrubber: touchesBegan decides
 * whether a drag starts, touchesMoved adds up the finger's steps, and touchesEnded or
 * touchesCancelled settles the position. tracking_ decides what moves the knob: the touch code
 * during a drag, layoutSubviews otherwise. Moves also arm a delayed hold report, and touchesEnded
 * can return to the position it recorded.
 */
#include "Source/player/OVScrubber.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Touch.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Marks a remembered position as unset: NaN equals nothing, so the first comparison with a real
// position counts as a change.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// This name and holdTimer_ together identify the delayed call, so scheduling and cancelling must
// use the same pair.
constexpr const char* kHeldAction = "fireHeldAtPosition";
}  // namespace

// --- container ------------------------------------------------------------------------------------

std::shared_ptr<OVScrubberContainer> OVScrubberContainer::make(const gfx::Rect& frame)
{
    std::shared_ptr<OVScrubberContainer> container(new OVScrubberContainer(frame));
    // Added after construction because addLongPress takes the shared pointer, which does not exist
    // inside the constructor.
    container->longPress_ = addLongPress(*container, container);
    return container;
}

OVScrubberContainer::OVScrubberContainer(const gfx::Rect& frame) : ui::Control(frame) {}

void OVScrubberContainer::longPressRecognizer(ui::GestureRecognizer& recognizer)
{
    auto state = recognizer.state();
    // A flag left set would make touchesBegan drop a later touch-down.
    if (state == ui::GestureState::Ended || state == ui::GestureState::Cancelled) ignoreTouchesBegan_ = false;
}

// The touch-down reaches the scrubber the moment the recognizer sees it.
bool OVScrubberContainer::gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer&, ui::Touch& touch)
{
    if (auto scrubber = scrubber_.lock()) {
        auto shared = std::static_pointer_cast<ui::Touch>(touch.shared_from_this());
        scrubber->touchesBegan(ui::TouchSet{shared}, nullptr);
    }
    // The container's own touchesBegan for this touch is now dropped; otherwise the delegate would
    // get two begins. The next move, end or cancel clears the flag.
    ignoreTouchesBegan_ = true;
    return true;
}

void OVScrubberContainer::touchesBegan(const ui::TouchSet& touches, const ui::Event& event)
{
    if (ignoreTouchesBegan_) return;
    if (auto scrubber = scrubber_.lock()) scrubber->touchesBegan(touches, &event);
}

void OVScrubberContainer::touchesMoved(const ui::TouchSet& touches, const ui::Event& event)
{
    ignoreTouchesBegan_ = false;
    if (auto scrubber = scrubber_.lock()) scrubber->touchesMoved(touches, &event);
}

void OVScrubberContainer::touchesEnded(const ui::TouchSet& touches, const ui::Event& event)
{
    ignoreTouchesBegan_ = false;
    if (auto scrubber = scrubber_.lock()) scrubber->touchesEnded(touches, &event);
}

void OVScrubberContainer::touchesCancelled(const ui::TouchSet& touches, const ui::Event& event)
{
    ignoreTouchesBegan_ = false;
    if (auto scrubber = scrubber_.lock()) scrubber->touchesCancelled(touches, &event);
}

// --- scrubber -------------------------------------------------------------------------------------

std::shared_ptr<OVScrubber> OVScrubber::make(const gfx::Rect& frame)
{
    std::shared_ptr<OVScrubber> scrubber(new OVScrubber(frame));
    // build() calls shared_from_this(), which needs a shared_ptr that already owns the scrubber,
    // so the constructor cannot do this work.
    scrubber->build();
    return scrubber;
}

OVScrubber::OVScrubber(const gfx::Rect& frame) : ui::View(frame) {}

OVScrubber::~OVScrubber() { fnd::cancelPreviousPerforms(holdTimer_.get(), kHeldAction); }

void OVScrubber::build()
{
    setBackgroundColor(gfx::Color::clear());
    gfx::Rect b = bounds();
    container_ = OVScrubberContainer::make(b);
    // The container points back weakly: the scrubber owns it, and two strong pointers would keep
    // both alive.
    container_->setScrubber(std::static_pointer_cast<OVScrubber>(shared_from_this()));
    addSubview(container_);

    trackContainer_ = std::make_shared<ui::View>(b);
    trackImageView_ = std::make_shared<ui::ImageView>();
    trackImageView_->setFrame(b);
    trackImageView_->setContentMode(ui::ContentMode::ScaleToFill);
    barContainer_ = std::make_shared<ui::View>();
    barContainer_->setClipsToBounds(true);
    barImageView_ = std::make_shared<ui::ImageView>();
    barImageView_->setContentMode(ui::ContentMode::ScaleToFill);
    trackContainer_->addSubview(trackImageView_);
    trackContainer_->addSubview(barContainer_);
    barContainer_->addSubview(barImageView_);
    container_->addSubview(trackContainer_);

    knobImageView_ = std::make_shared<ui::ImageView>();
    knobImageView_->setFrame({0, 0, kKnobSize, kKnobSize});
    // The picture is centred, not stretched, so the view keeps its 32 points with any image, and
    // forceTolerance measures the view.
    knobImageView_->setContentMode(ui::ContentMode::Center);
    container_->addSubview(knobImageView_);

    updateKnobImage(false);
    hideSliderAnimated(false);
}

// --- images ---------------------------------------------------------------------------------------

void OVScrubber::setTrackImage(ImagePtr image)
{
    trackImageView_->setImage(std::move(image));
    // Layout takes the track's height from this image; without one the height is 0.
    setNeedsLayout();
}

OVScrubber::ImagePtr OVScrubber::trackImage() const { return trackImageView_->image(); }

void OVScrubber::setBarImage(ImagePtr image)
{
    barImageView_->setImage(std::move(image));
    setNeedsLayout();
}

OVScrubber::ImagePtr OVScrubber::barImage() const { return barImageView_->image(); }

void OVScrubber::setKnobImage(ImagePtr image)
{
    knobImage_ = std::move(image);
    updateKnobImage(false);
}

void OVScrubber::setKnobHighlightedImage(ImagePtr image)
{
    knobHighlightedImage_ = std::move(image);
    updateKnobImage(false);
}

void OVScrubber::updateKnobImage(bool highlighted)
{
    // Without a highlighted image the normal one stays during a drag.
    knobImageView_->setImage(highlighted && knobHighlightedImage_ ? knobHighlightedImage_ : knobImage_);
}

std::shared_ptr<ui::ImageView> OVScrubber::knobView() const { return knobImageView_; }

// --- position -------------------------------------------------------------------------------------

float OVScrubber::positionPercent() const
{
    float range = maxPosition_ - minPosition_;
    // An empty range has no place along the track: the knob rests at the start.
    if (range == 0) return 0;
    // A position of 50 in a range of 0 to 200 gives 0.25. Nothing is clamped here, so a position
    // outside the range gives less than 0 or more than 1.
    float percent = (position_ - minPosition_) / range;
    return std::isfinite(percent) ? percent : 0;
}

void OVScrubber::setPositionPercent(float percent)
{
    // NaN is replaced first because clamp would let it through. In a range of 20 to 120, 0.25
    // becomes 45.
    if (std::isnan(percent)) percent = 0;
    percent = std::clamp(percent, 0.0f, 1.0f);
    float value = minPosition_ + percent * (maxPosition_ - minPosition_);
    // During a drag setPosition would move the played bar and leave position_ alone, so the knob's
    // value is written directly.
    if (tracking_) position_ = value;
    else setPosition(value);
}

void OVScrubber::setPosition(float position)
{
    if (!tracking_) position_ = position;
    barPosition_ = position;
    setNeedsLayout();
}

// --- geometry -------------------------------------------------------------------------------------

double OVScrubber::sliderX1() const { return knobImage_ ? knobImage_->size().width / 2 : 0; }

// The ends lie half a knob image inside the edges. With bounds 320 wide and an image 20 wide they
// are 10 and 310, so 25 percent puts the knob's centre at 85.
double OVScrubber::sliderX2() const { return bounds().size.width - (knobImage_ ? knobImage_->size().width / 2 : 0); }

double OVScrubber::sliderRange() const { return sliderX2() - sliderX1(); }

double OVScrubber::sliderPositionForPercent(double percent) const { return sliderX1() + percent * sliderRange(); }

double OVScrubber::percentDeltaForPositionDelta(double delta) const
{
    double range = sliderRange();
    // A track with no length gives the finger nothing to move along.
    return range > 0 ? delta / range : 0;
}

void OVScrubber::positionSlider()
{
    // Only the drawn centre is rounded to whole points; position_ keeps its fraction, so fine
    // steps still add up.
    knobImageView_->setCenter(
        {std::round(sliderPositionForPercent(positionPercent())), std::round(bounds().size.height / 2)});
}

int64_t OVScrubber::dividerForVerticalDelta(double delta) const
{
    double a = std::fabs(delta);
    if (a < 100) return 1;
    // Distances up to 100 points give 1. On a tablet 150 gives 2, 250 gives 4 and 350 gives 10;
    // with the step of 50, 120 gives 2, 180 gives 4 and 210 gives 10.
    double step = ui::Device::current()->userInterfaceIdiom() == ui::Idiom::Tablet ? 100 : 50;
    double c = a - 100;
    if (c > 2 * step) return 10;
    if (c > step) return 4;
    if (c > 0) return 2;
    return 1;
}

double OVScrubber::forceTolerance() const
{
    // Half of the 32 point knob view plus 10 makes 26 points.
    double tolerance = knobImageView_->frame().size.width * 0.5 + kTouchTolerance;
    return std::isfinite(tolerance) ? tolerance : kTouchTolerance;
}

void OVScrubber::layoutSubviews()
{
    ui::View::layoutSubviews();
    gfx::Rect b = bounds();
    container_->setFrame(b);
    double trackHeight = trackImage() ? trackImage()->size().height : 0;
    trackContainer_->setFrame({0, b.size.height / 2 - trackHeight / 2, b.size.width, trackHeight});
    gfx::Rect trackBounds = trackContainer_->bounds();
    trackImageView_->setFrame(trackBounds);
    float range = maxPosition_ - minPosition_;
    double fraction = range != 0 ? (barPosition_ - minPosition_) / range : 0;
    // Must come before the clamp, which would pass NaN on into the frame.
    if (!std::isfinite(fraction)) fraction = 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    barContainer_->setFrame({trackBounds.origin.x, trackBounds.origin.y, fraction * trackBounds.size.width,
                             trackBounds.size.height});
    // Sized to the whole track, not to its clipping container, so a growing fraction uncovers more
    // of the image instead of stretching it.
    barImageView_->setFrame(trackBounds);
    // touchesEnded relies on this: it only requests a layout, and the knob reaches a snapped
    // position here.
    if (!tracking_) positionSlider();
}

// --- showing --------------------------------------------------------------------------------------

void OVScrubber::setSliderAlpha(double alpha, bool animated)
{
    std::shared_ptr<ui::View> views[] = {knobImageView_, barContainer_, trackContainer_};
    // The block refers to views and alpha by reference, so it must run before this method returns.
    ui::View::animate(animated ? kFadeDuration : 0, 0, ui::View::AnimationBeginFromCurrentState, [&] {
        for (auto& v : views) v->setAlpha(alpha);
    });
}

void OVScrubber::hideSliderAnimated(bool animated)
{
    // The knob's alpha stands for all three views, since setSliderAlpha gives them the same value.
    if (knobImageView_->alpha() == 0) return;
    setSliderAlpha(0, animated);
}

void OVScrubber::showSliderAnimated(bool animated)
{
    if (knobImageView_->alpha() == 1) return;
    setSliderAlpha(1, animated);
}

bool OVScrubber::isSliderVisible() const { return knobImageView_->alpha() > 0; }

// --- hold timer -----------------------------------------------------------------------------------

void OVScrubber::scheduleHeldAtPosition()
{
    double delay = kDefaultHoldDelay;
    if (auto d = delegate_.lock())
        if (auto asked = d->ovScrubberGetHoldDelay(*this)) delay = *asked;
    std::weak_ptr<OVScrubber> weak = std::static_pointer_cast<OVScrubber>(shared_from_this());
    // The delayed call holds the timer object, not the scrubber.
    fnd::performAfterDelay(holdTimer_, kHeldAction, {}, delay, [weak] {
        if (auto self = weak.lock()) self->fireHeldAtPosition();
    });
}

void OVScrubber::cancelHeldAtPosition() { fnd::cancelPreviousPerforms(holdTimer_.get(), kHeldAction); }

void OVScrubber::fireHeldAtPosition()
{
    // Copied first, so the delegate and lastHeldPosition_ get the same value even if the call
    // changes position_. During the call lastHeldPosition() still gives the earlier hold.
    float at = position_;
    if (auto d = delegate_.lock()) d->ovScrubberWasHeldAtPosition(*this, at);
    lastHeldPosition_ = at;
}

// --- touches --------------------------------------------------------------------------------------

gfx::Point OVScrubber::locationOf(const ui::TouchSet& touches) const { return touches.front()->locationInView(this); }

void OVScrubber::touchesBegan(const ui::TouchSet& touches, const ui::Event*)
{
    if (touches.empty()) return;
    // Keeps the scrubber alive to the end of the method, even if a delegate call drops the last
    // other reference.
    auto keep = shared_from_this();
    gfx::Point p = locationOf(touches);
    double knobX = sliderPositionForPercent(positionPercent());
    // Written as a negated less-than so that NaN is refused too. With a tolerance of 26, a touch
    // 25 points from the knob's centre starts a drag and one at 26 does not.
    if (!(std::fabs(p.x - knobX) < forceTolerance())) return;

    tracking_ = true;
    lastLocation_ = p;
    initialPosition_ = position_;
    // Values left from an earlier drag must not count: -1 matches no divider, and a NaN held
    // position prevents a snap until this drag has had a hold.
    lastReportedDivider_ = -1;
    lastReportedPosition_ = kNaN;
    lastHeldPosition_ = kNaN;
    lastHeldLocation_ = static_cast<float>(p.x);
    auto d = delegate_.lock();
    if (d) d->ovScrubberScrubbingDidBegin(*this);
    if (lastReportedDivider_ != 1) {
        if (d) d->ovScrubberDividerDidChange(*this, 1);
        // Stored whatever the delegate answers, so touchesEnded has a positive number to divide
        // by.
        lastReportedDivider_ = 1;
    }
    updateKnobImage(true);
    initialLocation_ = p;
    horizontalTresholdPassed_ = false;
}

void OVScrubber::touchesMoved(const ui::TouchSet& touches, const ui::Event*)
{
    if (!tracking_ || touches.empty()) return;
    auto keep = shared_from_this();
    gfx::Point p = locationOf(touches);
    auto d = delegate_.lock();

    // Measured from the knob's centre, not from the touch-down point. A delegate that answers
    // false is told again on later moves while the divider differs from the stored one.
    int64_t divider = dividerForVerticalDelta(p.y - knobImageView_->center().y);
    if (divider != lastReportedDivider_ && d && d->ovScrubberDividerDidChange(*this, divider))
        lastReportedDivider_ = divider;

    // Up to 15 points sideways leave the position alone. Once passed, the flag keeps the drag
    // going even when the finger comes back.
    if (std::fabs(p.x - initialLocation_.x) > kHorizontalThreshold || horizontalTresholdPassed_) {
        horizontalTresholdPassed_ = true;
        // Adds just the step since the last touch event, so a new divider affects later movement
        // without a jump. On a 300 point range, 30 points at divider 2 add 0.05.
        setPositionPercent(static_cast<float>(positionPercent() +
                                              percentDeltaForPositionDelta(p.x - lastLocation_.x) / divider));
        positionSlider();
        if (!(lastReportedPosition_ == position_) && d) {
            d->ovScrubberDidMoveToPosition(*this, position_);
            lastReportedPosition_ = position_;
        }
        // The first move past the threshold arms the timer, and more than 5 points from there
        // restarts it; smaller movements let it run out.
        if (std::isnan(lastHeldLocation_) || std::fabs(p.x - lastHeldLocation_) > kHoldMovement) {
            cancelHeldAtPosition();
            scheduleHeldAtPosition();
            lastHeldLocation_ = static_cast<float>(p.x);
        }
    }
    // Updated below the threshold too, so the first accepted move adds its own step and not the
    // whole distance from the touch-down.
    lastLocation_ = p;
}

void OVScrubber::touchesEnded(const ui::TouchSet&, const ui::Event*)
{
    cancelHeldAtPosition();
    if (!tracking_) return;
    auto keep = shared_from_this();
    // Cleared before the delegate call, so a setPosition made there changes the knob's value as
    // well as the bar.
    tracking_ = false;
    // Back to the held position when the finger barely moved since the hold (an empty range
    // has no distances to compare).
    float range = maxPosition_ - minPosition_;
    if (!std::isnan(lastHeldPosition_) && range != 0 && maxPosition_ != 0) {
        // Turns seconds into points. With a width of 200, a maximum of 100 and divider 1, a hold
        // at 50 and a release at 52 are 4 points apart, so the position returns to 50; a release
        // at 53 gives 6 and stays.
        double distance = std::fabs(lastHeldPosition_ - position_) / static_cast<double>(lastReportedDivider_) *
                          bounds().size.width / maxPosition_;
        if (distance < kSnapDistance) position_ = lastHeldPosition_;
    }
    if (auto d = delegate_.lock()) d->ovScrubberReleasedAtPosition(*this, position_);
    updateKnobImage(false);
    // Read after the delegate call, so a position set there also reaches the bar.
    barPosition_ = position_;
    setNeedsLayout();
}

void OVScrubber::touchesCancelled(const ui::TouchSet&, const ui::Event*)
{
    cancelHeldAtPosition();
    if (!tracking_) return;
    auto keep = shared_from_this();
    tracking_ = false;
    // tracking_ must already be false, or this would move the bar and leave position_ at the
    // dragged value.
    setPosition(initialPosition_);
    if (auto d = delegate_.lock()) d->ovScrubberCancelledAndReturnedToPosition(*this, position_);
    updateKnobImage(false);
}

bool OVScrubber::pointInside(gfx::Point point, const ui::Event* event) const
{
    // The container decides which touches count, in its own coordinates, so build() must have run.
    return container_->pointInside(container_->convertPointFromView(point, this), event);
}
