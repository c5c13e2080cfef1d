/*
 * Paints a translucent colour picked by the effect style as the background and keeps a content
 * view sized to the bounds. The content view is made in the constructor but joined later by
 * attachParts.
 */
#include "Platform/UI/BlurView.h"

namespace ui {

BlurView::BlurView(EffectStyle style, const gfx::Rect& frame) : View(frame), style_(style)
{
    contentView_ = std::make_shared<View>(gfx::Rect{{0, 0}, frame.size});
    setBackgroundColor(fillColor(style));
}

gfx::Color BlurView::fillColor(EffectStyle style)
{
    switch (style) {
    case EffectStyle::ExtraLight: return gfx::Color(0.97, 0.97, 0.97, 0.82);
    case EffectStyle::Light: return gfx::Color(1, 1, 1, 0.3);
    case EffectStyle::Dark: return gfx::Color(0.11, 0.11, 0.11, 0.73);
    }
    return gfx::Color(1, 1, 1, 0.3);
}

void BlurView::setEffectStyle(EffectStyle style)
{
    style_ = style;
    setBackgroundColor(fillColor(style));
}

void BlurView::attachParts()
{
    // No shared owner exists while the constructor runs, so joining waits for a later call.
    if (weak_from_this().expired()) return;
    if (contentView_->superview().get() != this) addSubview(contentView_);
}

void BlurView::didMoveToSuperview()
{
    attachParts();
    View::didMoveToSuperview();
}

void BlurView::layoutSubviews()
{
    View::layoutSubviews();
    attachParts();
    contentView_->setFrame(bounds());
}

}  // namespace ui
