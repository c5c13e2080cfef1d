#pragma once
// The overlay's cast button: its icon follows the cast service's state (no receiver or
// receivers available, connecting, connected); while connecting it cycles through three frames,
// one every 0.25 s. A tap asks the cast service for the choice of receivers. It joins the cast
// service's delegates when made and leaves them when it goes. Main thread only.

#include "Source/player/OVVideoOverlayButton.h"
#include "Source/playback/OVPlayer.h"

#include <cstdint>
#include <memory>

class OVGoogleCastButton : public OVVideoOverlayButton, public OVGoogleCastDelegate {
public:
    static constexpr double kAnimationStepDuration = 0.25;

    static std::shared_ptr<OVGoogleCastButton> make(const gfx::Rect& frame = {});
    ~OVGoogleCastButton() override;
    const char* className() const override { return "OVGoogleCastButton"; }

    // Next frame of the connecting animation (0, 1, 2).
    int64_t nextAnimationStep() const { return nextAnimationStep_; }

    void touchedUpInside();
    // Shows the icon for the cast service's current state.
    void updateIcon();
    void ovGoogleCastStateDidChange(OVGoogleCast* cast) override;

protected:
    explicit OVGoogleCastButton(const gfx::Rect& frame);

private:
    void setIconState(double castState);

    int64_t nextAnimationStep_ = 0;
    std::weak_ptr<OVGoogleCast> cast_;
    std::shared_ptr<fnd::Object> iconTimer_ = std::make_shared<fnd::Object>();
};
