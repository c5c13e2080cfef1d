#pragma once
// The part of the player screen that becomes the mini player: the video view and the overlay's
// view over a black backdrop, and on tablets a frame image around them that shows only while
// mini. The backdrop takes the content view's background colour, so the black fill covers only
// the video area, never the frame. Main thread only.

#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/View.h"

#include <memory>
#include <optional>

class OVVideoView;
namespace ui {
class ImageView;
}

class OVContentView : public ui::View {
public:
    // initWithFrame:videoView:overlayView: (the subviews are added once the view is shared).
    static std::shared_ptr<OVContentView> create(const gfx::Rect& frame, std::shared_ptr<OVVideoView> videoView,
                                                 std::shared_ptr<ui::View> overlayView);
    OVContentView(const gfx::Rect& frame, std::shared_ptr<OVVideoView> videoView, std::shared_ptr<ui::View> overlayView);
    const char* className() const override { return "OVContentView"; }

    const std::shared_ptr<OVVideoView>& videoView() const { return videoView_; }
    const std::shared_ptr<ui::View>& overlayView() const { return overlayView_; }
    // Tablets only (nil on phones): the mini-player frame image.
    const std::shared_ptr<ui::ImageView>& container() const { return container_; }
    const std::shared_ptr<ui::View>& backgroundView() const { return backgroundView_; }
    bool inTransition() const { return inTransition_; }

    // A phone, or a tablet on the legacy renderer without external playback, while something
    // plays: the overlay hides for the length of a change instead of following every frame.
    static bool slowDevice();
    // The frame image's geometry: 11 pt border, 6 pt insets, 34 x 34 pt more room (tablets; 0 on phones).
    static double borderWidth();
    static gfx::EdgeInsets borderInsets();
    static gfx::EdgeInsets borderInsetsReverse();
    static gfx::Size extraSize();

    void layoutSubviews() override;
    void setBackgroundColor(std::optional<gfx::Color> color) override;
    std::optional<gfx::Color> contentBackgroundColor() const;

    void beginTransitionToMiniPlayerWithSize(gfx::Size size);
    void animateTransitionToMiniPlayer();
    void endTransitionToMiniPlayer(bool cancelled);
    void beginTransitionToRegularPlayerWithSize(gfx::Size size);
    void animateTransitionToRegularPlayer();
    void endTransitionToRegularPlayer(bool cancelled);
    // The full-player look: the frame image hidden.
    void reset();

private:
    void build();
    void beginChange();
    void fadeOverlayBackIn();
    void setFrameAlpha(double alpha);
    double frameAlpha() const;

    std::shared_ptr<OVVideoView> videoView_;
    std::shared_ptr<ui::View> overlayView_;
    std::shared_ptr<ui::ImageView> container_;
    std::shared_ptr<ui::View> backgroundView_;
    bool inTransition_ = false;
};
