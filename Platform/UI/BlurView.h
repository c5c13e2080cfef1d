#pragma once
// A view that blurs what lies behind it, as a model: its effect style decides the translucent
// fill the renderer paints (no real blur headless); subviews go into its content view.
// Always available. Main-thread only.

#include "Platform/UI/View.h"

namespace ui {

class BlurView : public View {
public:
    enum class EffectStyle { ExtraLight = 0, Light = 1, Dark = 2 };

    explicit BlurView(EffectStyle style = EffectStyle::Light, const gfx::Rect& frame = {});
    const char* className() const override { return "BlurView"; }

    EffectStyle effectStyle() const { return style_; }
    void setEffectStyle(EffectStyle style);
    // The colour standing in for the blurred backdrop.
    static gfx::Color fillColor(EffectStyle style);
    // Joins the view once it has a shared owner.
    const std::shared_ptr<View>& contentView() const
    {
        const_cast<BlurView*>(this)->attachParts();
        return contentView_;
    }
    void layoutSubviews() override;
    void didMoveToSuperview() override;

private:
    void attachParts();
    EffectStyle style_;
    std::shared_ptr<View> contentView_;
};

}  // namespace ui
