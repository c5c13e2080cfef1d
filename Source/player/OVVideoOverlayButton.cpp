#include "Source/player/OVVideoOverlayButton.h"

std::shared_ptr<OVVideoOverlayButton> OVVideoOverlayButton::make(const gfx::Rect& frame)
{
    std::shared_ptr<OVVideoOverlayButton> button(new OVVideoOverlayButton(frame));
    button->build();
    return button;
}

OVVideoOverlayButton::OVVideoOverlayButton(const gfx::Rect& frame) : ui::Button(frame, ui::Button::Type::Custom) {}

void OVVideoOverlayButton::build()
{
    auto self = std::static_pointer_cast<OVVideoOverlayButton>(shared_from_this());
    std::weak_ptr<OVVideoOverlayButton> weak = self;
    longPress_ = std::make_shared<ui::LongPressGestureRecognizer>();
    longPress_->addTarget([weak](ui::GestureRecognizer& r) {
        if (auto s = weak.lock()) s->longPressRecognizer(r);
    }, this);
    longPress_->setCancelsTouchesInView(false);
    longPress_->setMinimumPressDuration(kMinimumPressDuration);
    longPress_->setAllowableMovement(kAllowableMovement);
    longPress_->setDelegate(std::static_pointer_cast<ui::GestureRecognizerDelegate>(self));
    addGestureRecognizer(longPress_);
}

void OVVideoOverlayButton::longPressRecognizer(ui::GestureRecognizer& recognizer)
{
    switch (recognizer.state()) {
    case ui::GestureState::Began: setHighlighted(true); break;
    case ui::GestureState::Ended:
    case ui::GestureState::Cancelled: setHighlighted(false); break;
    default: break;
    }
}

bool OVVideoOverlayButton::gestureRecognizerShouldRecognizeSimultaneously(ui::GestureRecognizer&, ui::GestureRecognizer&)
{
    return true;
}

bool OVVideoOverlayButton::gestureRecognizerShouldRequireFailureOf(ui::GestureRecognizer&, ui::GestureRecognizer&)
{
    return false;
}

bool OVVideoOverlayButton::gestureRecognizerShouldBeRequiredToFailBy(ui::GestureRecognizer&, ui::GestureRecognizer&)
{
    return false;
}
