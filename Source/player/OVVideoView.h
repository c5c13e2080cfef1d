#pragma once
// The picture area of the player screen. It owns the renderer that draws the playing video (the GL output,
// or the layer output where the device calls for it), the subtitle overlay and, while an external screen is
// connected, a second renderer and the subtitles on that screen. It follows the player facade by observation,
// lays the picture out between "fit" (zoom 0) and "fill" (zoom 1), zooms by double tap and pinch on the
// overlay above it, keeps a still picture while paused, keeps the item's snapshot thumbnail current with the
// last picture seen (asking the server when the renderer has none), dims or hides the subtitles, and passes
// picture adjustments to the renderer.
//
// Main thread, except where a method says otherwise: the facade may change the item, platform player and
// presentation size on another thread; those changes only store values and mark views for layout, and a
// layout pass asked for off the main thread runs on the main thread while the caller waits.

#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/View.h"
#include "Source/core/OVExecution.h"
#include "Source/player/OVTVOutManager.h"
#include "Source/playback/OVVideoOutputView.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace av {
class QueuePlayer;
}
namespace ui {
class Layer;
class PinchGestureRecognizer;
}  // namespace ui

class OVPlayer;
class OVPlayerItem;
class OVSubtitleView;
class OVVideoView;
class OVVideoViewTapGestureRecognizer;

// What the video view tells its owner (the player screen). Every operation is optional.
class OVVideoViewDelegate {
public:
    virtual ~OVVideoViewDelegate() = default;
    // A gesture changed the zoom (inside the double-tap animation, after each step of a pinch).
    virtual void videoViewZoomDidChange(OVVideoView& view) { (void)view; }
    // Asked before a double tap or a pinch step changes the zoom; false ignores the gesture.
    virtual bool videoViewCanChangeZoom(OVVideoView& view)
    {
        (void)view;
        return true;
    }
    // A renderer shows the first picture of its item.
    virtual void videoViewContentBecameAvailable(OVVideoView& view) { (void)view; }
    // A renderer made a platform player layer (for picture in picture).
    virtual void videoViewPlayerLayerIsAvailable(OVVideoView& view, std::shared_ptr<ui::Layer> layer)
    {
        (void)view;
        (void)layer;
    }
    // The still to show while paused when the renderer has no picture of its own.
    virtual OVOutputImage fallbackImageForVideoViewPause(OVVideoView& view)
    {
        (void)view;
        return nullptr;
    }
};

class OVVideoView : public ui::View,
                    public ui::GestureRecognizerDelegate,
                    public OVVideoOutputViewDelegate,
                    public OVTVOutManagerDelegate {
public:
    // Use create(): the renderer and recognizers need the view's shared ownership.
    explicit OVVideoView(const gfx::Rect& frame);
    ~OVVideoView() override;
    const char* className() const override { return "OVVideoView"; }
    static std::shared_ptr<OVVideoView> create(const gfx::Rect& frame = {});

    // --- creation and attachment ------------------------------------------------------------------------
    // Attaches the view to a player facade (observing it), or detaches it with nullptr. Detaching keeps the
    // current item, the presentation size and the paused state.
    void setPlayer(const std::shared_ptr<OVPlayer>& player);
    const std::shared_ptr<OVPlayer>& currentPlayer() const { return currentPlayer_; }
    std::shared_ptr<OVPlayerItem> currentItem() const;
    // The overlay that carries the pinch and double-tap recognizers (held weakly).
    void setVideoOverlayView(const std::shared_ptr<ui::View>& view);
    std::shared_ptr<ui::View> videoOverlayView() const { return videoOverlayView_.lock(); }
    std::shared_ptr<OVVideoViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<OVVideoViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // --- still picture and pausing ----------------------------------------------------------------------
    // Freezes the picture on its last frame; nothing when already paused.
    void pause();
    // Freezes the picture and shows the image laid out at the size (also when already paused).
    void pauseWithImage(OVOutputImage image, gfx::Size presentationSize);
    void resume();
    // Clears both renderers and the subtitles and detaches the player.
    void reset();
    // Refreshes the current item's cached snapshot from the renderer, else from the server.
    void updateLastImage();
    bool paused() const { return paused_; }
    gfx::Size placeholderImageSize() const { return placeholderImageSize_; }
    gfx::Size presentationSize() const;

    // --- geometry and zoom ------------------------------------------------------------------------------
    float zoom() const { return zoom_; }
    // Stores the zoom and lays the view out at once.
    void setZoom(float zoom);
    // -1 for none; takes effect at the next layout.
    float zoomOverride() const { return zoomOverride_; }
    void setZoomOverride(float zoom) { zoomOverride_ = zoom; }
    // Above 0 (without a zoom override): the picture is laid out as if the view were this tall, centred.
    float overrideHeight() const { return overrideHeight_; }
    void setOverrideHeight(float height);
    bool layoutUsingTransform() const { return layoutUsingTransform_; }
    void setLayoutUsingTransform(bool v);
    float actualZoom() const;
    // The presentation size while playing; the placeholder size while paused, without an item or for a
    // presentation size with a zero side.
    gfx::Size videoSize() const;
    // Width over height of videoSize (not a number for a zero size).
    float videoAspectRatio() const;
    // Where the picture goes inside the bounds at the zoom: fitted, scaled towards filling, centred,
    // made integral. A zero video size gives an empty rectangle at the centre; a side that is not a number
    // gives the zero rectangle.
    gfx::Rect videoFrameForParentBounds(const gfx::Rect& bounds, float zoom) const;
    // The part of the picture at the stored zoom that lies inside the bounds.
    gfx::Rect visibleVideoRectForParentBounds(const gfx::Rect& bounds) const;
    // The bounds in which the device picture is laid out.
    gfx::Rect containerRect() const;
    // Places a renderer at a rectangle: by frame, or by a transform while layoutUsingTransform.
    void setFrameForView(const gfx::Rect& rect, ui::View& view);
    void layoutSubviews() override;

    // --- subtitles --------------------------------------------------------------------------------------
    bool subtitleDimmed() const { return subtitleDimmed_; }
    void setSubtitleDimmed(bool dimmed);
    void hideSubtitles();
    void showSubtitles();
    void updateSubtitleAlpha();

    // --- picture adjustments (the device renderer's; the TV renderer never gets them) -------------------
    bool supportsAdjustments() const;
    float brightness() const;
    void setBrightness(float v);
    float contrast() const;
    void setContrast(float v);
    float exposure() const;
    void setExposure(float v);

    // --- picture in picture -----------------------------------------------------------------------------
    // Subtitles travel with the picture-in-picture window: the renderer draws them, the overlay hides.
    void enterPictureInPicture();
    void leavePictureInPicture();

    // --- TV out -----------------------------------------------------------------------------------------
    void setupTVOut(OVTVOutManager& manager) override;
    void tearDownTVOut(OVTVOutManager& manager) override;
    bool tvOutActive() const { return tvOutActive_; }
    void setTvOutActive(bool v) { tvOutActive_ = v; }
    // 0 automatic, 1 16:9, 2 16:10, 3 4:3, 4 5:4; stored in the TV-out settings too.
    int32_t tvOutAspectRatio() const { return tvOutAspectRatio_; }
    void setTvOutAspectRatio(int32_t ratio);
    float tvOutOverscanCompensation() const { return tvOutOverscanCompensation_; }
    void setTvOutOverscanCompensation(float compensation);
    float tvOutAspectRatioAsFloat() const;
    float defaultTvOutAspect() const { return defaultTvOutAspect_; }

    // --- the renderers' delegate ------------------------------------------------------------------------
    void videoContentBecameAvailable() override;
    OVOutputImage fallbackPauseImage() override;
    // Caches a picture that is not mostly black as the item's snapshot (JPEG, on the background queue).
    void haveLastImage(OVOutputImage image, std::shared_ptr<OVPlayerItem> item) override;
    void playerLayerIsAvailable(std::shared_ptr<ui::Layer> layer) override;

    // --- gestures ---------------------------------------------------------------------------------------
    void pinchGestureRecognizerAction(ui::GestureRecognizer& recognizer);
    void doubleTapGestureRecognizerAction(ui::GestureRecognizer& recognizer);
    bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;
    bool gestureRecognizerShouldRecognizeSimultaneously(ui::GestureRecognizer& recognizer,
                                                        ui::GestureRecognizer& other) override;
    bool gestureRecognizerShouldRequireFailureOf(ui::GestureRecognizer& recognizer,
                                                 ui::GestureRecognizer& other) override;
    bool gestureRecognizerShouldBeRequiredToFailBy(ui::GestureRecognizer& recognizer,
                                                   ui::GestureRecognizer& other) override;

    // --- parts, for the player screen and tests ---------------------------------------------------------
    const std::shared_ptr<OVVideoOutputView>& outputView() const { return outputView_; }
    const std::shared_ptr<OVSubtitleView>& subtitleView() const { return subtitleView_; }
    const std::shared_ptr<OVVideoOutputView>& tvOutOutputView() const { return tvOutOutputView_; }
    const std::shared_ptr<ui::View>& tvOutContainer() const { return tvOutContainer_; }
    const std::shared_ptr<ui::PinchGestureRecognizer>& pinchRecognizer() const { return pinchRecognizer_; }
    const std::shared_ptr<OVVideoViewTapGestureRecognizer>& doubleTapRecognizer() const
    {
        return doubleTapRecognizer_;
    }
    float subtitleAlpha() const { return subtitleAlpha_; }
    // Server snapshot answers (and failed calls) handled so far, whether or not they gave a picture; counted on
    // the main thread once the answer's picture has been read or refused.
    int64_t snapshotAnswersHandled() const { return snapshotAnswersHandled_.load(); }

    // The server's snapshot is asked for from this version on.
    static constexpr double kMinimumSnapshotServerVersion = 100.1597;

private:
    void doInit();
    std::shared_ptr<OVVideoOutputView> newOutputView();
    void updateOutputViewAlpha();
    void updateExternalPlaybackViews();
    void externalPlaybackDidChange();
    void updateCurrentItem(const std::shared_ptr<OVPlayerItem>& item);
    void updateCurrentPlayer(const std::shared_ptr<av::QueuePlayer>& player);
    void updatePresentationSize(gfx::Size size);
    void layoutOnMainThread();
    std::weak_ptr<OVVideoView> weakSelf();

    // Guards the values the facade may change from another thread.
    mutable std::mutex stateMutex_;
    std::shared_ptr<OVPlayerItem> currentItem_;
    std::shared_ptr<OVPlayer> currentPlayer_;
    gfx::Size placeholderImageSize_;
    std::shared_ptr<OVVideoOutputView> outputView_;
    gfx::Size presentationSize_;
    std::shared_ptr<OVSubtitleView> subtitleView_;
    float defaultTvOutAspect_ = 0;
    std::shared_ptr<OVVideoOutputView> tvOutOutputView_;
    std::shared_ptr<ui::View> tvOutContainer_;
    OVToken externalPlaybackToken_ = 0, currentPlayerToken_ = 0, currentItemToken_ = 0,
            presentationSizeToken_ = 0;
    bool subtitleDimmed_ = false;
    bool paused_ = false;
    float initialZoom_ = 0;
    std::shared_ptr<ui::PinchGestureRecognizer> pinchRecognizer_;
    std::shared_ptr<OVVideoViewTapGestureRecognizer> doubleTapRecognizer_;
    std::weak_ptr<ui::View> videoOverlayView_;
    float subtitleAlpha_ = 1.0f;
    bool tvOutActive_ = false;
    bool layoutUsingTransform_ = false;
    float zoom_ = 0;
    float zoomOverride_ = -1.0f;
    float overrideHeight_ = 0;
    int32_t tvOutAspectRatio_ = 0;
    float tvOutOverscanCompensation_ = 0;
    std::weak_ptr<OVVideoViewDelegate> delegate_;
    std::atomic<int64_t> snapshotAnswersHandled_{0};
};
