// The subtitle view on the manual clock, on tablets and phones: the styled text it builds from delivered cues
// (characters only, face, size by device and mode, colour, outline, shadow), where it places the text against
// the picture's bottom edge, the frozen text while paused and its 1 s fade on resume, the repeat of the
// pre-seek cue dropped after a flush, nothing during external playback, the cues of Clip A's German track as
// the real engine delivers them, and the picture of a subtitle over a bright frame.

#include "Source/player/OVSubtitleView.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AudioSession.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/Media/Route.h"
#include "Platform/Media/SubtitleText.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Window.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"
#include "Source/playback/OVPlayerItem.h"
#include "Tests/Platform/Media/BitmapSubtitles.h"
#include "Tests/Platform/Media/MediaTestSupport.h"
#include "Tests/Source/playback/QuietFacadeTestSupport.h"
#include "Tests/Support/PixelProbe.h"
#include "Tests/Support/ScreenFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using testing_support::ScreenSpec;

namespace {

gfx::AttributedString cue(const std::string& text) { return gfx::AttributedString(text); }

class SubtitleViewTest : public testing_support::ScreenFixture {
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        fnd::Console::setCaptureHook([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            if (line == "Legible output workaround") ++workarounds;
        });
    }
    void TearDown() override
    {
        fnd::Console::clearCaptureHook();
        if (view) view->setPlayerItem(nullptr);
        view.reset();
        root.reset();
        if (item) item->invalidate();
        item.reset();
        OVPlaybackManager::resetInstanceForTesting();
        av::AudioSession::resetForTesting();
        OVGlobalSettings::reset();
        ScreenFixture::TearDown();
    }

    // A root view over the window holding the subtitle view at `frame` (the whole root when none), as the
    // video view holds it.
    void build(const ScreenSpec& spec, std::optional<gfx::Rect> frame = std::nullopt)
    {
        useScreen(spec);
        root = std::make_shared<ui::View>(gfx::Rect(0, 0, spec.size.width, spec.size.height));
        view = OVSubtitleView::create(frame.value_or(root->bounds()));
        root->addSubview(view);
        showView(root, false);
        pump();
    }

    void deliver(const std::vector<gfx::AttributedString>& strings)
    {
        view->legibleOutputDidOutputAttributedStrings(*view->legibleOutput(), strings, {}, av::Time::withSeconds(0, 600));
        view->layoutIfNeeded();
    }
    void flush() { view->outputSequenceWasFlushed(*view->legibleOutput()); }
    // The label's frame in the subtitle view's coordinates.
    gfx::Rect labelFrame() { return view->label()->convertRectToView(view->label()->bounds(), view.get()); }
    const std::string& shown() { return view->label()->text(); }
    int workaroundLines()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return workarounds;
    }

    std::shared_ptr<ui::View> root;
    std::shared_ptr<OVSubtitleView> view;
    std::shared_ptr<av::PlayerItem> item;
    std::mutex mutex;
    int workarounds = 0;
};

TEST_F(SubtitleViewTest, EachCueIsStyledByDeviceModeAndSettings)
{
    struct Case {
        const char* what;
        ScreenSpec spec;
        std::optional<gfx::Rect> frame;  // none: the whole window (full screen)
        float scale;
        uint64_t color;
        double points;
        gfx::Color rgb;
    } cases[] = {
        {"phone full screen", ScreenSpec::phoneLandscape(), std::nullopt, 1.5f, 0, 27, {1, 1, 1, 1}},
        {"phone regular", ScreenSpec::phone(), gfx::Rect(0, 0, 320, 180), 1, 0, 14, {1, 1, 1, 1}},
        {"phone mini player", ScreenSpec::phone(), gfx::Rect(0, 300, 320, 180), 1, 1, 12, {1, 1, 0.2, 1}},
        {"tablet full screen", ScreenSpec::tabletLandscape(), std::nullopt, 1, 1, 26, {1, 1, 0.2, 1}},
        {"tablet regular", ScreenSpec::tabletLandscape(), gfx::Rect(0, 0, 1024, 576), 2, 0, 52, {1, 1, 1, 1}},
        {"tablet mini player", ScreenSpec::tabletLandscape(), gfx::Rect(0, 700, 300, 68), 1, 0, 16, {1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto settings = OVGlobalSettings::settings();
        settings->setSubtitleScaleAdjustment(c.scale);
        settings->setSubtitleColor(c.color);
        settings->save();
        build(c.spec, c.frame);
        EXPECT_DOUBLE_EQ(view->defaultFontSize() * c.scale, c.points);

        // The cue's own styling (italic from the file) is dropped; two strings are two lines.
        auto italic = av::attributedStringFromAssEvent("0,0,Default,,0,0,0,,{\\i1}Wie geht es dir?");
        ASSERT_TRUE(italic.attribute<fnd::Value>(av::kSubtitleItalicAttributeName, 0));
        deliver({italic, cue("Gut")});
        const auto& text = view->label()->attributedText();
        EXPECT_EQ(text.string(), "Wie geht es dir?\nGut");
        for (size_t at : {size_t(0), size_t(17)}) {
            const auto& attrs = text.attributesAt(at);
            EXPECT_EQ(attrs.size(), 5u);
            EXPECT_FALSE(text.attribute<fnd::Value>(av::kSubtitleItalicAttributeName, at));
            auto font = text.attribute<gfx::Font>(gfx::kFontAttributeName, at);
            ASSERT_TRUE(font);
            EXPECT_EQ(font->name(), "HelveticaNeue-Medium");
            EXPECT_EQ(font->weight(), gfx::Font::Medium);
            EXPECT_NEAR(font->pointSize(), c.points, 1e-4);
            EXPECT_EQ(*text.attribute<gfx::Color>(gfx::kForegroundColorAttributeName, at), c.rgb);
            EXPECT_EQ(*text.attribute<gfx::Color>(gfx::kStrokeColorAttributeName, at), gfx::Color::black());
            EXPECT_DOUBLE_EQ(*text.attribute<double>(gfx::kStrokeWidthAttributeName, at), -1.2);
            auto shadow = text.attribute<gfx::TextShadow>(gfx::kShadowAttributeName, at);
            ASSERT_TRUE(shadow);
            EXPECT_EQ(*shadow, (gfx::TextShadow{{0, 0, 0, 0.7}, {0, 0}, 3}));
        }
        // The line break between the strings carries no style.
        EXPECT_TRUE(text.attributesAt(16).empty());
        // The label: centred, wrapping, any number of lines, across the whole width.
        EXPECT_EQ(view->label()->textAlignment(), ui::TextAlignment::Center);
        EXPECT_EQ(view->label()->numberOfLines(), 0);
        EXPECT_EQ(view->label()->lineBreakMode(), ui::LineBreakMode::WordWrap);
        EXPECT_DOUBLE_EQ(labelFrame().size.width, view->bounds().size.width);
        EXPECT_FALSE(view->isUserInteractionEnabled());

        // No strings: nothing shows.
        deliver({});
        EXPECT_EQ(shown(), "");
        OVGlobalSettings::reset();
    }
}

TEST_F(SubtitleViewTest, CueTextIsShownAsItStandsWithBadBytesReplaced)
{
    build(ScreenSpec::tabletLandscape());
    struct Case {
        std::string delivered, shown;
    } cases[] = {
        {"<b>fett</b> & <span foreground=\"red\">rot</span> &amp;", "<b>fett</b> & <span foreground=\"red\">rot</span> &amp;"},
        {"Gr\xFC\xDF Gott", "Gr\xEF\xBF\xBD\xEF\xBF\xBD Gott"},             // Latin-1 bytes
        {"ab\xC3", "ab\xEF\xBF\xBD"},                                        // cut at the end
        {"\xC0\xAF/\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong, surrogate
        {"\xF4\x90\x80\x80!", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!"},           // past U+10FFFF
        {"Gr\xC3\xBC\xC3\x9F Gott \xF0\x9F\x98\x80", "Gr\xC3\xBC\xC3\x9F Gott \xF0\x9F\x98\x80"},  // valid stays
    };
    for (const auto& c : cases) {
        deliver({cue(c.delivered)});
        EXPECT_EQ(shown(), c.shown);
        // It measures and draws (a layout of text that is not UTF-8 would come out empty).
        EXPECT_GT(labelFrame().size.height, 20);
        EXPECT_TRUE(render());
    }
}

TEST_F(SubtitleViewTest, TheTextRestsBelowThePictureWhenItFitsElseAtTheBottom)
{
    // A full-screen phone in landscape: 568 x 320.
    build(ScreenSpec::phoneLandscape());
    deliver({cue("Zwei"), cue("Zeilen")});
    double h = labelFrame().size.height;
    ASSERT_GT(h, 30);
    ASSERT_LT(h, 52);  // fits between a picture edge at 260 and the bottom with 4 points either side
    struct Case {
        double pictureEdge;
        double y;
    } cases[] = {
        {260, 264},         // below the picture
        {300, 320 - 4 - h}, // no room there: 4 points above the bottom
        {0, 320 - 4 - h},   // no picture edge
        {320 - 8 - h, 320 - 4 - h},  // exactly room: either rule gives the same place
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pictureEdge);
        view->setPreferredSubtitleTopPosition(c.pictureEdge);
        EXPECT_TRUE(view->needsLayout());
        view->layoutIfNeeded();
        EXPECT_NEAR(labelFrame().origin.y, c.y, 1e-6);
        EXPECT_DOUBLE_EQ(labelFrame().size.height, h);
    }
    // The label container is a zero-high strip along the bottom edge.
    EXPECT_EQ(view->labelContainer()->frame(), gfx::Rect(0, 320, 568, 0));

    // Not full screen: always at the bottom, whatever the picture's edge.
    build(ScreenSpec::phoneLandscape(), gfx::Rect(0, 0, 568, 300));
    deliver({cue("Zwei"), cue("Zeilen")});
    view->setPreferredSubtitleTopPosition(200);
    view->layoutIfNeeded();
    EXPECT_NEAR(labelFrame().origin.y, 300 - 4 - labelFrame().size.height, 1e-6);
}

TEST_F(SubtitleViewTest, PausedTextStaysAndFadesOverOneSecondOnResume)
{
    build(ScreenSpec::tabletLandscape());
    deliver({cue("Hallo")});
    view->pause();
    deliver({cue("Neu")});
    flush();
    EXPECT_EQ(shown(), "Hallo");
    EXPECT_FALSE(view->flushed());

    // Resuming as the video view does: the frozen text fades, then goes.
    view->blur();
    view->resume();
    EXPECT_TRUE(view->blurInProgress());
    EXPECT_DOUBLE_EQ(view->label()->alpha(), 0);
    frames(0.5);
    double half = view->label()->layer()->presentation()->opacity();
    EXPECT_GT(half, 0.2);
    EXPECT_LT(half, 0.8);
    frames(0.45);
    EXPECT_EQ(shown(), "Hallo");
    ASSERT_TRUE(view->currentStrings());
    frames(0.1);
    EXPECT_EQ(shown(), "");
    EXPECT_FALSE(view->currentStrings());

    // A cue arriving during the fade shows at full strength and stays past the fade's end.
    deliver({cue("Eins")});
    view->blur();
    frames(0.5);
    deliver({cue("Zwei")});
    EXPECT_FALSE(view->blurInProgress());
    EXPECT_DOUBLE_EQ(view->label()->alpha(), 1);
    frames(0.6);
    EXPECT_EQ(shown(), "Zwei");
    EXPECT_DOUBLE_EQ(view->label()->layer()->presentation()->opacity(), 1);

    // reset forgets the text and the pause.
    view->pause();
    view->reset();
    EXPECT_FALSE(view->isPaused());
    EXPECT_EQ(shown(), "");
}

TEST_F(SubtitleViewTest, AfterASeekTheRepeatedOldCueIsDroppedOnceAndTheOutputReattached)
{
    build(ScreenSpec::tabletLandscape());
    item = av::PlayerItem::withURL(media_test::mediaFile("Movies/Clip A.mp4"));
    struct Case {
        const char* what;
        std::vector<std::string> before;  // shown before the seek
        std::vector<std::string> after;   // the first delivery after it
        bool dropped;
    } cases[] = {
        {"the old cue repeated with the new one", {"A"}, {"B", "A"}, true},
        {"two old cues repeated with a new one", {"A", "C"}, {"C", "B", "A"}, true},
        {"only the new cue", {"A"}, {"B"}, false},
        {"the old cue alone", {"A"}, {"A"}, false},
        {"two other cues", {"A"}, {"B", "C"}, false},
        {"one of two old cues missing", {"A", "C"}, {"A", "B"}, false},
        {"nothing was shown before", {}, {"B", "A"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view->setPlayerItem(item);
        ASSERT_EQ(item->outputs().size(), 1u);
        auto output = item->outputs()[0];
        int64_t reattached = view->workaroundCount();
        int lines = workaroundLines();
        std::vector<gfx::AttributedString> before, after;
        for (auto& s : c.before) before.push_back(cue(s));
        for (auto& s : c.after) after.push_back(cue(s));
        if (!before.empty()) deliver(before);
        flush();
        EXPECT_TRUE(view->flushed());
        EXPECT_EQ(shown(), "");
        deliver(after);
        std::string joined;
        for (auto& s : c.after) joined += (joined.empty() ? "" : "\n") + s;
        if (c.dropped) {
            EXPECT_EQ(shown(), "");
            EXPECT_TRUE(view->flushed());
            EXPECT_EQ(view->workaroundCount(), reattached + 1);
            EXPECT_EQ(workaroundLines(), lines + 1);
            // Off the item and on again: still its one output.
            EXPECT_EQ(item->outputs(), (std::vector<std::shared_ptr<av::PlayerItemOutput>>{output}));
            // The next delivery shows, even the same one.
            deliver(after);
            EXPECT_EQ(shown(), joined);
        } else {
            EXPECT_EQ(shown(), joined);
            EXPECT_EQ(view->workaroundCount(), reattached);
            EXPECT_EQ(workaroundLines(), lines);
        }
        EXPECT_FALSE(view->flushed());
        // A new item forgets what was shown (and what was shown before the last flush is not looked at again
        // once used or replaced).
        view->setPlayerItem(nullptr);
        EXPECT_EQ(shown(), "");
        flush();
        deliver({});
    }
}

TEST_F(SubtitleViewTest, NothingShowsDuringExternalPlayback)
{
    build(ScreenSpec::phoneLandscape());
    // The shared facade plays Clip A (its platform player follows the routes from then on).
    auto player = OVPlaybackManager::instance()->player();
    auto upward = std::make_shared<playback_test::QuietUpward>();
    player->setDataSource(upward);
    player->setDelegate(upward);
    player->setErrorHandler(upward);
    auto playing = std::make_shared<OVPlayerItem>();
    playing->setUrl(media_test::mediaFile("Movies/Clip A.mp4"));
    playing->setItemType(OVPlayerItem::kItemTypeLocalFile);
    player->start();
    player->addItem(playing);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return player->currentPlayer() != nullptr; }, 20));
    deliver({cue("Hallo")});
    EXPECT_EQ(shown(), "Hallo");
    av::Route airplay{"tv", "Living Room", av::kAudioSessionPortAirPlay};
    av::AudioSession::shared()->addRoute(airplay);
    ASSERT_TRUE(av::RouteController().pick(airplay));
    // The route change comes from the audio session's own thread: waited for in real time.
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return player->externalPlaybackActive(); }, 20));
    deliver({cue("Neu")});
    EXPECT_EQ(shown(), "");
    EXPECT_TRUE(view->currentStrings());
    // Back on the device, the next update shows the text again.
    av::AudioSession::shared()->removeRoute("tv");
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return !player->externalPlaybackActive(); }, 20));
    view->update();
    EXPECT_EQ(shown(), "Neu");
    player->stop();
}

TEST_F(SubtitleViewTest, ClipAsGermanCuesShowAtTheirTimes)
{
    build(ScreenSpec::phoneLandscape());
    item = av::PlayerItem::withURL(media_test::mediaFile("Movies/Clip A.mp4"));
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return item->status() != av::PlayerItemStatus::Unknown; }, 20));
    ASSERT_EQ(item->status(), av::PlayerItemStatus::ReadyToPlay);
    auto group = *item->mediaSelectionGroupForMediaCharacteristic(av::kMediaCharacteristicLegible);
    item->selectMediaOption(group.options[0], group);
    view->setPlayerItem(item);
    item->setRate(1);
    // A second output beside the view's counts what the engine delivers.
    struct Counter : av::LegibleOutputPushDelegate {
        void legibleOutputDidOutputAttributedStrings(av::LegibleOutput&, const std::vector<gfx::AttributedString>& s,
                                                     const std::vector<std::string>&, av::Time) override
        {
            ++deliveries;
            last = s.size();
        }
        int deliveries = 0;
        size_t last = 0;
    };
    auto counter = std::make_shared<Counter>();
    auto counted = std::make_shared<av::LegibleOutput>();
    counted->setDelegate(counter);
    item->addOutput(counted);
    // From the clip's German track: 1-3 s, 4-6.5 s, 7-9 s (two lines in one cue).
    struct Want {
        double from, to;
        std::string text;
    } want[] = {{0.1, 0.9, ""},
                {1.1, 2.9, "Guten Tag"},
                {3.1, 3.9, ""},
                {4.1, 6.4, "Wie geht es dir?"},
                {6.6, 6.9, ""},
                {7.1, 8.9, "Zwei\nZeilen"}};
    double now = 0;
    auto advanceTo = [&](double t) {
        // Moves the clock on in small steps, letting the engine's threads work between them.
        while (now < t) {
            clock().advance(0.05);
            now += 0.05;
            fnd::RunLoop::main().runUntil([] { return false; }, 0.005);
        }
    };
    for (const auto& w : want) {
        SCOPED_TRACE(w.text);
        advanceTo((w.from + w.to) / 2);
        EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return shown() == w.text; }, 5)) << "at " << now << ": \"" << shown() << "\"";
    }
    // Paused, the text stays when the engine clears it at 9 s.
    view->pause();
    int before = counter->deliveries;
    advanceTo(9.3);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return counter->deliveries > before; }, 10));
    EXPECT_EQ(counter->last, 0u);
    fnd::RunLoop::main().runUntil([] { return false; }, 0.05);
    EXPECT_EQ(shown(), "Zwei\nZeilen");
    item->removeOutput(counted);
}

// A DVD subtitle track's bitmap, delivered by the item's legible output, is drawn over the picture frame the
// video view gives (its canvas stretched to it) while its cue lasts, and goes when the cue ends.
TEST_F(SubtitleViewTest, APictureSubtitleIsDrawnOverThePictureFrameWhileItsCueLasts)
{
    build(ScreenSpec::phoneLandscape());
    root->setBackgroundColor(gfx::Color::black());  // as the picture's letterbox
    const std::string file = media_test::makeBitmapSubtitleFile("view_dvdsub.mkv", AV_CODEC_ID_DVD_SUBTITLE);
    ASSERT_FALSE(file.empty());
    item = av::PlayerItem::withURL(file);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return item->status() != av::PlayerItemStatus::Unknown; }, 20));
    ASSERT_EQ(item->status(), av::PlayerItemStatus::ReadyToPlay);
    auto group = *item->mediaSelectionGroupForMediaCharacteristic(av::kMediaCharacteristicLegible);
    item->selectMediaOption(group.options[0], group);
    // The picture (320 x 180) fitted into the middle of the view at twice its size.
    const gfx::Rect b = view->bounds();
    const gfx::Rect pictureFrame((b.size.width - 640) / 2, (b.size.height - 360) / 2, 640, 360);
    view->setPictureFrame(pictureFrame);
    view->setPlayerItem(item);
    item->setRate(1);
    double now = 0;
    auto advanceUntil = [&](const std::function<bool()>& done) {
        while (!done() && now < 3) {
            clock().advance(0.05);
            now += 0.05;
            fnd::RunLoop::main().runUntil([] { return false; }, 0.005);
        }
        return done();
    };
    ASSERT_TRUE(advanceUntil([&] { return view->pictureSubtitleView()->image() != nullptr; }));
    EXPECT_GE(now, media_test::kCueStart - 0.05);
    view->layoutIfNeeded();
    EXPECT_EQ(view->pictureSubtitleView()->frame(), pictureFrame);
    auto picture = render();
    keep("subtitle_view_picture_subtitle.png");
    // The box's middle is white on screen, its frame black; beside it nothing is drawn.
    using media_test::kBoxX, media_test::kBoxY, media_test::kBoxW, media_test::kBoxH;
    auto onScreen = [&](double x, double y) {
        return testing_support::pixelAt(*picture, pictureFrame.origin.x + x * 2, pictureFrame.origin.y + y * 2);
    };
    const auto inside = onScreen(kBoxX + kBoxW / 2.0, kBoxY + kBoxH / 2.0);
    EXPECT_GT(inside.r, 250);
    EXPECT_GT(inside.g, 250);
    EXPECT_GT(inside.b, 250);
    const auto edge = onScreen(kBoxX + 1, kBoxY + kBoxH / 2.0);
    EXPECT_LT(edge.r + edge.g + edge.b, 15);
    const auto beside = onScreen(kBoxX - 20, kBoxY + kBoxH / 2.0);
    EXPECT_LT(beside.r + beside.g + beside.b, 15) << "what lies under the view shows beside the box";
    ASSERT_TRUE(advanceUntil([&] { return view->pictureSubtitleView()->image() == nullptr; }));
    EXPECT_GE(now, media_test::kCueEnd - 0.05);
}

TEST_F(SubtitleViewTest, ASubtitleOverABrightFrameKeepsItsOutlineAndShadow)
{
    build(ScreenSpec::tabletLandscape());
    root->setBackgroundColor(gfx::Color(0.95, 0.95, 0.85, 1));
    deliver({cue("Guten Tag"), cue("Wie geht es dir?")});
    frames(0.1);
    keep("subtitle-over-bright-frame.png");
    gfx::Rect f = labelFrame();
    auto picture = render();
    int white = 0, darker = 0;
    for (double y = f.minY(); y < f.maxY(); y += 1)
        for (double x = f.minX(); x < f.maxX(); x += 1) {
            auto p = testing_support::pixelAt(*picture, x, y);
            if (p.r > 250 && p.g > 250 && p.b > 250) ++white;
            // Well below the frame's 242, 242, 217: the outline and the shadow.
            if (p.r < 200 && p.g < 200 && p.b < 180) ++darker;
        }
    // White glyphs, with a dark outline and shadow around them on the light frame.
    EXPECT_GT(white, 300);
    EXPECT_GT(darker, 300);
    // Far from the text the frame is untouched.
    auto far = testing_support::pixelAt(*picture, 20, 20);
    EXPECT_NEAR(far.r, 242, 2);
    EXPECT_NEAR(far.b, 217, 2);
}

}  // namespace
