// The player layer: the video rectangle for each gravity, the inner layers by role, pictures of the current
// item drawn into the video layer with "readyForDisplay" following the item, subtitles through the sample
// hook (rendered to PNG); and picture in picture as a model: support from the profile, the delegate's order
// on start, failure, stop and restore.

#include "Platform/Media/PictureInPicture.h"
#include "Platform/Media/PlayerLayer.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/Media/QueuePlayer.h"
#include "Platform/Media/SubtitleSample.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "Tests/Platform/Media/BitmapSubtitles.h"
#include "Tests/Platform/Media/ColourBars.h"
#include "Tests/Platform/Media/MediaTestSupport.h"
#include "Tests/Support/PixelProbe.h"
#include "Tests/Support/SharpPictures.h"

#include <gtest/gtest.h>

#include <any>
#include <iterator>
#include <fstream>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

class PlayerLayerTest : public ::testing::Test {
protected:
    void SetUp() override { clock = &fnd::Clock::installManual(); }
    void TearDown() override
    {
        av::setSubtitleSampleHook({});
        if (player) player->pause();
        layer.reset();
        player.reset();
        fnd::RunLoop::main().runUntil([] { return false; }, 0.02);
        fnd::Clock::installSystem();
    }
    std::shared_ptr<av::PlayerItem> readyItem()
    {
        auto item = av::PlayerItem::withURL(media_test::mediaFile("Movies/Clip A.mp4"));
        EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return item->status() == av::PlayerItemStatus::ReadyToPlay; }, 20));
        return item;
    }
    // Advances the clock a refresh at a time until pred holds.
    bool advanceUntil(const std::function<bool()>& pred, double seconds = 5)
    {
        for (double t = 0; t < seconds && !pred(); t += 1.0 / 60) {
            clock->advance(1.0 / 60);
            fnd::RunLoop::main().runUntil([] { return false; }, 0.001);
        }
        return pred();
    }

    // The item played with the group's first option chosen, through a layer on a 320 x 180 view.
    std::shared_ptr<ui::View> playShowing(const std::shared_ptr<av::PlayerItem>& item, const av::MediaSelectionGroup& group)
    {
        item->selectMediaOption(group.options[0], group);
        player = av::QueuePlayer::make({item});
        auto view = std::make_shared<ui::View>(gfx::Rect(0, 0, 320, 180));
        layer = av::PlayerLayer::withPlayer(player);
        layer->setFrame(view->bounds());
        view->layer()->addSublayer(layer);
        player->play();
        return view;
    }

    // The first picture of `file` the video layer shows, in a layer of the bars' size; nullptr when
    // none comes.
    std::shared_ptr<const gfx::Image> firstPictureInBarsLayer(const std::string& file)
    {
        auto item = av::PlayerItem::withURL(file);
        if (!fnd::RunLoop::main().runUntil([&] { return item->status() == av::PlayerItemStatus::ReadyToPlay; }, 20))
            return nullptr;
        player = av::QueuePlayer::make({item});
        layer = std::make_shared<av::PlayerLayer>();
        layer->setFrame(gfx::Rect(0, 0, media_test::kBarsWidth, media_test::kBarsHeight));
        layer->setPlayer(player);
        if (!advanceUntil([&] { return layer->isReadyForDisplay(); })) return nullptr;
        return layer->videoLayer()->contents();
    }

    fnd::ManualClock* clock = nullptr;
    std::shared_ptr<av::QueuePlayer> player;
    std::shared_ptr<av::PlayerLayer> layer;
};

TEST_F(PlayerLayerTest, TheVideoRectangleFollowsTheGravityAndTheInnerLayersAnswerTheirRoles)
{
    auto item = readyItem();
    player = av::QueuePlayer::make({item});
    layer = av::PlayerLayer::withPlayer(player);
    layer->setFrame(gfx::Rect(0, 0, 400, 400));
    layer->refresh();
    // A 320 × 180 picture in 400 × 400 points.
    struct Case {
        av::VideoGravity gravity;
        gfx::Rect want;
    };
    const Case cases[] = {
        {av::VideoGravity::Resize, gfx::Rect(0, 0, 400, 400)},
        {av::VideoGravity::ResizeAspect, gfx::Rect(0, 87.5, 400, 225)},
        {av::VideoGravity::ResizeAspectFill, gfx::Rect(-155.5555555555556, 0, 711.1111111111111, 400)},
    };
    for (const auto& c : cases) {
        layer->setVideoGravity(c.gravity);
        const gfx::Rect r = layer->videoRect();
        EXPECT_NEAR(r.origin.x, c.want.origin.x, 1e-6);
        EXPECT_NEAR(r.origin.y, c.want.origin.y, 1e-6);
        EXPECT_NEAR(r.size.width, c.want.size.width, 1e-6);
        EXPECT_NEAR(r.size.height, c.want.size.height, 1e-6);
        layer->layoutSublayers();
        EXPECT_EQ(layer->videoLayer()->frame(), r);
    }
    EXPECT_EQ(layer->videoContainerLayer()->name(), "videocontainer");
    EXPECT_EQ(layer->videoLayer()->name(), "videolayer");
    EXPECT_EQ(layer->videoLayer()->superlayer(), layer->videoContainerLayer().get());
    EXPECT_EQ(layer->pictureIndicatorLayer()->name(), "pictureindicator");
    EXPECT_EQ(layer->subtitleLayer()->name(), "subtitle");
    EXPECT_TRUE(layer->pictureIndicatorLayer()->isHidden());
}

TEST_F(PlayerLayerTest, PicturesAreDrawnAndReadyForDisplayFollowsTheCurrentItem)
{
    auto a = readyItem();
    auto b = readyItem();
    player = av::QueuePlayer::make({a, b});
    layer = std::make_shared<av::PlayerLayer>();
    layer->setFrame(gfx::Rect(0, 0, 320, 180));
    std::vector<bool> changes;
    layer->addObserver(av::kPlayerLayerReadyForDisplayKey, [&](fnd::Object*, const fnd::Change& c) {
        changes.push_back(std::any_cast<bool>(c.newValue));
    });
    EXPECT_FALSE(layer->isReadyForDisplay());
    // The first picture shows while the player is still paused.
    layer->setPlayer(player);
    ASSERT_TRUE(advanceUntil([&] { return layer->isReadyForDisplay(); }));
    player->play();
    const auto* first = layer->videoLayer()->contents().get();
    ASSERT_TRUE(advanceUntil([&] { return layer->videoLayer()->contents().get() != first; })) << "later pictures follow";
    ASSERT_TRUE(layer->videoLayer()->contents());
    EXPECT_EQ(layer->videoLayer()->contents()->pixelWidth(), 320);
    EXPECT_EQ(changes, (std::vector<bool>{true}));
    EXPECT_EQ(a->outputs().size(), 1u) << "the layer's own output";

    // The next item: not ready until a picture of its own is drawn.
    player->advanceToNextItem();
    layer->refresh();
    EXPECT_TRUE(a->outputs().empty());
    EXPECT_EQ(b->outputs().size(), 1u);
    ASSERT_TRUE(advanceUntil([&] { return layer->isReadyForDisplay(); }));
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
    player->removeAllItems();
    layer->refresh();
    EXPECT_FALSE(layer->isReadyForDisplay());
    EXPECT_FALSE(layer->videoLayer()->contents()) << "nothing of the old item stays";
}

// The same colour bars as the GL output's (BT.2020, PQ, HLG, full range) in the layer output: the picture the
// video layer shows is the ffmpeg tool's own conversion for a standard-range BT.709 display, bar by bar.
class PlayerLayerColours : public PlayerLayerTest, public ::testing::WithParamInterface<media_test::ColourBarCase> {};

TEST_P(PlayerLayerColours, BarsAreShownAsTheToolConvertsThem)
{
    const auto& c = GetParam();
    const std::string file = media_test::colourBarFile(c);
    ASSERT_FALSE(file.empty()) << "the ffmpeg tool makes the bars";
    const auto reference = media_test::colourBarReference(file, c);
    ASSERT_FALSE(reference.empty()) << "the ffmpeg tool converts the bars";
    auto picture = firstPictureInBarsLayer(file);
    ASSERT_TRUE(picture);
    const auto d = media_test::compareWithColourBars(*picture->bitmap(), reference);
    EXPECT_GT(d.points, 1000);
    EXPECT_LE(d.mean, c.meanTolerance);
    EXPECT_LE(d.largest, c.largestTolerance) << d.worst;
    if (const char* keep = std::getenv("OV_KEEP_RENDERS")) {
        auto view = std::make_shared<ui::View>(gfx::Rect(0, 0, media_test::kBarsWidth, media_test::kBarsHeight));
        view->layer()->addSublayer(layer);
        ui::Renderer::writePng(*view, std::string(keep) + "/layer_bars_" + c.name + ".png", 1);
        layer->removeFromSuperlayer();
    }
}

// A 720p picture in a 320 x 180 point layer is converted once, at the pixels the layer covers, not
// whole and then scaled down as it is drawn; its colours are the tool's own scaled conversion.
TEST_F(PlayerLayerTest, APictureLargerThanTheLayerIsConvertedAtThePixelsShown)
{
    const media_test::ColourBarCase c{
        "bt709_720p",
        "-f lavfi -i smptebars=size=1280x720:rate=25 -t 0.4 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
        "-colorspace bt709 -color_primaries bt709 -color_trc bt709",
        "scale=320:180:flags=bilinear+accurate_rnd:in_color_matrix=bt709:in_range=tv,format=rgb24"};
    const std::string file = media_test::makeWithFfmpeg("bars_720p.mp4", c.makeArgs);
    ASSERT_FALSE(file.empty()) << "the ffmpeg tool makes the bars";
    const auto reference = media_test::colourBarReference(file, c);
    ASSERT_FALSE(reference.empty()) << "the ffmpeg tool converts the bars";
    auto picture = firstPictureInBarsLayer(file);
    ASSERT_TRUE(picture);
    const double scale = ui::Screen::main().scale();
    EXPECT_EQ(picture->pixelWidth(), int(std::lround(media_test::kBarsWidth * scale)));
    EXPECT_EQ(picture->pixelHeight(), int(std::lround(media_test::kBarsHeight * scale)));
    const auto d = media_test::compareWithColourBars(*picture->bitmap(), reference);
    EXPECT_GT(d.points, 1000);
    EXPECT_LE(d.mean, c.meanTolerance);
    EXPECT_LE(d.largest, c.largestTolerance) << d.worst;


    // The first picture may come before the inner layers are laid out for the frame (at the end of
    // the turn): it is converted for the frame all the same. Here the loop does not turn between
    // the frame, the picture's arrival and the refresh that takes it.
    auto item = av::PlayerItem::withURL(file);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return item->status() == av::PlayerItemStatus::ReadyToPlay; }, 20));
    player = av::QueuePlayer::make({item});
    layer = std::make_shared<av::PlayerLayer>();
    layer->setFrame(gfx::Rect(0, 0, media_test::kBarsWidth, media_test::kBarsHeight));
    layer->setPlayer(player);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!item->isPlaybackBufferFull() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(item->isPlaybackBufferFull());
    layer->refresh();
    ASSERT_TRUE(layer->isReadyForDisplay());
    EXPECT_EQ(layer->videoLayer()->contents()->pixelWidth(), int(std::lround(media_test::kBarsWidth * scale)));

    // Seen at half its points (a layer above it scaled, as the video container is for the floating
    // picture's place), it is converted at the pixels it covers there.
    player->pause();
    layer.reset();
    player.reset();
    auto halved = av::PlayerItem::withURL(file);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return halved->status() == av::PlayerItemStatus::ReadyToPlay; }, 20));
    player = av::QueuePlayer::make({halved});
    auto holder = std::make_shared<ui::Layer>();
    holder->setFrame(gfx::Rect(0, 0, media_test::kBarsWidth, media_test::kBarsHeight));
    holder->setTransform(gfx::Transform3D::scale(0.5, 0.5));
    layer = std::make_shared<av::PlayerLayer>();
    layer->setFrame(holder->bounds());
    holder->addSublayer(layer);
    layer->setPlayer(player);
    ASSERT_TRUE(advanceUntil([&] { return layer->isReadyForDisplay(); }));
    EXPECT_EQ(layer->videoLayer()->contents()->pixelWidth(), int(std::lround(media_test::kBarsWidth * 0.5 * scale)));
    EXPECT_EQ(layer->videoLayer()->contents()->pixelHeight(), int(std::lround(media_test::kBarsHeight * 0.5 * scale)));
}

// A picture counts as shown in the item's statistics once a frame has painted it where a window shows it
// (the key window, or a window of an external screen), not as the layer takes it from the item: out of any
// window, or under a hidden view, the layer takes pictures and none counts; seen, each picture it takes
// counts once.
TEST_F(PlayerLayerTest, APictureCountsAsShownOnlyOnceAFrameShowsItInAWindow)
{
    auto item = readyItem();
    player = av::QueuePlayer::make({item});
    auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 320, 180});
    window->makeKeyAndVisible();
    auto holder = std::make_shared<ui::View>(window->bounds());
    layer = av::PlayerLayer::withPlayer(player);
    layer->setFrame(holder->bounds());
    holder->layer()->addSublayer(layer);
    // Refresh after refresh (each a frame: the layer takes what is due, then the frame paints) until the
    // layer has taken `pictures` new ones; the decoder is given the time it needs before each.
    auto take = [&](int pictures) {
        int taken = 0;
        const gfx::Image* last = layer->videoLayer()->contents().get();
        for (int step = 0; step < 600 && taken < pictures; ++step) {
            fnd::RunLoop::main().runUntil([&] { return item->isPlaybackBufferFull(); }, 1);
            clock->advance(1.0 / 60);
            fnd::RunLoop::main().runUntil([] { return false; }, 0.001);
            const gfx::Image* now = layer->videoLayer()->contents().get();
            if (now && now != last) ++taken;
            last = now;
        }
        return taken;
    };
    player->play();
    ASSERT_EQ(take(8), 8);
    EXPECT_EQ(item->statistics().picturesShown, 0) << "a layer in no window showed nothing";
    window->addSubview(holder);
    holder->setHidden(true);
    ASSERT_EQ(take(8), 8);
    EXPECT_EQ(item->statistics().picturesShown, 0) << "a layer under a hidden view showed nothing";
    holder->setHidden(false);
    ASSERT_EQ(take(20), 20);
    // The picture it held when its view came back counts too if a frame showed it before the next came.
    EXPECT_GE(item->statistics().picturesShown, 20);
    EXPECT_LE(item->statistics().picturesShown, 21);

    // On a window of an external screen (not the key window), as a TV shows the player's picture.
    auto tv = ui::Screen::connectExternalScreen({1920, 1080});
    auto tvWindow = std::make_shared<ui::Window>(gfx::Rect{0, 0, 1920, 1080});
    tvWindow->setScreen(tv);
    tvWindow->setHidden(false);
    holder->removeFromSuperview();
    tvWindow->addSubview(holder);
    const int64_t before = item->statistics().picturesShown;
    ASSERT_EQ(take(8), 8);
    EXPECT_GE(item->statistics().picturesShown - before, 8);
    EXPECT_LE(item->statistics().picturesShown - before, 9);
    player->pause();
    tv->disconnect();
    window->setHidden(true);
}

// A pixel-sharp 1080p film in a 512 x 288 point layer (1024 x 576 pixels, where the window shows a film)
// keeps what detail the smaller picture can hold, as the ffmpeg tool's lanczos scale of the same frame does:
// its fields of 1-pixel lines and its checkerboard come out an even grey, not moire.
TEST_F(PlayerLayerTest, APixelSharpFilmShownSmallerIsFilteredNotAliased)
{
    testing_support::SharpPicture sharp;
    ASSERT_TRUE(testing_support::makeSharpPicture(1920, 1080, sharp)) << "the ffmpeg tool makes its test picture";
    // Coded without loss, so that the decoded frame is the picture itself.
    const std::string file = media_test::makeWithFfmpeg(
        "sharp_1080p.mp4", "-f rawvideo -pix_fmt yuv420p -s 1920x1080 -r 25 -i '" + sharp.path +
                               "' -vf loop=9:1:0 -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p "
                               "-colorspace bt709 -color_primaries bt709 -color_trc bt709");
    ASSERT_FALSE(file.empty()) << "the ffmpeg tool codes the picture";
    std::vector<uint8_t> reference;
    ASSERT_TRUE(testing_support::ffmpegScaleOf(sharp, 1024, 576, "lanczos", "", reference));
    auto item = av::PlayerItem::withURL(file);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return item->status() == av::PlayerItemStatus::ReadyToPlay; }, 20));
    player = av::QueuePlayer::make({item});
    layer = std::make_shared<av::PlayerLayer>();
    layer->setFrame(gfx::Rect(0, 0, 1024 / ui::Screen::main().scale(), 576 / ui::Screen::main().scale()));
    layer->setPlayer(player);
    ASSERT_TRUE(advanceUntil([&] { return layer->isReadyForDisplay(); }));
    auto picture = layer->videoLayer()->contents();
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->pixelWidth(), 1024);
    ASSERT_EQ(picture->pixelHeight(), 576);
    const gfx::Bitmap& shown = *picture->bitmap();
    const auto d = testing_support::detailOf(shown.bytes(), size_t(shown.bytesPerRow()), reference, 1024, 576);
    testing_support::keepPicture(shown.bytes(), size_t(shown.bytesPerRow()), 1024, 576, "layer-sharp.png");
    std::printf("spread %.0f in %d even fields, PSNR %.1f dB\n", d.worstSpread, d.evenFields, d.psnr);
    EXPECT_EQ(d.evenFields, 3) << "the line fields and the checkerboard are even in the tool's scale";
    EXPECT_LE(d.worstSpread, 20) << "moire in a field of lines";
    EXPECT_GE(d.psnr, testing_support::kMpvPsnrAt1024x576 - 2) << "within 2 dB of mpv's";
    std::remove(sharp.path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Codings, PlayerLayerColours, ::testing::ValuesIn(media_test::colourBarCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Picture subtitles of a DVD, a DVB and a Blu-ray (PGS) track: the chosen track's bitmap is drawn over the
// picture at its place on the canvas while its cue lasts, and goes when the cue ends.
TEST_F(PlayerLayerTest, PictureSubtitlesAreDrawnAtTheirPlaceWhileTheirCueLasts)
{
    struct Case {
        const char* name;
        AVCodecID codec;
    };
    for (const Case& c : {Case{"dvdsub", AV_CODEC_ID_DVD_SUBTITLE}, Case{"dvbsub", AV_CODEC_ID_DVB_SUBTITLE},
                          Case{"pgssub", AV_CODEC_ID_HDMV_PGS_SUBTITLE}}) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("bitmap_") + c.name + ".mkv";
        const std::string file = c.codec == AV_CODEC_ID_HDMV_PGS_SUBTITLE ? media_test::makePgsSubtitleFile(name)
                                                                           : media_test::makeBitmapSubtitleFile(name, c.codec);
        ASSERT_FALSE(file.empty());
        {
            // The track is of the case's kind, as the demuxer reads it.
            AVFormatContext* probe = nullptr;
            ASSERT_GE(avformat_open_input(&probe, file.c_str(), nullptr, nullptr), 0);
            ASSERT_EQ(probe->nb_streams, 2u);
            EXPECT_EQ(probe->streams[1]->codecpar->codec_id, c.codec);
            avformat_close_input(&probe);
        }
        auto item = av::PlayerItem::withURL(file);
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return item->status() == av::PlayerItemStatus::ReadyToPlay; }, 20));
        auto legible = item->mediaSelectionGroupForMediaCharacteristic(av::kMediaCharacteristicLegible);
        ASSERT_TRUE(legible);
        ASSERT_EQ(legible->options.size(), 1u);
        EXPECT_EQ(legible->options[0].mediaType, av::kMediaTypeSubtitle);
        auto view = playShowing(item, *legible);
        ASSERT_TRUE(advanceUntil([&] { return layer->shownSubtitlePicture() != nullptr; }, 4));
        EXPECT_GE(player->currentTime().seconds(), media_test::kCueStart - 0.05);
        player->pause();
        layer->refresh();
        clock->advance(1.0 / 60);
        const std::string dir = std::getenv("OV_KEEP_RENDERS") ? std::getenv("OV_KEEP_RENDERS") : ::testing::TempDir();
        const std::string png = dir + "/player_layer_" + c.name + ".png";
        ASSERT_TRUE(ui::Renderer::writePng(*view, png, 1));
        auto shown = gfx::Image::decode(nullptr, 0);
        {
            std::ifstream in(png, std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            shown = gfx::Image::decode(bytes.data(), bytes.size());
        }
        ASSERT_TRUE(shown);
        auto bm = shown->bitmap();
        auto pixel = [&](int x, int y) {
            const uint8_t* p = bm->bytes() + size_t(y) * size_t(bm->bytesPerRow()) + size_t(x) * 4;
            return std::array<int, 3>{p[2], p[1], p[0]};
        };
        using media_test::kBoxX, media_test::kBoxY, media_test::kBoxW, media_test::kBoxH;
        // Inside: white; on the frame: black; the picture shows round it.
        for (auto [x, y] : {std::pair{kBoxX + 10, kBoxY + 10}, std::pair{kBoxX + kBoxW - 10, kBoxY + kBoxH - 10}})
            EXPECT_EQ(pixel(x, y), (std::array<int, 3>{255, 255, 255})) << x << "," << y;
        for (auto [x, y] : {std::pair{kBoxX + 1, kBoxY + 15}, std::pair{kBoxX + 60, kBoxY + kBoxH - 2}})
            EXPECT_EQ(pixel(x, y), (std::array<int, 3>{0, 0, 0})) << x << "," << y;
        EXPECT_NE(pixel(kBoxX - 20, kBoxY + 15), (std::array<int, 3>{255, 255, 255}));
        EXPECT_NE(pixel(kBoxX - 20, kBoxY + 15), (std::array<int, 3>{0, 0, 0}));

        player->play();
        ASSERT_TRUE(advanceUntil([&] { return layer->shownSubtitlePicture() == nullptr; }, 4));
        EXPECT_GE(player->currentTime().seconds(), media_test::kCueEnd - 0.05);
        player->pause();
        layer.reset();
        player.reset();
    }
}

TEST_F(PlayerLayerTest, SubtitlesAreDrawnThroughTheSampleHook)
{
    auto item = readyItem();
    auto legible = item->mediaSelectionGroupForMediaCharacteristic(av::kMediaCharacteristicLegible);
    ASSERT_TRUE(legible);
    auto view = playShowing(item, *legible);
    ASSERT_TRUE(advanceUntil([&] { return layer->shownSubtitle().has_value(); }, 4));
    ASSERT_EQ(layer->shownSubtitle()->content.size(), 1u);
    EXPECT_EQ(layer->shownSubtitle()->content[0].string(), "Guten Tag");
    player->pause();
    layer->refresh();
    clock->advance(1.0 / 60);  // the next frame lays the inner layers out
    EXPECT_EQ(layer->subtitleLayer()->frame(), layer->videoRect());
    const std::string dir = std::getenv("OV_KEEP_RENDERS") ? std::getenv("OV_KEEP_RENDERS") : ::testing::TempDir();
    EXPECT_TRUE(ui::Renderer::writePng(*view, dir + "/player_layer_subtitle.png", 2));

    // The hook sees every sample: it may change it, or drop it.
    av::setSubtitleSampleHook([](const av::SubtitleSample& s) -> std::optional<av::SubtitleSample> {
        auto changed = s;
        changed.content = {gfx::AttributedString("Hallo")};
        return changed;
    });
    layer->refresh();
    ASSERT_TRUE(layer->shownSubtitle());
    EXPECT_EQ(layer->shownSubtitle()->content[0].string(), "Hallo");
    av::setSubtitleSampleHook([](const av::SubtitleSample&) -> std::optional<av::SubtitleSample> { return std::nullopt; });
    layer->refresh();
    EXPECT_FALSE(layer->shownSubtitle());
}

class PipRecorder : public av::PictureInPictureControllerDelegate {
public:
    std::vector<std::string> log;
    bool restoreAnswer = true;
    void pictureInPictureControllerWillStart(av::PictureInPictureController&) override { log.push_back("will-start"); }
    void pictureInPictureControllerDidStart(av::PictureInPictureController&) override { log.push_back("did-start"); }
    void pictureInPictureControllerFailedToStart(av::PictureInPictureController&, const fnd::ErrorPtr& e) override
    {
        log.push_back("failed " + std::to_string(e ? e->code : 0));
    }
    void pictureInPictureControllerWillStop(av::PictureInPictureController&) override { log.push_back("will-stop"); }
    void pictureInPictureControllerDidStop(av::PictureInPictureController&) override { log.push_back("did-stop"); }
    void pictureInPictureControllerRestoreUserInterface(av::PictureInPictureController&,
                                                        std::function<void(bool)> completion) override
    {
        log.push_back("restore");
        completion(restoreAnswer);
    }
};

TEST_F(PlayerLayerTest, PictureInPictureFollowsTheProfileAndTellsItsDelegateInOrder)
{
    auto item = readyItem();
    player = av::QueuePlayer::make({item});
    layer = av::PlayerLayer::withPlayer(player);
    auto profile = ui::DeviceProfile::current();
    profile.pictureInPictureSupported = false;
    ui::DeviceProfile::setCurrent(profile);
    EXPECT_FALSE(av::PictureInPictureController::isPictureInPictureSupported());
    EXPECT_FALSE(av::PictureInPictureController::withPlayerLayer(layer)) << "no controller without support";
    profile.pictureInPictureSupported = true;
    ui::DeviceProfile::setCurrent(profile);
    auto pip = av::PictureInPictureController::withPlayerLayer(layer);
    ASSERT_TRUE(pip);
    auto rec = std::make_shared<PipRecorder>();
    pip->setDelegate(rec);
    auto transition = [&] { clock->advance(av::PictureInPictureController::kTransitionDuration); };

    struct Case {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> want;
        bool activeAfter;
    };
    const Case cases[] = {
        {"start", [&] { pip->startPictureInPicture(); transition(); }, {"will-start", "did-start"}, true},
        {"start while active does nothing", [&] { pip->startPictureInPicture(); transition(); }, {}, true},
        // The application's own stop asks it to restore its player first, as a system would.
        {"stop",
         [&] {
             pip->stopPictureInPicture();
             fnd::RunLoop::main().runPending();
             transition();
         },
         {"restore", "will-stop", "did-stop"},
         false},
        {"stop while inactive does nothing", [&] { pip->stopPictureInPicture(); transition(); }, {}, false},
        {"the close control stops without a restore",
         [&] {
             pip->startPictureInPicture();
             transition();
             rec->log.clear();
             pip->userClosesPictureInPicture();
             fnd::RunLoop::main().runPending();
             transition();
         },
         {"will-stop", "did-stop"},
         false},
        {"a scripted failure",
         [&] {
             av::PictureInPictureController::scriptNextStartFailure(fnd::Error::make("test", 7));
             pip->startPictureInPicture();
             transition();
         },
         {"will-start", "failed 7"},
         false},
        {"restore, then stop",
         [&] {
             pip->startPictureInPicture();
             transition();
             rec->log.clear();
             pip->userRequestsRestore();
             fnd::RunLoop::main().runPending();
             transition();
         },
         {"restore", "will-stop", "did-stop"},
         false},
        // A player between two items has none for a while: the picture floats on.
        {"a player between two items ends nothing",
         [&] {
             pip->startPictureInPicture();
             transition();
             rec->log.clear();
             player->removeAllItems();
             fnd::RunLoop::main().runPending();
             transition();
             player->insertItem(readyItem());
         },
         {},
         true},
        // The application let its playback go: nothing to show, so it ends as the close control ends it.
        {"a layer that lets its player go ends it without a restore",
         [&] {
             layer->setPlayer(nullptr);
             fnd::RunLoop::main().runPending();
             transition();
             EXPECT_FALSE(pip->floatingView());
             layer->setPlayer(player);
             fnd::RunLoop::main().runPending();
         },
         {"will-stop", "did-stop"},
         false},
        {"nothing to show fails",
         [&] {
             player->removeAllItems();
             pip->startPictureInPicture();
             transition();
         },
         {"will-start", "failed " + std::to_string(av::PictureInPictureController::kErrorNotPossible)},
         false},
    };
    for (const auto& c : cases) {
        rec->log.clear();
        c.act();
        EXPECT_EQ(rec->log, c.want) << c.name;
        EXPECT_EQ(pip->isPictureInPictureActive(), c.activeAfter) << c.name;
        EXPECT_EQ(!layer->pictureIndicatorLayer()->isHidden(), c.activeAfter) << c.name;
    }
    // Half-way through the transition the start has not finished.
    player->insertItem(readyItem());
    rec->log.clear();
    pip->startPictureInPicture();
    clock->advance(av::PictureInPictureController::kTransitionDuration / 2);
    EXPECT_EQ(rec->log, (std::vector<std::string>{"will-start"}));
    EXPECT_FALSE(pip->isPictureInPictureActive());
    transition();
    EXPECT_TRUE(pip->isPictureInPictureActive());
}

// A phone's portrait clip is stored on its side with a display matrix that stands it up: the layer
// shows it upright at its own shape, as the ffmpeg tool turns it, and so does the floating picture,
// whose box takes that shape too. Four coloured quarters tell a turn the wrong way, a picture left on
// its side and one squeezed into the upright shape apart.
TEST_F(PlayerLayerTest, ATurnedClipIsShownUprightAtItsShapeHereAndInTheFloatingPicture)
{
    const std::string quarters =
        "-f lavfi -i color=c=red:s=160x90:d=10 -f lavfi -i color=c=lime:s=160x90:d=10 "
        "-f lavfi -i color=c=blue:s=160x90:d=10 -f lavfi -i color=c=white:s=160x90:d=10 "
        "-filter_complex '[0][1]hstack[t];[2][3]hstack[b];[t][b]vstack,format=yuv420p' "
        "-r 25 -c:v libx264 -preset ultrafast -g 25";
    const std::string plain = media_test::makeWithFfmpeg("quarters_plain.mp4", quarters);
    ASSERT_FALSE(plain.empty()) << "the ffmpeg tool makes the clip";
    const std::string turned = media_test::makeWithFfmpeg("quarters_turned.mp4", "-i '" + plain + "' -map 0 -c copy -metadata:s:v:0 rotate=90");
    ASSERT_FALSE(turned.empty()) << "the ffmpeg tool marks the clip turned";
    // The tool's upright picture at w x h (it turns by the display matrix as it decodes).
    auto upright = [&](int w, int h) {
        const std::string path = media_test::madeMediaFolder() + "/quarters_upright.rgb";
        const std::string command = "ffmpeg -nostdin -v error -y -i '" + turned + "' -frames:v 1 -vf scale=" + std::to_string(w) +
                                    ":" + std::to_string(h) + ":flags=neighbor -pix_fmt rgb24 -f rawvideo '" + path + "'";
        if (std::system(command.c_str()) != 0) return std::string();
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // The mean difference per channel between what a picture of w x h points at `origin` shows and the
    // tool's, sampled away from the quarters' edges, from the row `top` down.
    auto difference = [&](const gfx::Context& shown, gfx::Point origin, int w, int h, int top) {
        const std::string reference = upright(w, h);
        if (reference.size() != size_t(w) * size_t(h) * 3) return 1e9;
        double sum = 0;
        int count = 0;
        for (int y = top; y < h - 4; y += 6)
            for (int x = 4; x < w - 4; x += 6) {
                if (std::abs(x - w / 2) < 6 || std::abs(y - h / 2) < 6) continue;
                const auto p = testing_support::pixelAt(shown, origin.x + x, origin.y + y);
                const auto* r = reinterpret_cast<const unsigned char*>(reference.data()) + (size_t(y) * size_t(w) + size_t(x)) * 3;
                sum += std::abs(p.r - r[0]) + std::abs(p.g - r[1]) + std::abs(p.b - r[2]);
                count += 3;
            }
        return count ? sum / count : 1e9;
    };

    auto item = av::PlayerItem::withURL(turned);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return item->status() == av::PlayerItemStatus::ReadyToPlay; }, 20));
    EXPECT_EQ(item->presentationSize(), (gfx::Size{180, 320}));
    player = av::QueuePlayer::make({item});
    auto view = std::make_shared<ui::View>(gfx::Rect(0, 0, 90, 160));
    layer = av::PlayerLayer::withPlayer(player);
    layer->setFrame(view->bounds());
    view->layer()->addSublayer(layer);
    ASSERT_TRUE(advanceUntil([&] { return layer->isReadyForDisplay(); }));
    layer->layoutSublayers();
    EXPECT_EQ(layer->videoRect(), (gfx::Rect{0, 0, 90, 160})) << "the upright shape fills the upright frame";
    // The inner layers' moves to their frames have ended.
    advanceUntil([] { return false; }, 0.5);
    EXPECT_LT(difference(*ui::Renderer::render(*view, 1), {0, 0}, 90, 160, 4), 12) << "the layer's picture is not the clip upright";
    if (const char* keep = std::getenv("OV_KEEP_RENDERS")) ui::Renderer::writePng(*view, std::string(keep) + "/layer_turned.png", 1);

    // The floating picture over a window: upright, in a box of the clip's shape.
    auto profile = ui::DeviceProfile::current();
    profile.pictureInPictureSupported = true;
    ui::DeviceProfile::setCurrent(profile);
    auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 1024, 768});
    window->makeKeyAndVisible();
    auto pip = av::PictureInPictureController::withPlayerLayer(layer);
    ASSERT_TRUE(pip);
    player->play();
    pip->startPictureInPicture();
    clock->advance(av::PictureInPictureController::kTransitionDuration);
    fnd::RunLoop::main().runPending();
    auto floating = pip->floatingView();
    ASSERT_TRUE(floating);
    const gfx::Rect box = floating->frame();
    EXPECT_EQ(box.size, (gfx::Size{216, 384})) << "half the window high and as wide as the upright clip";
    ASSERT_TRUE(advanceUntil([&] { return floating->playerLayer()->isReadyForDisplay(); }));
    window->layoutIfNeeded();
    advanceUntil([] { return false; }, 0.5);
    // Its controls lie over the top corners: from below them.
    EXPECT_LT(difference(*ui::Renderer::render(*window, 1), box.origin, 216, 384, 48), 12)
        << "the floating picture is not the clip upright";
    if (const char* keep = std::getenv("OV_KEEP_RENDERS")) ui::Renderer::writePng(*window, std::string(keep) + "/floating_turned.png", 1);
    pip->userClosesPictureInPicture();
    clock->advance(av::PictureInPictureController::kTransitionDuration);
    fnd::RunLoop::main().runPending();
    EXPECT_FALSE(floating->superview());
    window->setHidden(true);
}

// The floating picture's size for the picture's shape: 320 wide where that keeps it within half the
// window's height, else half the window high and as wide as the shape gives.
TEST(PictureInPicturePlace, TheFloatingPictureHasThePicturesShape)
{
    struct Case {
        gfx::Size window, picture, want;
    };
    const Case cases[] = {
        {{1024, 768}, {1920, 1080}, {320, 180}},
        {{1024, 768}, {640, 480}, {320, 240}},
        {{1024, 768}, {360, 640}, {216, 384}},  // a phone's portrait clip
        {{1024, 768}, {480, 480}, {320, 320}},
        {{1024, 768}, {}, {320, 180}},          // not known yet: 16:9
        {{768, 1024}, {360, 640}, {256, 455}},  // a third of the narrow window wide
        {{320, 568}, {360, 640}, {106, 188}},
    };
    for (const auto& c : cases) {
        const gfx::Size got = av::PictureInPictureView::sizeFor(c.window, c.picture);
        EXPECT_EQ(got, c.want) << c.window.width << "x" << c.window.height << " " << c.picture.width << "x" << c.picture.height;
        EXPECT_EQ(av::PictureInPictureView::initialFrame(c.window, c.picture).size, got);
    }
}

// The floating picture starts at the top right unless a control a person can use lies there; then
// it moves down that side, and then down the left, to the first place that covers none. What can
// be scrolled away, what is hidden or see-through, and what takes no touches does not count.
TEST(PictureInPicturePlace, TheFloatingPictureStartsWhereItCoversNoControl)
{
    auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 1024, 768});
    auto add = [&](const std::shared_ptr<ui::View>& parent, const gfx::Rect& frame) {
        auto button = std::make_shared<ui::Button>(frame);
        parent->addSubview(button);
        return button;
    };
    // 16:9 in a 1024x768 window: 320x180, first tried at the top right, 16 in and 36 down.
    const gfx::Size picture{1920, 1080};
    EXPECT_EQ(av::PictureInPictureView::initialFrame(window->bounds().size, picture, {}), (gfx::Rect{688, 36, 320, 180}));

    // Views that do not count: a button in a scroll view, a hidden one, one under a see-through
    // parent, one that takes no touches, a disabled one.
    auto list = std::make_shared<ui::ScrollView>(gfx::Rect{0, 0, 1024, 768});
    window->addSubview(list);
    add(list, {900, 40, 100, 40});
    add(window, {900, 40, 100, 40})->setHidden(true);
    auto faded = std::make_shared<ui::View>(gfx::Rect{0, 0, 1024, 768});
    faded->setAlpha(0);
    window->addSubview(faded);
    add(faded, {900, 40, 100, 40});
    add(window, {900, 40, 100, 40})->setUserInteractionEnabled(false);
    add(window, {900, 40, 100, 40})->setEnabled(false);
    EXPECT_TRUE(av::PictureInPictureView::controlFramesIn(*window).empty());

    // A bar's buttons at the top right (as the browse pane's List, Grid and Options): just below them.
    auto bar = std::make_shared<ui::View>(gfx::Rect{0, 20, 1024, 44});
    window->addSubview(bar);
    for (double x : {892.0, 936.0, 980.0}) add(bar, {x, 0, 44, 44});
    auto controls = av::PictureInPictureView::controlFramesIn(*window);
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_EQ(controls[0], (gfx::Rect{892, 20, 44, 44}));
    EXPECT_EQ(av::PictureInPictureView::initialFrame(window->bounds().size, picture, controls), (gfx::Rect{688, 64, 320, 180}));

    // A control down the whole right side: the left side, from the top.
    add(window, {700, 64, 10, 704});
    controls = av::PictureInPictureView::controlFramesIn(*window);
    EXPECT_EQ(av::PictureInPictureView::initialFrame(window->bounds().size, picture, controls), (gfx::Rect{16, 36, 320, 180}));

    // Nowhere free: the top right corner as before.
    add(window, {0, 0, 1024, 768});
    controls = av::PictureInPictureView::controlFramesIn(*window);
    EXPECT_EQ(av::PictureInPictureView::initialFrame(window->bounds().size, picture, controls), (gfx::Rect{688, 36, 320, 180}));
}

}  // namespace
