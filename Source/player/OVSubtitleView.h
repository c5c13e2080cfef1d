#pragma once
// The subtitle overlay over the picture. Drawing the subtitles of the playing item is not built yet: this
// view takes the video view's calls and keeps what they set, so the picture area can place, freeze, fade and
// move it as it will the finished overlay.

#include "Platform/UI/View.h"

#include <memory>

namespace av {
class PlayerItem;
}

class OVSubtitleView : public ui::View {
public:
    explicit OVSubtitleView(const gfx::Rect& frame = {}) : ui::View(frame) {}
    const char* className() const override { return "OVSubtitleView"; }

    void setPlayerItem(std::shared_ptr<av::PlayerItem> item) { playerItem_ = std::move(item); }
    const std::shared_ptr<av::PlayerItem>& playerItem() const { return playerItem_; }

    // The current subtitle stays while paused; blur fades the frozen one; reset clears it.
    void pause() { paused_ = true; }
    void resume() { paused_ = false; }
    void blur() { ++blurCount_; }
    void reset()
    {
        paused_ = false;
        ++resetCount_;
    }
    bool isPaused() const { return paused_; }
    int blurCount() const { return blurCount_; }
    int resetCount() const { return resetCount_; }

    // Where the subtitle text rests against (the picture's bottom edge), in the view's coordinates.
    double preferredSubtitleTopPosition() const { return preferredSubtitleTopPosition_; }
    void setPreferredSubtitleTopPosition(double y) { preferredSubtitleTopPosition_ = y; }
    // A further scale of the text (the external screen's size against the device's).
    double extraSubtitleScaleAdjustment() const { return extraSubtitleScaleAdjustment_; }
    void setExtraSubtitleScaleAdjustment(double s) { extraSubtitleScaleAdjustment_ = s; }

private:
    std::shared_ptr<av::PlayerItem> playerItem_;
    bool paused_ = false;
    int blurCount_ = 0;
    int resetCount_ = 0;
    double preferredSubtitleTopPosition_ = 0;
    double extraSubtitleScaleAdjustment_ = 1.0;
};
