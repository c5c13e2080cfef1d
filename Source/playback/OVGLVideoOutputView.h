#pragma once
// The GL video output: the renderer of OVGLVideoOutputViewBase fed with the frames of the current
// player item. A display link on one shared display-link thread asks, once per refresh, for the
// frame due at the next refresh; the frame is pulled on the view's serial "videoOutputQueue" and
// handed to the renderer. The view keeps the last frame (for pausing and thumbnails), shows one
// muted frame after a seek while paused, and leaves the picture to a player layer while an HDMI
// screen plays the video.
//
// Also here: the pool of player-item video outputs that both outputs draw from (outputs live for
// the whole process and are reused), and the display-link thread.

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Object.h"
#include "Source/playback/OVAVPlayer.h"
#include "Source/playback/OVGLVideoOutputViewBase.h"

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>

namespace av {
class PlayerLayer;
class QueuePlayer;
}  // namespace av
namespace fnd {
class RunLoop;
}
namespace ui {
class DisplayLink;
}

class OVPlayer;

// An idle output, or a new one for two-plane 4:2:0 video-range pictures.
std::shared_ptr<av::VideoOutput> OVDequeueVideoOutput();
// Clears the output's delegate and gives it back.
void OVEnqueueVideoOutput(std::shared_ptr<av::VideoOutput> output);
size_t OVIdleVideoOutputCount();

class OVGLVideoOutputView : public OVGLVideoOutputViewBase, public OVAVPlayerItemOutputPullDelegate {
public:
    explicit OVGLVideoOutputView(const gfx::Rect& frame);
    ~OVGLVideoOutputView() override;
    const char* className() const override { return "OVGLVideoOutputView"; }

    // Starts the display-link thread (once); the start-up list calls it.
    static void load();
    // The display-link thread's run loop (starting the thread when needed).
    static fnd::RunLoop& displayLinkRunLoop();
    static constexpr double kDisplayLinkThreadPriority = 0.6;
    // What the system granted the display-link thread: a nice value kDisplayLinkNice below the thread
    // that started it (never lower in priority than the program's other threads), else
    // the lowest real-time round-robin priority, else nothing (the priority is then only recorded,
    // with a log line).
    enum class LinkThreadPriority { Pending, Raised, RealTime, RecordedOnly };
    static constexpr int kDisplayLinkNice = -4;
    static LinkThreadPriority displayLinkThreadPriority();
    // The display-link thread's kernel thread id (0 until it runs).
    static int displayLinkThreadId();

    void didMoveToWindow() override;
    void setPlayerItem(const std::shared_ptr<OVPlayerItem>& item) override;
    void setPlayer(const std::shared_ptr<OVPlayer>& player) override;
    void setAVPlayer(const std::shared_ptr<av::QueuePlayer>& player) override;
    void displayLinkCallback(ui::DisplayLink* link) override;

    void outputMediaDataWillChange(av::VideoOutput& output) override;
    void outputSequenceWasFlushed(av::VideoOutput& output) override { (void)output; }
    void ovAVPlayerSeekHasFinished(bool finished) override;

    // The view's reference to the last frame, handed to the caller (the view keeps none).
    av::PixelBufferPtr lastPixelBuffer() override;
    // "Width" × "Height" of the current item's video stream, or the renderer's default.
    gfx::Size naturalSize() const override;
    void setBrightness(float v) override;
    void setContrast(float v) override;
    void setExposure(float v) override;

    // --- state, for the video view and tests --------------------------------------------------------
    const std::shared_ptr<av::VideoOutput>& videoOutput() const { return videoOutput_; }
    const std::shared_ptr<fnd::DispatchQueue>& videoOutputQueue() const { return videoOutputQueue_; }
    std::shared_ptr<ui::DisplayLink> displayLink() const;
    // Whether the display link is paused (read on its own thread); true without a link.
    bool displayLinkPaused() const;
    const std::shared_ptr<av::PlayerLayer>& playerLayer() const { return playerLayer_; }
    bool flushed() const { return flushed_.load(); }
    bool pauseAtFirstFrame() const { return pauseAtFirstFrame_.load(); }
    // Frames pulled from the output so far.
    uint64_t framesPulled() const { return framesPulled_.load(); }
    // The item time of the last frame pulled (NaN before the first).
    double lastPulledTime() const { return lastPulledTime_.load(); }
    // The item the output is attached to.
    std::shared_ptr<OVPlayerItem> currentItem() const;
    // How long after a finished seek the muted frame is asked for.
    static constexpr double kSeekFrameDelay = 0.5;

protected:
    void doInit() override;
    void outputViewDidPause() override;
    void outputViewDidResume() override;

private:
    void cleanup();
    void addOutput();
    void checkExternalPlayback();
    void releasePixelBuffer();  // callers hold lastPixelBufferMutex_
    void pull(av::Time itemTime);
    void setLinkPaused(bool paused);
    std::weak_ptr<OVGLVideoOutputView> weakSelf();

    // Applies the last state asked for to the link the view has now; on the link's thread.
    void applyLinkPaused();

    std::shared_ptr<ui::DisplayLink> displayLink_;  // changed on main, used on the link's thread
    // The state last asked for, whatever link there is (or none, out of the window): each link takes
    // it over, and every change is applied on the link's thread to the link of that moment. Both under
    // linkMutex_, so that an un-pause asked as the view enters a window (a notice of new pictures on
    // the output's queue) reaches the new link rather than a link already dropped, or a state already read.
    bool linkPausedWanted_ = true;
    mutable std::mutex linkMutex_;
    std::shared_ptr<fnd::DispatchQueue> videoOutputQueue_;
    mutable std::mutex itemMutex_;
    std::shared_ptr<OVPlayerItem> currentItem_;  // changed on videoOutputQueue only
    std::shared_ptr<OVPlayer> player_;
    std::shared_ptr<av::VideoOutput> videoOutput_;
    std::mutex lastPixelBufferMutex_;
    av::PixelBufferPtr lastPixelBuffer_;
    std::atomic<bool> flushed_{false};
    std::atomic<bool> pauseAtFirstFrame_{false};
    std::atomic<bool> externalPlaybackActive_{false};
    std::atomic<bool> outputAttached_{false};
    std::atomic<uint64_t> framesPulled_{0};
    std::atomic<double> lastPulledTime_{std::numeric_limits<double>::quiet_NaN()};
    std::shared_ptr<av::PlayerLayer> playerLayer_;
    fnd::Object::ObservationToken externalPlaybackActiveToken_ = 0;
    // The backing follows the decoded pictures' size (naturalSize()).
    fnd::Object::ObservationToken presentationSizeToken_ = 0;
};
