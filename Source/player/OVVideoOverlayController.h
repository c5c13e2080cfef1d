#pragma once
// The controls over the video, in their first, plain form: a clear view over the picture with a
// play button in its middle, shown while the screen waits for a tap to start playback. The
// player screen makes it, hands it the video view and answers its requests; the full overlay
// (scrubber, buttons, transitions) replaces this one with the same calls. Main thread only.

#include "Source/ui-framework/OVViewController.h"

#include <memory>

class OVVideoOverlayController;
class OVVideoView;
namespace ui {
class Button;
}

// What the overlay asks of the screen it sits on.
class OVVideoOverlayControllerDelegate {
public:
    virtual ~OVVideoOverlayControllerDelegate() = default;
    virtual void videoOverlayControllerStartPlayback(OVVideoOverlayController& controller) = 0;
    virtual void videoOverlayControllerStartPlaybackFromBeginning(OVVideoOverlayController& controller) = 0;
    virtual void videoOverlayControllerQuitPlayback(OVVideoOverlayController& controller) = 0;
};

class OVVideoOverlayController : public OVViewController {
public:
    OVVideoOverlayController() = default;
    const char* className() const override { return "OVVideoOverlayController"; }

    void setVideoView(std::weak_ptr<OVVideoView> v) { videoView_ = std::move(v); }
    std::shared_ptr<OVVideoView> videoView() const { return videoView_.lock(); }
    void setDelegate(std::weak_ptr<OVVideoOverlayControllerDelegate> v) { delegate_ = std::move(v); }

    // YES: the play button shows until it is tapped or playback starts.
    bool requireTapToPlay() const { return requireTapToPlay_; }
    void setRequireTapToPlay(bool v);
    const std::shared_ptr<ui::Button>& playButton() const { return playButton_; }
    bool playButtonVisible() const;

    // The screen's notices.
    void update() { ++updates_; }
    void videoContentBecameAvailable() { contentAvailable_ = true; }
    bool contentAvailable() const { return contentAvailable_; }
    void currentItemDidChange() { contentAvailable_ = false; }
    // Playback started from the screen: the button goes.
    void playbackDidStart();
    void pause() {}
    void leavePip() {}
    // Back to the empty state; with YES the play button shows again.
    void reset(bool showPlayButton);
    int updates() const { return updates_; }

    void loadView() override;
    void layoutSubviews() override;

private:
    void refreshButton();

    std::weak_ptr<OVVideoView> videoView_;
    std::weak_ptr<OVVideoOverlayControllerDelegate> delegate_;
    std::shared_ptr<ui::Button> playButton_;
    bool requireTapToPlay_ = false;
    bool started_ = false;
    bool contentAvailable_ = false;
    int updates_ = 0;
};
