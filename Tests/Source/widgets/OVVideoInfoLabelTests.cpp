// The video information line: the summary text for each shape of media information, the tags
// and their gaps, the cut at the margin, the pulsing "Loading details…", and the played-state
// tags looked up at once or, while the user scrolls, on the background queue (a late answer for
// an item the line no longer shows is dropped).

#include "Source/widgets/OVVideoInfoLabel.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Source/core/OVExecution.h"
#include "Source/media/OVItemPlaybackStateManager.h"
#include "Source/media/OVLastPositionManager.h"
#include "Source/media/OVSharedDataManager.h"
#include "Source/media/OVSharedDataStore.h"
#include "Source/media/Orvane_OVItem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// An item in the server's JSON form; `mediaInfo` is the JSON of its media information or empty
// for none.
std::shared_ptr<Orvane_OVItem> itemFromJson(const std::string& id, const std::string& properties,
                                            const std::string& mediaInfo)
{
    std::string text = R"({"itemId": ")" + id + R"(", "itemClass": "FileSystemLoader:VideoFile", "properties": )" +
                       properties + (mediaInfo.empty() ? "" : R"(, "mediaInfo": )" + mediaInfo) + "}";
    auto json = fnd::Json::parse(text);
    EXPECT_TRUE(json) << text;
    auto item = json ? Orvane_OVItem::deJSONize(*json) : nullptr;
    EXPECT_TRUE(item) << text;
    if (item) {
        // A downloaded item: its played state needs no server.
        item->setDownloadConnectionId(std::string("connection-1"));
        item->setDownloadUserId(std::string("user-1"));
    }
    return item;
}

std::string videoInfo(const std::string& streams, const std::string& properties, const std::string& errors = "null")
{
    return R"({"streams": )" + streams + R"(, "properties": )" + properties + R"(, "errors": )" + errors +
           R"(, "mediaInfoType": 0})";
}

std::string videoStream(int width, int height)
{
    return R"({"name": "v", "type": 1, "properties": {"Width": )" + std::to_string(width) + R"(, "Height": )" +
           std::to_string(height) + "}}";
}

class VideoInfoLabelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = &fnd::Clock::installManual();
        OVSharedDataStore::resetInstanceForTesting();
        OVSharedDataManager::resetInstanceForTesting();
        OVLastPositionManager::resetInstanceForTesting();
        OVItemPlaybackStateManager::resetInstanceForTesting();
    }
    void TearDown() override
    {
        while (fnd::RunLoop::main().currentMode() == fnd::kTrackingRunLoopMode)
            fnd::RunLoop::main().popMode(fnd::kTrackingRunLoopMode, this);
        ovSharedBackgroundQueue()->setSuspended(false);
        OVLastPositionManager::resetInstanceForTesting();
        OVItemPlaybackStateManager::resetInstanceForTesting();
        if (auto store = OVSharedDataManager::instance()->store()) store->waitForAsyncTransactions();
        OVSharedDataManager::resetInstanceForTesting();
    }
    static void pump() { fnd::RunLoop::main().runPending(); }
    // Every background lookup has answered and its answer has reached the main loop.
    static void drainBackground()
    {
        ovSharedBackgroundQueue()->waitUntilAllOperationsAreFinished();
        fnd::RunLoop::main().runUntil([] { return ovSharedBackgroundQueue()->operationCount() == 0; }, 5);
        pump();
    }
    static std::shared_ptr<OVVideoInfoLabel> line(bool longForm = false, float width = 400)
    {
        auto view = OVVideoInfoLabel::make({0, 0, width, 20}, 0, longForm);
        return view;
    }
    static bool shown(const std::shared_ptr<ui::ImageView>& tag) { return !tag->isHidden(); }

    fnd::ManualClock* clock = nullptr;
};

TEST_F(VideoInfoLabelTest, TheSummaryTextForEachShapeOfMediaInformation)
{
    const std::string hd = "[" + videoStream(1280, 720) + "]";
    struct Case {
        const char* name;
        std::string properties;
        std::string mediaInfo;
        bool longForm;
        std::string text;
        bool hdTag;
        bool subTag;
    } cases[] = {
        {"duration and size", R"({"Size": 734003200})", videoInfo(hd, R"({"Duration": 5525})"), false,
         "1:32:05, 700 MB", true, false},
        {"just under one mebibyte is one", R"({"Size": 1048575})", videoInfo("[]", R"({"Duration": 2707})"), false,
         "45:07, 1 MB", false, false},
        {"no size", R"({})", videoInfo("[]", R"({"Duration": 2707})"), false, "45:07, Unknown Size", false, false},
        {"size zero", R"({"Size": 0})", videoInfo("[]", R"({"Duration": 2707})"), false, "45:07, Unknown Size",
         false, false},
        {"no duration", R"({"Size": 3145728})", videoInfo("[]", "{}"), false, "3 MB", false, false},
        // 2^53 bytes is 8589934592 MiB, which does not fit 32 bits.
        {"size beyond 32-bit mebibytes", R"({"Size": 9007199254740992})", videoInfo("[]", "{}"), false,
         "8589934592 MB", false, false},
        {"1279 wide is no HD", R"({"Size": 1048576})", videoInfo("[" + videoStream(1279, 720) + "]", "{}"), false,
         "1 MB", false, false},
        {"long form with the picture size", R"({"Size": 734003200})",
         videoInfo("[" + videoStream(1920, 1080) + "]", R"({"Duration": 5525})"), true, "1:32:05, 700 MB, 1920×1080",
         true, false},
        {"subtitle list", R"({"Size": 1048576})",
         videoInfo(R"([{"name": "s", "type": 4, "properties": {}}])", "{}"), false, "1 MB", false, true},
        {"two parsing errors", R"({"Size": 1048576})",
         videoInfo(hd, R"({"Duration": 5})", R"(["Bad header", "Index %s%n missing"])"), false,
         "Bad header, Index %s%n missing", false, false},
        {"missing plugin, its name as plain text", R"({"Size": 1048576})",
         videoInfo(hd, R"({"MissingPlugin": true, "FormatDescriptionShort": "%@ %n RMVB"})"), false,
         "Missing demuxer plugin for %@ %n RMVB", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = line(c.longForm);
        auto item = itemFromJson("v-1", c.properties, c.mediaInfo);
        view->updateFromItem(item);
        EXPECT_EQ(view->label()->text(), c.text);
        EXPECT_EQ(shown(view->tagHD()), c.hdTag);
        EXPECT_EQ(shown(view->tagSubs()), c.subTag);
        EXPECT_FALSE(view->layer()->animationForKey(OVVideoInfoLabel::kPulseKey));
    }
}

TEST_F(VideoInfoLabelTest, WithoutMediaInformationItPulsesUntilItsAlphaIsZero)
{
    for (const bool withItem : {true, false}) {
        SCOPED_TRACE(withItem ? "item without media information" : "no item");
        auto view = line();
        view->updateFromItem(withItem ? itemFromJson("v-1", R"({"Size": 1})", "") : nullptr);
        EXPECT_EQ(view->label()->text(), "Loading details…");
        auto pulse = std::dynamic_pointer_cast<ui::KeyframeAnimation>(view->layer()->animationForKey("opacity"));
        ASSERT_TRUE(pulse);
        ASSERT_EQ(pulse->values().size(), 3u);
        EXPECT_EQ(std::get<double>(pulse->values()[0]), 1.0);
        EXPECT_EQ(std::get<double>(pulse->values()[1]), 0.35);
        EXPECT_EQ(std::get<double>(pulse->values()[2]), 1.0);
        EXPECT_EQ(pulse->duration(), 2.0);
        EXPECT_GE(pulse->repeatCount(), 100000.0);
        view->setAlpha(0);
        EXPECT_FALSE(view->layer()->animationForKey("opacity"));
        // A hidden line does not start pulsing again.
        view->update(false);
        EXPECT_FALSE(view->layer()->animationForKey("opacity"));
    }
}

TEST_F(VideoInfoLabelTest, TagsFollowTheTextAtFourOrSixPointGapsAndHiddenTagsLeaveNone)
{
    const std::string streams = "[" + videoStream(1920, 1080) + R"(, {"name": "s", "type": 4, "properties": {}}])";
    for (const bool longForm : {false, true}) {
        SCOPED_TRACE(longForm ? "long form" : "short form");
        const double gap = longForm ? 6 : 4;
        auto view = line(longForm);
        auto item = itemFromJson("v-2", R"({"Size": 1048576})", videoInfo(streams, "{}"));
        view->updateFromItem(item);  // a new item: the state tag shows "new"
        view->layoutIfNeeded();
        ASSERT_TRUE(shown(view->tagHD()) && shown(view->tagSubs()) && shown(view->tagNew()));
        ASSERT_FALSE(shown(view->tagPartial()));
        EXPECT_EQ(view->label()->frame().origin.x, 0);
        EXPECT_DOUBLE_EQ(view->tagHD()->frame().origin.x, view->label()->frame().maxX() + gap);
        EXPECT_DOUBLE_EQ(view->tagSubs()->frame().origin.x, view->tagHD()->frame().maxX() + gap);
        EXPECT_DOUBLE_EQ(view->tagNew()->frame().origin.x, view->tagSubs()->frame().maxX() + gap);
        // Tags sit on the text's centre line.
        EXPECT_DOUBLE_EQ(view->tagHD()->frame().midY(), view->label()->frame().midY());
        // The intrinsic width: text, three tags (22, 24 and 12 pt) and three gaps, rounded up to
        // an even number as layouts measure.
        const double raw = view->label()->frame().size.width + 22 + 24 + 12 + 3 * gap;
        EXPECT_DOUBLE_EQ(view->intrinsicContentSize().width, 2 * std::ceil(raw / 2));

        // Without subtitles the new tag follows the HD tag directly.
        auto plain = itemFromJson("v-3", R"({"Size": 1048576})", videoInfo("[" + videoStream(1920, 1080) + "]", "{}"));
        view->updateFromItem(plain);
        view->layoutIfNeeded();
        ASSERT_FALSE(shown(view->tagSubs()));
        EXPECT_DOUBLE_EQ(view->tagNew()->frame().origin.x, view->tagHD()->frame().maxX() + gap);
    }
}

TEST_F(VideoInfoLabelTest, ALineGivenBackItsPartsLaysOutAsAFreshOneAndFollowsAnyPartThatChanges)
{
    const std::string info = videoInfo("[" + videoStream(1920, 1080) + "]", R"({"Duration": 10})");
    auto first = itemFromJson("v-5", R"({"Size": 1048576})", info);
    auto second = itemFromJson("v-6", R"({"Size": 1048576})", info);
    auto frames = [](const std::shared_ptr<OVVideoInfoLabel>& v) {
        return std::vector<gfx::Rect>{v->label()->frame(), v->tagHD()->frame(), v->tagNew()->frame()};
    };
    auto fresh = line();
    fresh->updateFromItem(second);
    fresh->layoutIfNeeded();

    // A reused line: the first item, nothing (the loading text, no tags), then the second item.
    auto reused = line();
    for (const auto& item : {first, std::shared_ptr<Orvane_OVItem>(), second}) {
        reused->updateFromItem(item);
        reused->layoutIfNeeded();
        (void)reused->intrinsicContentSize();
    }
    EXPECT_EQ(frames(reused), frames(fresh));
    EXPECT_EQ(reused->intrinsicContentSize(), fresh->intrinsicContentSize());

    // A tag moved by hand goes back to its place at the next layout.
    reused->tagNew()->setFrame({300, 0, 12, 12});
    reused->setNeedsLayout();
    reused->layoutIfNeeded();
    EXPECT_EQ(frames(reused), frames(fresh));

    // A larger text pushes the tags right and widens the line: other parts are measured afresh.
    const double before = reused->intrinsicContentSize().width;
    reused->label()->setFont(gfx::Font::systemFont(15));
    reused->setNeedsLayout();
    reused->layoutIfNeeded();
    EXPECT_GT(reused->label()->frame().size.width, fresh->label()->frame().size.width);
    EXPECT_DOUBLE_EQ(reused->tagHD()->frame().origin.x, reused->label()->frame().maxX() + 4);
    EXPECT_GT(reused->intrinsicContentSize().width, before);
}

TEST_F(VideoInfoLabelTest, AnOverlongTextIsCutAtTheRightEdge)
{
    auto view = line(false, 60);
    auto item = itemFromJson("v-4", R"({"Size": 1048576})",
                             videoInfo("[" + videoStream(1920, 1080) + "]", R"({"Duration": 5525})"));
    view->updateFromItem(item);
    view->layoutIfNeeded();
    EXPECT_EQ(view->label()->text(), "1:32:05, 1 MB");
    EXPECT_EQ(view->label()->frame().maxX(), 60);
    // The tags lie beyond the edge, where the view clips them.
    EXPECT_TRUE(view->clipsToBounds());
    EXPECT_GE(view->tagHD()->frame().origin.x, 60);
}

// Played marks and positions for an item, written and finished.
void markPlayed(const std::shared_ptr<Orvane_OVItem>& item, float position)
{
    bool done = false;
    OVSharedDataManager::instance()->addPlaybackEntryForItem(item, [&] { done = true; });
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return done; }, 5));
    done = false;
    OVSharedDataManager::instance()->setLastPosition(position, item, [&] { done = true; });
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return done; }, 5));
}

TEST_F(VideoInfoLabelTest, PlayedStateTagsFollowTheServiceAndItsNotice)
{
    const std::string info = videoInfo("[]", R"({"Duration": 1000})");
    auto fresh = itemFromJson("v-new", R"({"Size": 1048576})", info);
    auto partly = itemFromJson("v-part", R"({"Size": 1048576})", info);
    auto played = itemFromJson("v-played", R"({"Size": 1048576})", info);
    markPlayed(partly, 100);
    markPlayed(played, 900);
    struct Case {
        std::shared_ptr<Orvane_OVItem> item;
        bool newTag, partialTag;
    } cases[] = {{fresh, true, false}, {partly, false, true}, {played, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.item->itemId());
        auto view = line();
        view->updateFromItem(c.item);
        EXPECT_EQ(shown(view->tagNew()), c.newTag);
        EXPECT_EQ(shown(view->tagPartial()), c.partialTag);
    }

    // A played mark set elsewhere reaches a shown line through the notice.
    auto view = line();
    view->updateFromItem(fresh);
    ASSERT_TRUE(shown(view->tagNew()));
    markPlayed(fresh, 100);
    OVItemPlaybackStateManager::instance()->notifyChange();
    fnd::RunLoop::main().runUntil([&] { return shown(view->tagPartial()); }, 5);
    EXPECT_FALSE(shown(view->tagNew()));
    EXPECT_TRUE(shown(view->tagPartial()));
}

TEST_F(VideoInfoLabelTest, WhileScrollingTheStateArrivesFromTheBackgroundFadesInAndALateAnswerIsDropped)
{
    const std::string info = videoInfo("[]", R"({"Duration": 1000})");
    auto partly = itemFromJson("v-part", R"({"Size": 1048576})", info);
    auto fresh = itemFromJson("v-new", R"({"Size": 1048576})", info);
    markPlayed(partly, 100);

    // Scrolling: the lookup waits on the background queue; the tags start hidden and transparent.
    auto view = line();
    fnd::RunLoop::main().pushMode(fnd::kTrackingRunLoopMode, this);
    ovSharedBackgroundQueue()->setSuspended(true);
    view->updateFromItem(partly);
    EXPECT_FALSE(shown(view->tagPartial()));
    EXPECT_EQ(view->tagPartial()->alpha(), 0);
    EXPECT_EQ(view->tagNew()->alpha(), 0);
    ovSharedBackgroundQueue()->setSuspended(false);
    drainBackground();
    EXPECT_TRUE(shown(view->tagPartial()));
    // The tags fade in over 0.3 s.
    clock->advance(0.15);
    pump();
    const double midway = view->tagPartial()->layer()->presentation()->opacity();
    EXPECT_GT(midway, 0.2);
    EXPECT_LT(midway, 0.8);
    clock->advance(0.2);
    pump();
    EXPECT_EQ(view->tagPartial()->alpha(), 1);

    // Reused while the lookups wait: the partly played item's answer arrives for a line that
    // shows the new item by then, and is dropped.
    ovSharedBackgroundQueue()->setSuspended(true);
    view->updateFromItem(fresh);
    view->updateFromItem(partly);
    fnd::RunLoop::main().popMode(fnd::kTrackingRunLoopMode, this);
    view->updateFromItem(fresh);  // at rest: looked up at once
    EXPECT_TRUE(shown(view->tagNew()));
    // Reset to transparent while scrolling, the tag shows at full alpha at once when looked up at rest.
    EXPECT_EQ(view->tagNew()->alpha(), 1);
    EXPECT_EQ(view->tagNew()->layer()->presentation()->opacity(), 1);
    ovSharedBackgroundQueue()->setSuspended(false);
    drainBackground();
    EXPECT_TRUE(shown(view->tagNew()));
    EXPECT_FALSE(shown(view->tagPartial()));
}

}  // namespace
