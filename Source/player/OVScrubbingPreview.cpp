/*
 * Turns the steps of a scrubber drag into picture requests and shows the answers in one image
 * view. itemDidScrubTo records the attachment view, margin and size limits, and processMessage
 * later uses them to bound, decode and place what comes back, so a request has to come before the
 * first answer that can be shown. Answers reach processMessage directly or through the pending_
 * queue. scrubbingDidStop moves the view into previousImageView_ to fade, and a new drag builds
 * its own.
 */
#include "Source/player/OVScrubbingPreview.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/View.h"
#include "Source/connection/OVTethraMessage.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVObjectAdditions.h"
#include "Source/core/OVSharedInstance.h"
#include "Source/core/OVViewAdditions.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayerItem.h"
#include "Source/player/OVVideoViewSnapshot.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/ui-framework/OVViewController.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

OVSharedInstance<OVScrubbingPreview> gShared;

bool isPng(const uint8_t* bytes, size_t size)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return size >= 8 && std::memcmp(bytes, signature, 8) == 0;
}

// The bytes are widened before the shift: a plain uint8_t becomes a signed int, and a top byte of
// 0x80 or more would not fit in it after 24 places. Bytes 00 00 01 2C give 300.
uint32_t bigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The first member of the payload of that name when it is a finite number.
std::optional<double> finiteNumber(const fnd::Value& payload, const char* key)
{
    const fnd::Value* value = payload.isDictionary() ? payload.find(key) : nullptr;
    if (!value || !value->isNumber()) return std::nullopt;
    const double number = value->asDouble();
    if (!std::isfinite(number)) return std::nullopt;
    return number;
}

}  // namespace

std::optional<gfx::Size> OVScrubbingPreviewImagePixelSize(const uint8_t* bytes, size_t size)
{
    if (!bytes) return std::nullopt;
    // Data with the PNG signature is settled here and does not fall through to the JPEG reader.
    // The 24 bytes needed are signature 8, length 4, type 4, width 4 and height 4.
    if (isPng(bytes, size)) {
        // The first chunk: length (13), "IHDR", width and height.
        if (size < 24 || bigEndian32(bytes + 8) != 13 || std::memcmp(bytes + 12, "IHDR", 4) != 0) return std::nullopt;
        return gfx::Size{double(bigEndian32(bytes + 16)), double(bigEndian32(bytes + 20))};
    }
    return OVJpegPixelSize(bytes, size);
}

std::shared_ptr<const gfx::Image> OVScrubbingPreviewDecodeImage(const fnd::Data& data, double scale, double maxSide)
{
    // The limit is tested by a negated comparison so that NaN is refused too. Before the first
    // request the limit is 0, which refuses every picture.
    if (data.empty() || data.size() > kOVScrubbingPreviewMaxImageBytes || !(maxSide >= 1)) return nullptr;
    auto pixels = OVScrubbingPreviewImagePixelSize(data.data(), data.size());
    if (!pixels || pixels->width < 1 || pixels->height < 1 || pixels->width > maxSide || pixels->height > maxSide)
        return nullptr;
    auto image = gfx::Image::decode(data, scale);
    // The decoder reads the same header; a picture of another size than it states is not trusted.
    if (!image || image->pixelWidth() != int(pixels->width) || image->pixelHeight() != int(pixels->height))
        return nullptr;
    return image;
}

double OVScrubbingPreviewScaleOf(const fnd::Value& payload)
{
    auto scale = finiteNumber(payload, "scale");
    if (!scale || *scale <= 0 || *scale > kOVScrubbingPreviewMaxScale) return 1.0;
    return *scale;
}

// --- the shared object -------------------------------------------------------------------------------

std::shared_ptr<OVScrubbingPreview> OVScrubbingPreview::instance()
{
    // Registration is a second step because addDelegate needs the shared_ptr, which does not exist
    // yet inside the constructor.
    return gShared.getAndSetUp([] { return std::make_shared<OVScrubbingPreview>(); },
                               [](const auto& made) { OVTethra::instance()->addDelegate(made); });
}

void OVScrubbingPreview::resetInstanceForTesting()
{
    const auto old = gShared.take();
    if (!old) return;
    OVTethra::instance()->removeDelegate(old);
    if (old->imageView_) old->imageView_->removeFromSuperview();
    if (old->previousImageView_) old->previousImageView_->removeFromSuperview();
}

OVScrubbingPreview::OVScrubbingPreview() = default;

// The session client holds its delegates weakly: a registration ends with the object.
OVScrubbingPreview::~OVScrubbingPreview() = default;

void OVScrubbingPreview::send(const fnd::Value& payload)
{
    OVTethraMessage message;
    message.setMessageNamespace(std::string(kOVScrubbingPreviewNamespace));
    message.setJsonPayload(payload);
    OVTethra::instance()->sendMessage(message);
}

void OVScrubbingPreview::itemDidScrubTo(const std::shared_ptr<OVPlayerItem>& item, float position,
                                        const std::shared_ptr<ui::View>& attachmentView, gfx::Point extraMargin)
{
    // A local item returns before anything is stored, so the state of the last streamed drag
    // stays, and a stopped flag that is set goes on keeping late previews hidden.
    if (!item || !item->item() || item->item()->local()) return;
    currentItem_ = item;
    attachmentView_ = attachmentView;
    extraMargin_ = extraMargin;
    scrubbingDidStop_ = false;

    std::shared_ptr<ui::View> scrubber = attachmentView;
    while (scrubber && ovClassName(*scrubber) != "OVScrubber") scrubber = scrubber->superview();

    const auto& mediaInfo = item->item()->mediaInfo();
    const OVValue* durationValue = mediaInfo ? mediaInfo->property(kOVPropertyDuration) : nullptr;
    const double duration = durationValue && durationValue->isNumber() ? durationValue->asDouble() : 0;
    double tolerance = 10;
    if (duration > 0) {
        // The seconds covered by five points of the scrubber: 7200 s over a width of 600 is 12 s a
        // point, so 60 s. Without a known duration the 10 above stays.
        tolerance = duration / (scrubber ? scrubber->frame().width() : 0.0) * 5;
        // A scrubber without width (or none around the knob) gives no finite tolerance.
        if (!std::isfinite(tolerance)) tolerance = 10;
    }

    float maxWidth, maxHeight;
    if (ui::Device::current()->userInterfaceIdiom() == ui::Idiom::Tablet) {
        maxWidth = 350;
        maxHeight = isFullScreen() ? -1 : 150;
    } else {
        auto parent = parentView();
        const gfx::Size bounds = parent ? parent->bounds().size : gfx::Size{};
        // Small parents lower the request: one 320 wide asks for 280, one 375 wide for the cap of
        // 300.
        maxWidth = float(std::min(300.0, bounds.width - 40));
        maxHeight = float(std::min(140.0, bounds.height - 80));
    }
    // A screen of scale 3 still asks for 2; the same value goes into the size limit that
    // processMessage sets for the reply.
    const float scale = float(std::min(ui::Screen::main().scale(), 2.0));
    requestedMaxWidth_ = maxWidth;
    requestedScale_ = scale;

    fnd::Value payload = fnd::Value::dictionary();
    payload["type"] = "SET_POSITION";
    payload["itemId"] = item->item()->itemId().value_or("");
    auto transcodingId = OVPlaybackManager::instance()->getPlayerItemPlaybackId(item);
    payload["transcodingId"] = transcodingId ? fnd::Value(*transcodingId) : fnd::Value();
    payload["scale"] = double(scale);
    payload["maxWidth"] = double(maxWidth);
    payload["maxHeight"] = double(maxHeight);
    payload["position"] = double(position);
    payload["pauseTranscoding"] = true;
    payload["forceTolerance"] = tolerance;
    send(payload);

    // A picture left from the step before stays up until the next usable answer, so it is moved to
    // the new margin now.
    updatePosition();
    // The time of the earlier picture does not belong to this position; -1 stands until another
    // preview is shown.
    lastSnapshotTimestamp_ = -1.0;
}

void OVScrubbingPreview::scrubbingDidStop()
{
    scrubbingDidStop_ = true;
    // A picture still fading from an earlier drag is taken off first, because previousImageView_
    // can hold just one.
    if (previousImageView_) previousImageView_->removeFromSuperview();
    previousImageView_ = imageView_;
    imageView_.reset();
    // lastSnapshotTimestamp_ is left alone here, so the time can still be read after the stop.
    currentItem_.reset();
    if (!previousImageView_) return;
    std::weak_ptr<ui::ImageView> fading = previousImageView_;
    ovAnimateWithDuration(
        kOVScrubbingPreviewFadeDuration,
        [fading] {
            if (auto view = fading.lock()) view->setAlpha(0);
        },
        [fading](bool) {
            // The view itself stays in its parent, empty and hidden, until the next shown preview
            // or the next stop removes it.
            if (auto view = fading.lock()) {
                view->setImage(nullptr);
                view->setHidden(true);
            }
        });
}

void OVScrubbingPreview::playbackDidStop()
{
    fnd::Value payload = fnd::Value::dictionary();
    payload["type"] = "STOP";
    send(payload);
    lastSnapshotTimestamp_ = -1.0;
}

// --- where the picture lives ----------------------------------------------------------------------------

std::shared_ptr<ui::View> OVScrubbingPreview::parentView() const
{
    for (auto view = attachmentView_; view; view = view->superview()) {
        auto controller = ovViewController(*view);
        if (!controller) continue;
        const std::string name = ovClassName(*controller);
        if (name == "OVVideoOverlayController" || name == "OVRootController") return view;
    }
    return nullptr;
}

bool OVScrubbingPreview::isFullScreen() const
{
    auto parent = parentView();
    auto root = OVRootUIViewController::instance();
    auto rootView = root ? root->view() : nullptr;
    return parent && rootView && parent->frame().width() == rootView->frame().width();
}

void OVScrubbingPreview::updatePosition()
{
    if (!imageView_) return;
    // The centre is worked out from the current frame, so a new picture size has to be set before
    // this runs.
    const double w = imageView_->frame().width(), h = imageView_->frame().height();
    auto superview = imageView_->superview();
    const double s = superview ? superview->bounds().height() : 0;
    gfx::Point center;
    if (ui::Device::current()->userInterfaceIdiom() == ui::Idiom::Tablet) {
        // For a 200 by 100 picture in a superview 768 high this gives (120, 698), which is 20 from
        // the left and bottom edges.
        center = {20 + w / 2, s - h / 2 - 20};
    } else {
        auto parent = parentView();
        // The margin shrinks from 20 in low parents: a height of 220 with a picture 140 high gives
        // min(20, 10) = 10.
        const double m = std::min(20.0, (parent ? parent->bounds().height() : 0) - 70 - h);
        center = {m + w / 2, s - h / 2 - m};
    }
    // View coordinates grow downwards, so an upward margin is subtracted.
    imageView_->setCenter({center.x + extraMargin_.x, center.y - extraMargin_.y});
}

// --- receiving ------------------------------------------------------------------------------------------

void OVScrubbingPreview::ovTethraDidReceiveMessage(OVTethra&, const std::shared_ptr<OVTethraMessage>& message)
{
    if (!message || message->messageNamespace() != std::string(kOVScrubbingPreviewNamespace)) return;
    // First in, first out: a message goes ahead at once only when none waits and the last picture was
    // shown long enough ago; otherwise it queues behind the others and is taken 0.01 s later.
    if (pending_.empty() && fnd::Clock::absoluteTime() - lastProcessMessageTime_ > kOVScrubbingPreviewThrottle) {
        processMessage(message);
        return;
    }
    if (pending_.size() >= kOVScrubbingPreviewMaxPending) {
        // A flood: the oldest waiting one is answered now, so that memory stays bounded.
        auto oldest = pending_.front();
        pending_.pop_front();
        processMessage(oldest, false);
    }
    pending_.push_back(message);
    std::weak_ptr<OVScrubbingPreview> weak = sharedAs<OVScrubbingPreview>();
    // Also while the finger drags (the tracking mode), which is when previews matter.
    ovPerformBlockAfterDelay(
        [weak] {
            if (auto self = weak.lock()) self->processNextPending();
        },
        kOVScrubbingPreviewRetryDelay, true);
}

void OVScrubbingPreview::processNextPending()
{
    // Each queued message schedules its own block, but an overflow removes a message and leaves
    // its block behind. If 33 messages queue before any block runs, there are 33 blocks for 32
    // messages, and the last block finds nothing.
    if (pending_.empty()) return;
    auto message = pending_.front();
    pending_.pop_front();
    processMessage(message);
}

void OVScrubbingPreview::processMessage(const std::shared_ptr<OVTethraMessage>& message)
{
    processMessage(message, true);
}

void OVScrubbingPreview::processMessage(const std::shared_ptr<OVTethraMessage>& message, bool show)
{
    if (!message) return;
    const std::optional<fnd::Value> parsed = message->jsonPayload();
    if (!parsed || !parsed->isDictionary()) return;
    const fnd::Value& payload = *parsed;
    const fnd::Value* type = payload.find("type");
    if (!type || !type->isString() || type->asString() != std::string_view("SCRUBBING_PREVIEW")) return;

    // Sent before the checks below, so that a stopped drag, an overflow or an unusable picture
    // still gets its answer.
    fnd::Value ack = fnd::Value::dictionary();
    ack["type"] = "ACKNOWLEDGEMENT";
    ack["messageId"] = message->messageId() ? fnd::Value(*message->messageId()) : fnd::Value();
    send(ack);

    // The flag is read when the message's turn comes, so a drag that ended while it waited counts.
    if (scrubbingDidStop_ || !show) return;

    // A preview that cannot be shown changes nothing: neither the picture nor the time a release seeks to.
    const std::optional<double> timestamp = finiteNumber(payload, "timestamp");
    if (!timestamp || *timestamp < 0) return;
    const auto& attachments = message->attachments();
    auto data = attachments.find("imageData");
    if (data == attachments.end()) return;
    const double scale = OVScrubbingPreviewScaleOf(payload);
    // For a request of 300 at scale 2 the limit is 2 * 300 * 2 = 1200 pixels a side.
    auto image = OVScrubbingPreviewDecodeImage(data->second, scale, 2 * requestedMaxWidth_ * requestedScale_);
    if (!image) return;

    // Reached only with a decoded picture, so a bad answer does not cut the fade short.
    if (previousImageView_) {
        previousImageView_->removeFromSuperview();
        previousImageView_.reset();
    }
    if (!imageView_) {
        imageView_ = std::make_shared<ui::ImageView>();
        imageView_->setFrame({0, 0, 200, 200});
        imageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
        if (auto parent = parentView()) parent->addSubview(imageView_);
        imageView_->layer()->setCornerRadius(10);
        imageView_->layer()->setBorderWidth(2);
        imageView_->layer()->setBorderColor(gfx::Color::white(1, 0.75));
        imageView_->setClipsToBounds(true);
    }
    lastSnapshotTimestamp_ = *timestamp;
    imageView_->setImage(image);
    imageView_->setFrame({imageView_->frame().origin, image->size()});
    updatePosition();
    // Taken only when a picture was shown, so messages that were merely acknowledged do not hold
    // back the next one.
    lastProcessMessageTime_ = fnd::Clock::absoluteTime();
}
