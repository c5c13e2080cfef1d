#pragma once
// A layer that shows the current item of a queue player. It pulls the pictures from a video
// output of its own, once per refresh of the main screen while it has a player, and draws each
// into its video layer (the renderer paints the layer's contents). The subtitles of the
// selected legible option are drawn in a layer of their own, through the sample hook.
//
// Inner layers, found by their role names: "videocontainer" (the whole bounds; a scale on it
// scales the picture), "videolayer" inside it (the video rectangle), "pictureindicator" (what
// shows in place of the picture while picture in picture is active) and "subtitle".
//
// "readyForDisplay" (bool) is observable: YES from the first picture of the current item drawn
// until the item changes. Main thread only.
//
// A picture counts as shown in its item's statistics once a frame is painted with it while the
// layer is seen (no layer on the way up hidden or transparent, in the key window or in a window of
// an external screen), not when it is taken from the item: one taken and replaced before a frame
// showed it, or taken while the layer is out of sight, never reached the screen.

#include "Platform/Media/PlayerItem.h"
#include "Platform/Media/SubtitleSample.h"
#include "Platform/UI/Layer.h"

#include <functional>
#include <memory>
#include <optional>

namespace ui {
class DisplayLink;
class Window;
}

namespace av {

class QueuePlayer;

enum class VideoGravity { Resize, ResizeAspect, ResizeAspectFill };

constexpr const char* kPlayerLayerReadyForDisplayKey = "readyForDisplay";
// Observable: old/new std::shared_ptr<QueuePlayer> (null: the layer follows no player, it has nothing to show).
constexpr const char* kPlayerLayerPlayerKey = "player";

class PlayerLayer : public ui::Layer {
public:
    static std::shared_ptr<PlayerLayer> withPlayer(std::shared_ptr<QueuePlayer> player);
    PlayerLayer();
    ~PlayerLayer() override;
    const char* className() const override { return "AVPlayerLayer"; }

    const std::shared_ptr<QueuePlayer>& player() const { return player_; }
    void setPlayer(std::shared_ptr<QueuePlayer> player);

    VideoGravity videoGravity() const { return gravity_; }
    void setVideoGravity(VideoGravity gravity);
    bool isReadyForDisplay() const { return readyForDisplay_; }
    // Where the picture lies in this layer's bounds for the current item's size and the
    // gravity; the bounds when no size is known yet.
    gfx::Rect videoRect() const;

    const std::shared_ptr<ui::Layer>& videoContainerLayer() const { return container_; }
    const std::shared_ptr<ui::Layer>& videoLayer() const { return video_; }
    const std::shared_ptr<ui::Layer>& pictureIndicatorLayer() const { return indicator_; }
    const std::shared_ptr<ui::Layer>& subtitleLayer() const { return subtitle_; }
    // The sample the subtitle layer shows now.
    std::optional<SubtitleSample> shownSubtitle() const;
    // The picture subtitles it shows now, composed on their canvas (nullptr: none).
    std::shared_ptr<const gfx::Image> shownSubtitlePicture() const;
    // The output the pictures come from (attached to the current item).
    const std::shared_ptr<VideoOutput>& videoOutput() const { return output_; }

    void layoutSublayers() override;
    // The inner layers follow a new frame at the end of the turn.
    void setFrame(const gfx::Rect& frame) override;
    // One refresh: follows the current item, draws a new picture, updates the subtitles.
    void refresh();
    // While the pictures show in another layer on the same player (the floating picture), this
    // layer takes none of them: an item hands each picture to one taker, so two layers pulling
    // at every refresh would split the pictures between them, or leave the other none.
    void setPicturesShownElsewhere(bool elsewhere) { picturesShownElsewhere_ = elsewhere; }
    bool picturesShownElsewhere() const { return picturesShownElsewhere_; }
    // The current item's picture size (turned upright), as the layer last saw it; empty before.
    gfx::Size presentationSize() const { return presentationSize_; }
    // Called at a refresh that finds the current item's picture size changed (a new item, the
    // first picture's own size).
    void setPresentationSizeHandler(std::function<void(gfx::Size)> handler) { presentationSizeHandler_ = std::move(handler); }

private:
    std::shared_ptr<const gfx::Image> pictureShown(PixelBuffer& buffer) const;
    // The paint phase of a frame: counts the picture waiting to be counted if the frame showed it.
    void framePainted();
    // The window whose layer tree holds this layer (nullptr: none).
    ui::Window* windowShowing() const;
    // Whether a frame painted now shows the video layer: nothing above it hidden or transparent, in the
    // key window, or in a window of an external screen.
    bool seenInWindow() const;
    void stopFollowing();
    void setUp();
    void attachTo(const std::shared_ptr<PlayerItem>& item);
    void setReadyForDisplay(bool ready);

    std::shared_ptr<QueuePlayer> player_;
    VideoGravity gravity_ = VideoGravity::ResizeAspect;
    bool readyForDisplay_ = false;
    bool picturesShownElsewhere_ = false;
    std::shared_ptr<ui::Layer> container_, video_, indicator_, subtitle_;
    std::shared_ptr<VideoOutput> output_;
    std::weak_ptr<PlayerItem> attached_;
    std::shared_ptr<ui::DisplayLink> link_;
    int painter_ = -1;
    // The item of the picture the video layer holds while it has not been counted as shown.
    std::weak_ptr<PlayerItem> uncounted_;
    gfx::Size presentationSize_;
    // How the current item's pictures are turned upright.
    gfx::ImageOrientation orientation_ = gfx::ImageOrientation::Up;
    std::function<void(gfx::Size)> presentationSizeHandler_;
};

}  // namespace av
