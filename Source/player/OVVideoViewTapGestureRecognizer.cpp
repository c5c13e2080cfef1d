#include "Source/player/OVVideoViewTapGestureRecognizer.h"

#include "Platform/UI/Touch.h"

void OVVideoViewTapGestureRecognizer::touchesBegan(const ui::TouchSet& touches, const ui::Event& event)
{
    if (!touches.empty()) {
        const auto& touch = *touches.begin();
        if (touch) {
            actualView_ = touch->view();
        }
    }
    ui::TapGestureRecognizer::touchesBegan(touches, event);
}
