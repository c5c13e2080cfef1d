#pragma once
// Server-rendered still pictures while the user drags a scrubber. For every step of the drag over a
// streamed item the server is asked (SET_POSITION) for a picture of the video at that time; each picture
// it sends back (SCRUBBING_PREVIEW) is acknowledged and shown in a small rounded frame in the lower left
// corner of the player, and its time is kept so that the scrubber's owner can seek exactly there on
// release. When the drag ends the picture fades out; when playback of an item ends the server is told to
// stop rendering (STOP). The exchange runs in one namespace of the server's message session.
//
// What the server sends is checked before it is used: a preview without a time of 0 or more, or
// without a picture that decodes, is acknowledged and then ignored; pictures are decoded only as JPEG
// or PNG, at most kOVScrubbingPreviewMaxImageBytes and at most twice the asked width (in pixels) a side,
// checked from the header before any pixel memory is taken; a "scale" outside (0, 4] counts as 1.
// Messages are handled in the order they came, at most one every 0.1 s at once and the rest 0.01 s
// after their arrival; of a flood, at most kOVScrubbingPreviewMaxPending wait (older ones are only
// acknowledged). Main thread only.

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Graphics/Geometry.h"
#include "Server/Foundation/ProtocolConstants.h"
#include "Source/connection/OVTethra.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

class OVPlayerItem;
class OVTethraMessage;
namespace gfx {
class Image;
}
namespace ui {
class ImageView;
class View;
}  // namespace ui

// The namespace of the four messages.
constexpr const char* kOVScrubbingPreviewNamespace = Orvane::Foundation::ProtocolConstants::tethraScrubbingPreviewNamespace;
// The largest encoded picture that is decoded.
constexpr size_t kOVScrubbingPreviewMaxImageBytes = 4u * 1024 * 1024;
// The largest "scale" a preview may state; beyond it (or at 0 or below) the scale counts as 1.
constexpr double kOVScrubbingPreviewMaxScale = 4;
// The shortest time between two previews shown at once; later ones wait kOVScrubbingPreviewRetryDelay.
constexpr double kOVScrubbingPreviewThrottle = 0.1;
constexpr float kOVScrubbingPreviewRetryDelay = 0.01f;
// The most messages that wait their turn; beyond it the oldest is acknowledged without being shown.
constexpr size_t kOVScrubbingPreviewMaxPending = 32;
// The fade of the last picture when a drag ends.
constexpr double kOVScrubbingPreviewFadeDuration = 0.45;

// The pixel size stated by the header of a PNG (IHDR) or a JPEG (first frame header); nothing for other
// data, or data that ends before it.
std::optional<gfx::Size> OVScrubbingPreviewImagePixelSize(const uint8_t* bytes, size_t size);

// The picture of a preview at its scale, or nullptr when the bytes are not a JPEG or PNG within the byte
// cap and within `maxSide` pixels a side (read from the header before decoding).
std::shared_ptr<const gfx::Image> OVScrubbingPreviewDecodeImage(const fnd::Data& data, double scale, double maxSide);

// The scale a preview's payload states, as it is used: a number in (0, 4], else 1.
double OVScrubbingPreviewScaleOf(const fnd::Value& payload);

class OVScrubbingPreview : public fnd::Object, public OVTethraDelegate {
public:
    // The shared object, made on first use; it listens to the shared session client from then on.
    static std::shared_ptr<OVScrubbingPreview> instance();
    // Drops the shared object (tests); the next instance() listens to the session client of that time.
    static void resetInstanceForTesting();

    OVScrubbingPreview();
    ~OVScrubbingPreview() override;
    const char* className() const override { return "OVScrubbingPreview"; }

    // The scrubber moved to `position` seconds (a step of a drag). Asks the server for a picture unless the
    // item is a downloaded file. `attachmentView` is the scrubber's knob (inside the scrubber); the picture
    // is moved by `extraMargin` from its corner (x to the right, y upwards).
    void itemDidScrubTo(const std::shared_ptr<OVPlayerItem>& item, float position,
                        const std::shared_ptr<ui::View>& attachmentView, gfx::Point extraMargin);
    // The same call under the name of its first selector piece.
    void item(const std::shared_ptr<OVPlayerItem>& item, float position,
              const std::shared_ptr<ui::View>& attachmentView, gfx::Point extraMargin)
    {
        itemDidScrubTo(item, position, attachmentView, extraMargin);
    }
    // The user released or cancelled the drag: the picture fades out, late previews are only acknowledged.
    void scrubbingDidStop();
    // The video time of the last preview shown since the last scrub step; -1 when none.
    double lastSnapshotTimestamp() const { return lastSnapshotTimestamp_; }
    // Playback of an item ended: the server stops rendering.
    void playbackDidStop();

    void ovTethraDidReceiveMessage(OVTethra& tethra, const std::shared_ptr<OVTethraMessage>& message) override;

    // --- state, for the screens' tests --------------------------------------------------------------
    bool hasScrubbingStopped() const { return scrubbingDidStop_; }
    double lastProcessMessageTime() const { return lastProcessMessageTime_; }
    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<ui::ImageView>& previousImageView() const { return previousImageView_; }
    const std::shared_ptr<ui::View>& attachmentView() const { return attachmentView_; }
    const std::shared_ptr<OVPlayerItem>& currentItem() const { return currentItem_; }
    gfx::Point extraMargin() const { return extraMargin_; }
    // Messages that wait for their turn.
    size_t pendingMessages() const { return pending_.size(); }

    // --- internal ------------------------------------------------------------------------------------
    // The overlay's root view, or the root controller's view, above the attachment view; none without.
    std::shared_ptr<ui::View> parentView() const;
    // The parent view is as wide as the window's root controller.
    bool isFullScreen() const;
    void updatePosition();
    void processMessage(const std::shared_ptr<OVTethraMessage>& message);

private:
    // With `show` false a preview is only acknowledged.
    void processMessage(const std::shared_ptr<OVTethraMessage>& message, bool show);
    void send(const fnd::Value& payload);
    void processNextPending();

    double lastProcessMessageTime_ = 0;
    std::shared_ptr<ui::View> attachmentView_;
    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<ui::ImageView> previousImageView_;
    gfx::Point extraMargin_;
    std::shared_ptr<OVPlayerItem> currentItem_;
    double lastSnapshotTimestamp_ = -1.0;
    bool scrubbingDidStop_ = false;
    // What the last request asked for: the bound on a picture's side is twice its width in pixels.
    double requestedMaxWidth_ = 0;
    double requestedScale_ = 1;
    std::deque<std::shared_ptr<OVTethraMessage>> pending_;
};
