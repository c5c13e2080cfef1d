/*
 * Makes a button whose long press drives its highlight, from the moment the press is recognised
 * until it ends or is cancelled.
 */
#include "Source/player/OVVideoOverlayButton.h"

std::shared_ptr<OVVideoOverlayButton> OVVideoOverlayButton::make(const gfx::Rect& frame)
{
    std::shared_ptr<OVVideoOverlayButton> button(new OVVideoOverlayButton(frame));
    // Kept out of the constructor: build calls shared_from_this, which needs the shared pointer to
    // exist first.
    button->build();
    return button;
}

OVVideoOverlayButton::OVVideoOverlayButton(const gfx::Rect& frame) : ui::Button(frame, ui::Button::Type::Custom) {}

void OVVideoOverlayButton::build()
{
    longPress_ = addLongPress(*this, std::static_pointer_cast<OVVideoOverlayButton>(shared_from_this()));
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
