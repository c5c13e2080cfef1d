/*
 * Draws and animates the refresh spinner from a single bar layer that a replicator copies round a
 * circle. A pull sets how many copies show, release starts a pulse on the whole view's layer, and
 * reloading swaps that for a turn of the replicator and a fade of the bar. The finish adds a
 * shrink and a spin on top. Several of these animations hold their end value or repeat without
 * end, so stopAnimation is what clears them before another phase.
 */
#include "Source/ui-framework/OVTableViewRefresh.h"

#include "Platform/UI/Animation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {
constexpr const char* kOpacityKey = "opacity";
constexpr const char* kRotationKey = "rotationAnimationKey";
constexpr const char* kBarOpacityKey = "opacityAnimationKey";
constexpr const char* kScaleKey = "scale";
constexpr double kFadeDuration = 0.7;
}  // namespace

OVTableViewRefresh::OVTableViewRefresh(const gfx::Rect& frame, bool dark) : OVRefreshView(frame), dark_(dark)
{
    indicator_ = std::make_shared<ui::Layer>();
    indicator_->setBounds({0, 0, 2.2, 6});
    indicator_->setCornerRadius(1.1);
    indicator_->setBackgroundColor(dark ? gfx::Color::whiteColor() : gfx::Color(0.4, 0.4, 0.4, 1));
    // Centred horizontally at the bottom of the 24-pt box.
    indicator_->setPosition({12, 21});

    indicatorReplicator_ = std::make_shared<ui::ReplicatorLayer>();
    indicatorReplicator_->setBounds({0, 0, 24, 24});
    indicatorReplicator_->setBackgroundColor(gfx::Color(0, 0, 0, 0));
    indicatorReplicator_->setPosition({bounds().midX(), bounds().midY()});
    indicatorReplicator_->setInstanceCount(1);
    // Each copy is turned 30 degrees further than the one before, about the middle of the box, so
    // twelve copies fill the circle and a thirteenth lands on the first.
    indicatorReplicator_->setInstanceTransform(gfx::Transform3D::rotation(std::numbers::pi / 6, 0, 0, 1));
    // Half a turn, so that the first bar points up.
    indicatorReplicator_->setTransform(gfx::Transform3D::rotation(std::numbers::pi, 0, 0, 1));
    indicatorReplicator_->addSublayer(indicator_);
    layer()->addSublayer(indicatorReplicator_);
}

void OVTableViewRefresh::layoutSubviews()
{
    OVRefreshView::layoutSubviews();
    gfx::Point p = indicatorReplicator_->position();
    // Only x follows a change of width; y stays where the constructor put it.
    p.x = bounds().midX();
    indicatorReplicator_->setPosition(p);
}

void OVTableViewRefresh::setPullToRefresh(double fraction)
{
    pulling_ = true;
    // A pull past the full distance counts as 1.
    const double x = std::min(fraction, 1.0);
    // The first bar fades in over the first twelfth of the pull: at 0.04 the opacity is 0.48, and
    // from 1/12 on it is 1.
    indicatorReplicator_->setOpacity(x < 1.0 / kBarCount ? x * kBarCount : 1);
    // A fraction of 0.5 gives 7 bars; 1.0 gives 13, the last lying over the first.
    const int64_t n = int64_t(x * kBarCount) + 1;
    // Animations are cleared only when the count changes, which also ends a pulse or spin left
    // from an earlier phase.
    if (indicatorReplicator_->instanceCount() != n) {
        stopAnimation();
        indicatorReplicator_->setInstanceCount(n);
    }
}

void OVTableViewRefresh::setReleaseToReload()
{
    // Acts once per pull: repeated calls while armed would otherwise add the pulse again, until
    // setPullToRefresh sets the flag anew.
    if (!pulling_) return;
    pulling_ = false;
    indicatorReplicator_->setInstanceDelay(0);
    // The thirteenth bar covers the first.
    indicatorReplicator_->setInstanceCount(kBarCount + 1);
    addLoadingAnimation();
}

void OVTableViewRefresh::addLoadingAnimation()
{
    // Built on first use and kept for later pulls.
    if (!pulsateAnimation_) {
        auto pulse = std::make_shared<ui::KeyframeAnimation>();
        pulse->setKeyPath("opacity");
        pulse->setValues({1.0, 0.35, 1.0});
        pulse->setCumulative(false);
        pulse->setDuration(2);
        pulse->setRepeatCount(100000);
        pulse->setRemovedOnCompletion(true);
        pulsateAnimation_ = pulse;
    }
    if (alpha() != 0) layer()->addAnimation(pulsateAnimation_, kOpacityKey);
}

void OVTableViewRefresh::removeLoadingAnimation() { layer()->removeAnimation(kOpacityKey); }

void OVTableViewRefresh::setReloading(bool reloading)
{
    (void)reloading;
    // Either value of the flag starts the spinner; the ending is played by reloadFinished.
    startAnimation();
}

void OVTableViewRefresh::startAnimation()
{
    // Clears the release pulse and whatever reloadFinished left running or held.
    stopAnimation();
    indicatorReplicator_->setInstanceDelay(0);
    indicatorReplicator_->setInstanceCount(kBarCount + 1);

    auto turn = std::make_shared<ui::BasicAnimation>("transform.rotation.z");
    turn->setFromValue(0.0);
    // The turn ends at the half turn the replicator's transform already has, so the held end value
    // matches the resting position.
    turn->setToValue(std::numbers::pi);
    turn->setDuration(1);
    turn->setCumulative(true);
    turn->setTimingFunction(ui::TimingFunction::easeOut());
    turn->setFillMode(ui::FillMode::Forwards);
    turn->setRemovedOnCompletion(false);
    indicatorReplicator_->addAnimation(turn, kRotationKey);

    auto fade = std::make_shared<ui::BasicAnimation>("opacity");
    fade->setFromValue(1.0);
    fade->setToValue(0.0);
    fade->setTimingFunction(ui::TimingFunction::linear());
    // With a delay of 0.7 / 12 s, about 0.058 s, per copy, the thirteenth bar lags by a whole 0.7
    // s period and so stays in step with the first bar beneath it.
    fade->setDuration(kFadeDuration);
    fade->setRepeatCount(std::numeric_limits<double>::infinity());
    indicator_->addAnimation(fade, kBarOpacityKey);
    // Each bar fades one step after the one before it: the fade runs round the circle.
    indicatorReplicator_->setInstanceDelay(kFadeDuration / kBarCount);
}

void OVTableViewRefresh::stopAnimation()
{
    removeLoadingAnimation();
    indicatorReplicator_->removeAllAnimations();
    indicator_->removeAllAnimations();
    // Brings the bar back to full strength for the next pull.
    indicator_->setOpacity(1);
}

void OVTableViewRefresh::reloadFinished()
{
    auto shrink = std::make_shared<ui::BasicAnimation>("transform.scale");
    shrink->setFromValue(1.0);
    shrink->setToValue(0.1);
    shrink->setDuration(0.3);
    // Held at a tenth of the size after 0.3 s, so the spinner doesn't jump back to full size;
    // stopAnimation lifts it.
    shrink->setFillMode(ui::FillMode::Forwards);
    shrink->setRemovedOnCompletion(false);
    indicatorReplicator_->addAnimation(shrink, kScaleKey);

    auto spin = std::make_shared<ui::BasicAnimation>("transform.rotation.z");
    spin->setToValue(2 * std::numbers::pi);
    spin->setDuration(1);
    spin->setCumulative(true);
    spin->setTimingFunction(ui::TimingFunction::easeOut());
    spin->setRepeatCount(std::numeric_limits<double>::infinity());
    spin->setFillMode(ui::FillMode::Forwards);
    spin->setRemovedOnCompletion(false);
    // Uses the same key as the turn in startAnimation, so both phases share one slot for the
    // replicator's rotation.
    indicatorReplicator_->addAnimation(spin, kRotationKey);
}
