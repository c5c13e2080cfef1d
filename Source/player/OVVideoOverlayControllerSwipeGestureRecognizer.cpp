/*
 * Notes the first touch's view before the base class handles the touches, so it is known during
 * recognition.
 */
#include "Source/player/OVVideoOverlayControllerSwipeGestureRecognizer.h"

#include "Platform/UI/Touch.h"

void OVVideoOverlayControllerSwipeGestureRecognizer::touchesBegan(const ui::TouchSet& touches, const ui::Event& event)
{
    if (!touches.empty() && touches.front()) actualView_ = touches.front()->view();
    ui::SwipeGestureRecognizer::touchesBegan(touches, event);
}
