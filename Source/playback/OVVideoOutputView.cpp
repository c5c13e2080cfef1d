/*
 * Lays a still and its blurred copy over the picture of a video output, and turns pixel buffers
 * into images. A pause puts the still up, blur() fades the blurred copy in over it, and
 * hidePlaceholder() fades both out once frames are shown again. Slow image work hops from the main
 * thread to a background queue and back, carrying weak references and, for blurring, the version
 * number it began under. Conversion takes a snapshot of the adjustments and then picks a direct or
 * a matrix route. doInit() has to run before the pause, blur and reset calls, since they use both
 * image views.
 */
#include "Source/playback/OVVideoOutputView.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Platform/Foundation/Console.h"
#include "Platform/Graphics/ImageFilters.h"
#include "Platform/Media/VideoColor.h"
#include "Platform/Media/VideoPicture.h"
#include "Platform/UI/Layer.h"
#include "Source/core/OVImageAdditions.h"
#include "Source/media/OVLoadItemRequest.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/playback/OVBlurEffect.h"
#include "Source/playback/OVPlayerItem.h"

namespace {

// Beginning from the current state lets a fade that interrupts another continue from the opacity
// on screen instead of jumping.
constexpr unsigned kFadeOptions = ui::View::AnimationAllowUserInteraction | ui::View::AnimationBeginFromCurrentState;
// The filter kit is not expected to fail; a failing one is tried this often before the placeholder stays.
constexpr int kBlurTries = 3;

std::mutex& factoryMutex()
{
    static std::mutex m;
    return m;
}

std::function<std::shared_ptr<OVBlurEffect>()>& blurEffectFactory()
{
    static std::function<std::shared_ptr<OVBlurEffect>()> factory;
    return factory;
}

}  // namespace

OVVideoOutputView::OVVideoOutputView(const gfx::Rect& frame) : ui::View(frame) {}

OVVideoOutputView::~OVVideoOutputView()
{
    // Both callbacks hold the view weakly, so cancelling only removes work that would find no
    // view.
    ovCancelPerformWhenAppIsInForeground(blurToken1_);
    ovCancelPerformWhenAppIsInForeground(blurToken2_);
}

std::weak_ptr<OVVideoOutputView> OVVideoOutputView::weakSelf()
{
    // shared_from_this needs a shared owner, so this cannot be used from the constructor or the
    // destructor.
    return std::static_pointer_cast<OVVideoOutputView>(shared_from_this());
}

std::shared_ptr<ui::ImageView> OVVideoOutputView::makeImageView() const
{
    auto view = std::make_shared<ui::ImageView>();
    view->setFrame(bounds());
    view->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    view->setContentMode(ui::ContentMode::ScaleToFill);
    // Views start transparent; an alpha of 0 is also how the other methods tell that a view is not
    // showing.
    view->setAlpha(0);
    view->setUserInteractionEnabled(false);
    return view;
}

void OVVideoOutputView::doInit()
{
    setUserInteractionEnabled(false);
    placeholderImageView_ = makeImageView();
    addSubview(placeholderImageView_);
    blurredImageView_ = makeImageView();
    addSubview(blurredImageView_);
    setBackgroundColor(gfx::Color::black());
}

void OVVideoOutputView::layoutSubviews()
{
    // The order matters: the blurred view is raised last, so it ends above the still, and both end
    // above subviews an output added later.
    if (placeholderImageView_) bringSubviewToFront(placeholderImageView_.get());
    if (blurredImageView_) bringSubviewToFront(blurredImageView_.get());
    ui::View::layoutSubviews();
}

OVOutputImage OVVideoOutputView::lastImage()
{
    auto buffer = lastPixelBuffer();
    return buffer ? imageFromPixelBuffer(buffer) : nullptr;
}

void OVVideoOutputView::pauseWithImage(OVOutputImage image)
{
    // Already paused: only a new still is taken over, without calling the pause hook or fading. A
    // pause without an image changes nothing here.
    if (paused_) {
        if (!image) return;
        ++placeholderVersion_;
        placeholderImageView_->setImage(image);
        // The blurred copy covers the still, so it has to be made again from the new one. The
        // callback reads the still when it runs, so it uses the latest image.
        if (blurredImageView_->alpha() != 0) {
            ovCancelPerformWhenAppIsInForeground(blurToken1_);
            auto weak = weakSelf();
            blurToken1_ = ovPerformWhenAppIsInForeground([weak] {
                auto self = weak.lock();
                if (!self) return;
                self->blurredImageView_->setImage(blurImage(self->placeholderImageView_->image()));
            });
        }
        return;
    }
    paused_ = true;
    // Rearms the notice to the delegate, so the first frame shown after this pause is reported
    // again by hidePlaceholder().
    videoContentAvailableNotificationSent_ = false;
    if (image) {
        outputViewDidPause();
    } else {
        // The frame is fetched before the pause hook runs, so it is the picture the output held up
        // to the pause. The delegate gets it too, while a missing frame is not delivered.
        auto frame = lastImage();
        haveLastImage(frame, currentPlayerItem_.lock());
        outputViewDidPause();
        // With no frame and the blurred copy showing, what is on screen stays.
        if (!frame && blurredImageView_->alpha() != 0 && blurredImageView_->image()) return;
        // Order of preference: the frame just fetched, then the still already in place, then the
        // delegate's fallback. The image may still be null after all three.
        if (frame)
            image = frame;
        else if (placeholderImageView_->image())
            image = placeholderImageView_->image();
        else if (auto d = delegate())
            image = d->fallbackPauseImage();
    }
    ++placeholderVersion_;
    placeholderImageView_->setImage(image);
    placeholderImageView_->setAlpha(1);
    // A fade still running on the layer would go on drawing its own opacity over the alpha of 1
    // just set.
    placeholderImageView_->layer()->removeAnimation("opacity");
    if (image) {
        // The old blurred view fades out on its own and is kept alive by the closures until it is
        // removed. A fresh transparent view takes its place at once, so a following blur() finds
        // alpha 0 and can go ahead.
        auto old = blurredImageView_;
        ui::View::animate(0.5, 0, kFadeOptions, [old] { old->setAlpha(0); },
                          [old](bool) { old->removeFromSuperview(); });
        blurredImageView_ = makeImageView();
        addSubview(blurredImageView_);
    }
}

void OVVideoOutputView::resume()
{
    // The still stays up after resuming; it goes when an output shows a frame and calls
    // hidePlaceholder().
    if (!paused_) return;
    paused_ = false;
    outputViewDidResume();
}

void OVVideoOutputView::reset()
{
    // Clears both views at once, with no fade and without calling the resume hook.
    paused_ = false;
    placeholderImageView_->setImage(nullptr);
    blurredImageView_->setImage(nullptr);
    placeholderImageView_->setAlpha(0);
    blurredImageView_->setAlpha(0);
}

void OVVideoOutputView::blur()
{
    if (!placeholderImageView_->image()) return;
    // Each request takes a new number and the later stages compare it. If this one gets 5 and a
    // new still then raises the version to 6, the result for 5 is dropped.
    const int64_t version = ++placeholderVersion_;
    ovCancelPerformWhenAppIsInForeground(blurToken2_);
    auto weak = weakSelf();
    // Three stages: wait for the foreground and pick up the still on the view, blur it on the
    // background queue, then return to the main thread to show it.
    blurToken2_ = ovPerformWhenAppIsInForeground([weak, version] {
        auto self = weak.lock();
        if (!self || self->placeholderVersion_ != version) return;
        OVOutputImage still = self->placeholderImageView_->image();
        ovPerformBlockInBackground([weak, still, version] {
            OVOutputImage blurred = blurImage(still);
            ovPerformBlockOnMainThread([weak, blurred, version] {
                auto self = weak.lock();
                if (!self || self->placeholderVersion_ != version || self->blurredImageView_->alpha() != 0) return;
                // Every try failed: the placeholder stays as it is.
                if (!blurred) return;
                // The closures keep this very view, because a pause during the four-second fade
                // may replace blurredImageView_.
                auto view = self->blurredImageView_;
                view->setImage(blurred);
                ui::View::animate(4.0, 0, kFadeOptions, [view] { view->setAlpha(1); }, [weak, version](bool) {
                    auto self = weak.lock();
                    // Under the finished blur the still is no longer needed. A later pause without
                    // a frame therefore relies on the blurred copy staying up.
                    if (self && self->placeholderVersion_ == version) self->placeholderImageView_->setImage(nullptr);
                });
            });
        });
    });
}

void OVVideoOutputView::setBlurEffectFactory(std::function<std::shared_ptr<OVBlurEffect>()> factory)
{
    std::lock_guard lock(factoryMutex());
    blurEffectFactory() = std::move(factory);
}

OVOutputImage OVVideoOutputView::blurImage(const OVOutputImage& image)
{
    if (!image || image->isEmpty()) return nullptr;
    // At scale 1 and upright, the size is counted in pixels, which the size limit and the blur
    // radius below rely on.
    OVOutputImage input = image->withScale(1.0, gfx::ImageOrientation::Up);
    const gfx::Rect fitted = ovScaledImageRectForDestinationSize(*input, {400, 300}, 1.0, false);
    // Only shrinks: a 1600 × 900 still becomes 400 × 225, while one that already fits keeps its
    // size. If scaling fails, the full-size input is blurred instead.
    if (fitted.width() < input->size().width) {
        auto smaller = ovImageByScalingProportionallyToSize(input, fitted.size, 1.0, false, true);
        if (smaller) input = smaller;
    }
    std::function<std::shared_ptr<OVBlurEffect>()> factory;
    {
        // The factory is copied under the lock and called outside it, so building an effect never
        // holds up setBlurEffectFactory().
        std::lock_guard lock(factoryMutex());
        factory = blurEffectFactory();
    }
    for (int attempt = 0; attempt < kBlurTries; ++attempt) {
        auto effect = factory ? factory() : std::make_shared<OVBlurEffect>();
        effect->setEffectType(5);
        effect->setSaturation(1.3);
        effect->setBlurRadiusInPixels(10);
        if (auto out = effect->imageByFilteringImage(*input)) return out;
        fnd::Console::logf("Blur effect gave no image (try %d of %d)", attempt + 1, kBlurTries);
    }
    return nullptr;
}

void OVVideoOutputView::hidePlaceholder()
{
    // The delegate is told once, until a new pause clears the flag; the calls for later frames
    // pass through.
    if (!videoContentAvailableNotificationSent_) {
        if (auto d = delegate()) d->videoContentBecameAvailable();
        videoContentAvailableNotificationSent_ = true;
    }
    if (placeholderImageView_->alpha() == 0 && blurredImageView_->alpha() == 0) return;
    // The new number also makes a blur still in progress drop its result, so it cannot appear over
    // the running video.
    const int64_t version = ++placeholderVersion_;
    auto placeholder = placeholderImageView_, blurred = blurredImageView_;
    auto weak = weakSelf();
    ui::View::animate(
        0.5, 0, kFadeOptions,
        [placeholder, blurred] {
            placeholder->setAlpha(0);
            blurred->setAlpha(0);
        },
        [weak, version](bool) {
            auto self = weak.lock();
            // A pause during the fade raises the version, and its still must not be cleared by
            // this older completion.
            if (!self || self->placeholderVersion_ != version) return;
            self->placeholderImageView_->setImage(nullptr);
            self->blurredImageView_->setImage(nullptr);
        });
}

bool OVVideoOutputView::checkLastImage()
{
    auto buffer = lastPixelBuffer();
    // The item is held strongly from here on, so the image is delivered with the item current at
    // the call even if the view moves to another one meanwhile.
    auto item = currentPlayerItem_.lock();
    if (!buffer) return false;
    auto weak = weakSelf();
    // The conversion reads the adjustments as they are now, not from another thread later.
    const Adjustments adjustments = currentAdjustments();
    ovPerformBlockInBackground([weak, buffer, item, adjustments]() mutable {
        OVOutputImage image = convert(buffer, adjustments);
        // Gives up this reference to the buffer before the scaling, which needs only the converted
        // image; the lambda is mutable for this.
        buffer.reset();
        // The aspect of the media item's presentation size. Without media info that size is 0 (or not a
        // number): the frame then keeps its own aspect rather than being divided by it.
        gfx::Size presentation;
        if (item && item->item()) presentation = item->item()->originalPresentationSize();
        const double w = presentation.width, h = presentation.height;
        if (image && w > 0 && h > 0 && std::isfinite(w) && std::isfinite(h)) {
            // Keeps the width and corrects the height: a 720 × 576 frame presented at 1024 × 576
            // becomes 720 × 405.
            const double targetHeight = std::round(image->size().width * h / w);
            if (targetHeight >= 1 && targetHeight != image->size().height)
                if (auto scaled = ovImageByScalingToSize(image, {image->size().width, targetHeight}, 1.0, false))
                    image = scaled;
        }
        deliverLastImage(weak, cappedImage(image), item);
    });
    return true;
}

OVOutputImage OVVideoOutputView::cappedImage(OVOutputImage image)
{
    if (!image) return nullptr;
    const double maxWidth = OVLoadItemRequest::maxImageWidth();
    gfx::Size size = image->size();
    // With a limit of 640, for instance, 1920 × 1080 becomes 640 × 360. Narrower images are never
    // enlarged, and a failed scaling leaves the image as it was.
    if (size.width > maxWidth) size = {maxWidth, std::round(size.height * maxWidth / size.width)};
    if (size != image->size())
        if (auto scaled = ovImageByScalingProportionallyToSize(image, size, image->scale(), false, false))
            image = scaled;
    return image;
}

void OVVideoOutputView::deliverLastImage(std::weak_ptr<OVVideoOutputView> weak, OVOutputImage image,
                                         std::shared_ptr<OVPlayerItem> item)
{
    if (!image) return;
    ovPerformBlockOnMainThread([weak, image, item] {
        // The view may be gone by the time the main thread gets here; the delegate is looked up
        // only now, so the current one is called.
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate()) d->haveLastImage(image, item);
    });
}

void OVVideoOutputView::haveLastImage(OVOutputImage image, std::shared_ptr<OVPlayerItem> item)
{
    // The capping runs on the calling thread; only the delivery is posted.
    deliverLastImage(weakSelf(), cappedImage(std::move(image)), std::move(item));
}

const std::array<float, 9>& OVVideoOutputView::bt601Matrix()
{
    // Stored column by column, so the first zero is the share of Cb in red and the last the share
    // of Cr in blue.
    static const std::array<float, 9> m = {1.164f, 1.164f, 1.164f, 0.0f, -0.392f, 2.017f, 1.596f, -0.813f, 0.0f};
    return m;
}

const std::array<float, 9>& OVVideoOutputView::bt709Matrix()
{
    static const std::array<float, 9> m = {1.164f, 1.164f, 1.164f, 0.0f, -0.213f, 2.112f, 1.793f, -0.533f, 0.0f};
    return m;
}

const std::array<float, 9>& OVVideoOutputView::bt2020Matrix()
{
    static const std::array<float, 9> m = av::videoRangeMatrix(av::YCbCrMatrix::BT2020);
    return m;
}

std::array<float, 9> OVVideoOutputView::conversionMatrixForPixelBuffer(const av::PixelBuffer& buffer)
{
    const std::string matrix = buffer.attachment(av::kYCbCrMatrixAttachmentKey);
    // A buffer tagged BT.2020 gets its own matrix; a tag that matches neither name is treated as
    // BT.709.
    return matrix == av::kYCbCrMatrixITU_R_601    ? bt601Matrix()
           : matrix == av::kYCbCrMatrixITU_R_2020 ? bt2020Matrix()
                                                  : bt709Matrix();
}

bool OVVideoOutputView::hasAdjustments() const
{
    // Neutral values are contrast 1, brightness 0 and exposure 0. An output that does not support
    // adjustments reports none, whatever its values are.
    return supportsAdjustments() && (contrast() != 1 || brightness() != 0 || exposure() != 0);
}

OVVideoOutputView::Adjustments OVVideoOutputView::currentAdjustments() const
{
    return {hasAdjustments(), contrast(), brightness(), exposure()};
}

OVOutputImage OVVideoOutputView::imageFromPixelBuffer(const av::PixelBufferPtr& buffer) const
{
    return convert(buffer, currentAdjustments());
}

OVOutputImage OVVideoOutputView::imageFromPixelBuffer2(const av::PixelBufferPtr& buffer) const
{
    // Always takes the processor path, even where convert() would choose the direct picture.
    return processorImage(buffer, currentAdjustments());
}

OVOutputImage OVVideoOutputView::convert(const av::PixelBufferPtr& buffer, const Adjustments& adjustments)
{
    if (!buffer) return nullptr;
    // The direct route needs a matrix other than BT.601 and no adjustments; everything else is
    // computed in processorImage().
    if (conversionMatrixForPixelBuffer(*buffer) != bt601Matrix() && !adjustments.any)
        return av::pictureOfPixelBuffer(*buffer);
    return processorImage(buffer, adjustments);
}

namespace {

void applyAdjustments(gfx::Bitmap& bitmap, float bright, float con, float exp)
{
    // Fixed point with 8 fraction bits. Brightness 0.1, contrast 1.2 and exposure 1 give 25, 307
    // and 512: a channel of 100 goes to 125, then 124 around the pivot 127, then 248. The order of
    // the three steps affects the result.
    const int b = int(bright * 256), c = int(con * 256), e = int(std::exp2(exp) * 256);
    uint8_t* data = bitmap.mutableBytes();
    for (int y = 0; y < bitmap.height(); ++y) {
        uint8_t* p = data + size_t(y) * size_t(bitmap.bytesPerRow());
        for (int x = 0; x < bitmap.width(); ++x, p += 4)
            for (int k = 0; k < 3; ++k) {
                // 64 bits hold the products before the shift, and the clamp below brings the value
                // back to a byte. The fourth byte, alpha, is not touched.
                int64_t v = p[k];
                if (bright != 0) v += b;
                if (con != 1) v = ((int64_t(c) * (v - 127)) >> 8) + 127;
                if (exp != 0) v = (int64_t(e) * v) >> 8;
                p[k] = uint8_t(v < 1 ? 0 : std::min<int64_t>(v, 255));
            }
    }
}

}  // namespace

OVOutputImage OVVideoOutputView::processorImage(const av::PixelBufferPtr& buffer, const Adjustments& adjustments)
{
    if (!buffer) return nullptr;
    // Wide-gamut and high-dynamic-range pictures go through linear light first (no single matrix does it).
    if (const auto mapping = av::displayMappingFor(*buffer); !mapping.isIdentity()) {
        buffer->lockReadOnly();
        auto bitmap = av::mappedBitmapOfNV12(av::planesOf(*buffer), buffer->matrix(), mapping);
        buffer->unlock();
        if (!bitmap) return nullptr;
        if (adjustments.any) applyAdjustments(*bitmap, adjustments.brightness, adjustments.contrast, adjustments.exposure);
        bitmap->markDirty();
        return gfx::Image::withBitmap(bitmap, 1.0, gfx::ImageOrientation::Up);
    }
    const auto m = conversionMatrixForPixelBuffer(*buffer);
    // Input bytes (A, Y, Cb, Cr); output bytes B, G, R, A of the fixed layout. Column c of the matrix holds
    // the contribution of input c + 1 to R, G and B.
    int16_t matrix[16] = {};
    // Alpha passes through whole: 256 / 256 keeps an opaque frame opaque (255 / 256 would leave colour above
    // alpha in premultiplied pixels).
    matrix[0 * 4 + 3] = 256;
    for (int c = 0; c < 3; ++c) {
        const int row = c + 1;
        // Factors are scaled by 255 and later divided by 256. The BT.601 luma factor 1.164 becomes
        // 296, so luma 235 less the bias of 16 gives 219 × 296 / 256, about 253.
        matrix[row * 4 + 2] = int16_t(m[size_t(c * 3 + 0)] * 255);  // to R
        matrix[row * 4 + 1] = int16_t(m[size_t(c * 3 + 1)] * 255);  // to G
        matrix[row * 4 + 0] = int16_t(m[size_t(c * 3 + 2)] * 255);  // to B
    }
    // Added before the multiplication: luma 16 becomes 0, and chroma 128, which means no colour,
    // becomes 0 as well.
    const int16_t preBias[4] = {0, -16, -128, -128};

    buffer->lockReadOnly();
    auto bitmap = av::interleavedAYCbCr(av::planesOf(*buffer));
    if (bitmap) {
        // Works in place: each A, Y, Cb, Cr pixel is overwritten by its B, G, R, A result, so no
        // second bitmap is needed.
        const long error = gfx::matrixMultiply8888(bitmap->mutableBytes(), bitmap->width(), bitmap->height(),
                                                   size_t(bitmap->bytesPerRow()), matrix, 256, preBias, nullptr);
        if (error != gfx::kMatrixMultiplyNoError) fnd::Console::logf("vImageMatrixMultiply returned error %zi", ssize_t(error));
    }
    // Unlocks before the null check, so the buffer is released on the failure path too.
    buffer->unlock();
    if (!bitmap) return nullptr;

    if (adjustments.any) applyAdjustments(*bitmap, adjustments.brightness, adjustments.contrast, adjustments.exposure);
    bitmap->markDirty();
    return gfx::Image::withBitmap(bitmap, 1.0, gfx::ImageOrientation::Up);
}

void OVVideoOutputViewDisplayLinkDelegate::displayLinkCallback(ui::DisplayLink* link)
{
    // A tick that arrives after the view is gone does nothing.
    if (auto target = actualTarget_.lock()) target->displayLinkCallback(link);
}
