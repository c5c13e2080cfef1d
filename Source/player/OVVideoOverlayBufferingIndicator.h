#pragma once
// "Loading…" over the video while playback waits for data: a label on a background that
// pulses between alpha 0.6 and 0.4 every 2 s while it shows. It fades in and out in 0.3 s, takes
// no touches, and its font, colours and background come from the stylesheet (the background's
// class is "background"). Main thread only.

#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/View.h"

#include <memory>

namespace ui {
class Animation;
class Label;
}  // namespace ui

class OVVideoOverlayBufferingIndicator : public ui::View {
public:
    static constexpr double kFadeDuration = 0.3;
    static constexpr double kPulseDuration = 2.0;
    static constexpr const char* kPulseKey = "opacity";

    static std::shared_ptr<OVVideoOverlayBufferingIndicator> make(const gfx::Rect& frame = {});
    const char* className() const override { return "OVVideoOverlayBufferingIndicator"; }

    bool buffering() const { return buffering_; }
    // Animated.
    void setBuffering(bool buffering);
    void setBuffering(bool buffering, bool animated);
    gfx::Size padding() const { return padding_; }
    void setPadding(gfx::Size padding);

    const std::shared_ptr<ui::View>& container() const { return container_; }
    const std::shared_ptr<ui::View>& background() const { return background_; }
    const std::shared_ptr<ui::Label>& label() const { return label_; }
    // The pulse, made on first use.
    const std::shared_ptr<ui::Animation>& backgroundAnimation() const { return backgroundAnimation_; }

    void layoutSubviews() override;
    // The label's size plus twice the padding each way.
    gfx::Size intrinsicContentSize() const override;

protected:
    explicit OVVideoOverlayBufferingIndicator(const gfx::Rect& frame);
    void build();

private:
    void fadeDidEnd(bool finished);

    std::shared_ptr<ui::View> container_;
    std::shared_ptr<ui::View> background_;
    std::shared_ptr<ui::Label> label_;
    std::shared_ptr<ui::Animation> backgroundAnimation_;
    bool buffering_ = false;
    gfx::Size padding_;
};
