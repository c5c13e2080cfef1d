#include "Platform/Media/PlayerLayer.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/TextLayout.h"
#include "Platform/Media/QueuePlayer.h"
#include "Platform/Media/VideoColor.h"
#include "Platform/Media/VideoPicture.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/DesktopWindow.h"
#include "Platform/UI/DisplayLink.h"
#include "Platform/UI/FrameClock.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace av {

namespace {

// Draws the cues of the sample it holds, centred at its bottom, white on a dark veil.
class SubtitleLayer : public ui::Layer {
public:
    const char* className() const override { return "AVSubtitleLayer"; }
    void setSample(std::optional<SubtitleSample> s)
    {
        const bool same = s.has_value() == sample_.has_value() &&
                          (!s || (s->content.size() == sample_->content.size() &&
                                  std::equal(s->content.begin(), s->content.end(), sample_->content.begin(),
                                             [](const auto& a, const auto& b) { return a.string() == b.string(); })));
        sample_ = std::move(s);
        if (!same) setNeedsDisplay();
    }
    const std::optional<SubtitleSample>& sample() const { return sample_; }
    // Picture subtitles: their bitmaps composed on their canvas, stretched over the picture.
    void setPictures(std::vector<SubtitlePicture> pictures)
    {
        auto key = [](const std::vector<SubtitlePicture>& list) {
            std::vector<const gfx::Image*> images;
            for (const auto& p : list)
                for (const auto& part : p.parts) images.push_back(part.image.get());
            return images;
        };
        if (key(pictures) == key(pictures_)) return;
        pictures_ = std::move(pictures);
        picture_ = composedSubtitlePicture(pictures_);
        setNeedsDisplay();
    }
    const std::shared_ptr<const gfx::Image>& picture() const { return picture_; }
    bool drawsContent() const override { return true; }
    void drawInContext(gfx::Context* context) override
    {
        if (context && picture_) context->drawImage(*picture_, bounds());
        if (!context || !sample_ || sample_->content.empty()) return;
        const gfx::Rect b = bounds();
        const double size = std::clamp(b.size.height / 12, 10.0, 48.0);
        double bottom = b.size.height - size / 2;
        for (auto it = sample_->content.rbegin(); it != sample_->content.rend(); ++it) {
            gfx::TextLayout text(*it, gfx::Font::systemFont(size), gfx::Color::whiteColor());
            text.setWidth(b.size.width * 0.9);
            text.setAlignment(gfx::TextAlign::Center);
            const gfx::Size s = text.size();
            const double top = bottom - s.height;
            context->setFillColor(gfx::Color(0, 0, 0, 0.5));
            context->fillRect(gfx::Rect((b.size.width - s.width) / 2 - 4, top - 2, s.width + 8, s.height + 4));
            text.draw(*context, gfx::Point(b.size.width * 0.05, top));
            bottom = top - 4;
        }
    }

private:
    std::optional<SubtitleSample> sample_;
    std::vector<SubtitlePicture> pictures_;
    std::shared_ptr<const gfx::Image> picture_;
};

// The layer's own output: it lists among the item's outputs, but under a class name of its own, so
// that code looking for the item's player-item video outputs passes it by.
class LayerVideoOutput : public VideoOutput {
public:
    const char* className() const override { return "AVPlayerLayerVideoOutput"; }
};

// How a picture stored with the transform is turned upright: by whole quarter turns clockwise (a
// phone's portrait clip is stored lying on its side, with a display matrix that stands it up).
gfx::ImageOrientation orientationOf(const AffineTransform& t)
{
    if (t.a == 0 && t.b == 0) return gfx::ImageOrientation::Up;
    const long quarters = std::lround(std::atan2(t.b, t.a) / (M_PI / 2));
    switch (((quarters % 4) + 4) % 4) {
    case 1: return gfx::ImageOrientation::Right;
    case 2: return gfx::ImageOrientation::Down;
    case 3: return gfx::ImageOrientation::Left;
    default: return gfx::ImageOrientation::Up;
    }
}

bool liesOnItsSide(gfx::ImageOrientation o)
{
    return o == gfx::ImageOrientation::Left || o == gfx::ImageOrientation::Right;
}

// How many times its points a layer is seen larger in the window, across and down: the scale of the
// transforms from it up to the root (the video container's scale for the floating picture's place).
gfx::Size scaleInWindow(const ui::Layer& layer)
{
    double sx = 1, sy = 1;
    for (const ui::Layer* l = &layer; l; l = l->superlayer()) {
        const gfx::AffineTransform t = l->affineTransform();
        sx *= std::hypot(t.a, t.b);
        sy *= std::hypot(t.c, t.d);
    }
    return {sx, sy};
}

std::shared_ptr<ui::Layer> named(std::shared_ptr<ui::Layer> l, const char* role)
{
    l->setName(role);
    return l;
}

}  // namespace

std::shared_ptr<PlayerLayer> PlayerLayer::withPlayer(std::shared_ptr<QueuePlayer> player)
{
    auto layer = std::make_shared<PlayerLayer>();
    layer->setPlayer(std::move(player));
    return layer;
}

PlayerLayer::PlayerLayer() { setUp(); }

void PlayerLayer::setUp()
{
    container_ = named(std::make_shared<ui::Layer>(), "videocontainer");
    video_ = named(std::make_shared<ui::Layer>(), "videolayer");
    indicator_ = named(std::make_shared<ui::Layer>(), "pictureindicator");
    subtitle_ = named(std::make_shared<SubtitleLayer>(), "subtitle");
    video_->setContentsGravity("resize");
    video_->setBackgroundColor(gfx::Color::black());
    indicator_->setHidden(true);
    container_->addSublayer(video_);
    addSublayer(container_);
    addSublayer(indicator_);
    addSublayer(subtitle_);
    output_ = std::make_shared<LayerVideoOutput>();
    output_->setCountsPicturesWhenSeen(true);
    // A layout request made while the layer is being built cannot be queued yet (no owner holds it):
    // lay out now, so that later requests queue normally.
    layoutIfNeeded();
}

PlayerLayer::~PlayerLayer()
{
    stopFollowing();
    if (auto item = attached_.lock()) item->removeOutput(output_);
}

void PlayerLayer::stopFollowing()
{
    if (link_) link_->invalidate();
    link_.reset();
    if (painter_ >= 0) ui::FrameClock::shared().removePainter(painter_);
    painter_ = -1;
}

void PlayerLayer::setPlayer(std::shared_ptr<QueuePlayer> player)
{
    if (player == player_) return;
    auto old = std::exchange(player_, std::move(player));
    stopFollowing();
    attachTo(nullptr);
    if (hasObservers(kPlayerLayerPlayerKey)) didChangeValueForKey(kPlayerLayerPlayerKey, old, player_);
    if (!player_) return;
    std::weak_ptr<PlayerLayer> weak = std::static_pointer_cast<PlayerLayer>(shared_from_this());
    link_ = ui::Screen::main().displayLink([weak](ui::DisplayLink&) {
        if (auto self = weak.lock()) self->refresh();
    });
    link_->addToRunLoop(fnd::RunLoop::main(), fnd::kCommonRunLoopModes);
    painter_ = ui::FrameClock::shared().addPainter([weak] {
        if (auto self = weak.lock()) self->framePainted();
    });
    refresh();
}

void PlayerLayer::setVideoGravity(VideoGravity gravity)
{
    if (gravity == gravity_) return;
    gravity_ = gravity;
    setNeedsLayout();
}

gfx::Rect PlayerLayer::videoRect() const
{
    const gfx::Rect b = bounds();
    const gfx::Size v = presentationSize_;
    if (!(v.width > 0 && v.height > 0) || gravity_ == VideoGravity::Resize || b.size.width <= 0 || b.size.height <= 0)
        return b;
    const double sx = b.size.width / v.width, sy = b.size.height / v.height;
    const double s = gravity_ == VideoGravity::ResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
    const double w = v.width * s, h = v.height * s;
    return gfx::Rect(b.origin.x + (b.size.width - w) / 2, b.origin.y + (b.size.height - h) / 2, w, h);
}

void PlayerLayer::setFrame(const gfx::Rect& frame)
{
    ui::Layer::setFrame(frame);
    setNeedsLayout();
}

void PlayerLayer::layoutSublayers()
{
    const gfx::Rect b = bounds();
    container_->setFrame(b);
    indicator_->setFrame(b);
    const gfx::Rect r = videoRect();
    video_->setFrame(r);
    subtitle_->setFrame(r);
    ui::Layer::layoutSublayers();
}

std::optional<SubtitleSample> PlayerLayer::shownSubtitle() const
{
    return static_cast<SubtitleLayer&>(*subtitle_).sample();
}

std::shared_ptr<const gfx::Image> PlayerLayer::shownSubtitlePicture() const
{
    return static_cast<SubtitleLayer&>(*subtitle_).picture();
}

void PlayerLayer::attachTo(const std::shared_ptr<PlayerItem>& item)
{
    auto old = attached_.lock();
    if (old == item) return;
    if (old) old->removeOutput(output_);
    attached_ = item;
    video_->setContents(nullptr);
    uncounted_.reset();
    static_cast<SubtitleLayer&>(*subtitle_).setSample(std::nullopt);
    static_cast<SubtitleLayer&>(*subtitle_).setPictures({});
    setReadyForDisplay(false);
    if (item) item->addOutput(output_);
}

void PlayerLayer::setReadyForDisplay(bool ready)
{
    if (ready == readyForDisplay_) return;
    readyForDisplay_ = ready;
    didChangeValueForKey(kPlayerLayerReadyForDisplayKey, !ready, ready);
}

std::shared_ptr<const gfx::Image> PlayerLayer::pictureShown(PixelBuffer& buffer) const
{
    // A picture in the display's own colours is scaled and converted straight to the pixels the
    // video layer covers where it is seen, through the conversion's filtered shrink: a 1080p picture in
    // a small window is not first made whole (8 MB a picture) and then scaled down again as it is
    // drawn, where the drawing's scale reads a few samples about each pixel and aliases fine detail.
    // The desktop window shows one pixel a point, fewer than the screen's scale gives (an external
    // screen its own scale), and the layers above may show it smaller still. It is never made larger
    // than it is: the drawing scales a small picture up as well. Another's colours are brought to the
    // display first.
    const ui::Window* window = windowShowing();
    const double scale = window && window->screen()->isExternal() ? window->screen()->scale()
                                                                  : ui::DesktopWindow::pixelsPerPointShown();
    // Where the video layer is going to be: it is laid out only at the end of the turn, and a
    // picture taken before that (the first, right after the frame was set) would find it empty.
    gfx::Size size = videoRect().size;
    const gfx::Size seen = scaleInWindow(*container_);
    size.width *= seen.width;
    size.height *= seen.height;
    // A turned picture is converted as it is stored and drawn turned: the video rectangle has the
    // upright shape, the stored picture the other one.
    if (liesOnItsSide(orientation_)) std::swap(size.width, size.height);
    const int width = std::min(int(std::lround(size.width * scale)), buffer.width());
    const int height = std::min(int(std::lround(size.height * scale)), buffer.height());
    if (width > 0 && height > 0 && displayMappingFor(buffer).isIdentity())
        if (auto bitmap = gfx::Bitmap::createForOverwrite(width, height, true);
            bitmap && convertPixelBufferInto(buffer, *bitmap))
            return gfx::Image::withBitmap(std::move(bitmap), 1, orientation_);
    auto picture = pictureOfPixelBuffer(buffer);
    if (picture && orientation_ != gfx::ImageOrientation::Up) return picture->withScale(picture->scale(), orientation_);
    return picture;
}

ui::Window* PlayerLayer::windowShowing() const
{
    const ui::Layer* root = this;
    while (root->superlayer()) root = root->superlayer();
    ui::View* owner = root->owningView();
    return owner && owner->window() == owner ? owner->window() : nullptr;
}

bool PlayerLayer::seenInWindow() const
{
    for (const ui::Layer* l = video_.get(); l; l = l->superlayer())
        if (l->isHidden() || !(l->opacity() > 0)) return false;
    ui::Window* window = windowShowing();
    if (!window) return false;
    // An external screen shows its windows; the built-in one (the desktop window) its key window.
    if (window->screen()->isExternal()) return true;
    auto app = ui::Application::shared();
    return app && app->keyWindow().get() == window;
}

void PlayerLayer::framePainted()
{
    auto item = uncounted_.lock();
    if (!item) return;
    VideoOutput::pictureDrawn(*item);
    // Out of sight it stays uncounted: a later frame that shows it before the next picture counts it.
    if (!seenInWindow()) return;
    uncounted_.reset();
    VideoOutput::countPictureShown(*item);
}

void PlayerLayer::refresh()
{
    auto item = player_ ? player_->currentItem() : nullptr;
    attachTo(item);
    if (!item) return;
    const gfx::Size size = item->presentationSize();
    orientation_ = orientationOf(item->preferredTransform());
    if (!(size == presentationSize_)) {
        presentationSize_ = size;
        setNeedsLayout();
        if (presentationSizeHandler_) presentationSizeHandler_(size);
    }
    if (picturesShownElsewhere_) return;
    const Time now = output_->itemTimeForHostTime(fnd::Clock::hostTime());
    if (!now.isNumeric()) return;
    if (output_->hasNewPixelBufferForItemTime(now))
        if (auto buffer = output_->copyPixelBufferForItemTime(now)) {
            video_->setContents(pictureShown(*buffer));
            uncounted_ = item;
            setReadyForDisplay(true);
        }
    static_cast<SubtitleLayer&>(*subtitle_).setSample(item->subtitleSampleAtTime(now));
    static_cast<SubtitleLayer&>(*subtitle_).setPictures(item->subtitlePicturesAtTime(now));
}

}  // namespace av
