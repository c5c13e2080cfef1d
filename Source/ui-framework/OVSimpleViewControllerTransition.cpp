/*
 * Passes the stored duration, delay and options to the platform's view animation as they stand.
 */
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"

#include "Platform/UI/View.h"

void OVSimpleViewControllerTransition::scheduleAnimation(std::function<void()> block)
{
    if (!block) return;
    ui::View::animate(animationDuration_, animationDelay_, animationOptions_, block);
}
