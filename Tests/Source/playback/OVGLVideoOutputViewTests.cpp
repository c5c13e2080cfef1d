// The GL video output fed by the player: frames pulled on the display link and drawn, each compared with
// the ffmpeg tool's decode of the same frame; pausing keeps the last frame for the placeholder and stops
// pulling; an item change draws black until the new item's first frame; a seek while paused shows one frame
// without sound and stays paused; HDMI playback adds a player layer and AirPlay none, pulling stopping in
// both; moving to another window keeps the link's paused state; the output pool.

#include "Source/playback/OVGLVideoOutputView.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/GlContext.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Media/AudioSession.h"
#include "Platform/Media/PlayerLayer.h"
#include "Platform/Media/QueuePlayer.h"
#include "Platform/Media/Route.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/GlLayer.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/playback/OVImagePruneGuard.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"
#include "Source/playback/OVPlayerItem.h"
#include "Tests/Platform/Media/ColourBars.h"
#include "Tests/Platform/Media/MediaTestSupport.h"
#include "Tests/Source/playback/QuietFacadeTestSupport.h"
#include "Tests/Source/media/VideoFixture.h"
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kW = 320, kH = 180;  // Clip A

using Upward = playback_test::QuietUpward;

// Frames `from` to `from + count - 1` of a file as the ffmpeg tool decodes them, RGBA.
// With `interpolatedChroma` the chroma planes are scaled up bilinearly, as the GL output samples them;
// without, each chroma sample covers its 2 × 2 pixels, as the processor path of the output base does.
std::vector<std::vector<uint8_t>> ffmpegFrames(const std::string& file, int from, int count, bool interpolatedChroma = true)
{
    const std::string out = ::testing::TempDir() + "/ffmpeg-frames.rgba";
    char cmd[2048];
    std::snprintf(cmd, sizeof cmd,
                  "ffmpeg -v error -y -i '%s' -sws_flags %s -vf \"select='between(n\\,%d\\,%d)'\" -vsync 0 -f rawvideo "
                  "-pix_fmt rgba '%s'",
                  file.c_str(), interpolatedChroma ? "bilinear+full_chroma_int+full_chroma_inp+accurate_rnd" : "bilinear+accurate_rnd",
                  from, from + count - 1, out.c_str());
    std::vector<std::vector<uint8_t>> frames;
    if (std::system(cmd) != 0) return frames;
    std::ifstream in(out, std::ios::binary);
    std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(out.c_str());
    const size_t size = size_t(kW) * kH * 4;
    for (size_t at = 0; at + size <= all.size(); at += size) frames.emplace_back(all.begin() + ptrdiff_t(at), all.begin() + ptrdiff_t(at + size));
    return frames;
}

// Mean absolute difference per channel (R, G, B) between a drawn picture (BGRA) and an RGBA frame.
std::array<double, 3> meanDifference(const gfx::Bitmap& drawn, const std::vector<uint8_t>& rgba)
{
    std::array<double, 3> sum{};
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint8_t* g = drawn.bytes() + size_t(y) * drawn.bytesPerRow() + size_t(x) * 4;
            const uint8_t* f = rgba.data() + (size_t(y) * kW + size_t(x)) * 4;
            sum[0] += std::abs(int(g[2]) - int(f[0]));
            sum[1] += std::abs(int(g[1]) - int(f[1]));
            sum[2] += std::abs(int(g[0]) - int(f[2]));
        }
    for (auto& s : sum) s /= double(kW * kH);
    return sum;
}

class GlVideoOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        auto probe = gfx::GlContext::create(&error);
        ASSERT_TRUE(probe) << error;
        clock = &fnd::Clock::installManual();
        ui::Application::shared()->becomeActive();
        OVPlaybackManager::resetInstanceForTesting();
        facade = OVPlaybackManager::instance()->player();
        facade->setDataSource(upward);
        facade->setDelegate(upward);
        facade->setErrorHandler(upward);
        window = std::make_shared<ui::Window>(gfx::Rect(0, 0, kW / 2, kH / 2));
        view = OVVideoOutputView::create<OVGLVideoOutputView>(gfx::Rect(0, 0, kW / 2, kH / 2));
        window->addSubview(view);
        view->setPlayer(facade);
    }
    void TearDown() override
    {
        if (view) view->removeFromSuperview();
        view.reset();
        window.reset();
        if (facade) facade->stop();
        settle();
        facade.reset();
        OVPlaybackManager::resetInstanceForTesting();
        fnd::Clock::installSystem();
    }
    static void settle(double seconds = 0.03) { fnd::RunLoop::main().runUntil([] { return false; }, seconds); }
    static bool waitFor(const std::function<bool()>& pred, double seconds = 20)
    {
        return fnd::RunLoop::main().runUntil(pred, seconds);
    }

    // Clip A through the facade, described by the server as a 320 × 180 video.
    // A file named by an absolute path is played as it is; `describedSize` is what the server says.
    std::shared_ptr<OVPlayerItem> play(const std::string& file = "Movies/Clip A.mp4", gfx::Size describedSize = {kW, kH})
    {
        auto r = std::make_shared<OVPlayerItem>();
        r->setUrl(file.rfind('/', 0) == 0 ? file : media_test::mediaFile(file));
        r->setItemType(OVPlayerItem::kItemTypeLocalFile);
        described.set(described.video, kOVPropertyWidth, OVValue(describedSize.width));
        described.set(described.video, kOVPropertyHeight, OVValue(describedSize.height));
        r->setItem(described.item);
        facade->start();
        facade->addItem(r);
        EXPECT_TRUE(waitFor([&] {
            return facade->currentItem() == r && r->playerItem() &&
                   r->playerItem()->status() == av::PlayerItemStatus::ReadyToPlay;
        }));
        return r;
    }
    // One refresh's worth of time: 1/25 s, waiting first for the frame it will show to be decoded and
    // then for the view to pull it.
    bool step(const std::shared_ptr<OVPlayerItem>& item)
    {
        const uint64_t before = view->framesPulled();
        const double now = item->playerItem()->currentTime().seconds();
        if (!waitFor([&] { return view->videoOutput()->hasNewPixelBufferForItemTime(av::Time::withSeconds(now + 0.04, 600)); }, 10))
            return false;
        clock->advance(0.04);
        return waitFor([&] { return view->framesPulled() > before; }, 10);
    }
    std::shared_ptr<const gfx::Image> drawn()
    {
        view->openGLQueue()->waitUntilAllOperationsAreFinished();
        fnd::RunLoop::main().runPending();
        return view->eaglLayer()->contents();
    }
    bool isBlack(const gfx::Image& image)
    {
        auto bm = image.bitmap();
        for (int y = 0; y < bm->height(); y += 7)
            for (int x = 0; x < bm->width(); x += 7) {
                const uint8_t* p = bm->bytes() + size_t(y) * bm->bytesPerRow() + size_t(x) * 4;
                if (p[0] > 2 || p[1] > 2 || p[2] > 2) return false;
            }
        return true;
    }
    bool attached(const std::shared_ptr<OVPlayerItem>& item) { return playback_test::feeds(*item, view->videoOutput()); }

    fnd::ManualClock* clock = nullptr;
    std::shared_ptr<Upward> upward = std::make_shared<Upward>();
    std::shared_ptr<OVPlayer> facade;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<OVGLVideoOutputView> view;
    media_test::Video described;

    // The case's bars as the view draws them, against the ffmpeg tool's conversion of the same file.
    void drawBars(const media_test::ColourBarCase& c, media_test::ColourDifference& d)
    {
        const std::string file = media_test::colourBarFile(c);
        ASSERT_FALSE(file.empty()) << "the ffmpeg tool makes the bars";
        const auto reference = media_test::colourBarReference(file, c);
        ASSERT_FALSE(reference.empty()) << "the ffmpeg tool converts the bars";
        auto item = play(file);
        view->setPlayerItem(item);
        window->layoutIfNeeded();
        ASSERT_TRUE(waitFor([&] { return !view->displayLinkPaused(); }));
        ASSERT_TRUE(step(item));
        auto picture = drawn();
        ASSERT_TRUE(picture);
        d = media_test::compareWithColourBars(*picture->bitmap(), reference);
    }
};

TEST_F(GlVideoOutput, FramesArePulledAndDrawnAsFfmpegDecodesThemAndAPauseKeepsTheLast)
{
    auto reference = ffmpegFrames(media_test::mediaFile("Movies/Clip A.mp4"), 0, 20);
    ASSERT_EQ(reference.size(), 20u) << "the ffmpeg tool decodes the clip";
    auto processorReference = ffmpegFrames(media_test::mediaFile("Movies/Clip A.mp4"), 0, 20, false);
    ASSERT_EQ(processorReference.size(), 20u);
    auto item = play();
    view->setPlayerItem(item);
    window->layoutIfNeeded();
    EXPECT_EQ(view->naturalSize(), (gfx::Size{kW, kH}));
    EXPECT_EQ(view->currentItem(), item);
    EXPECT_TRUE(attached(item));
    // The link waits for the output's announcement of the first picture.
    ASSERT_TRUE(waitFor([&] { return !view->displayLinkPaused(); }));

    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(step(item)) << "step " << i;
        const double t = view->lastPulledTime();
        const int k = int(std::lround(t * 25));
        ASSERT_LT(k, 20);
        auto picture = drawn();
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->pixelWidth(), kW);
        ASSERT_EQ(picture->pixelHeight(), kH);
        // A plain picture is drawn by the processor: scaled and converted as the tool's bilinear conversion
        // does, chroma at its own resolution.
        const auto d = meanDifference(*picture->bitmap(), processorReference[size_t(k)]);
        for (int c = 0; c < 3; ++c) EXPECT_LE(d[size_t(c)], 3.0) << "frame " << k << " channel " << c;
    }
    EXPECT_TRUE(view->placeholderImageView()->alpha() == 0 || !view->placeholderImageView()->image())
        << "the picture hides the placeholder";
    ui::Renderer::writePng(*window, ::testing::TempDir() + "/gl_video_output_frame.png", 2);
    if (const char* keep = std::getenv("OV_KEEP_RENDERS"))
        ui::Renderer::writePng(*window, std::string(keep) + "/gl_video_output_frame.png", 2);

    // Pause: the last frame goes to the placeholder, the link stops, the output leaves the item and is
    // marked inactive in the guard.
    const double lastTime = view->lastPulledTime();
    view->pause();
    ASSERT_TRUE(view->placeholderImageView()->image());
    EXPECT_EQ(view->placeholderImageView()->alpha(), 1);
    auto still = view->placeholderImageView()->image()->bitmap();
    {
        const int k = int(std::lround(lastTime * 25));
        std::array<double, 3> sum{};
        for (int y = 0; y < kH; y += 4)
            for (int x = 0; x < kW; x += 4) {
                const uint8_t* g = still->bytes() + size_t(y) * still->bytesPerRow() + size_t(x) * 4;
                const uint8_t* f = processorReference[size_t(k)].data() + (size_t(y) * kW + size_t(x)) * 4;
                for (int c = 0; c < 3; ++c) sum[size_t(c)] += std::abs(int(g[2 - c]) - int(f[c]));
            }
        for (int c = 0; c < 3; ++c) EXPECT_LE(sum[size_t(c)] / ((kW / 4) * (kH / 4)), 3.0) << "placeholder channel " << c;
    }
    EXPECT_FALSE(view->lastPixelBuffer()) << "the frame was handed to the placeholder";
    EXPECT_TRUE(view->displayLinkPaused());
    EXPECT_FALSE(attached(item));
    const uint64_t pulled = view->framesPulled();
    for (int i = 0; i < 5; ++i) clock->advance(0.04);
    settle();
    EXPECT_EQ(view->framesPulled(), pulled);

    // Resume: attached again, and frames flow.
    view->resume();
    EXPECT_TRUE(attached(item));
    EXPECT_FALSE(view->displayLinkPaused());
    ASSERT_TRUE(step(item));
}

TEST_F(GlVideoOutput, AnItemChangeDrawsBlackUntilTheNewItemsFirstFrame)
{
    auto item = play();
    view->setPlayerItem(item);
    ASSERT_TRUE(waitFor([&] { return !view->displayLinkPaused(); }));
    ASSERT_TRUE(step(item));
    ASSERT_TRUE(step(item));
    ASSERT_FALSE(isBlack(*drawn()));

    // Another item (a player item of its own, played by its own clock).
    auto next = std::make_shared<OVPlayerItem>();
    next->setPlayerItem(av::PlayerItem::withURL(media_test::mediaFile("Movies/Clip A.mp4")));
    next->setItem(described.item);
    ASSERT_TRUE(waitFor([&] { return next->playerItem()->status() == av::PlayerItemStatus::ReadyToPlay; }));
    view->setPlayerItem(next);
    EXPECT_FALSE(attached(item)) << "the old item lost the output";
    EXPECT_TRUE(attached(next));
    EXPECT_TRUE(isBlack(*drawn())) << "black until the first frame";
    next->playerItem()->setRate(1);
    ASSERT_TRUE(waitFor([&] { return !view->displayLinkPaused(); })) << "the announcement starts the link";
    ASSERT_TRUE(step(next));
    EXPECT_FALSE(isBlack(*drawn()));
    next->playerItem()->setRate(0);
}

// Holds a serial queue until released (or destroyed). The held block owns what it waits on: it
// still wakes and looks at it after the hold has gone.
class QueueHold {
public:
    explicit QueueHold(fnd::DispatchQueue& q) : state_(std::make_shared<State>())
    {
        q.async([state = state_] {
            std::unique_lock lock(state->m);
            state->held = true;
            state->cv.notify_all();
            state->cv.wait(lock, [&] { return state->released; });
        });
        std::unique_lock lock(state_->m);
        state_->cv.wait(lock, [this] { return state_->held; });
    }
    ~QueueHold() { release(); }
    void release()
    {
        std::lock_guard lock(state_->m);
        state_->released = true;
        state_->cv.notify_all();
    }

private:
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool held = false, released = false;
    };
    std::shared_ptr<State> state_;
};

TEST_F(GlVideoOutput, ASeekWhilePausedShowsOneMutedFrameAndStaysPaused)
{
    auto item = play();
    view->setPlayerItem(item);
    ASSERT_TRUE(waitFor([&] { return !view->displayLinkPaused(); }));
    ASSERT_TRUE(step(item));
    facade->setPaused(true);
    ASSERT_TRUE(waitFor([&] { return facade->paused(); }));
    auto platform = facade->currentPlayer();
    ASSERT_TRUE(platform);

    // A frame that comes by itself within 0.5 s is shown as it is: nothing is un-paused or muted.
    bool done = false;
    facade->seekTo(5.0f, [&](bool) { done = true; }, true);
    ASSERT_TRUE(waitFor([&] { return done && view->flushed(); }));
    uint64_t before = view->framesPulled();
    clock->advance(0.04);
    ASSERT_TRUE(waitFor([&] { return view->framesPulled() > before; }));
    EXPECT_NEAR(view->lastPulledTime(), 5.0, 0.05);
    EXPECT_FALSE(view->flushed());
    clock->advance(0.5);
    settle();
    EXPECT_FALSE(view->pauseAtFirstFrame());
    EXPECT_FALSE(platform->isMuted());
    EXPECT_TRUE(facade->paused());

    // No frame within 0.5 s (the pulls are held up): the facade plays muted until the first frame, which
    // pauses it again and brings the sound back.
    done = false;
    facade->seekTo(8.0f, [&](bool) { done = true; }, true);
    ASSERT_TRUE(waitFor([&] { return done && view->flushed(); }));
    before = view->framesPulled();
    {
        QueueHold hold(*view->videoOutputQueue());
        clock->advance(0.3);
        settle();
        EXPECT_FALSE(view->pauseAtFirstFrame()) << "not before 0.5 s";
        clock->advance(0.2);
        ASSERT_TRUE(waitFor([&] { return view->pauseAtFirstFrame(); }));
        EXPECT_TRUE(platform->isMuted());
        EXPECT_FALSE(facade->paused());
    }
    for (int i = 0; i < 50 && view->framesPulled() == before; ++i) {
        clock->advance(0.04);
        settle(0.005);
    }
    ASSERT_GT(view->framesPulled(), before);
    EXPECT_NEAR(view->lastPulledTime(), 8.0, 0.2);
    ASSERT_TRUE(waitFor([&] { return facade->paused() && !platform->isMuted(); }));
    EXPECT_FALSE(view->pauseAtFirstFrame());
    EXPECT_FALSE(view->flushed());
    // It stays paused.
    const double shownTime = view->lastPulledTime();
    for (int i = 0; i < 10; ++i) clock->advance(0.04);
    settle();
    EXPECT_TRUE(facade->paused());
    EXPECT_NEAR(item->playerItem()->currentTime().seconds(), shownTime, 0.2);
}

TEST_F(GlVideoOutput, HdmiPlaysThroughAPlayerLayerAndAirPlayThroughNoneAndPullingStops)
{
    auto item = play();
    view->setPlayerItem(item);
    ASSERT_TRUE(waitFor([&] { return !view->displayLinkPaused(); }));
    ASSERT_TRUE(step(item));
    auto hasLayer = [&] {
        for (auto& l : view->layer()->sublayers())
            if (dynamic_cast<av::PlayerLayer*>(l.get())) return true;
        return false;
    };
    auto pullingStopped = [&] {
        const uint64_t before = view->framesPulled();
        for (int i = 0; i < 5; ++i) {
            clock->advance(0.04);
            settle(0.005);
        }
        return view->framesPulled() == before;
    };

    auto tv = ui::Screen::connectExternalScreen({1920, 1080});
    ASSERT_TRUE(waitFor([&] { return facade->externalPlaybackActive(); }));
    EXPECT_TRUE(view->playerLayer());
    EXPECT_TRUE(hasLayer());
    EXPECT_EQ(view->playerLayer()->player(), facade->currentPlayer());
    EXPECT_TRUE(pullingStopped());
    tv->disconnect();
    ASSERT_TRUE(waitFor([&] { return !facade->externalPlaybackActive(); }));
    EXPECT_FALSE(view->playerLayer());
    EXPECT_FALSE(hasLayer());
    ASSERT_TRUE(step(item)) << "pulling resumes";

    av::Route airplay{"tv", "Living Room", av::kAudioSessionPortAirPlay};
    av::AudioSession::shared()->addRoute(airplay);
    ASSERT_TRUE(av::RouteController().pick(airplay));
    ASSERT_TRUE(waitFor([&] { return facade->externalPlaybackActive(); }));
    EXPECT_FALSE(view->playerLayer());
    EXPECT_FALSE(hasLayer());
    EXPECT_TRUE(pullingStopped());
    ASSERT_TRUE(av::RouteController().pick(av::AudioSession::shared()->availableRoutes().front()));
    ASSERT_TRUE(waitFor([&] { return !facade->externalPlaybackActive(); }));
}

TEST_F(GlVideoOutput, MovingToAnotherWindowKeepsTheLinksPausedState)
{
    EXPECT_TRUE(view->displayLink());
    EXPECT_TRUE(view->displayLinkPaused()) << "a first link starts paused";
    auto other = std::make_shared<ui::Window>(gfx::Rect(0, 0, 100, 100));
    for (bool paused : {true, false, true}) {
        if (!paused) view->resume();  // un-pauses the link
        if (paused && !view->paused()) view->pause();
        auto before = view->displayLink();
        EXPECT_EQ(view->displayLinkPaused(), paused);
        (view->window() == window.get() ? other : window)->addSubview(view);
        EXPECT_NE(view->displayLink(), before) << "a new link for the new window";
        EXPECT_FALSE(before->isValid()) << "the replaced link stops";
        EXPECT_EQ(view->displayLinkPaused(), paused);
    }
    view->removeFromSuperview();
    EXPECT_FALSE(view->displayLink()) << "no link without a window";
}

TEST_F(GlVideoOutput, TheNaturalSizeComesFromTheServersDescriptionOfTheVideoStream)
{
    struct Case {
        const char* name;
        std::optional<int> width, height;
        gfx::Size want;
    };
    const Case cases[] = {
        {"both", 1280, 720, {1280, 720}},
        {"no height", 1280, std::nullopt, {2048, 1152}},
        {"no width", std::nullopt, 720, {2048, 1152}},
        {"zero width", 0, 720, {2048, 1152}},
        {"negative height", 1280, -4, {2048, 1152}},
    };
    for (const auto& c : cases) {
        media_test::Video v;
        v.video->properties()->erase(kOVPropertyWidth);
        v.video->properties()->erase(kOVPropertyHeight);
        if (c.width) v.set(v.video, kOVPropertyWidth, OVValue(*c.width));
        if (c.height) v.set(v.video, kOVPropertyHeight, OVValue(*c.height));
        auto item = std::make_shared<OVPlayerItem>();
        item->setItem(v.item);
        view->setPlayerItem(item);
        EXPECT_EQ(view->naturalSize(), c.want) << c.name;
    }
    view->setPlayerItem(std::make_shared<OVPlayerItem>());
    EXPECT_EQ(view->naturalSize(), (gfx::Size{2048, 1152})) << "no media item";
    view->setPlayerItem(nullptr);
    EXPECT_EQ(view->naturalSize(), (gfx::Size{2048, 1152})) << "no item";
}

// A phone clip filmed upright (1280 x 720 pictures turned a quarter round by the display matrix),
// which the server describes as 1280 x 720: the picture's frame, fitted as the video view fits it, is
// 9:16, and what is drawn in it is the ffmpeg tool's own turned picture.
TEST_F(GlVideoOutput, AnUprightPhoneClipIsDrawnUprightInAFrameOfItsShape)
{
    // BT.709, as it says (the tool reads an untagged picture as BT.601 whatever its size).
    const std::string flat = media_test::makeWithFfmpeg(
        "Flat.mp4", "-f lavfi -i testsrc2=size=1280x720:rate=25 -t 1 -vf scale=out_color_matrix=bt709 -c:v libx264 "
                    "-preset ultrafast -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709");
    ASSERT_FALSE(flat.empty());
    // The display matrix is written on a copy (an encoding drops it).
    const std::string clip = media_test::makeWithFfmpeg("Upright.mp4", "-i '" + flat + "' -c copy -metadata:s:v rotate=90");
    ASSERT_FALSE(clip.empty());
    // The tool turns the picture by the matrix as it decodes.
    const std::string raw = clip + ".rgba";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -i '" + clip +
                           "' -frames:v 3 -sws_flags bilinear+full_chroma_int+full_chroma_inp+accurate_rnd -f rawvideo "
                           "-pix_fmt rgba '" + raw + "'").c_str()),
              0);
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> reference((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr int kTurnedW = 720, kTurnedH = 1280;
    const size_t pictureBytes = size_t(kTurnedW) * kTurnedH * 4;
    ASSERT_EQ(reference.size(), 3 * pictureBytes);

    auto item = play(clip, {1280, 720});
    ASSERT_TRUE(waitFor([&] { return facade->presentationSize() == gfx::Size{kTurnedW, kTurnedH}; }));
    // Fitted in a square as the video view fits the player's presentation size.
    const gfx::Size size = facade->presentationSize();
    const double side = 400, a = size.width / size.height;
    const gfx::Rect frame = a < 1 ? gfx::Rect((side - side * a) / 2, 0, side * a, side) : gfx::Rect(0, 0, side, side / a);
    EXPECT_NEAR(frame.size.width / frame.size.height, 9.0 / 16.0, 0.03 * 9.0 / 16.0);
    window->setFrame(gfx::Rect(0, 0, side, side));
    view->setFrame(frame);
    view->setPlayerItem(item);
    window->layoutIfNeeded();
    EXPECT_EQ(view->naturalSize(), (gfx::Size{kTurnedW, kTurnedH}));
    ASSERT_TRUE(waitFor([&] { return !view->displayLinkPaused(); }));
    ASSERT_TRUE(step(item));
    auto picture = drawn();
    ASSERT_TRUE(picture);
    const int w = picture->pixelWidth(), h = picture->pixelHeight();
    ASSERT_GT(h, 0);
    EXPECT_NEAR(double(w) / h, 9.0 / 16.0, 0.03 * 9.0 / 16.0);
    const int k = int(std::lround(view->lastPulledTime() * 25));
    ASSERT_LT(k, 3);
    // Compared on a coarse grid of the turned picture (the drawing is scaled to the backing).
    auto bm = picture->bitmap();
    std::array<double, 3> sum{};
    int n = 0;
    for (int y = 8; y < h - 8; y += 16)
        for (int x = 8; x < w - 8; x += 16) {
            const int rx = x * kTurnedW / w, ry = y * kTurnedH / h;
            const uint8_t* g = bm->bytes() + size_t(y) * bm->bytesPerRow() + size_t(x) * 4;
            const uint8_t* f = reference.data() + size_t(k) * pictureBytes + (size_t(ry) * kTurnedW + size_t(rx)) * 4;
            for (int c = 0; c < 3; ++c) sum[size_t(c)] += std::abs(int(g[2 - c]) - int(f[c]));
            ++n;
        }
    for (int c = 0; c < 3; ++c) EXPECT_LE(sum[size_t(c)] / n, 8.0) << "channel " << c;
    if (const char* keep = std::getenv("OV_KEEP_RENDERS")) {
        ui::Renderer::writePng(*window, std::string(keep) + "/gl_upright_clip.png", 1);
        std::ofstream(std::string(keep) + "/gl_upright_clip.bgra", std::ios::binary)
            .write(reinterpret_cast<const char*>(bm->bytes()), std::streamsize(size_t(bm->bytesPerRow()) * size_t(h)));
    }
}

// A clip whose pictures are 1024 x 576, which the server describes as 320 x 180, shown in a view of
// 512 x 288 points on a 2x screen (1024 x 576 pixels). The view is laid out from the description before
// anything is decoded, and the relayout for the decoded size reaches it only after the first picture was
// drawn, while the player is paused (the picture drawn before the main thread got to the new size): the
// backing still ends at the pictures' own 1024 x 576, without another frame.
TEST_F(GlVideoOutput, TheBackingFollowsTheDecodedPicturesNotTheServersDescription)
{
    const std::string clip = media_test::makeWithFfmpeg(
        "Large1024x576.mp4", "-f lavfi -i testsrc2=size=1024x576:rate=25 -t 2 -c:v libx264 -preset ultrafast "
                             "-pix_fmt yuv420p");
    ASSERT_FALSE(clip.empty());
    ASSERT_EQ(ui::Screen::main().scale(), 2.0);
    window->setFrame(gfx::Rect(0, 0, 512, 288));
    view->setFrame(gfx::Rect(0, 0, 512, 288));
    window->layoutIfNeeded();

    auto item = std::make_shared<OVPlayerItem>();
    item->setUrl(clip);
    item->setItemType(OVPlayerItem::kItemTypeLocalFile);
    described.set(described.video, kOVPropertyWidth, OVValue(kW));
    described.set(described.video, kOVPropertyHeight, OVValue(kH));
    item->setItem(described.item);
    // Nothing decoded yet: laid out from the description.
    view->setPlayerItem(item);
    window->layoutIfNeeded();
    ASSERT_EQ(view->naturalSize(), (gfx::Size{kW, kH}));
    ASSERT_EQ(view->eaglLayer()->drawableSize().width, kW);
    ASSERT_EQ(view->eaglLayer()->drawableSize().height, kH);

    // The view's layout requests are held back until the first picture is drawn.
    const std::weak_ptr<ui::View> held = view;
    auto previousFilter = ui::View::setLayoutRequestFilter([held](ui::View& v) {
        auto h = held.lock();
        return h && h.get() == &v;
    });
    struct Restore {
        ui::View::LayoutHook& hook;
        ~Restore() { ui::View::setLayoutRequestFilter(std::move(hook)); }
    } restore{previousFilter};
    facade->start();
    facade->addItem(item);
    ASSERT_TRUE(waitFor([&] {
        return facade->currentItem() == item && item->playerItem() &&
               item->playerItem()->status() == av::PlayerItemStatus::ReadyToPlay;
    }));
    view->setPlayerItem(item);  // attaches the output; its relayout is held back
    EXPECT_EQ(view->naturalSize(), (gfx::Size{1024, 576})) << "the pictures' own size is known";
    ASSERT_TRUE(waitFor([&] { return !view->displayLinkPaused(); }));
    ASSERT_TRUE(step(item));
    ASSERT_TRUE(drawn());
    EXPECT_EQ(view->sizeInPixels().width, kW) << "the first picture was drawn at the described size";
    facade->setPaused(true);
    settle(0.2);
    ui::View::setLayoutRequestFilter(std::move(previousFilter));
    previousFilter = nullptr;
    const uint64_t pulled = view->framesPulled();

    // The relayout for the decoded size comes now.
    view->setNeedsLayout();
    auto atPicturesSize = [&] {
        const auto s = view->sizeInPixels();
        const auto d = view->eaglLayer()->drawableSize();
        return s.width == 1024 && s.height == 576 && d.width == 1024 && d.height == 576;
    };
    const bool reached = waitFor(atPicturesSize, 10);
    const auto s = view->sizeInPixels();
    const auto d = view->eaglLayer()->drawableSize();
    EXPECT_TRUE(reached) << "backing " << s.width << " x " << s.height << ", drawable " << d.width << " x "
                         << d.height;
    EXPECT_EQ(view->framesPulled(), pulled) << "no new frame was needed";
    auto picture = drawn();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 1024);
    EXPECT_EQ(picture->pixelHeight(), 576);
    EXPECT_FALSE(isBlack(*picture)) << "the last picture is drawn again";
}

TEST_F(GlVideoOutput, APictureAdjustmentRedrawsTheLastFrame)
{
    auto item = play();
    view->setPlayerItem(item);
    ASSERT_TRUE(waitFor([&] { return !view->displayLinkPaused(); }));
    ASSERT_TRUE(step(item));
    auto before = drawn();
    facade->setPaused(true);
    // The clip's leftmost bar is black: brightness lifts it.
    auto green = [](const gfx::Image& image) {
        auto bm = image.bitmap();
        return int(bm->bytes()[size_t(bm->height() / 2) * bm->bytesPerRow() + 5 * 4 + 1]);
    };
    ASSERT_TRUE(before);
    ASSERT_LE(green(*before), 20);
    view->setBrightness(0.2f);
    auto after = drawn();
    ASSERT_TRUE(after);
    EXPECT_NE(before, after) << "drawn again";
    EXPECT_GE(green(*after), green(*before) + 30);

    // An adjustment beyond the processor conversion's arithmetic is the shader's: the program that drew it
    // passes the driver's validation in the state drawing left behind.
    view->setContrast(2);
    view->setExposure(5);
    auto shaded = drawn();
    ASSERT_TRUE(shaded);
    EXPECT_NE(shaded, after) << "drawn again";
    EXPECT_TRUE(view->hasContext());
    EXPECT_TRUE(view->validateProgram());
}

// What the driver says of a drawing program reaches the log under its heading: a fragment shader whose
// samplers of two kinds share a texture unit links but does not validate, and one that reads a varying
// the vertex shader never writes does not link (the software renderer explains both).
TEST_F(GlVideoOutput, WhatTheDriverSaysOfTheProgramGoesToTheLogUnderItsHeading)
{
    struct Override {
        explicit Override(std::string source) { OVGLVideoOutputViewBase::setFragmentShaderOverride(std::move(source)); }
        ~Override() { OVGLVideoOutputViewBase::setFragmentShaderOverride({}); }
    };
    // The heading line, then the driver's own words.
    auto loggedUnder = [](const testing_support::ConsoleCapture& console, const std::string& heading) {
        for (const auto& line : console.lines())
            if (line.rfind(heading + "\n", 0) == 0 && line.size() > heading.size() + 1) return true;
        return false;
    };
    {
        Override sharedUnit(R"(precision mediump float;
varying highp vec2 texCoordVarying;
uniform sampler2D SamplerY;
uniform samplerCube Other;
void main() { gl_FragColor = texture2D(SamplerY, texCoordVarying) + textureCube(Other, vec3(texCoordVarying, 1.0)); }
)");
        auto other = OVVideoOutputView::create<OVGLVideoOutputView>(gfx::Rect(0, 0, kW / 2, kH / 2));
        window->addSubview(other);
        ASSERT_TRUE(other->prepareContext()) << "the program links";
        testing_support::ConsoleCapture console;
        EXPECT_FALSE(other->validateProgram()) << "two kinds of sampler on unit 0";
        EXPECT_TRUE(loggedUnder(console, "Program validate log:")) << ::testing::PrintToString(console.lines());
        other->removeFromSuperview();
    }
    {
        Override unwritten(R"(precision mediump float;
varying highp vec2 neverWritten;
uniform sampler2D SamplerY;
void main() { gl_FragColor = texture2D(SamplerY, neverWritten); }
)");
        testing_support::ConsoleCapture console;
        auto other = OVVideoOutputView::create<OVGLVideoOutputView>(gfx::Rect(0, 0, kW / 2, kH / 2));
        window->addSubview(other);
        EXPECT_FALSE(other->prepareContext()) << "no program: not ready";
        EXPECT_FALSE(other->validateProgram());
        EXPECT_TRUE(console.contains("Failed to link program")) << ::testing::PrintToString(console.lines());
        for (const auto& line : console.lines())
            EXPECT_EQ(line.find("Failed to link program:"), std::string::npos) << "no made-up number follows: " << line;
        EXPECT_TRUE(loggedUnder(console, "Program link log:")) << ::testing::PrintToString(console.lines());
        other->removeFromSuperview();
    }
}

// Colour bars coded for BT.2020 (standard range), PQ (white at 1000 cd/m², and a file stating 4000 cd/m²), HLG
// and full range: what the GL output draws is, bar by bar, the ffmpeg tool's own conversion for a
// standard-range BT.709 display (its zscale, and its tonemap for high dynamic range).
class GlVideoOutputColours : public GlVideoOutput, public ::testing::WithParamInterface<media_test::ColourBarCase> {};

TEST_P(GlVideoOutputColours, BarsAreDrawnAsTheToolConvertsThem)
{
    const auto& c = GetParam();
    media_test::ColourDifference d;
    ASSERT_NO_FATAL_FAILURE(drawBars(c, d));
    EXPECT_GT(d.points, 1000);
    EXPECT_LE(d.mean, c.meanTolerance);
    EXPECT_LE(d.largest, c.largestTolerance) << d.worst;
    if (const char* keep = std::getenv("OV_KEEP_RENDERS"))
        ui::Renderer::writePng(*window, std::string(keep) + "/gl_bars_" + c.name + ".png", 2);
}

INSTANTIATE_TEST_SUITE_P(Codings, GlVideoOutputColours, ::testing::ValuesIn(media_test::colourBarCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A GPU without 16-bit textures gets 10-bit pictures rounded to 8 bits: high dynamic range is still converted and
// tone-mapped, within what 8 bits of a PQ signal allow.
TEST_F(GlVideoOutput, WithoutSixteenBitTexturesHdrBarsAreDrawnFromEightBits)
{
    struct Narrowing {
        Narrowing() { OVGLVideoOutputViewBase::setNarrowsDeepPictures(true); }
        ~Narrowing() { OVGLVideoOutputViewBase::setNarrowsDeepPictures(false); }
    } narrowing;
    for (const auto& c : media_test::colourBarCases()) {
        if (std::string(c.name) != "pq_1000") continue;
        media_test::ColourDifference d;
        ASSERT_NO_FATAL_FAILURE(drawBars(c, d));
        EXPECT_GT(d.points, 1000);
        EXPECT_LE(d.mean, media_test::kEightBitHdrMeanTolerance);
        EXPECT_LE(d.largest, media_test::kEightBitHdrLargestTolerance) << d.worst;
        // The 8 bits show (the 16-bit textures meet the tool to a small fraction of a code on average).
        EXPECT_GT(d.mean, 0.5);
    }
}

TEST(OVVideoOutputPool, OutputsAreReusedAndLoseTheirDelegate)
{
    auto a = OVDequeueVideoOutput();
    auto b = OVDequeueVideoOutput();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->pixelFormatType(), 875704438u);
    auto delegate = std::make_shared<av::VideoOutputDelegate>();
    a->setDelegate(delegate, fnd::DispatchQueue::serial("d"));
    const size_t idle = OVIdleVideoOutputCount();
    OVEnqueueVideoOutput(a);
    EXPECT_EQ(OVIdleVideoOutputCount(), idle + 1);
    EXPECT_FALSE(a->delegate());
    EXPECT_FALSE(a->delegateQueue());
    EXPECT_EQ(OVDequeueVideoOutput(), a) << "the last one given back comes first";
    OVEnqueueVideoOutput(a);
    OVEnqueueVideoOutput(b);
}

// The display-link thread that the start-up list starts runs above the ordinary threads as far as
// the system lets the process: what the kernel reports of the thread (its nice value and policy in
// /proc) matches what a scratch thread of the test may get; where nothing may be raised, a log
// line says that the priority is only recorded.
TEST(GlDisplayLinkThread, RunsAtARaisedPriorityWhereTheSystemAllowsOne)
{
    testing_support::ConsoleCapture console;
    const bool startedHere = OVGLVideoOutputView::displayLinkThreadId() == 0;
    // Started from a thread that already runs at a raised priority (as under a test runner or a
    // user's own `nice`), the display link is raised above that, never put below it.
    int base = 0;
    if (startedHere && ::setpriority(PRIO_PROCESS, id_t(::gettid()), -6) == 0) base = -6;
    OVGLVideoOutputView::load();
    const int tid = OVGLVideoOutputView::displayLinkThreadId();
    ASSERT_GT(tid, 0);
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_NE(stat.rfind(')'), std::string::npos);
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> fields{"pid", "comm"};  // fields 1 and 2; the rest from 3 on
    for (std::string f; rest >> f;) fields.push_back(f);
    ASSERT_GE(fields.size(), 41u);
    const int nice = std::stoi(fields[18]), policy = std::stoi(fields[40]);

    bool mayRaise = false, mayRealTime = false;
    std::thread([&] {
        mayRaise = ::setpriority(PRIO_PROCESS, id_t(::gettid()), -4) == 0;
        sched_param param{};
        param.sched_priority = 1;
        mayRealTime = !mayRaise && pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;
    }).join();
    using P = OVGLVideoOutputView::LinkThreadPriority;
    if (mayRaise) {
        EXPECT_EQ(OVGLVideoOutputView::displayLinkThreadPriority(), P::Raised);
        if (startedHere) {
            EXPECT_EQ(nice, base - 4);
        }
        EXPECT_EQ(policy, SCHED_OTHER);
    } else if (mayRealTime) {
        EXPECT_EQ(OVGLVideoOutputView::displayLinkThreadPriority(), P::RealTime);
        EXPECT_EQ(policy, SCHED_RR);
    } else {
        EXPECT_EQ(OVGLVideoOutputView::displayLinkThreadPriority(), P::RecordedOnly);
        EXPECT_EQ(nice, 0);
        EXPECT_EQ(policy, SCHED_OTHER);
        if (startedHere) {
            EXPECT_TRUE(console.contains("Display-link thread: priority 0.6 recorded only"));
        }
    }
}

}  // namespace
