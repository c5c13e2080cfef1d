// The picture area against the playing facade and the local media server: the view follows the facade's
// item and picture size; the item's snapshot is refreshed from the renderer's last frame when there is one,
// else asked of the server (from version 100.1597 on, never at time 0) and cached as a JPEG of the device's
// quality under the item's "SnapshotHash"; a server picture that is not a JPEG of a sensible size (by its bytes,
// not its label), or is black, cut short, not a buffer or an error, is not cached. The reader of the server's
// picture is checked at its caps.

#include "Source/player/OVVideoView.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/GlContext.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Media/AudioSession.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/Media/PlayerLayer.h"
#include "Platform/Media/Route.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "Source/core/OVExecution.h"
#include "Source/media/OVCodecUtil.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/OVThumbnailCache.h"
#include "Source/player/OVSubtitleView.h"
#include "Source/player/OVTVOutManager.h"
#include "Source/player/OVVideoViewSnapshot.h"
#include "Source/playback/OVGLVideoOutputView.h"
#include "Source/playback/OVLegacyVideoOutputView.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"
#include "Source/playback/OVPlayerItem.h"
#include "Tests/Peers/MediaServer/Pictures.h"
#include "Tests/Peers/MediaServer/Snapshots.h"
#include "Tests/Platform/Media/MediaTestSupport.h"
#include "Tests/Source/connection/CallTestSupport.h"
#include "Tests/Source/media/VideoFixture.h"
#include "Tests/Source/playback/QuietFacadeTestSupport.h"
#include "Tests/Support/PixelProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr const char* kHash = "snapshot-of-clip-a";

// The 64 values of the first quantisation table of a JPEG, sorted; empty when there is none.
std::vector<int> firstQuantTable(const std::string& jpeg)
{
    for (size_t i = 2; i + 4 < jpeg.size();) {
        if (uint8_t(jpeg[i]) != 0xFF) return {};
        uint8_t marker = uint8_t(jpeg[i + 1]);
        size_t length = (size_t(uint8_t(jpeg[i + 2])) << 8) | uint8_t(jpeg[i + 3]);
        if (marker == 0xDB && i + 5 + 64 <= jpeg.size() && (uint8_t(jpeg[i + 4]) >> 4) == 0) {
            std::vector<int> table(jpeg.begin() + ptrdiff_t(i + 5), jpeg.begin() + ptrdiff_t(i + 5 + 64));
            for (auto& v : table) v = uint8_t(v);
            std::sort(table.begin(), table.end());
            return table;
        }
        i += 2 + length;
    }
    return {};
}

// The luminance table the reference JPEG encoder scales for a quality (the standard's Annex K table and the
// common scaling rule), sorted.
std::vector<int> referenceLuminanceTable(int quality)
{
    static const int kAnnexK[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    std::vector<int> table;
    for (int v : kAnnexK) table.push_back(std::clamp((v * scale + 50) / 100, 1, 255));
    std::sort(table.begin(), table.end());
    return table;
}

// Mean absolute difference per channel of two pictures of one size.
double meanDifference(const gfx::Image& a, const gfx::Image& b)
{
    auto ba = a.bitmap(), bb = b.bitmap();
    if (!ba || !bb || ba->width() != bb->width() || ba->height() != bb->height()) return 1e9;
    double sum = 0;
    for (int y = 0; y < ba->height(); ++y)
        for (int x = 0; x < ba->width(); ++x)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(ba->bytes()[size_t(y) * ba->bytesPerRow() + size_t(x) * 4 + size_t(c)]) -
                                int(bb->bytes()[size_t(y) * bb->bytesPerRow() + size_t(x) * 4 + size_t(c)]));
    return sum / (3.0 * ba->width() * ba->height());
}

class VideoViewSnapshotTest : public call_test::CallTest {
protected:
    void SetUp() override
    {
        CallTest::SetUp();
        ui::Application::shared()->becomeActive();
        OVThumbnailCache::resetInstanceForTesting();
        OVTVOutManager::instance()->resetForTesting();
        library = std::make_shared<peers::Library>(media_test::mediaDir());
        snapshots = peers::SnapshotMethod::install(server, library);
        clipA = peers::Library::itemIdForPath("Movies/Clip A.mp4", false);
    }
    void TearDown() override
    {
        if (view) view->setPlayer(nullptr);
        view.reset();
        window.reset();
        if (facade) facade->stop();
        settle(0.05);
        facade.reset();
        OVPlaybackManager::resetInstanceForTesting();
        OVTVOutManager::instance()->resetForTesting();
        ovSharedBackgroundQueue()->waitUntilAllOperationsAreFinished();
        OVServer::setCurrentConnection(nullptr);
        OVThumbnailCache::resetInstanceForTesting();
        ui::DeviceProfile::resetForTesting();
        OVCodecUtil::resetForTesting();
        CallTest::TearDown();
    }

    void useDevice(ui::DeviceProfile profile)
    {
        ui::DeviceProfile::setCurrent(profile);
        OVCodecUtil::resetForTesting();
    }

    // The current connection to the local server, announcing that version (read from a first answer).
    void connect(double version)
    {
        auto info = server.info();
        info.version = version;
        server.setInfo(info);
        record = typedRecord();
        OVServer::setCurrentConnection(record);
        ASSERT_TRUE(waitForEnd(call("echo", record, fnd::Value("hello"))));
        ASSERT_EQ(OVServer::currentServerVersion(), std::optional<double>(version));
    }

    // Clip A (320 × 180) played by the facade, described as the server's item with its snapshot hash; the
    // view attached. Returns once the facade's clock has passed `atLeast` seconds.
    std::shared_ptr<OVPlayerItem> play(double atLeast = 0.2)
    {
        facade = OVPlaybackManager::instance()->player();
        facade->setDataSource(upward);
        facade->setDelegate(upward);
        facade->setErrorHandler(upward);
        if (!view) view = OVVideoView::create(gfx::Rect(0, 0, 1024, 768));
        view->setPlayer(facade);
        auto item = std::make_shared<OVPlayerItem>();
        item->setUrl(media_test::mediaFile("Movies/Clip A.mp4"));
        item->setItemType(OVPlayerItem::kItemTypeLocalFile);
        described.item->setItemId(clipA);
        (*described.info->properties())[kOVPropertySnapshotHash] = OVValue(kHash);
        item->setItem(described.item);
        facade->start();
        facade->addItem(item);
        EXPECT_TRUE(playUntil([&] {
            return facade->currentItem() == item && item->playerItem() &&
                   item->playerItem()->status() == av::PlayerItemStatus::ReadyToPlay &&
                   facade->currentTime() > atLeast;
        }));
        return item;
    }

    // Media time follows the manual clock: moves it on in small steps, letting the main loop and the
    // decoding threads work between them, until the condition holds (at most `steps` steps).
    bool playUntil(const std::function<bool()>& condition, int steps = 1500)
    {
        auto& clock = *fnd::Clock::manual();
        for (int i = 0; i < steps && !condition(); ++i) {
            clock.advance(0.02);
            settle(0.01);
        }
        return condition();
    }

    // Asks for the snapshot and waits until the view has handled the server's answer and any caching ran.
    void askAndWait()
    {
        int64_t before = view->snapshotAnswersHandled();
        view->updateLastImage();
        EXPECT_TRUE(waitFor([&] { return view->snapshotAnswersHandled() > before; }, 30));
        ovSharedBackgroundQueue()->waitUntilAllOperationsAreFinished();
    }

    std::shared_ptr<OVBuffer> cached()
    {
        ovSharedBackgroundQueue()->waitUntilAllOperationsAreFinished();
        return OVThumbnailCache::instance()->getThumbnail(kHash, *described.item);
    }

    // A call that surely went out after anything asked before it has reached the server.
    void barrier() { ASSERT_TRUE(waitForEnd(call("echo", record, fnd::Value("barrier")))); }

    std::shared_ptr<peers::Library> library;
    std::shared_ptr<peers::SnapshotMethod> snapshots;
    std::string clipA;
    std::shared_ptr<OVConnectionConfiguration> record;
    std::shared_ptr<playback_test::QuietUpward> upward = std::make_shared<playback_test::QuietUpward>();
    std::shared_ptr<OVPlayer> facade;
    std::shared_ptr<OVVideoView> view;
    std::shared_ptr<ui::Window> window;
    media_test::Video described;
};

TEST_F(VideoViewSnapshotTest, TheViewFollowsTheFacadesItemAndPictureSize)
{
    useDevice(ui::DeviceProfile::tablet());
    auto item = play();
    EXPECT_EQ(view->currentItem(), item);
    EXPECT_EQ(view->outputView()->currentPlayerItem(), item);
    EXPECT_EQ(view->subtitleView() ? true : false, true);
    ASSERT_TRUE(waitFor([&] { return view->presentationSize() == gfx::Size{320, 180}; }));
    EXPECT_EQ(view->videoSize(), (gfx::Size{320, 180}));
    // Pausing takes the picture size as the placeholder's; a later pause keeps it.
    view->pause();
    EXPECT_EQ(view->placeholderImageSize(), (gfx::Size{320, 180}));
    view->pauseWithImage(nullptr, {16, 9});
    view->pause();
    EXPECT_EQ(view->placeholderImageSize(), (gfx::Size{16, 9}));
    view->resume();
    EXPECT_EQ(view->videoSize(), (gfx::Size{320, 180}));

    // An external screen while an item plays (on a device with its own video output): the TV renderer gets
    // the item and the platform player, and the device picture fades to half strength over 0.6 s; back to
    // full when the screen goes.
    auto profile = ui::DeviceProfile::current();
    profile.machineModel = "x86_64";
    ui::DeviceProfile::setCurrent(profile);
    auto tv = ui::Screen::connectExternalScreen({1920, 1080});
    ASSERT_TRUE(playUntil([&] { return view->tvOutOutputView() != nullptr; }, 400));
    EXPECT_EQ(view->tvOutOutputView()->currentPlayerItem(), item);
    auto layerOutput = std::dynamic_pointer_cast<OVLegacyVideoOutputView>(view->tvOutOutputView());
    ASSERT_TRUE(layerOutput);
    EXPECT_TRUE(playUntil([&] { return view->outputView()->alpha() == 0.5; }, 60));
    tv->disconnect();
    EXPECT_TRUE(playUntil([&] { return view->outputView()->alpha() == 1.0 && !view->tvOutActive(); }, 400));
    EXPECT_FALSE(view->outputView()->paused());
    // Detaching keeps what the player last reported.
    view->setPlayer(nullptr);
    EXPECT_EQ(view->currentItem(), item);
    EXPECT_EQ(view->presentationSize(), (gfx::Size{320, 180}));
}

TEST_F(VideoViewSnapshotTest, AConnectedScreenShowsThePictureAndSubtitlesInItsOwnWindow)
{
    auto profile = ui::DeviceProfile::tablet();
    profile.machineModel = "x86_64";
    useDevice(profile);
    auto item = play();
    auto manager = OVTVOutManager::instance();
    ASSERT_EQ(manager->delegate(), std::static_pointer_cast<OVTVOutManagerDelegate>(view));

    // The screen comes within 5 s of the last check: the window waits for the throttled check.
    const double lastCheck = manager->lastTVOutCheck();
    auto tv = ui::Screen::connectExternalScreen({1920, 1080});
    EXPECT_FALSE(manager->window());
    EXPECT_TRUE(manager->checkPending());
    ASSERT_TRUE(playUntil([&] { return view->tvOutActive(); }, 400));
    EXPECT_GE(fnd::Clock::absoluteTime() - lastCheck, OVTVOutManager::kCheckInterval - 0.05);
    auto window = manager->window();
    ASSERT_TRUE(window);
    // The window first, on its screen in the preferred mode without the platform's overscan, then the view's
    // output in it.
    EXPECT_EQ(tv->windows(), (std::vector<std::shared_ptr<ui::Window>>{window}));
    EXPECT_EQ(tv->overscanCompensation(), ui::OverscanCompensation::None);
    EXPECT_EQ(view->tvOutContainer()->superview(), std::static_pointer_cast<ui::View>(window));
    EXPECT_EQ(view->subtitleView()->superview(), view->tvOutContainer());
    // The subtitles are the subtitle view's alone: the TV renderer draws none of its own.
    EXPECT_FALSE(view->tvOutOutputView()->enableSubtitleDisplay());
    // The device draws on the screen itself: the player does not play to it as an external route.
    EXPECT_FALSE(facade->externalPlaybackActive());

    // The external window shows the picture, and a German cue over it (the one showing once the check ran).
    auto platformItem = item->playerItem();
    EXPECT_EQ(view->subtitleView()->playerItem(), platformItem);
    auto group = *platformItem->mediaSelectionGroupForMediaCharacteristic(av::kMediaCharacteristicLegible);
    platformItem->selectMediaOption(group.options[0], group);
    ASSERT_TRUE(playUntil([&] { return !view->subtitleView()->label()->text().empty(); }, 400));
    const std::string cue = view->subtitleView()->label()->text();
    EXPECT_TRUE(cue == "Wie geht es dir?" || cue == "Zwei\nZeilen") << cue;
    ASSERT_TRUE(playUntil([&] { return view->tvOutOutputView()->frame().size.width > 0; }, 50));
    window->layoutIfNeeded();
    // The TV renderer's player layer shows a picture of its own once one is due.
    std::shared_ptr<av::PlayerLayer> playerLayer;
    for (auto& l : view->tvOutOutputView()->layer()->sublayers())
        if (auto p = std::dynamic_pointer_cast<av::PlayerLayer>(l)) playerLayer = p;
    ASSERT_TRUE(playerLayer);
    ASSERT_TRUE(playUntil([&] { return playerLayer->isReadyForDisplay(); }, 100));
    playUntil([] { return false; }, 20);  // past the fade of the platform's own subtitles
    auto picture = tv->renderPicture();
    if (const char* keepDir = std::getenv("OV_KEEP_RENDERS")) picture->writePng(std::string(keepDir) + "/tv-out-window.png");
    int lit = 0, samples = 0;
    std::vector<testing_support::Pixel> colours;
    for (int y = 30; y < 780; y += 60)
        for (int x = 30; x < 1920; x += 60) {
            ++samples;
            auto p = testing_support::pixelAt(*picture, x, y);
            if (p.r + p.g + p.b > 60) ++lit;
            bool known = false;
            for (auto& c : colours) known = known || (std::abs(c.r - p.r) < 24 && std::abs(c.g - p.g) < 24 && std::abs(c.b - p.b) < 24);
            if (!known) colours.push_back(p);
        }
    EXPECT_GT(lit, samples * 6 / 10);
    EXPECT_GE(colours.size(), 4u);
    gfx::Rect label = view->subtitleView()->label()->convertRectToView(view->subtitleView()->label()->bounds(), window.get());
    EXPECT_NEAR(label.maxY(), 1080 - 4, 1);
    int white = 0;
    for (double y = label.minY(); y < label.maxY(); y += 2)
        for (double x = label.minX(); x < label.maxX(); x += 2) {
            auto p = testing_support::pixelAt(*picture, x, y);
            if (p.r > 245 && p.g > 245 && p.b > 245) ++white;
        }
    EXPECT_GT(white, 100);

    // The screen goes: the view takes its picture back before the window is dropped.
    tv->disconnect();
    ASSERT_TRUE(playUntil([&] { return !view->tvOutActive(); }, 400));
    EXPECT_FALSE(manager->window());
    EXPECT_TRUE(tv->windows().empty());
    EXPECT_EQ(view->subtitleView()->superview(), std::static_pointer_cast<ui::View>(view));
    std::vector<std::string> checks;
    for (const auto& line : console->lines())
        for (const char* start : {"Check TV Out", "Setup TV out Window", "Tear Down TV Out Window"})
            if (line.rfind(start, 0) == 0) checks.push_back(start);
    ASSERT_GE(checks.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(checks.end() - 4, checks.end()),
              (std::vector<std::string>{"Check TV Out", "Setup TV out Window", "Check TV Out", "Tear Down TV Out Window"}));
}

TEST_F(VideoViewSnapshotTest, AChangeReportedOffTheMainThreadIsHandledOnIt)
{
    useDevice(ui::DeviceProfile::tablet());
    play();
    std::thread other([&] { facade->didChangeValueForKey("presentationSize", gfx::Size{}, gfx::Size{320, 180}); });
    other.join();
    EXPECT_TRUE(consoleHas("\"presentationSize\" changed off the main thread"));
    settle(0.05);
    EXPECT_EQ(view->presentationSize(), (gfx::Size{320, 180}));
}

TEST_F(VideoViewSnapshotTest, TheServersSnapshotIsCachedAtTheDevicesQuality)
{
    struct Case {
        const char* name;
        ui::DeviceProfile profile;
        int64_t maxWidth;
        int quality;
    } cases[] = {
        {"tablet", ui::DeviceProfile::tablet(), 1920, 95},
        {"phone", ui::DeviceProfile::phone(), 1136, 88},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useDevice(c.profile);
        OVThumbnailCache::resetInstanceForTesting();
        connect(100.1597);
        const size_t before = snapshots->requests().size();
        play(0.3);
        const float t0 = facade->currentTime();
        askAndWait();
        auto requests = snapshots->requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().itemId, clipA);
        EXPECT_EQ(requests.back().maxWidth, c.maxWidth);
        EXPECT_GE(requests.back().timestamp, t0);
        EXPECT_LE(requests.back().timestamp, facade->currentTime());

        auto buffer = cached();
        ASSERT_TRUE(buffer && buffer->data());
        EXPECT_EQ(buffer->mimeType(), std::optional<std::string>("image/jpeg"));
        std::string jpeg(buffer->data()->begin(), buffer->data()->end());
        EXPECT_EQ(firstQuantTable(jpeg), referenceLuminanceTable(c.quality));
        // The picture is the server's frame (re-encoded).
        auto mine = gfx::Image::decode(*buffer->data());
        std::string sent = snapshots->lastPicture();
        auto theirs = gfx::Image::decode(reinterpret_cast<const uint8_t*>(sent.data()), sent.size());
        ASSERT_TRUE(mine && theirs);
        EXPECT_EQ(mine->size(), (gfx::Size{320, 180}));
        EXPECT_LE(meanDifference(*mine, *theirs), 3.0);

        view->setPlayer(nullptr);
        view.reset();
        facade->stop();
        settle(0.05);
        OVPlaybackManager::resetInstanceForTesting();
    }
}

TEST_F(VideoViewSnapshotTest, TheServerIsAskedFromItsVersionOnAndNeverAtTimeZero)
{
    useDevice(ui::DeviceProfile::tablet());
    connect(100.1596);
    play();
    view->updateLastImage();
    barrier();
    EXPECT_TRUE(snapshots->requests().empty());
    EXPECT_EQ(view->snapshotAnswersHandled(), 0);

    // A newer server, but the player stands at 0.
    connect(100.1597);
    facade->setPaused(true);
    bool sought = false;
    facade->seekTo(0, [&](bool) { sought = true; }, true);
    ASSERT_TRUE(playUntil([&] { return sought && facade->currentTime() == 0; }));
    view->updateLastImage();
    barrier();
    EXPECT_TRUE(snapshots->requests().empty());
    EXPECT_FALSE(cached());
}

TEST_F(VideoViewSnapshotTest, AnswersThatAreNoSensibleJpegAreNotCached)
{
    useDevice(ui::DeviceProfile::phone());
    connect(202.03);
    play(0.3);
    struct Case {
        const char* name;
        peers::SnapshotMethod::Mode mode;
        std::optional<peers::JsonAnswer> methodMode;
    } cases[] = {
        {"black frame", peers::SnapshotMethod::Mode::Black, std::nullopt},
        {"PNG by type", peers::SnapshotMethod::Mode::PngMime, std::nullopt},
        {"PNG bytes called a JPEG", peers::SnapshotMethod::Mode::PngAsJpeg, std::nullopt},
        {"wider than twice maxWidth", peers::SnapshotMethod::Mode::Oversize, std::nullopt},
        {"cut short", peers::SnapshotMethod::Mode::Truncated, std::nullopt},
        {"not an object", peers::SnapshotMethod::Mode::Frame, peers::JsonAnswer::withResult(Json::Value("text"))},
        {"no value", peers::SnapshotMethod::Mode::Frame, peers::JsonAnswer::withResult(Json::Value(Json::objectValue))},
        {"error", peers::SnapshotMethod::Mode::Frame, peers::JsonAnswer::error(-4, std::string("item not found"))},
    };
    size_t asked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        snapshots->setMode(c.mode);
        server.setMethodMode("getVideoItemSnapshot", c.methodMode);
        askAndWait();
        ++asked;
        EXPECT_FALSE(cached());
    }
    EXPECT_EQ(snapshots->requests().size(), asked - 3);  // the method modes answer without the handler
    // No alert for a failed call.
    EXPECT_FALSE(veilOnScreen());

    // The same view and server with a proper answer: cached.
    server.setMethodMode("getVideoItemSnapshot", std::nullopt);
    snapshots->setMode(peers::SnapshotMethod::Mode::Frame);
    askAndWait();
    EXPECT_TRUE(cached());
}

TEST_F(VideoViewSnapshotTest, ExternalPlaybackFreezesAndDimsTheDevicePictureUntilItEnds)
{
    useDevice(ui::DeviceProfile::tablet());
    auto item = play(0.2);
    EXPECT_DOUBLE_EQ(view->outputView()->alpha(), 1.0);
    const int64_t before = view->outputView()->placeholderVersion();
    av::Route airplay{"tv", "Living Room", av::kAudioSessionPortAirPlay};
    av::AudioSession::shared()->addRoute(airplay);
    ASSERT_TRUE(av::RouteController().pick(airplay));
    ASSERT_TRUE(waitFor([&] { return facade->externalPlaybackActive(); }));
    settle(0.05);
    EXPECT_TRUE(view->outputView()->paused());
    EXPECT_GT(view->outputView()->placeholderVersion(), before);  // frozen and blurred
    EXPECT_DOUBLE_EQ(view->outputView()->alpha(), 0.5);
    // The view's own paused state is the screen's business: unchanged.
    EXPECT_FALSE(view->paused());

    ASSERT_TRUE(av::RouteController().pick(av::AudioSession::shared()->availableRoutes().front()));
    ASSERT_TRUE(waitFor([&] { return !facade->externalPlaybackActive(); }));
    settle(0.05);
    EXPECT_FALSE(view->outputView()->paused());
    EXPECT_DOUBLE_EQ(view->outputView()->alpha(), 1.0);
    av::AudioSession::shared()->removeRoute("tv");
    (void)item;
}

TEST_F(VideoViewSnapshotTest, AHeldAnswerStillReachesTheItemThatWasPlayingWhenAsked)
{
    useDevice(ui::DeviceProfile::tablet());
    connect(202.03);
    play(0.3);
    auto& gate = server.gate("json:getVideoItemSnapshot");
    gate.close();
    view->updateLastImage();
    ASSERT_TRUE(waitFor([&] { return gate.waiting() == 1; }));
    // The screen lets the view go and the player moves on meanwhile.
    view->setPlayer(nullptr);
    std::weak_ptr<OVVideoView> weak = view;
    view.reset();
    facade->stop();
    EXPECT_FALSE(weak.expired());  // the call keeps the view until its answer has run
    gate.release();
    ASSERT_TRUE(waitFor([&] { return weak.expired(); }, 30));
    EXPECT_TRUE(cached());
}

TEST_F(VideoViewSnapshotTest, TheRenderersLastFrameIsUsedWithoutAskingTheServer)
{
    std::string error;
    ASSERT_TRUE(gfx::GlContext::create(&error)) << error;
    useDevice(ui::DeviceProfile::tablet());
    connect(202.03);
    view = OVVideoView::create(gfx::Rect(0, 0, 320, 180));
    window = std::make_shared<ui::Window>(gfx::Rect(0, 0, 320, 180));
    window->addSubview(view);
    play(0.3);
    auto gl = std::dynamic_pointer_cast<OVGLVideoOutputView>(view->outputView());
    ASSERT_TRUE(gl);
    ASSERT_TRUE(playUntil([&] { return gl->framesPulled() > 2; }));
    view->updateLastImage();
    ASSERT_TRUE(waitFor([&] { return cached() != nullptr; }, 30));
    barrier();
    EXPECT_TRUE(snapshots->requests().empty());
    auto image = gfx::Image::decode(*cached()->data());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (gfx::Size{320, 180}));
}

// --- the reader of the server's picture ----------------------------------------------------------------------

TEST(VideoViewSnapshotReader, OnlyAJpegWithinItsCapsIsDecoded)
{
    const int maxWidth = 100;
    auto jpegOf = [](int w, int h) {
        std::string s = peers::syntheticJpeg("seed", 7, w, h, 90);
        return fnd::Data(s.begin(), s.end());
    };
    auto pngOf = [](int w, int h) {
        auto bitmap = gfx::Bitmap::create(w, h, true);
        auto png = gfx::Image::withBitmap(bitmap)->pngData();
        return png ? *png : fnd::Data();
    };
    fnd::Data exact = jpegOf(200, 200);
    fnd::Data truncated(exact.begin(), exact.begin() + ptrdiff_t(exact.size() / 2));
    fnd::Data headerOnly(exact.begin(), exact.begin() + 4);
    struct Case {
        const char* name;
        fnd::Data data;
        bool image;
    } cases[] = {
        {"twice maxWidth a side", exact, true},
        {"wider", jpegOf(201, 10), false},
        {"taller", jpegOf(10, 201), false},
        {"small", jpegOf(16, 9), true},
        {"PNG", pngOf(16, 9), false},
        {"cut short", truncated, false},
        {"header only", headerOnly, false},
        {"empty", fnd::Data(), false},
        {"text", fnd::Data{'h', 'e', 'l', 'l', 'o'}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OVVideoViewSnapshotImage(c.data, maxWidth) != nullptr, c.image);
    }
    EXPECT_FALSE(OVVideoViewSnapshotImage(exact, 0));
    EXPECT_FALSE(OVVideoViewSnapshotImage(exact, -5));

    // At most 8 MB: a picture padded after its end to exactly the cap is read; one byte more is not.
    fnd::Data padded = jpegOf(16, 9);
    padded.resize(kOVSnapshotMaxBytes, 0);
    EXPECT_TRUE(OVVideoViewSnapshotImage(padded, maxWidth));
    padded.push_back(0);
    EXPECT_FALSE(OVVideoViewSnapshotImage(padded, maxWidth));
}

TEST(VideoViewSnapshotReader, TheSizeComesFromTheFrameHeader)
{
    std::string jpeg = peers::syntheticJpeg("seed", 3, 123, 45, 80);
    auto size = OVJpegPixelSize(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size());
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, (gfx::Size{123, 45}));
    // A header claiming 60000 × 60000 in a few bytes is refused before any decoding.
    const uint8_t huge[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0xEA, 0x60, 0xEA, 0x60, 0x01, 0x01, 0x11, 0x00};
    auto claimed = OVJpegPixelSize(huge, sizeof huge);
    ASSERT_TRUE(claimed);
    EXPECT_EQ(*claimed, (gfx::Size{60000, 60000}));
    EXPECT_FALSE(OVVideoViewSnapshotImage(fnd::Data(std::begin(huge), std::end(huge)), 1920));
    // Fill bytes before a marker are skipped; a segment running past the end is no size.
    const uint8_t filled[] = {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xC2, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x20, 0x01, 0x01, 0x11, 0x00};
    auto progressive = OVJpegPixelSize(filled, sizeof filled);
    ASSERT_TRUE(progressive);
    EXPECT_EQ(*progressive, (gfx::Size{32, 16}));
    const uint8_t cut[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x40, 0x00, 0x01};
    EXPECT_FALSE(OVJpegPixelSize(cut, sizeof cut));
    // The scan before any frame header: no size.
    const uint8_t scan[] = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02};
    EXPECT_FALSE(OVJpegPixelSize(scan, sizeof scan));

    // The worst shape at the size cap: 8 MB of the smallest segments, each walked once, none a frame header.
    fnd::Data segments{0xFF, 0xD8};
    while (segments.size() + 4 <= kOVSnapshotMaxBytes) segments.insert(segments.end(), {0xFF, 0xE1, 0x00, 0x02});
    EXPECT_FALSE(OVJpegPixelSize(segments.data(), segments.size()));
    EXPECT_FALSE(OVVideoViewSnapshotImage(segments, 1920));
}

}  // namespace
