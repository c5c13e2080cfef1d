// The video output base: the processor conversion of colour bars (expected values from the video-range
// equations), the adjustments, the matrix choice; the placeholder protocol on the manual clock (pause, pause
// twice, the deferred blur and its 4 s fade, a blur overtaken by a pause, the first frame's 0.5 s fade); the
// last frame's aspect without media info; a blur effect that gives nothing.

#include "Source/playback/OVVideoOutputView.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Source/core/OVExecution.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/playback/OVBlurEffect.h"
#include "Source/playback/OVPlayerItem.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/TwoPlanePictures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace {

using testing_support::kColourBars;

// Eight bars of 8 pixels by 4 rows, in the given matrix, from the standard equations.
av::PixelBufferPtr colourBars(bool bt709) { return testing_support::colourBars(8, 4, bt709); }

const uint8_t* px(const gfx::Image& image, int x, int y)
{
    const auto& bm = *image.bitmap();
    return bm.bytes() + size_t(y) * bm.bytesPerRow() + size_t(x) * 4;
}

// An output with adjustments and a frame to hand out, as the GL output has.
class TestOutput : public OVVideoOutputView {
public:
    using OVVideoOutputView::OVVideoOutputView;
    bool supportsAdjustments() const override { return true; }
    av::PixelBufferPtr lastPixelBuffer() override { return std::exchange(frame, nullptr); }
    void outputViewDidPause() override { ++pauses; }
    void outputViewDidResume() override { ++resumes; }
    av::PixelBufferPtr frame;
    int pauses = 0, resumes = 0;
};

class Recorder : public OVVideoOutputViewDelegate {
public:
    void videoContentBecameAvailable() override { ++available; }
    OVOutputImage fallbackPauseImage() override { return fallback; }
    void haveLastImage(OVOutputImage image, std::shared_ptr<OVPlayerItem>) override { last = image; ++lastCount; }
    void playerLayerIsAvailable(std::shared_ptr<ui::Layer>) override {}
    int available = 0, lastCount = 0;
    OVOutputImage fallback, last;
};

OVOutputImage stillImage(int w, int h, uint8_t grey)
{
    auto bm = gfx::Bitmap::create(w, h, true);
    uint8_t* d = bm->mutableBytes();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = d + size_t(y) * bm->bytesPerRow() + size_t(x) * 4;
            p[0] = p[1] = p[2] = grey;
            p[3] = 255;
        }
    bm->markDirty();
    return gfx::Image::withBitmap(bm);
}

TEST(OVVideoOutputView, ProcessorPathGivesTheBarsInBothMatrices)
{
    auto view = OVVideoOutputView::create<TestOutput>();
    for (bool bt709 : {false, true}) {
        auto buffer = colourBars(bt709);
        EXPECT_EQ(OVVideoOutputView::conversionMatrixForPixelBuffer(*buffer),
                  bt709 ? OVVideoOutputView::bt709Matrix() : OVVideoOutputView::bt601Matrix());
        auto image = view->imageFromPixelBuffer2(buffer);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->scale(), 1);
        EXPECT_FALSE(buffer->isLocked());
        for (int i = 0; i < 8; ++i) {
            const uint8_t* p = px(*image, i * 8 + 4, 2);
            EXPECT_NEAR(p[2], kColourBars[i].r * 255, 3) << bt709 << " bar " << i;
            EXPECT_NEAR(p[1], kColourBars[i].g * 255, 3) << bt709 << " bar " << i;
            EXPECT_NEAR(p[0], kColourBars[i].b * 255, 3) << bt709 << " bar " << i;
            // An opaque frame stays opaque, colour never above alpha.
            EXPECT_EQ(p[3], 255);
        }
        // The direct picture (BT.709 without adjustments) and the processor path agree.
        auto direct = view->imageFromPixelBuffer(buffer);
        for (int i = 0; i < 8; ++i)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(px(*direct, i * 8 + 4, 1)[c], px(*image, i * 8 + 4, 1)[c], 3);
    }
}

TEST(OVVideoOutputView, AdjustmentsInIntegerSteps)
{
    auto view = OVVideoOutputView::create<TestOutput>();
    auto buffer = colourBars(false);
    auto plain = view->imageFromPixelBuffer2(buffer);
    // Neutral values are no adjustment: every byte as without them.
    view->setContrast(1);
    view->setBrightness(0);
    view->setExposure(0);
    EXPECT_FALSE(view->hasAdjustments());
    auto neutral = view->imageFromPixelBuffer2(buffer);
    for (int x = 0; x < 64; ++x)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(px(*neutral, x, 0)[c], px(*plain, x, 0)[c]);
    // Exposure 1 doubles each colour byte before clamping.
    view->setExposure(1);
    EXPECT_TRUE(view->hasAdjustments());
    auto doubled = view->imageFromPixelBuffer(buffer);
    for (int x = 0; x < 64; x += 3)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(px(*doubled, x, 0)[c], std::min(2 * px(*plain, x, 0)[c], 255));
    // Brightness 0.1 adds 25 (0.1 × 256 truncated), contrast 2 doubles the distance from 127.
    view->setExposure(0);
    view->setBrightness(0.1f);
    view->setContrast(2);
    auto both = view->imageFromPixelBuffer2(buffer);
    for (int x = 0; x < 64; x += 5)
        for (int c = 0; c < 3; ++c) {
            const int v = px(*plain, x, 0)[c] + 25;
            const int want = std::clamp(((512 * (v - 127)) >> 8) + 127, 0, 255);
            EXPECT_EQ(px(*both, x, 0)[c], want) << x << "," << c;
        }
    // The base class has no adjustments to apply.
    auto base = OVVideoOutputView::create();
    base->setExposure(1);
    EXPECT_FALSE(base->hasAdjustments());
}

// Counts the filter runs that have ended (any thread); `fails` makes every run give nothing.
struct EffectRuns {
    std::atomic<int> started{0}, ended{0};
    bool fails = false;
};

class CountingEffect : public OVBlurEffect {
public:
    explicit CountingEffect(std::shared_ptr<EffectRuns> runs) : runs_(std::move(runs)) {}
    std::shared_ptr<const gfx::Image> imageByFilteringImage(const gfx::Image& image) override
    {
        auto out = runs_->fails ? nullptr : OVBlurEffect::imageByFilteringImage(image);
        ++runs_->ended;
        return out;
    }

private:
    std::shared_ptr<EffectRuns> runs_;
};

std::shared_ptr<EffectRuns> countEffects(bool fails)
{
    auto runs = std::make_shared<EffectRuns>();
    runs->fails = fails;
    OVVideoOutputView::setBlurEffectFactory([runs] {
        ++runs->started;
        return std::make_shared<CountingEffect>(runs);
    });
    return runs;
}

class OutputProtocol : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = &fnd::Clock::installManual();
        view = OVVideoOutputView::create<TestOutput>(gfx::Rect(0, 0, 160, 90));
        recorder = std::make_shared<Recorder>();
        view->setDelegate(recorder);
    }
    void TearDown() override { OVVideoOutputView::setBlurEffectFactory({}); }
    void pump(double seconds)
    {
        clock->advance(seconds);
        fnd::RunLoop::main().runPending();
    }
    // Runs the main loop until the background conversion's answer is in.
    bool settle(const std::function<bool()>& done) { return fnd::RunLoop::main().runUntil(done, 10); }
    // Lets blocks handed to the main thread by finished background work run (real time, a moment).
    void drain() { fnd::RunLoop::main().runUntil([] { return false; }, 0.2); }

    fnd::ManualClock* clock = nullptr;
    std::shared_ptr<TestOutput> view;
    std::shared_ptr<Recorder> recorder;
};

TEST_F(OutputProtocol, PauseShowsTheFrameAndASecondPauseOnlyReplacesTheImage)
{
    view->frame = colourBars(true);
    const int64_t v0 = view->placeholderVersion();
    view->pause();
    EXPECT_TRUE(view->paused());
    EXPECT_EQ(view->pauses, 1);
    ASSERT_TRUE(view->placeholderImageView()->image());
    EXPECT_EQ(view->placeholderImageView()->image()->pixelWidth(), 64);
    EXPECT_EQ(view->placeholderImageView()->alpha(), 1);
    EXPECT_EQ(view->placeholderVersion(), v0 + 1);

    // Paused again without an image: nothing changes; with one: only the image.
    auto shown = view->placeholderImageView()->image();
    view->pause();
    EXPECT_EQ(view->placeholderImageView()->image(), shown);
    EXPECT_EQ(view->pauses, 1);
    auto still = stillImage(8, 8, 90);
    view->pauseWithImage(still);
    EXPECT_EQ(view->placeholderImageView()->image(), still);
    EXPECT_EQ(view->placeholderVersion(), v0 + 2);
    EXPECT_EQ(view->pauses, 1);

    view->resume();
    view->resume();
    EXPECT_EQ(view->resumes, 1);
    // A pause without a frame falls back to the placeholder's image, then to the delegate's.
    view->pause();
    EXPECT_EQ(view->placeholderImageView()->image(), still);
    view->reset();
    EXPECT_FALSE(view->placeholderImageView()->image());
    EXPECT_EQ(view->placeholderImageView()->alpha(), 0);
    recorder->fallback = stillImage(4, 4, 10);
    view->pause();
    EXPECT_EQ(view->placeholderImageView()->image(), recorder->fallback);
}

TEST_F(OutputProtocol, BlurFadesInOverFourSecondsThenDropsThePlaceholder)
{
    view->pauseWithImage(stillImage(64, 36, 255));
    view->blur();
    ASSERT_TRUE(settle([&] { return view->blurredImageView()->image() != nullptr; }));
    auto blurred = view->blurredImageView()->image();
    // Type 5 darkens white by a tenth.
    EXPECT_NEAR(px(*blurred, 32, 18)[1], 0.9 * 255, 2);
    pump(2.0);
    EXPECT_TRUE(view->placeholderImageView()->image()) << "kept while the copy fades in";
    pump(2.1);
    EXPECT_EQ(view->blurredImageView()->alpha(), 1);
    EXPECT_FALSE(view->placeholderImageView()->image());

    // The first frame: the delegate hears once, both fade out in 0.5 s and lose their images.
    view->hidePlaceholder();
    view->hidePlaceholder();
    EXPECT_EQ(recorder->available, 1);
    pump(0.6);
    EXPECT_EQ(view->blurredImageView()->alpha(), 0);
    EXPECT_FALSE(view->blurredImageView()->image());
}

TEST_F(OutputProtocol, BlurOvertakenByAPauseIsDropped)
{
    auto runs = countEffects(false);
    view->pauseWithImage(stillImage(64, 36, 200));
    view->resume();
    view->blur();
    // Before the background result is back, a pause with a new image moves the version on.
    auto next = stillImage(64, 36, 40);
    view->pauseWithImage(next);
    // Let the background work finish and its answer reach the main thread.
    ASSERT_TRUE(settle([&] { return runs->ended.load() == 1; }));
    drain();
    pump(5);
    EXPECT_FALSE(view->blurredImageView()->image());
    EXPECT_EQ(view->placeholderImageView()->image(), next);
}

TEST_F(OutputProtocol, ABlurThatGivesNothingStopsAfterThreeTriesAndKeepsThePlaceholder)
{
    auto runs = countEffects(true);
    testing_support::ConsoleCapture console;
    auto still = stillImage(64, 36, 128);
    EXPECT_FALSE(OVVideoOutputView::blurImage(still));
    EXPECT_EQ(runs->started.load(), 3);
    EXPECT_TRUE(console.contains("Blur effect gave no image"));

    view->pauseWithImage(still);
    view->blur();
    ASSERT_TRUE(settle([&] { return runs->ended.load() == 6; }));
    drain();
    pump(5);
    EXPECT_EQ(view->placeholderImageView()->image(), still);
    EXPECT_EQ(view->blurredImageView()->alpha(), 0);
}

TEST_F(OutputProtocol, LastImageWithoutMediaInfoKeepsTheFrameAspect)
{
    auto item = std::make_shared<OVPlayerItem>();
    item->setItem(std::make_shared<Orvane_OVItem>());  // no "Width" or "Height": size 0 × 0
    view->setPlayerItem(item);
    view->frame = colourBars(true);
    testing_support::ConsoleCapture console;
    EXPECT_TRUE(view->checkLastImage());
    ASSERT_TRUE(settle([&] { return recorder->lastCount == 1; }));
    ASSERT_TRUE(recorder->last);
    EXPECT_EQ(recorder->last->pixelWidth(), 64);
    EXPECT_EQ(recorder->last->pixelHeight(), 4);
    // No scaling to a height of 0 / 0 was even tried.
    EXPECT_FALSE(console.contains("could not scale image"));
    EXPECT_FALSE(view->checkLastImage()) << "the frame was handed over";
}

TEST_F(OutputProtocol, LastImageTakesTheItemsAspectThenTheWidthCap)
{
    // A 2000 × 100 frame of an item whose video is 2000 × 200: first stretched to 2000 × 200, then capped at the
    // tablet's 1920 pixels wide (1920 × 192).
    auto item = std::make_shared<OVPlayerItem>();
    item->setItem(Orvane_OVItem::deJSONize(testing_support::parseJson(R"({"itemId": "v-1", "mediaInfo": {"streams": [
        {"name": "0", "type": 1, "properties": {"Width": 2000, "Height": 200}}]}})")));
    ASSERT_TRUE(item->item());
    view->setPlayerItem(item);
    auto pool = av::PixelBufferPool::make(2000, 100);
    view->frame = pool->createPixelBuffer();
    view->frame->setMatrix(av::YCbCrMatrix::BT709);
    EXPECT_TRUE(view->checkLastImage());
    ASSERT_TRUE(settle([&] { return recorder->lastCount == 1; }));
    ASSERT_TRUE(recorder->last);
    EXPECT_EQ(recorder->last->size().width, 1920);
    EXPECT_EQ(recorder->last->size().height, 192);
}

TEST(OVVideoOutputViewDisplayLinkDelegate, CallsTheViewOnlyWhileItLives)
{
    struct Ticking : OVVideoOutputView {
        using OVVideoOutputView::OVVideoOutputView;
        void displayLinkCallback(ui::DisplayLink*) override { ++ticks; }
        int ticks = 0;
    };
    auto view = OVVideoOutputView::create<Ticking>();
    auto trampoline = std::make_shared<OVVideoOutputViewDisplayLinkDelegate>();
    trampoline->setActualTarget(view);
    EXPECT_EQ(trampoline->actualSelector(), "displayLinkCallback:");
    trampoline->displayLinkCallback(nullptr);
    EXPECT_EQ(view->ticks, 1);
    view.reset();
    trampoline->displayLinkCallback(nullptr);
    EXPECT_FALSE(trampoline->actualTarget());
}

}  // namespace
