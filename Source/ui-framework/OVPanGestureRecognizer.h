#pragma once
// Pan recognizers for interactive transitions. Both measure an average velocity from the moment
// the finger went down (release decisions use it in place of the platform's instantaneous
// velocity). The plain pan can also lock to one direction: a horizontal lock fails early on
// vertical moves and lets a horizontal drag begin only after 20 pt. Main thread only.

#include "Platform/UI/GestureRecognizer.h"

#include <cstdint>
#include <memory>

// What the view stack and the revealing container ask of either recognizer.
class OVPanGestureRecognizerProtocol {
public:
    virtual ~OVPanGestureRecognizerProtocol() = default;
    // Points per second in `view`: (translation in view - the translation last set) / time
    // since touch-down, per axis.
    virtual gfx::Point averageVelocityInView(const ui::View* view) const = 0;
};

class OVPanGestureRecognizer : public ui::PanGestureRecognizer, public OVPanGestureRecognizerProtocol {
public:
    enum Direction : int64_t { DirectionNone = 0, DirectionVertical = 1, DirectionHorizontal = 2 };

    const char* className() const override { return "OVPanGestureRecognizer"; }

    int64_t direction() const { return direction_; }
    void setDirection(int64_t direction) { direction_ = direction; }
    // The view the touch that began the gesture went down on.
    std::shared_ptr<ui::View> originView() const { return originView_.lock(); }

    gfx::Point averageVelocityInView(const ui::View* view) const override;
    // Keeps the translation as the base of the average velocity, then sets it on the pan.
    void setTranslation(gfx::Point translation, const ui::View* view);

    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
    void reset() override;

private:
    gfx::Point originalLocation_;
    double startTime_ = 0;
    gfx::Point translation_;
    int64_t direction_ = DirectionNone;
    std::weak_ptr<ui::View> originView_;
};

class OVScreenEdgePanGestureRecognizer : public ui::ScreenEdgePanGestureRecognizer,
                                         public OVPanGestureRecognizerProtocol {
public:
    const char* className() const override { return "OVScreenEdgePanGestureRecognizer"; }

    gfx::Point averageVelocityInView(const ui::View* view) const override;
    void setTranslation(gfx::Point translation, const ui::View* view);

    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void reset() override;

private:
    gfx::Point originalLocation_;
    gfx::Point translation_;
    double startTime_ = 0;
};
