#pragma once
// The layer video output: the platform draws the picture through a player layer of the current platform
// player. Beside it the view holds a pooled video output, used only to copy the current frame when the
// video pauses and to tell the mini player whether frames still arrive. While picture in picture is
// supported, the view lays the player layer over its superview and scales the video container to its own
// size, so that picture in picture can take the layer as it is.
//
// Two hook points are installed by load() when the legacy renderer is chosen: before a wireless route is
// picked, the output of the playing item is removed; when a layer leaves a player layer in the key window,
// the video container's scale is reset and the output view is laid out again.

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Object.h"
#include "Source/playback/OVVideoOutputView.h"

#include <memory>

namespace av {
class PlayerItem;
class PlayerLayer;
class QueuePlayer;
class VideoOutput;
}  // namespace av

class OVLegacyVideoOutputView : public OVVideoOutputView {
public:
    explicit OVLegacyVideoOutputView(const gfx::Rect& frame);
    ~OVLegacyVideoOutputView() override;
    const char* className() const override { return "OVLegacyVideoOutputView"; }

    // Installs the route and layer-removal hooks, only when OVCodecUtil::shouldUseLegacyRenderer().
    static void load();
    // Whether frames still arrive for the output of the view that last attached its output (NO without
    // one): the mini player treats the picture as stuck otherwise.
    static bool anyViewHasOutput();
    // How far after the next refresh the frame of a pause is looked for, and the step.
    static constexpr double kLastFrameWindow = 1.0, kLastFrameStep = 0.01;

    bool supportsAdjustments() const override { return false; }
    // A frame for the pause: from the next refresh on, every 10 ms of host time for one second.
    av::PixelBufferPtr lastPixelBuffer() override;
    bool hasAnyOutput() const;

    void setPlayerItem(const std::shared_ptr<OVPlayerItem>& item) override;
    void setAVPlayer(const std::shared_ptr<av::QueuePlayer>& player) override;
    void setPlayer(const std::shared_ptr<OVPlayer>& player) override { (void)player; }
    void didMoveToWindow() override;
    void displayLinkCallback(ui::DisplayLink* link) override;
    void layoutSubviews() override;
    void setEnableSubtitleDisplay(bool v) override;
    void setLayoutUsingTransform(bool v) override;

    void readyForDisplayChanged();
    void createPlayerLayer();
    void removePlayerLayer();
    // The picture-in-picture layout: NO (nothing done) without picture-in-picture support.
    bool positionForPictureInPicture();

    // --- state, for the video view and tests ----------------------------------------------------------
    const std::shared_ptr<av::PlayerLayer>& playerLayer() const { return playerLayer_; }
    std::shared_ptr<ui::Layer> subtitleLayer() const { return subtitleLayer_.lock(); }
    const std::shared_ptr<av::VideoOutput>& videoOutput() const { return videoOutput_; }
    const std::shared_ptr<ui::DisplayLink>& displayLink() const { return displayLink_; }
    double nextVSync() const { return nextVSync_; }
    bool inBackground() const { return inBackground_; }
    // Host times tried by the last lastPixelBuffer().
    int lastPixelBufferTries() const { return lastTries_; }

protected:
    void doInit() override;
    void outputViewDidPause() override;
    void outputViewDidResume() override;

private:
    std::weak_ptr<OVLegacyVideoOutputView> weakSelf();
    void setLinkPaused(bool paused);
    void enterBackground() { inBackground_ = true; }
    void enterForeground() { inBackground_ = false; }

    std::shared_ptr<av::PlayerLayer> playerLayer_;
    std::weak_ptr<ui::Layer> subtitleLayer_;
    std::shared_ptr<av::QueuePlayer> player_;
    fnd::Object::ObservationToken readyForDisplayToken_ = 0;
    std::shared_ptr<ui::DisplayLink> displayLink_;
    // The link's state last asked for, whatever link there is (none while the view is out of its window):
    // each new link starts in it, so that an un-pause asked between leaving one window and entering the
    // next (the layer ready meanwhile) is not lost. The link runs on the main loop and every change comes
    // from the main thread (the player layer is main-thread only), so no lock is needed here.
    bool linkPausedWanted_ = true;
    double nextVSync_ = 0;
    std::shared_ptr<av::VideoOutput> videoOutput_;
    std::shared_ptr<av::PlayerItem> currentItem_;
    bool inBackground_ = false;
    int lastTries_ = 0;
    int subtitleFadeGeneration_ = 0;
    fnd::NotificationCenter::Token backgroundToken_ = 0, foregroundToken_ = 0;
};

// The output view of the device screen for the current profile: the layer output when the legacy renderer
// is chosen, else the GL output.
std::shared_ptr<OVVideoOutputView> OVMakeDeviceVideoOutputView(const gfx::Rect& frame);
