#pragma once
// A thumb on a track between a minimum and a maximum (0 and 1 by default). Dragging the thumb
// moves the value with the finger and sends value changed as it moves (continuous) or once at
// the end; touch down and up events come as for any control. Track and thumb images per state,
// and the track and thumb rectangles are virtual. Main-thread only.
// Drawn flat: the track left of the thumb in the minimum track tint (the tint colour unless
// set), right of it in a light grey, and a white round thumb; images set for the current state
// (else for normal) are drawn instead of the built-in parts they replace. A value change damages
// only the stretch between the old and the new thumb.

#include "Platform/UI/RangedValueControl.h"

#include <map>
#include <memory>
#include <optional>

namespace gfx {
class Image;
}

namespace ui {

class Slider : public RangedValueControl {
public:
    static constexpr double kThumbSize = 31;
    static constexpr double kTrackHeight = 2;

    explicit Slider(const gfx::Rect& frame = {});
    const char* className() const override { return "Slider"; }

    // Kept within minimum...maximum; sends nothing.
    void setValue(double value, bool animated = false);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool v) { continuous_ = v; }
    const std::optional<gfx::Color>& minimumTrackTintColor() const { return minTint_; }
    void setMinimumTrackTintColor(std::optional<gfx::Color> c);

    void setThumbImage(std::shared_ptr<const gfx::Image> image, unsigned state);
    std::shared_ptr<const gfx::Image> thumbImageForState(unsigned state) const;
    void setMinimumTrackImage(std::shared_ptr<const gfx::Image> image, unsigned state);
    std::shared_ptr<const gfx::Image> minimumTrackImageForState(unsigned state) const;
    void setMaximumTrackImage(std::shared_ptr<const gfx::Image> image, unsigned state);
    std::shared_ptr<const gfx::Image> maximumTrackImageForState(unsigned state) const;

    virtual gfx::Rect trackRectForBounds(const gfx::Rect& bounds) const;
    virtual gfx::Rect thumbRectForBounds(const gfx::Rect& bounds, const gfx::Rect& track, double value) const;

    bool beginTracking(const Touch& touch, const Event* event) override;
    bool continueTracking(const Touch& touch, const Event* event) override;
    void endTracking(const Touch* touch, const Event* event) override;
    gfx::Size intrinsicContentSize() const override { return {kNoIntrinsicMetric, kThumbSize}; }
    void drawRect(const gfx::Rect& rect) override;

protected:
    void valueDidChange(double before) override;

private:
    using Images = std::map<unsigned, std::shared_ptr<const gfx::Image>>;
    static std::shared_ptr<const gfx::Image> lookup(const Images& images, unsigned state);
    double valueAt(const Touch& touch) const;

    bool continuous_ = true;
    bool draggingThumb_ = false;
    double grabOffset_ = 0;  // finger position minus thumb centre at touch-down
    bool changedWhileTracking_ = false;
    Images thumb_, minTrack_, maxTrack_;
    std::optional<gfx::Color> minTint_;
};

}  // namespace ui
