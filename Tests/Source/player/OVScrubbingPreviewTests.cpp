// The scrubbing preview against the local media server's "/tethra" session, headless, on the manual clock,
// on phones and tablets: what each scrub step asks for (sizes by device and parent, scale, tolerance, item
// and transcoding ids), the acknowledgement of every preview, where and how large the picture shows, the
// 0.1 s throttle and the order it keeps, what a preview that cannot be shown changes (nothing), the scale a
// preview states, the fade at the end of a drag, and a drag over Clip A answered by the server's own
// preview frames. Pictures sent by the test are made by the peer's picture generator.

#include "Source/player/OVScrubbingPreview.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Graphics/BitmapContext.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"
#include "Platform/Network/WebSocketClient.h"
#include "Source/connection/OVTethraMessage.h"
#include "Source/connection/OVTethraSession.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/ui-framework/OVViewController.h"
#include "Tests/Peers/MediaServer/Pictures.h"
#include "Tests/Platform/Media/MediaTestSupport.h"
#include "Tests/Source/player/PreviewServer.h"
#include "Tests/Source/core/AppScreenFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace {

using testing_support::ScreenSpec;
using Kind = peers::ScrubbingPreviewControl::Kind;

constexpr const char* kClipA = "Movies/Clip A.mp4";

// The scrubber, as far as the preview cares: a view of that class name around the knob.
class ScrubberView : public ui::View {
public:
    using ui::View::View;
    const char* className() const override { return "OVScrubber"; }
};

// A controller of the given class name with a plain root view (the overlay, or the root navigation).
class NamedController : public OVViewController {
public:
    explicit NamedController(const char* name) : name_(name) {}
    const char* className() const override { return name_; }
    void loadView() override { setView(std::make_shared<ui::View>(gfx::Rect{})); }

private:
    const char* name_;
};

struct Scene {
    std::shared_ptr<OVRootUIViewController> root;
    std::shared_ptr<NamedController> owner;
    std::shared_ptr<ui::View> parent, bar, scrubber, knob;
};

std::string jpeg(int number, int width, int height) { return peers::syntheticJpeg("preview", number, width, height, 90); }

fnd::Data dataOf(const std::string& bytes) { return fnd::Data(bytes.begin(), bytes.end()); }

Json::Value previewPayload(double timestamp, std::optional<Json::Value> scale = std::nullopt)
{
    Json::Value payload(Json::objectValue);
    payload["type"] = "SCRUBBING_PREVIEW";
    payload["timestamp"] = timestamp;
    if (scale) payload["scale"] = *scale;
    return payload;
}

class ScrubbingPreviewTest : public testing_support::AppScreenFixture {
protected:
    void SetUp() override
    {
        AppScreenFixture::SetUp();
        OVPlaybackManager::resetInstanceForTesting();
        peer = std::make_unique<preview_test::PreviewServer>(media_test::mediaDir());
        ASSERT_TRUE(peer->connect());
        preview = OVScrubbingPreview::instance();
        clip = peer->libraryItem(kClipA);
        ASSERT_TRUE(clip);
    }
    void TearDown() override
    {
        OVScrubbingPreview::resetInstanceForTesting();
        preview.reset();
        scene = {};
        peer.reset();
        OVPlaybackManager::resetInstanceForTesting();
        AppScreenFixture::TearDown();
    }

    // The device, a window with the platform root controller over the whole screen, and in it the owner's
    // root view of that size with a bar holding the scrubber (of that width) and its knob.
    void build(const ScreenSpec& spec, gfx::Size parentSize, double scrubberWidth = 400,
               const char* owner = "OVVideoOverlayController")
    {
        useScreen(spec);
        scene.root = std::make_shared<OVRootUIViewController>();
        showController(scene.root);
        scene.owner = std::make_shared<NamedController>(owner);
        scene.parent = scene.owner->view();
        scene.parent->setFrame({{0, 0}, parentSize});
        scene.root->view()->addSubview(scene.parent);
        scene.bar = std::make_shared<ui::View>(gfx::Rect{0, parentSize.height - 44, parentSize.width, 44});
        scene.parent->addSubview(scene.bar);
        scene.scrubber = std::make_shared<ScrubberView>(gfx::Rect{10, 7, scrubberWidth, 30});
        scene.bar->addSubview(scene.scrubber);
        scene.knob = std::make_shared<ui::View>(gfx::Rect{0, 0, 30, 30});
        scene.scrubber->addSubview(scene.knob);
    }

    void scrub(float position, gfx::Point margin = {}, std::shared_ptr<OVPlayerItem> item = nullptr)
    {
        preview->itemDidScrubTo(item ? item : preview_test::PreviewServer::streamed(clip), position, scene.knob,
                                margin);
    }
    // The SET_POSITION requests the server has received.
    std::vector<peers::ScrubbingPreviewControl::Arrival> requests() const
    {
        return peer->previews->arrivalsOfType("SET_POSITION");
    }
    bool waitForRequests(size_t n)
    {
        return peer->waitFor([&] { return requests().size() >= n; });
    }
    bool acknowledged(const std::string& id) const
    {
        auto ids = peer->previews->acknowledgedIds();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    bool waitForAck(const std::string& id)
    {
        return peer->waitFor([&] { return acknowledged(id); });
    }
    // The server answers scrub steps with no preview of its own: the test sends them.
    void previewsByTheTest() { peer->previews->setKind(Kind::Drop); }
    // Sends a preview of the test's making and waits until the client acknowledged it.
    std::string showPreview(const Json::Value& payload, const std::string& image)
    {
        std::map<std::string, std::string> attachments;
        if (!image.empty()) attachments["imageData"] = image;
        auto id = peer->previews->push(payload, attachments);
        EXPECT_TRUE(waitForAck(id));
        return id;
    }
    // Gives messages on their way a moment (real time) to arrive.
    static void settle(double seconds = 0.1)
    {
        fnd::RunLoop::main().runUntil([] { return false; }, seconds);
    }

    std::unique_ptr<preview_test::PreviewServer> peer;
    std::shared_ptr<OVScrubbingPreview> preview;
    std::shared_ptr<Orvane_OVItem> clip;
    Scene scene;
};

// --- what a scrub step asks for -------------------------------------------------------------------------

TEST_F(ScrubbingPreviewTest, EachStepAsksForThePictureThatFitsTheDeviceAndTheParent)
{
    struct Case {
        const char* what;
        ScreenSpec spec;
        gfx::Size parent;
        double maxWidth, maxHeight, scale;
    };
    const Case cases[] = {
        {"phone in landscape", ScreenSpec::phoneLandscape(2), {568, 320}, 300, 140, 2},
        {"phone, low parent", ScreenSpec::phoneLandscape(2), {320, 200}, 280, 120, 2},
        {"phone of scale 3", ScreenSpec::phone(3), {320, 200}, 280, 120, 2},
        {"tablet, full-screen player", ScreenSpec::tabletLandscape(2), {1024, 768}, 350, -1, 2},
        {"tablet, smaller player", ScreenSpec::tabletLandscape(1), {600, 400}, 350, 150, 1},
    };
    size_t sent = 0;
    for (const auto& c : cases) {
        build(c.spec, c.parent);
        scrub(4.25f);
        ASSERT_TRUE(waitForRequests(++sent)) << c.what;
        const Json::Value r = requests().back().json;
        EXPECT_EQ(r["type"].asString(), "SET_POSITION") << c.what;
        EXPECT_EQ(r["itemId"].asString(), peers::Library::itemIdForPath(kClipA, false)) << c.what;
        EXPECT_TRUE(r.isMember("transcodingId") && r["transcodingId"].isNull()) << c.what;
        EXPECT_EQ(r["maxWidth"].asDouble(), c.maxWidth) << c.what;
        EXPECT_EQ(r["maxHeight"].asDouble(), c.maxHeight) << c.what;
        EXPECT_EQ(r["scale"].asDouble(), c.scale) << c.what;
        EXPECT_EQ(r["position"].asDouble(), 4.25) << c.what;
        EXPECT_TRUE(r["pauseTranscoding"].isBool() && r["pauseTranscoding"].asBool()) << c.what;
        // Clip A lasts 10 s; 5 points of a 400-point scrubber.
        EXPECT_NEAR(r["forceTolerance"].asDouble(), 10.0 / 400 * 5, 1e-9) << c.what;
        EXPECT_EQ(r.size(), 9u) << c.what;
    }
    EXPECT_EQ(peer->previews->problems(), std::vector<std::string>{});
}

TEST_F(ScrubbingPreviewTest, ToleranceItemAndTranscodingIdsAndItemsThatAskForNothing)
{
    previewsByTheTest();
    auto withDuration = [&](std::optional<double> seconds) {
        return peer->libraryItem(kClipA, [&](Json::Value& json) {
            if (seconds)
                json["mediaInfo"]["properties"]["Duration"] = *seconds;
            else
                json["mediaInfo"]["properties"].removeMember("Duration");
        });
    };
    struct Case {
        const char* what;
        std::optional<double> duration;
        double scrubberWidth;
        double tolerance;
    };
    const Case cases[] = {
        {"two hours on 400 points", 7200, 400, 90},
        {"no duration", std::nullopt, 400, 10},
        {"a scrubber of no width", 7200, 0, 10},
    };
    size_t sent = 0;
    for (const auto& c : cases) {
        build(ScreenSpec::tabletLandscape(), {1024, 768}, c.scrubberWidth);
        scrub(30, {}, preview_test::PreviewServer::streamed(withDuration(c.duration)));
        ASSERT_TRUE(waitForRequests(++sent)) << c.what;
        const Json::Value r = requests().back().json;
        EXPECT_TRUE(r["forceTolerance"].isNumeric() && std::isfinite(r["forceTolerance"].asDouble())) << c.what;
        EXPECT_EQ(r["forceTolerance"].asDouble(), c.tolerance) << c.what;
    }

    // A converted stream names its playback.
    scrub(5, {}, preview_test::PreviewServer::streamed(clip, std::string("p-7")));
    ASSERT_TRUE(waitForRequests(++sent));
    EXPECT_EQ(requests().back().json["transcodingId"].asString(), "p-7");

    // A downloaded file, or no item, asks for nothing; a preview shown earlier keeps its time.
    auto downloaded = peer->libraryItem(kClipA);
    downloaded->setPath(media_test::mediaFile(kClipA));
    showPreview(previewPayload(5), jpeg(5, 160, 90));
    EXPECT_EQ(preview->lastSnapshotTimestamp(), 5);
    scrub(6, {}, preview_test::PreviewServer::streamed(downloaded));
    preview->itemDidScrubTo(nullptr, 6, scene.knob, {});
    EXPECT_EQ(preview->lastSnapshotTimestamp(), 5);
    // Something that does get through afterwards shows that nothing else went out before it.
    preview->playbackDidStop();
    ASSERT_TRUE(peer->waitFor([&] { return !peer->previews->arrivalsOfType("STOP").empty(); }));
    EXPECT_EQ(requests().size(), sent);
    EXPECT_EQ(preview->lastSnapshotTimestamp(), -1);  // the stop clears it
}

// --- previews ------------------------------------------------------------------------------------------

TEST_F(ScrubbingPreviewTest, EveryPreviewIsAcknowledgedAndShownInTheLowerLeftCorner)
{
    previewsByTheTest();
    struct Case {
        const char* what;
        ScreenSpec spec;
        gfx::Size parent;
        gfx::Point margin;
        const char* owner;
        gfx::Point center;  // of the picture, 200 x 150 points, in the parent
    };
    const Case cases[] = {
        // 20 points from the left and bottom edges, moved by the margin.
        {"tablet", ScreenSpec::tabletLandscape(2), {1024, 768}, {0, 75}, "OVVideoOverlayController", {120, 768 - 95 - 75}},
        {"phone", ScreenSpec::phoneLandscape(2), {568, 320}, {0, 0}, "OVVideoOverlayController", {120, 320 - 95}},
        // Too low to keep the top 70 points clear: the margin shrinks (below 0): 200 - 70 - 150.
        {"phone, low parent", ScreenSpec::phoneLandscape(2), {320, 200}, {0, 0}, "OVVideoOverlayController", {-20 + 100, 200 - 75 + 20}},
        // The footer: the root navigation's view, its height as the margin.
        {"tablet footer", ScreenSpec::tabletLandscape(2), {1024, 768}, {0, 50}, "OVRootController", {120, 768 - 95 - 50}},
    };
    for (const auto& c : cases) {
        build(c.spec, c.parent, 400, c.owner);
        scrub(2, c.margin);
        // 400 x 300 pixels at scale 2.
        const std::string id = showPreview(previewPayload(2, 2), jpeg(2, 400, 300));
        EXPECT_EQ(peer->previews->unacknowledged(), 0u) << c.what;
        auto view = preview->imageView();
        ASSERT_TRUE(view) << c.what;
        EXPECT_EQ(view->superview(), scene.parent) << c.what;
        EXPECT_EQ(view->frame().size, (gfx::Size{200, 150})) << c.what;
        EXPECT_EQ(view->center(), c.center) << c.what;
        EXPECT_EQ(view->image()->pixelWidth(), 400) << c.what;
        EXPECT_EQ(view->contentMode(), ui::ContentMode::ScaleAspectFit) << c.what;
        EXPECT_EQ(view->layer()->cornerRadius(), 10) << c.what;
        EXPECT_EQ(view->layer()->borderWidth(), 2) << c.what;
        EXPECT_EQ(view->layer()->borderColor(), gfx::Color::white(1, 0.75)) << c.what;
        EXPECT_TRUE(view->clipsToBounds()) << c.what;
        EXPECT_EQ(preview->lastSnapshotTimestamp(), 2) << c.what;
        // The acknowledgement names the preview.
        auto acks = peer->previews->arrivalsOfType("ACKNOWLEDGEMENT");
        ASSERT_FALSE(acks.empty());
        EXPECT_EQ(acks.back().json["messageId"].asString(), id) << c.what;
        EXPECT_EQ(acks.back().json.size(), 2u) << c.what;

        // A changed margin moves the picture with the next step.
        scrub(3, {c.margin.x + 5, c.margin.y + 10});
        EXPECT_EQ(view->center(), (gfx::Point{c.center.x + 5, c.center.y - 10})) << c.what;
        EXPECT_EQ(preview->lastSnapshotTimestamp(), -1) << c.what;  // no preview for this step yet
        preview->scrubbingDidStop();
        frames(0.5);
        OVScrubbingPreview::resetInstanceForTesting();
        preview = OVScrubbingPreview::instance();
    }
}

TEST_F(ScrubbingPreviewTest, ThePictureInTheCornerOverThePlayer)
{
    previewsByTheTest();
    const struct {
        ScreenSpec spec;
        const char* png;
    } cases[] = {{ScreenSpec::tabletLandscape(2), "scrubbing-preview-corner-tablet.png"},
                 {ScreenSpec::phoneLandscape(2), "scrubbing-preview-corner-phone.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.png);
        build(c.spec, c.spec.size);
        scene.parent->setBackgroundColor(gfx::Color(0.1, 0.1, 0.3, 1));
        scrub(7);
        clock().advance(0.2);
        showPreview(previewPayload(7, 2), jpeg(7, 400, 300));
        frames(0.1);
        keep(c.png);

        // The picture: 200 x 150 points with its lower left corner 20 points from the parent's edges.
        const gfx::Rect frame = frameInWindow(*preview->imageView());
        EXPECT_EQ(frame, (gfx::Rect{20, c.spec.size.height - 20 - 150, 200, 150}));
        // Inside, the generated picture's colour field (sampled from the picture itself).
        auto reference = gfx::Image::decode(dataOf(jpeg(7, 400, 300)));
        ASSERT_TRUE(reference);
        const uint8_t* field = reference->bitmap()->bytes() + size_t(20) * reference->bitmap()->bytesPerRow() + 20 * 4;
        auto inside = pixel(frame.origin.x + 10, frame.origin.y + 10);
        EXPECT_TRUE(testing_support::pixelNear(inside, testing_support::Pixel{field[2], field[1], field[0], 255}, 12));
        // The border: white at 0.75 over the picture, on the straight edge halfway up.
        auto border = pixel(frame.origin.x + 0.5, frame.midY());
        EXPECT_GT(border.r, 180);
        EXPECT_GT(border.g, 180);
        EXPECT_GT(border.b, 180);
        // The rounded corner leaves the background outside the arc.
        auto corner = pixel(frame.origin.x + 0.5, frame.origin.y + 0.5);
        EXPECT_TRUE(testing_support::pixelNear(corner, testing_support::Pixel{26, 26, 77, 255}, 20));
        // Beside the picture, the player's background.
        EXPECT_TRUE(testing_support::pixelNear(pixel(frame.maxX() + 10, frame.midY()), testing_support::Pixel{26, 26, 77, 255}, 4));
        preview->scrubbingDidStop();
        frames(0.5);
        OVScrubbingPreview::resetInstanceForTesting();
        preview = OVScrubbingPreview::instance();
    }
}

TEST_F(ScrubbingPreviewTest, PreviewsComingFasterThanATenthOfASecondWaitTheirTurnInOrder)
{
    previewsByTheTest();
    build(ScreenSpec::tabletLandscape(), {1024, 768});
    scrub(1);
    // The first is shown at once.
    const double t0 = fnd::Clock::absoluteTime();
    showPreview(previewPayload(1), jpeg(1, 160, 90));
    EXPECT_EQ(preview->lastProcessMessageTime(), t0);

    // 0.05 s later: shown 0.01 s after its arrival, acknowledged then too.
    clock().advance(0.05);
    auto b = peer->previews->push(previewPayload(2), {{"imageData", jpeg(2, 160, 90)}});
    ASSERT_TRUE(peer->waitFor([&] { return preview->pendingMessages() == 1; }));
    settle(0.05);
    EXPECT_FALSE(acknowledged(b));
    clock().advance(0.009);
    settle(0.05);
    EXPECT_FALSE(acknowledged(b));
    EXPECT_EQ(preview->lastSnapshotTimestamp(), 1);
    clock().advance(0.002);
    ASSERT_TRUE(waitForAck(b));
    EXPECT_EQ(preview->lastSnapshotTimestamp(), 2);
    EXPECT_NEAR(preview->lastProcessMessageTime(), t0 + 0.06, 1e-6);

    // 0.2 s after the last one shown: at once.
    clock().advance(0.2);
    showPreview(previewPayload(3), jpeg(3, 160, 90));
    EXPECT_EQ(preview->lastSnapshotTimestamp(), 3);
    const double t3 = preview->lastProcessMessageTime();

    // One arrives just inside the tenth (it waits), the next just past it while the first still waits:
    // the second queues behind the first instead of going ahead.
    clock().advance(0.095);
    auto d = peer->previews->push(previewPayload(4), {{"imageData", jpeg(4, 160, 90)}});
    ASSERT_TRUE(peer->waitFor([&] { return preview->pendingMessages() == 1; }));
    clock().advance(0.006);
    auto e = peer->previews->push(previewPayload(5), {{"imageData", jpeg(5, 160, 90)}});
    ASSERT_TRUE(peer->waitFor([&] { return preview->pendingMessages() == 2 || acknowledged(e); }));
    settle(0.05);
    EXPECT_FALSE(acknowledged(e));
    EXPECT_EQ(preview->lastSnapshotTimestamp(), 3);
    clock().advance(0.005);  // the first one's turn (0.01 s after its arrival)
    ASSERT_TRUE(waitForAck(d));
    EXPECT_EQ(preview->lastSnapshotTimestamp(), 4);
    EXPECT_FALSE(acknowledged(e));
    clock().advance(0.006);  // the second one's
    ASSERT_TRUE(waitForAck(e));
    EXPECT_EQ(preview->lastSnapshotTimestamp(), 5);
    EXPECT_NEAR(preview->lastProcessMessageTime(), t3 + 0.111, 1e-6);

    // Acknowledged in the order they came.
    auto ids = peer->previews->acknowledgedIds();
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_EQ(ids[3], d);
    EXPECT_EQ(ids[4], e);
    EXPECT_EQ(preview->pendingMessages(), 0u);

    // A flood at one moment: at most 32 wait; the oldest beyond them are acknowledged without being shown,
    // then the 32 are shown in order.
    clock().advance(0.2);
    std::vector<std::string> flood;
    for (int i = 0; i < 40; ++i)
        flood.push_back(peer->previews->push(previewPayload(100 + i), {{"imageData", jpeg(i, 16, 9)}}));
    size_t mostWaiting = 0;
    ASSERT_TRUE(peer->waitFor([&] {
        mostWaiting = std::max(mostWaiting, preview->pendingMessages());
        return peer->previews->acknowledgedIds().size() == 5 + 8;
    }));
    EXPECT_EQ(preview->lastSnapshotTimestamp(), 100);  // the first went ahead at once
    settle(0.05);
    EXPECT_EQ(preview->pendingMessages(), kOVScrubbingPreviewMaxPending);
    EXPECT_LE(mostWaiting, kOVScrubbingPreviewMaxPending);
    clock().advance(0.011);
    ASSERT_TRUE(peer->waitFor([&] { return peer->previews->acknowledgedIds().size() == 5 + 40; }));
    EXPECT_EQ(preview->lastSnapshotTimestamp(), 139);
    ids = peer->previews->acknowledgedIds();
    EXPECT_EQ(std::vector<std::string>(ids.begin() + 5, ids.end()), flood);
    EXPECT_EQ(preview->pendingMessages(), 0u);

    // While the finger drags (the run loop in its tracking mode) a waiting preview still gets its turn.
    const int requester = 0;
    fnd::RunLoop::main().pushMode(fnd::kTrackingRunLoopMode, &requester);
    clock().advance(0.2);
    showPreview(previewPayload(6), jpeg(6, 160, 90));
    auto g = peer->previews->push(previewPayload(7), {{"imageData", jpeg(7, 160, 90)}});
    ASSERT_TRUE(peer->waitFor([&] { return preview->pendingMessages() == 1; }));
    clock().advance(0.011);
    EXPECT_TRUE(waitForAck(g));
    EXPECT_EQ(preview->lastSnapshotTimestamp(), 7);
    fnd::RunLoop::main().popMode(fnd::kTrackingRunLoopMode, &requester);
}

TEST_F(ScrubbingPreviewTest, APreviewThatCannotBeShownIsAcknowledgedAndChangesNothing)
{
    previewsByTheTest();
    build(ScreenSpec::tabletLandscape(), {1024, 768});  // a side may have 2 x 350 x 1 pixels
    scrub(1);
    showPreview(previewPayload(1), jpeg(1, 160, 90));
    auto shown = preview->imageView()->image();

    std::string png;
    {
        auto image = gfx::Image::decode(dataOf(jpeg(9, 64, 36)));
        auto data = image->pngData();
        png.assign(data->begin(), data->end());
    }
    std::string pngClaimingHuge = png;  // the IHDR says 100000 x 36
    pngClaimingHuge[16] = 0, pngClaimingHuge[17] = 1, pngClaimingHuge[18] = char(0x86), pngClaimingHuge[19] = char(0xa0);
    std::string overFourMegabytes = jpeg(9, 64, 36);
    overFourMegabytes.resize(kOVScrubbingPreviewMaxImageBytes + 1, '\0');  // trailing bytes a decoder skips
    std::string fourMegabytes = jpeg(9, 64, 36);
    fourMegabytes.resize(kOVScrubbingPreviewMaxImageBytes, '\0');
    const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,"
                          "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;", 43);
    const std::string full = jpeg(9, 300, 200);

    struct Case {
        const char* what;
        Json::Value payload;
        std::string image;
    };
    Json::Value noTimestamp = previewPayload(9);
    noTimestamp.removeMember("timestamp");
    Json::Value textTimestamp = previewPayload(9);
    textTimestamp["timestamp"] = "9";
    Json::Value nullTimestamp = previewPayload(9);
    nullTimestamp["timestamp"] = Json::Value();
    const Case cases[] = {
        {"no picture", previewPayload(9), ""},
        {"a picture cut short", previewPayload(9), full.substr(0, full.size() / 2)},
        {"no picture data at all", previewPayload(9), "not a picture"},
        {"a GIF", previewPayload(9), gif},
        {"one pixel wider than 700", previewPayload(9), jpeg(9, 701, 10)},
        {"one pixel higher than 700", previewPayload(9), jpeg(9, 10, 701)},
        {"a PNG header claiming 100000 pixels", previewPayload(9), pngClaimingHuge},
        {"more than 4 MB", previewPayload(9), overFourMegabytes},
        {"no timestamp", noTimestamp, full},
        {"a timestamp as text", textTimestamp, full},
        {"a null timestamp", nullTimestamp, full},
        {"a negative timestamp", previewPayload(-0.5), full},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clock().advance(0.2);  // each is handled on arrival
        showPreview(c.payload, c.image);
        EXPECT_EQ(preview->lastSnapshotTimestamp(), 1) << c.what;
        EXPECT_EQ(preview->imageView()->image(), shown) << c.what;
    }
    EXPECT_EQ(peer->previews->unacknowledged(), 0u);

    // At the caps: 700 pixels a side, 4 MB, a PNG.
    const Case accepted[] = {
        {"700 x 700", previewPayload(10), jpeg(9, 700, 700)},
        {"exactly 4 MB", previewPayload(11), fourMegabytes},
        {"a PNG", previewPayload(12), png},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.what);
        clock().advance(0.2);  // each is handled on arrival
        showPreview(c.payload, c.image);
        EXPECT_EQ(preview->lastSnapshotTimestamp(), c.payload["timestamp"].asDouble()) << c.what;
        EXPECT_NE(preview->imageView()->image(), shown) << c.what;
        shown = preview->imageView()->image();
    }
}

TEST_F(ScrubbingPreviewTest, AScaleOutsideZeroToFourCountsAsOne)
{
    previewsByTheTest();
    build(ScreenSpec::tabletLandscape(2), {1024, 768});
    struct Case {
        const char* what;
        std::optional<Json::Value> scale;
        gfx::Size points;
    };
    const Case cases[] = {
        {"missing", std::nullopt, {400, 300}},
        {"0", Json::Value(0), {400, 300}},
        {"-2", Json::Value(-2), {400, 300}},
        {"above 4", Json::Value(4.5), {400, 300}},
        {"1000", Json::Value(1000), {400, 300}},
        {"as text", Json::Value("2"), {400, 300}},
        {"a flag", Json::Value(true), {400, 300}},
        {"2", Json::Value(2), {200, 150}},
        {"4", Json::Value(4), {100, 75}},
        {"0.5", Json::Value(0.5), {800, 600}},
    };
    double t = 0;
    for (const auto& c : cases) {
        scrub(1);
        showPreview(previewPayload(++t, c.scale), jpeg(1, 400, 300));
        clock().advance(0.2);
        ASSERT_TRUE(preview->imageView()) << c.what;
        EXPECT_EQ(preview->imageView()->frame().size, c.points) << c.what;
        EXPECT_EQ(preview->lastSnapshotTimestamp(), t) << c.what;
    }
}

TEST_F(ScrubbingPreviewTest, MessagesThatAreNoPreviewsAreNeitherAcknowledgedNorShown)
{
    build(ScreenSpec::tabletLandscape(), {1024, 768});
    const struct {
        const char* what;
        Kind kind;
    } cases[] = {{"another type", Kind::UnknownType}, {"another namespace", Kind::OtherNamespace}};
    size_t sent = 0;
    for (const auto& c : cases) {
        peer->previews->setKind(c.kind);
        scrub(2);
        ++sent;
        ASSERT_TRUE(peer->waitFor([&] { return peer->previews->previews().size() == sent; })) << c.what;
        settle(0.2);
        clock().advance(0.2);
        EXPECT_EQ(peer->previews->acknowledgedIds().size(), 0u) << c.what;
        EXPECT_EQ(preview->imageView(), nullptr) << c.what;
        EXPECT_EQ(preview->lastSnapshotTimestamp(), -1) << c.what;
    }
    // Payloads without a type, with a type that is not text, or no JSON object at all.
    Json::Value numberType(Json::objectValue);
    numberType["type"] = 5;
    peer->previews->push(Json::Value(Json::objectValue), {{"imageData", jpeg(1, 16, 9)}});
    peer->previews->push(numberType, {{"imageData", jpeg(1, 16, 9)}});
    peer->previews->push(Json::Value("SCRUBBING_PREVIEW"), {{"imageData", jpeg(1, 16, 9)}});
    ASSERT_TRUE(peer->waitFor([&] { return peer->previews->previews().size() == sent + 3; }));
    settle(0.2);
    clock().advance(0.2);
    EXPECT_EQ(peer->previews->acknowledgedIds().size(), 0u);
    EXPECT_EQ(preview->imageView(), nullptr);

    // The server's own previews get through again.
    peer->previews->setKind(Kind::Normal);
    scrub(3);
    ASSERT_TRUE(peer->waitFor([&] { return peer->previews->acknowledgedIds().size() == 1; }));
    EXPECT_EQ(preview->lastSnapshotTimestamp(), 3);
}

TEST_F(ScrubbingPreviewTest, TheServersMisbehaviourModesChangeNothingButAreAcknowledged)
{
    build(ScreenSpec::phoneLandscape(2), {568, 320});
    scrub(3);
    ASSERT_TRUE(peer->waitFor([&] { return peer->previews->acknowledgedIds().size() == 1; }));
    clock().advance(0.2);
    EXPECT_EQ(preview->lastSnapshotTimestamp(), 3);
    auto shown = preview->imageView()->image();
    const struct {
        const char* what;
        Kind kind;
        std::optional<Json::Value> scale;
    } cases[] = {
        {"no picture", Kind::NoImage, std::nullopt},
        {"a corrupt picture", Kind::CorruptImage, std::nullopt},
        {"an 8000 x 8000 picture", Kind::OversizeImage, std::nullopt},
        {"no timestamp", Kind::NoTimestamp, std::nullopt},
    };
    size_t acks = 1;
    for (const auto& c : cases) {
        peer->previews->setKind(c.kind);
        scrub(6);
        ASSERT_TRUE(peer->waitFor([&] { return peer->previews->acknowledgedIds().size() == acks + 1; })) << c.what;
        ++acks;
        clock().advance(0.2);
        // The step cleared the time; the unusable preview did not set it.
        EXPECT_EQ(preview->lastSnapshotTimestamp(), -1) << c.what;
        EXPECT_EQ(preview->imageView()->image(), shown) << c.what;
    }
    peer->previews->setKind(Kind::Normal);
    // The scale members the server may state: 0 and 1000 count as 1, 2 as 2. The picture fits 300 x 140
    // points at scale 2: 320 x 180 pixels are not scaled down.
    const struct {
        Json::Value scale;
        gfx::Size points;
    } scales[] = {{0, {320, 180}}, {1000, {320, 180}}, {2, {160, 90}}};
    for (const auto& s : scales) {
        peer->previews->setScaleMember(s.scale);
        scrub(4);
        ASSERT_TRUE(peer->waitFor([&] { return peer->previews->acknowledgedIds().size() == acks + 1; }));
        ++acks;
        clock().advance(0.2);
        EXPECT_EQ(preview->lastSnapshotTimestamp(), 4);
        EXPECT_EQ(preview->imageView()->frame().size, s.points) << s.scale;
    }
    EXPECT_EQ(peer->previews->unacknowledged(), 0u);
}

TEST_F(ScrubbingPreviewTest, TheServersTimingModesBurstsAndFarPreviews)
{
    build(ScreenSpec::tabletLandscape(), {1024, 768});
    // Three previews for one position, 50 ms apart: each is acknowledged and shown in turn.
    peer->previews->setBurst(3);
    scrub(2);
    ASSERT_TRUE(peer->waitFor([&] { return peer->previews->previews().size() == 3 && preview->pendingMessages() == 2; }));
    ASSERT_TRUE(peer->waitFor([&] { return peer->previews->acknowledgedIds().size() == 1; }));
    settle(0.05);
    EXPECT_EQ(peer->previews->acknowledgedIds().size(), 1u);  // the others wait for the clock
    clock().advance(0.011);
    ASSERT_TRUE(peer->waitFor([&] { return peer->previews->acknowledgedIds().size() == 3; }));
    auto sent = peer->previews->previews();
    // Never before their turn: 0, 50 and 100 ms after the request.
    const double asked = requests().back().time;
    for (size_t i = 0; i < 3; ++i) EXPECT_GE(sent[i].time - asked, 0.05 * double(i) - 1e-9) << i;
    EXPECT_EQ(peer->previews->acknowledgedIds(), (std::vector<std::string>{sent[0].id, sent[1].id, sent[2].id}));
    peer->previews->setBurst(1);

    // With a latency, a later step replaces the position not yet rendered, and STOP drops a pending one.
    peer->previews->setLatencyMs(300);
    clock().advance(0.2);
    scrub(4);
    scrub(6);
    ASSERT_TRUE(peer->waitFor([&] { return peer->previews->acknowledgedIds().size() == 4; }));
    sent = peer->previews->previews();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[3].payload["timestamp"].asDouble(), 6);
    EXPECT_GE(sent[3].time - requests().back().time, 0.3);
    EXPECT_EQ(preview->lastSnapshotTimestamp(), 6);
    scrub(8);
    preview->playbackDidStop();
    ASSERT_TRUE(waitForRequests(4));
    ASSERT_TRUE(peer->waitFor([&] { return peer->previews->arrivalsOfType("STOP").size() == 1; }));
    settle(0.5);
    EXPECT_EQ(peer->previews->previews().size(), 4u);
    peer->previews->setLatencyMs(0);

    // A preview 30 s from the position: its time is taken as it is (the release decides what to do with it).
    peer->previews->setFarFrom(30);
    clock().advance(0.2);
    scrub(3);
    ASSERT_TRUE(peer->waitFor([&] { return peer->previews->acknowledgedIds().size() == 5; }));
    EXPECT_EQ(preview->lastSnapshotTimestamp(), 33);
    peer->previews->setFarFrom(0);

    // The server notes a transcoding id that names no open playback.
    peer->previews->setPlaybackCheck([](const std::string& id) { return id == "p-open"; });
    scrub(1, {}, preview_test::PreviewServer::streamed(clip, std::string("p-open")));
    scrub(1, {}, preview_test::PreviewServer::streamed(clip, std::string("p-closed")));
    ASSERT_TRUE(waitForRequests(7));
    EXPECT_EQ(peer->previews->problems(), std::vector<std::string>{"transcodingId names no open playback: p-closed"});
}

TEST_F(ScrubbingPreviewTest, ASlowRendererAnswersTheKnobsLatestPlaceNotEveryStepThatCameMeanwhile)
{
    build(ScreenSpec::tabletLandscape(), {1024, 768});
    // The renderer is busy with the first step while the knob moves on nineteen times.
    peer->previews->holdRendering(true);
    scrub(0.5f);
    ASSERT_TRUE(peer->waitFor([&] { return peer->previews->rendersStarted() == 1; }));
    constexpr int kSteps = 20;
    float latest = 0.5f;
    for (int i = 1; i < kSteps; ++i) {
        clock().advance(0.016);
        latest = 0.5f + 0.45f * float(i);
        scrub(latest);
    }
    // Every step has left the client before the renderer is done with the first.
    auto socket = OVTethra::instance()->currentSession()->webSocket();
    ASSERT_TRUE(peer->waitFor([&] { return socket->bufferedAmount() == 0; }));
    peer->previews->holdRendering(false);

    ASSERT_TRUE(peer->waitFor([&] {
        auto sent = peer->previews->previews();
        return !sent.empty() && sent.back().position == double(latest);
    }));
    ASSERT_TRUE(waitForRequests(kSteps));
    // The first step's picture, then at once the latest one's: none for the steps that can no longer be shown.
    auto sent = peer->previews->previews();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].position, 0.5);
    EXPECT_EQ(peer->previews->rendersStarted(), 2u);
    // The client shows it: the frame nearest 9.05 s.
    ASSERT_TRUE(peer->waitFor([&] {
        clock().advance(0.011);
        return peer->previews->acknowledgedIds().size() == 2 && preview->pendingMessages() == 0;
    }));
    EXPECT_EQ(preview->lastSnapshotTimestamp(), 9);
    EXPECT_EQ(peer->previews->unacknowledged(), 0u);
}

// --- the end of a drag ------------------------------------------------------------------------------------

TEST_F(ScrubbingPreviewTest, TheEndOfADragFadesThePictureAndLatePreviewsAreOnlyAcknowledged)
{
    build(ScreenSpec::tabletLandscape(), {1024, 768});
    peer->previews->setAfterStop(true);
    scrub(5);
    ASSERT_TRUE(peer->waitFor([&] { return peer->previews->acknowledgedIds().size() == 1; }));
    auto first = preview->imageView();
    ASSERT_TRUE(first);
    EXPECT_EQ(preview->lastSnapshotTimestamp(), 5);

    preview->scrubbingDidStop();
    EXPECT_TRUE(preview->hasScrubbingStopped());
    EXPECT_EQ(preview->imageView(), nullptr);
    EXPECT_EQ(preview->currentItem(), nullptr);
    EXPECT_EQ(preview->previousImageView(), first);
    // The release reads the time of the last preview.
    EXPECT_EQ(preview->lastSnapshotTimestamp(), 5);
    frames(0.2);
    EXPECT_GT(first->layer()->presentation()->opacity(), 0.05);
    EXPECT_LT(first->layer()->presentation()->opacity(), 0.95);
    EXPECT_FALSE(first->isHidden());
    frames(0.35);
    EXPECT_EQ(first->alpha(), 0);
    EXPECT_TRUE(first->isHidden());
    EXPECT_EQ(first->image(), nullptr);
    EXPECT_EQ(first->superview(), scene.parent);  // it stays until the next picture

    // The server tells the client to stop, with a late preview after it: acknowledged, not shown.
    preview->playbackDidStop();
    ASSERT_TRUE(peer->waitFor([&] { return peer->previews->acknowledgedIds().size() == 2; }));
    clock().advance(0.2);
    settle(0.05);
    EXPECT_EQ(preview->imageView(), nullptr);
    EXPECT_EQ(preview->lastSnapshotTimestamp(), -1);
    EXPECT_EQ(peer->previews->arrivalsOfType("STOP").size(), 1u);

    // The next drag's first picture takes the faded one away.
    peer->previews->setAfterStop(false);
    scrub(8);
    ASSERT_TRUE(peer->waitFor([&] { return peer->previews->acknowledgedIds().size() == 3; }));
    EXPECT_FALSE(preview->hasScrubbingStopped());
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_EQ(preview->previousImageView(), nullptr);
    ASSERT_TRUE(preview->imageView());
    EXPECT_NE(preview->imageView(), first);
    EXPECT_EQ(preview->lastSnapshotTimestamp(), 8);
}

// --- a drag over Clip A ---------------------------------------------------------------------------------

TEST_F(ScrubbingPreviewTest, ADragOverClipAShowsTheServersFramesAndEndsWithStop)
{
    build(ScreenSpec::tabletLandscape(2), {800, 600});
    const float steps[] = {0.4f, 2.6f, 5.1f, 7.5f, 9.8f};
    size_t n = 0;
    for (float position : steps) {
        scrub(position);
        ++n;
        ASSERT_TRUE(peer->waitFor([&] { return peer->previews->acknowledgedIds().size() == n; })) << position;
        auto sent = peer->previews->previews();
        ASSERT_EQ(sent.size(), n);
        const auto& last = sent.back();
        // The frame nearest the position (one a second, the last at 9 s), at the asked scale.
        const int second = std::min(9, int(std::lround(position)));
        EXPECT_EQ(last.payload["timestamp"].asDouble(), second) << position;
        EXPECT_EQ(last.payload["scale"].asDouble(), 2) << position;
        EXPECT_EQ(preview->lastSnapshotTimestamp(), last.payload["timestamp"].asDouble()) << position;
        // The picture is the generated frame of that second, 320 x 180 pixels (it fits 700 x 300).
        std::ifstream in(media_test::mediaDir() + "/Previews/Clip A/" +
                             [&] {
                                 char name[16];
                                 std::snprintf(name, sizeof name, "%04d.jpg", second + 1);
                                 return std::string(name);
                             }(),
                         std::ios::binary);
        EXPECT_EQ(last.image, std::string(std::istreambuf_iterator<char>(in), {})) << position;
        EXPECT_EQ(preview->imageView()->frame().size, (gfx::Size{160, 90})) << position;
        clock().advance(0.2);
    }
    frames(0.1);
    keep("scrubbing-preview-clip-a-tablet.png");
    preview->scrubbingDidStop();
    // The release's seek finds the last preview's time.
    EXPECT_EQ(preview->lastSnapshotTimestamp(), 10 - 1);  // the last frame is second 9
    preview->playbackDidStop();
    ASSERT_TRUE(peer->waitFor([&] { return peer->previews->arrivalsOfType("STOP").size() == 1; }));
    auto all = peer->previews->arrivals();
    EXPECT_EQ(all.back().type, "STOP");
    EXPECT_EQ(all.back().json.size(), 1u);
    EXPECT_EQ(peer->previews->unacknowledged(), 0u);
    EXPECT_EQ(peer->previews->problems(), std::vector<std::string>{});
}

}  // namespace
