/*
 * Forwards start and stop events to the stored blocks, with the finished flag choosing between the
 * succeeded and the failed one.
 */
#include "Source/widgets/OVAnimationBlockDelegate.h"

void OVAnimationBlockDelegate::animationDidStart(const std::shared_ptr<ui::Animation>& animation)
{
    (void)animation;
    if (started_) started_();
}

void OVAnimationBlockDelegate::animationDidStop(const std::shared_ptr<ui::Animation>& animation, bool finished)
{
    (void)animation;
    const Block& block = finished ? succeeded_ : failed_;
    if (block) block();
}
