#pragma once
// The video view's double-tap recognizer: a tap recognizer that remembers the view under the touch that began
// the current gesture, so that the video view lets it begin only on the overlay's background.

#include "Platform/UI/GestureRecognizer.h"

#include <memory>

class OVVideoViewTapGestureRecognizer : public ui::TapGestureRecognizer {
public:
    const char* className() const override { return "OVVideoViewTapGestureRecognizer"; }

    // The view under the touch that began the current gesture.
    std::shared_ptr<ui::View> actualView() const { return actualView_.lock(); }
    void setActualView(std::weak_ptr<ui::View> view) { actualView_ = std::move(view); }

    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;

private:
    std::weak_ptr<ui::View> actualView_;
};
