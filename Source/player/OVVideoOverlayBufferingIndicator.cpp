/*
 * Fades the loading panel in and out and runs the pulse of its background. The label and
 * background sit in a container, and the fades change the alpha of that container, not of the view
 * itself. setBuffering notes the wanted state and starts a fade; when a fade ends, fadeDidEnd
 * reads the state as it is by then, so a fade overtaken by a newer change still acts on the newest
 * one.
 */
#include "Source/player/OVVideoOverlayBufferingIndicator.h"

#include "Platform/UI/Animation.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Styler.h"

std::shared_ptr<OVVideoOverlayBufferingIndicator> OVVideoOverlayBufferingIndicator::make(const gfx::Rect& frame)
{
    std::shared_ptr<OVVideoOverlayBufferingIndicator> view(new OVVideoOverlayBufferingIndicator(frame));
    view->build();
    return view;
}

OVVideoOverlayBufferingIndicator::OVVideoOverlayBufferingIndicator(const gfx::Rect& frame) : ui::View(frame) {}

void OVVideoOverlayBufferingIndicator::build()
{
    container_ = std::make_shared<ui::View>();
    addSubview(container_);
    background_ = std::make_shared<ui::View>();
    ui::style::setStyleClass(*background_, "background");
    container_->addSubview(background_);
    label_ = std::make_shared<ui::Label>();
    label_->setText("Loading\u2026");
    label_->setTextAlignment(ui::TextAlignment::Center);
    container_->addSubview(label_);
    container_->setAlpha(0);
    setUserInteractionEnabled(false);
}

void OVVideoOverlayBufferingIndicator::setPadding(gfx::Size padding)
{
    padding_ = padding;
    invalidateIntrinsicContentSize();
}

void OVVideoOverlayBufferingIndicator::layoutSubviews()
{
    container_->setFrame(bounds());
    background_->setFrame(container_->bounds());
    label_->setFrame(container_->bounds());
    ui::View::layoutSubviews();
}

gfx::Size OVVideoOverlayBufferingIndicator::intrinsicContentSize() const
{
    gfx::Size s = label_->intrinsicContentSize();
    return {s.width + 2 * padding_.width, s.height + 2 * padding_.height};
}

void OVVideoOverlayBufferingIndicator::setBuffering(bool buffering) { setBuffering(buffering, true); }

void OVVideoOverlayBufferingIndicator::setBuffering(bool buffering, bool animated)
{
    // A repeated value stops here, so the controller's update can pass the same state again and
    // again without restarting the fade.
    if (buffering == buffering_) return;
    buffering_ = buffering;
    // Set outside the animation, so the background appears at 0.6 at once, the value its pulse
    // starts from.
    if (buffering) background_->setAlpha(0.6);
    std::weak_ptr<OVVideoOverlayBufferingIndicator> weak =
        std::static_pointer_cast<OVVideoOverlayBufferingIndicator>(shared_from_this());
    ui::View::animate(
        animated ? kFadeDuration : 0, 0, ui::View::AnimationBeginFromCurrentState,
        [this, buffering] { container_->setAlpha(buffering ? 1 : 0); },
        [weak](bool finished) {
            if (auto self = weak.lock()) self->fadeDidEnd(finished);
        });
}

// The pulse starts once the label shows and goes once it has faded out.
void OVVideoOverlayBufferingIndicator::fadeDidEnd(bool finished)
{
    auto& layer = background_->layer();
    if (buffering_) {
        if (!backgroundAnimation_) {
            auto pulse = std::make_shared<ui::KeyframeAnimation>(kPulseKey);
            pulse->setValues({0.6, 0.4, 0.6});
            pulse->setDuration(kPulseDuration);
            pulse->setRepeatCount(100000);
            pulse->setCumulative(false);
            pulse->setRemovedOnCompletion(true);
            backgroundAnimation_ = pulse;
        }
        // Looked up by key first: hidden and shown again within 0.3 s, the old pulse is still
        // running and must not start over.
        if (!layer->animationForKey(kPulseKey)) layer->addAnimation(backgroundAnimation_, kPulseKey);
    } else if (finished) {
        // A fade in cut short by a hide ends with finished false and skips this, so the pulse runs
        // on until the fade out is over.
        layer->removeAnimation(kPulseKey);
    }
}
