// The playback record's dictionary form (kept by the saved cast state) and the TV-out choices.

#include "Source/playback/OVPlayerItem.h"
#include "Source/playback/OVTVOutSettings.h"

#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemPathSegment.h"
#include "Source/media/OVPlaybackInitRequest.h"
#include "Tests/Source/media/VideoFixture.h"
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using testing_support::parseJson;

// Sorts the names so that comparisons don't depend on the order in which the dictionary hands out
// its entries.
std::vector<std::string> keysOf(const fnd::Value& d)
{
    std::vector<std::string> keys;
    for (const auto& [k, v] : d.asDictionary()) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Builds the filled record that the writing and round-trip tests share. The subtitle pattern, the
// player error and the can-mark-as-played flag are left unset on purpose of those tests: they
// check how unset members are written and read back.
std::shared_ptr<OVPlayerItem> convertedRecord(const media_test::Video& video)
{
    auto r = std::make_shared<OVPlayerItem>();
    r->setItem(video.item);
    // One folder segment plus the item's own segment; the round-trip test expects their titles
    // joined as "Movies/Clip".
    r->setItemPath(OVItemPath::make({OVItemPathSegment::segmentWithItemId("f1", "Movies")},
                                    OVItemPathSegment::segmentWithItemId("item-1", "Clip")));
    r->setUrl("http://127.0.0.1:4711/hls/p1/index.m3u8");
    r->setSimpleURLPatternMainContent("http://127.0.0.1:4711/simple/p1/main");
    r->setItemType(OVPlayerItem::kItemTypeConvertedStream);
    r->setSegmentLength(6.5);
    // 95.25 and the 6.5 above are exact in binary, so they survive float, double and JSON text
    // unchanged and the tests can compare with plain equality.
    r->setInitialSeekTime(95.25f);
    r->setMediaSelectionDirty(true);
    r->setPlaybackId("p1");
    r->setEncryptionKeyPath("kp1");
    r->setNeedPrepareSegment(true);
    auto request = std::make_shared<OVPlaybackInitRequest>();
    request->itemId = "item-1";
    request->videoProfiles = std::vector<std::string>{"v1", "v2"};
    r->setPlaybackInitRequest(request);
    return r;
}

TEST(OVPlayerItem, WritesEveryKeyAndLeavesOutTheItemOnRequest)
{
    media_test::Video video;
    auto r = convertedRecord(video);

    // The order matters here: "item" must stay at index 3, because the list without it is made
    // below by erasing that position.
    const std::vector<std::string> withItem{"url", "simpleURLPatternMainContent", "simpleURLPatternSubtitles", "item",
                                            "itemPath", "itemType", "initialSeekTime", "segmentLength",
                                            "mediaSelectionDirty", "playbackId", "encryptionKeyPath", "playerError",
                                            "needPrepareSegment", "canMarkAsPlayed", "playbackInitRequest"};
    auto d = r->JSONize(true);
    // Takes its argument by value, so withItem itself stays unsorted and its index 3 still means
    // "item".
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(keysOf(d), sorted(withItem));
    auto without = withItem;
    without.erase(without.begin() + 3);
    EXPECT_EQ(keysOf(r->JSONize(false)), sorted(without));

    EXPECT_EQ(d["url"], fnd::Value("http://127.0.0.1:4711/hls/p1/index.m3u8"));
    // Together with the key list above, this pins down that an unset text is written as an
    // explicit null and its key is not dropped.
    EXPECT_TRUE(d["simpleURLPatternSubtitles"].isNull());
    EXPECT_TRUE(d["playerError"].isNull());
    // The kind of number is checked apart from its value, since asInt alone would not show that
    // the type is stored unsigned.
    EXPECT_TRUE(d["itemType"].isUnsigned());
    EXPECT_EQ(d["itemType"].asInt(), 3);
    EXPECT_EQ(d["initialSeekTime"], fnd::Value(95.25));
    EXPECT_EQ(d["segmentLength"], fnd::Value(6.5));
    EXPECT_EQ(d["mediaSelectionDirty"], fnd::Value(true));
    EXPECT_EQ(d["canMarkAsPlayed"], fnd::Value(false));
    EXPECT_EQ(d["playbackInitRequest"]["videoProfiles"], parseJson(R"(["v1","v2"])"));
    EXPECT_EQ(d["itemPath"]["itemSegment"]["itemId"], fnd::Value("item-1"));

    // An empty record: nulls for the texts and objects, the item key only with the flag.
    auto empty = OVPlayerItem().JSONize(true);
    for (const char* k : {"url", "item", "itemPath", "playbackId", "playbackInitRequest"}) EXPECT_TRUE(empty[k].isNull()) << k;
    EXPECT_FALSE(OVPlayerItem().JSONize(false).contains("item"));
}

TEST(OVPlayerItem, RoundTripsThroughJSONText)
{
    media_test::Video video;
    auto r = convertedRecord(video);
    // Both forms must restore everything except the item, which comes back only when it was
    // written.
    for (bool includeItem : {false, true}) {
        SCOPED_TRACE(includeItem);
        // Through the text form, as the saved state keeps it.
        auto text = fnd::Json::write(r->JSONize(includeItem));
        auto back = OVPlayerItem::deJSONize(*fnd::Json::parse(text));
        EXPECT_EQ(back->url(), r->url());
        EXPECT_EQ(back->simpleURLPatternMainContent(), r->simpleURLPatternMainContent());
        EXPECT_FALSE(back->simpleURLPatternSubtitles());
        EXPECT_EQ(back->itemType(), 3);
        EXPECT_EQ(back->segmentLength(), 6.5);
        EXPECT_EQ(back->initialSeekTime(), 95.25f);
        EXPECT_TRUE(back->mediaSelectionDirty());
        EXPECT_TRUE(back->needPrepareSegment());
        EXPECT_FALSE(back->canMarkAsPlayed());
        EXPECT_EQ(back->playbackId(), "p1");
        EXPECT_EQ(back->encryptionKeyPath(), "kp1");
        // ASSERT leaves the test on a null pointer; an EXPECT would carry on into the dereference
        // on the next line.
        ASSERT_TRUE(back->itemPath());
        EXPECT_EQ(back->itemPath()->displayName(), "Movies/Clip");
        ASSERT_TRUE(back->playbackInitRequest());
        EXPECT_EQ(back->playbackInitRequest()->itemId, "item-1");
        // Neither of these is among the written keys, so a restored record starts without them.
        EXPECT_FALSE(back->asset());
        EXPECT_FALSE(back->playerItem());
        // Without the item there is nothing further to compare, and the checks below dereference
        // it.
        if (!includeItem) {
            EXPECT_FALSE(back->item());
            continue;
        }
        ASSERT_TRUE(back->item());
        EXPECT_EQ(back->item()->itemId(), "item-1");
        ASSERT_TRUE(back->item()->mediaInfo());
        EXPECT_EQ(back->item()->mediaInfo()->streams().size(), 3u);
        EXPECT_EQ(back->item()->presentationSize(), gfx::Size(1280, 720));
    }
}

// Reading is lenient: a missing key, a null and a value of the wrong kind all give the member's
// empty value. In the last row the text under "item" gives no item and the number 5 under
// "playbackId" gives no id, while the valid type 1 and start 12.5 beside them are still read.
TEST(OVPlayerItem, ReadsMissingAndOddMembersAsEmpty)
{
    struct Case {
        const char* json;
        int32_t type;
        float start;
        bool hasUrl;
        std::optional<std::string> playbackId;
    };
    const Case cases[] = {
        // A direct stream keeps its mapped id and has no key path.
        {R"({"url":"http://h:1/itemDirectStream?id=m7","itemType":2,"playbackId":"m7","encryptionKeyPath":null})", 2, 0,
         true, "m7"},
        {R"({"url":null,"itemType":null,"initialSeekTime":null})", 0, 0, false, std::nullopt},
        {R"({})", 0, 0, false, std::nullopt},
        {R"({"itemType":1,"initialSeekTime":12.5,"item":"not a dictionary","itemPath":null,"playbackId":5})", 1, 12.5f,
         false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto r = OVPlayerItem::deJSONize(parseJson(c.json));
        // Even an empty dictionary yields a record, not null.
        ASSERT_TRUE(r);
        EXPECT_EQ(r->itemType(), c.type);
        EXPECT_EQ(r->initialSeekTime(), c.start);
        EXPECT_EQ(r->url().has_value(), c.hasUrl);
        EXPECT_EQ(r->playbackId(), c.playbackId);
        // This and the checks below sit outside the table because they hold for all four rows.
        EXPECT_FALSE(r->encryptionKeyPath());
        EXPECT_FALSE(r->item());
        EXPECT_FALSE(r->itemPath());
        EXPECT_FALSE(r->mediaSelectionDirty());
    }
}

TEST(OVTVOutSettings, StartsAtZeroAndKeepsWhatIsWrittenAcrossRestarts)
{
    auto s = OVTVOutSettings::instance();
    // The zeros hold only while no other value is stored, so this test needs preferences that
    // nothing has written to before.
    EXPECT_EQ(s->aspectRatio(), 0);
    EXPECT_EQ(s->overscanCompensation(), 0.0f);
    s->setAspectRatio(3);
    s->setOverscanCompensation(0.075f);
    // A restart reads the preferences file again.
    fnd::UserDefaults::resetStandardForTesting();
    // Reading the key directly shows that the value came back from storage; asking s alone could
    // not tell that from a remembered value.
    EXPECT_EQ(fnd::UserDefaults::standard().integerForKey("tvOutAspectRatio"), 3);
    EXPECT_EQ(s->aspectRatio(), 3);
    // 0.075 has no exact binary form, so equality here requires storage to keep enough digits to
    // give back the same float.
    EXPECT_EQ(s->overscanCompensation(), 0.075f);
}

}  // namespace
