/*
 * Keeps one button's icon in step with the cast service. make registers the button as a delegate,
 * and state notices and animation steps both end in updateIcon, which draws the state and, while
 * connecting, schedules itself again.
 */
#include "Source/player/OVGoogleCastButton.h"

#include "Platform/Foundation/RunLoop.h"
#include "Source/playback/OVGoogleCast.h"
#include "Source/widgets/OVStyleKit.h"

namespace {
constexpr const char* kUpdateIconAction = "updateIcon";
}

std::shared_ptr<OVGoogleCastButton> OVGoogleCastButton::make(const gfx::Rect& frame)
{
    // A shared pointer must own the button before it can join the delegates.
    std::shared_ptr<OVGoogleCastButton> button(new OVGoogleCastButton(frame));
    button->build();
    auto cast = OVGoogleCast::instance();
    button->cast_ = cast;
    cast->addDelegate(std::static_pointer_cast<OVGoogleCastDelegate>(button));
    button->updateIcon();
    // The button stores this handler, so a strong capture would keep the button alive.
    std::weak_ptr<OVGoogleCastButton> weak = button;
    button->addTarget(button, "touchedUpInside:", [weak](ui::Control&, const ui::Event*) {
        if (auto self = weak.lock()) self->touchedUpInside();
    }, ui::Control::TouchUpInside);
    return button;
}

OVGoogleCastButton::OVGoogleCastButton(const gfx::Rect& frame) : OVVideoOverlayButton(frame) {}

// The cast service holds its delegates weakly: a button that goes drops out of its list.
OVGoogleCastButton::~OVGoogleCastButton() { fnd::cancelPreviousPerforms(iconTimer_.get(), kUpdateIconAction); }

void OVGoogleCastButton::touchedUpInside()
{
    if (auto cast = cast_.lock()) cast->googleCastButtonTapped(std::static_pointer_cast<ui::View>(shared_from_this()));
}

void OVGoogleCastButton::setIconState(double castState)
{
    setImage(OVStyleKit::imageOfGoogleCastWithHighlighted(false, castState), ui::Control::StateNormal);
    setImage(OVStyleKit::imageOfGoogleCastWithHighlighted(true, castState), ui::Control::StateHighlighted);
}

void OVGoogleCastButton::updateIcon()
{
    // Dropping the pending step first keeps a single chain running when a state notice arrives
    // between two frames.
    fnd::cancelPreviousPerforms(iconTimer_.get(), kUpdateIconAction);
    auto cast = cast_.lock();
    int64_t state = cast ? cast->currentState() : OVGoogleCast::kStateNoDevice;
    switch (state) {
    case OVGoogleCast::kStateNoDevice:
    case OVGoogleCast::kStateDevicesAvailable: setIconState(0); break;
    case OVGoogleCast::kStateConnected: setIconState(4); break;
    case OVGoogleCast::kStateConnecting: {
        // Steps 0, 1, 2 show icons 1, 2, 3; after step 2 the count returns to 0. Icons 0 and 4
        // stay for idle and connected.
        setIconState(static_cast<double>(nextAnimationStep_ + 1));
        nextAnimationStep_ = (nextAnimationStep_ + 1) % 3;
        std::weak_ptr<OVGoogleCastButton> weak = std::static_pointer_cast<OVGoogleCastButton>(shared_from_this());
        // The delayed call holds the timer object, not the button, so that a button that goes
        // while connecting is not kept cycling.
        fnd::performAfterDelay(iconTimer_, kUpdateIconAction, {}, kAnimationStepDuration, [weak] {
            if (auto self = weak.lock()) self->updateIcon();
        });
        break;
    }
    // An unknown state leaves the icon as it was.
    default: break;
    }
}

void OVGoogleCastButton::ovGoogleCastStateDidChange(OVGoogleCast*) { updateIcon(); }
