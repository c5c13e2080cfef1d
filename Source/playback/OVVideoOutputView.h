#pragma once
// The base of the views that put a player item's picture on screen. It holds what the outputs share: the
// placeholder still and its blurred copy over the picture, the pause / resume / reset / blur protocol the
// video view drives, the last frame as an image for thumbnails, and the conversion of a two-plane 4:2:0
// pixel buffer into an image (with the picture adjustments applied on the processor).
//
// Every visible change of either image view raises placeholderVersion; an asynchronous step that began under
// an older value does nothing when it ends.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "Platform/Media/PixelBuffer.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/View.h"
#include "Source/core/OVExecution.h"

namespace ui {
class DisplayLink;
class Layer;
}  // namespace ui

class OVPlayer;
class OVPlayerItem;
class OVBlurEffect;
namespace av {
class QueuePlayer;
}

using OVOutputImage = std::shared_ptr<const gfx::Image>;

class OVVideoOutputViewDelegate {
public:
    virtual ~OVVideoOutputViewDelegate() = default;
    // The first frame of the current item is on screen.
    virtual void videoContentBecameAvailable() = 0;
    // An image for a pause that has no frame to show.
    virtual OVOutputImage fallbackPauseImage() = 0;
    // The last frame, scaled down, and the item it belongs to.
    virtual void haveLastImage(OVOutputImage image, std::shared_ptr<OVPlayerItem> item) = 0;
    // The platform player layer the layer output has just made.
    virtual void playerLayerIsAvailable(std::shared_ptr<ui::Layer> layer) = 0;
};

class OVVideoOutputView : public ui::View {
public:
    // Made through create() (or a subclass's equivalent), which runs doInit after construction.
    explicit OVVideoOutputView(const gfx::Rect& frame);
    ~OVVideoOutputView() override;
    const char* className() const override { return "OVVideoOutputView"; }

    template <class T = OVVideoOutputView>
    static std::shared_ptr<T> create(const gfx::Rect& frame = {})
    {
        auto view = std::make_shared<T>(frame);
        static_cast<OVVideoOutputView&>(*view).doInit();
        return view;
    }

    virtual void setPlayerItem(const std::shared_ptr<OVPlayerItem>& item) { currentPlayerItem_ = item; }
    // The player facade and its current platform player, for the outputs that follow them.
    virtual void setPlayer(const std::shared_ptr<OVPlayer>& player) { (void)player; }
    virtual void setAVPlayer(const std::shared_ptr<av::QueuePlayer>& player) { (void)player; }
    std::shared_ptr<OVPlayerItem> currentPlayerItem() const { return currentPlayerItem_.lock(); }

    // --- the protocol the video view drives --------------------------------------------------------------
    void pauseWithImage(OVOutputImage image);
    void pause() { pauseWithImage(nullptr); }
    void resume();
    void reset();
    void blur();
    // Called by the outputs on the main thread when a frame of the current item is shown.
    void hidePlaceholder();
    // Hands the current frame (converted on the background queue) to the delegate; NO without a frame.
    bool checkLastImage();
    // Caps the width at the item-request width and hands the image to the delegate on the main thread.
    void haveLastImage(OVOutputImage image, std::shared_ptr<OVPlayerItem> item);
    OVOutputImage lastImage();

    // --- conversions -------------------------------------------------------------------------------------
    // The buffer's colour matrix (column-major: Y, Cb, Cr columns of R, G, B): BT.601 for an "ITU_R_601_4"
    // attachment, BT.709 otherwise.
    static std::array<float, 9> conversionMatrixForPixelBuffer(const av::PixelBuffer& buffer);
    static const std::array<float, 9>& bt601Matrix();
    static const std::array<float, 9>& bt709Matrix();
    static const std::array<float, 9>& bt2020Matrix();
    bool hasAdjustments() const;
    OVOutputImage imageFromPixelBuffer(const av::PixelBufferPtr& buffer) const;
    // The processor path: the integer matrix multiply, then the adjustments when there are any.
    OVOutputImage imageFromPixelBuffer2(const av::PixelBufferPtr& buffer) const;
    // The blurred backdrop of an image (background queue): fitted into 400 × 300, effect type 5, saturation
    // 1.3, radius 10 px. Tries three times at most; nullptr when every try gave nothing.
    static OVOutputImage blurImage(const OVOutputImage& image);
    // Test seam: the effect each try builds (a fresh one per try).
    static void setBlurEffectFactory(std::function<std::shared_ptr<OVBlurEffect>()> factory);

    // --- properties -------------------------------------------------------------------------------------
    // Read by the outputs' frame queues too.
    bool paused() const { return paused_.load(); }
    void setPaused(bool v) { paused_ = v; }
    bool layoutUsingTransform() const { return layoutUsingTransform_; }
    virtual void setLayoutUsingTransform(bool v) { layoutUsingTransform_ = v; }
    bool enableSubtitleDisplay() const { return enableSubtitleDisplay_; }
    virtual void setEnableSubtitleDisplay(bool v) { enableSubtitleDisplay_ = v; }
    virtual bool supportsAdjustments() const { return false; }
    std::shared_ptr<OVVideoOutputViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<OVVideoOutputViewDelegate> d) { delegate_ = std::move(d); }
    virtual float contrast() const { return contrast_; }
    virtual void setContrast(float v) { contrast_ = v; }
    virtual float brightness() const { return brightness_; }
    virtual void setBrightness(float v) { brightness_ = v; }
    virtual float exposure() const { return exposure_; }
    virtual void setExposure(float v) { exposure_ = v; }

    int64_t placeholderVersion() const { return placeholderVersion_; }
    bool videoContentAvailableNotificationSent() const { return videoContentAvailableNotificationSent_; }
    const std::shared_ptr<ui::ImageView>& placeholderImageView() const { return placeholderImageView_; }
    const std::shared_ptr<ui::ImageView>& blurredImageView() const { return blurredImageView_; }

    void layoutSubviews() override;
    // The display link's tick, through the trampoline.
    virtual void displayLinkCallback(ui::DisplayLink* link) { (void)link; }

protected:
    virtual void doInit();
    // Hooks of the outputs.
    virtual av::PixelBufferPtr lastPixelBuffer() { return nullptr; }
    virtual void outputViewDidPause() {}
    virtual void outputViewDidResume() {}

private:
    // The adjustments as read on the main thread, for a conversion elsewhere.
    struct Adjustments {
        bool any = false;
        float contrast = 1, brightness = 0, exposure = 0;
    };
    Adjustments currentAdjustments() const;
    static OVOutputImage convert(const av::PixelBufferPtr& buffer, const Adjustments& adjustments);
    static OVOutputImage processorImage(const av::PixelBufferPtr& buffer, const Adjustments& adjustments);
    static OVOutputImage cappedImage(OVOutputImage image);
    static void deliverLastImage(std::weak_ptr<OVVideoOutputView> weak, OVOutputImage image,
                                 std::shared_ptr<OVPlayerItem> item);
    std::shared_ptr<ui::ImageView> makeImageView() const;
    std::weak_ptr<OVVideoOutputView> weakSelf();

    std::shared_ptr<ui::ImageView> placeholderImageView_;
    std::shared_ptr<ui::ImageView> blurredImageView_;
    std::weak_ptr<OVPlayerItem> currentPlayerItem_;
    int64_t placeholderVersion_ = 0;
    bool videoContentAvailableNotificationSent_ = false;
    OVToken blurToken1_ = 0;
    OVToken blurToken2_ = 0;
    std::atomic<bool> paused_{false};
    bool layoutUsingTransform_ = false;
    bool enableSubtitleDisplay_ = false;
    std::weak_ptr<OVVideoOutputViewDelegate> delegate_;
    float contrast_ = 1, brightness_ = 0, exposure_ = 0;
};

// Lets a display link call an output view without keeping it alive.
class OVVideoOutputViewDisplayLinkDelegate : public fnd::Object {
public:
    const char* className() const override { return "OVVideoOutputViewDisplayLinkDelegate"; }
    void displayLinkCallback(ui::DisplayLink* link);
    std::shared_ptr<OVVideoOutputView> actualTarget() const { return actualTarget_.lock(); }
    void setActualTarget(std::weak_ptr<OVVideoOutputView> t) { actualTarget_ = std::move(t); }
    const std::string& actualSelector() const { return actualSelector_; }
    void setActualSelector(std::string s) { actualSelector_ = std::move(s); }

private:
    std::weak_ptr<OVVideoOutputView> actualTarget_;
    std::string actualSelector_ = "displayLinkCallback:";
};
