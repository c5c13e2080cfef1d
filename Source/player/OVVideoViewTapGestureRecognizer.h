#pragma once
// The video view's double-tap recognizer: a tap recognizer that remembers the view under the touch that began
// the current gesture, so that the video view lets it begin only on the overlay's background. Its taps make one
// double tap only where they fall near each other: a tap on a control followed by one elsewhere on the picture
// (Play, then the picture to show the controls) are two taps of their own, however soon the second follows.

#include "Platform/UI/GestureRecognizer.h"

#include <memory>

class OVVideoViewTapGestureRecognizer : public ui::TapGestureRecognizer {
public:
    const char* className() const override { return "OVVideoViewTapGestureRecognizer"; }

    // How far from the first tap a later tap of the same double tap may fall, in points.
    static constexpr double kMaximumTapSeparation = 40;

    // The view under the touch that began the current gesture.
    std::shared_ptr<ui::View> actualView() const { return actualView_.lock(); }
    void setActualView(std::weak_ptr<ui::View> view) { actualView_ = std::move(view); }

    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void reset() override;

private:
    std::weak_ptr<ui::View> actualView_;
    bool began_ = false;  // the first tap of this gesture went down, at firstPoint_ (window coordinates)
    gfx::Point firstPoint_;
};
