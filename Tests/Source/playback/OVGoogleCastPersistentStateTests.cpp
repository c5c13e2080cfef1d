// The saved cast state: the file's exact form, what a missing, truncated or malformed file gives,
// the file's mode, and the size cap.

#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Paths.h"
#include "Source/media/OVItemPath.h"
#include "Source/playback/OVGoogleCastPersistentState.h"
#include "Source/playback/OVPlayerItem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

// Builds a filled cast state, saves it, and checks both the raw text on disk and what loadState
// makes of it; other tests write their own text to the same path and load that. The tests share
// one state file, so each writes or removes it before drawing a conclusion from it. Saving and
// loading follow different rules: a save needs four fields, while a load needs only a usable
// application session id and drops whatever else it can't read.
std::shared_ptr<OVPlayerItem> item(const std::string& id, float start)
{
    auto i = std::make_shared<OVPlayerItem>();
    i->setItemPath(OVItemPath::make({OVItemPathSegment::segmentWithItemId("f-movies", "Movies")},
                                    OVItemPathSegment::segmentWithItemId(id, id)));
    i->setItemType(OVPlayerItem::kItemTypeConvertedStream);
    i->setInitialSeekTime(start);
    i->setPlaybackId("p-" + id);
    return i;
}

std::string fileText()
{
    // A missing file gives an empty string here, so a search for an absent key would succeed
    // without any file; callers assert the save first.
    auto text = fnd::File::readString(OVGoogleCastPersistentState::pathForStateFile());
    return text ? *text : std::string();
}

void writeFile(const std::string& text)
{
    // The stream is a temporary, closed and flushed at the end of this statement, so a loadState
    // on the next line sees the whole text. Truncation matters because the cases differ in length
    // and a longer earlier text would otherwise leave its tail.
    std::ofstream(OVGoogleCastPersistentState::pathForStateFile(), std::ios::binary | std::ios::trunc) << text;
}

std::shared_ptr<OVGoogleCastPersistentState> filled()
{
    auto s = std::make_shared<OVGoogleCastPersistentState>();
    s->setDeviceId("0123456789abcdef0123456789abcdef");
    s->setApplicationSessionId("S-1");
    s->setConnectionId("c-1");
    // 63.5 has an exact binary form, so neither the float nor its decimal text in the file can
    // shift it on the way back.
    s->setCurrentItem(item("v-a", 63.5f));
    s->setQueuedItems({item("v-b", 0), item("v-c", 0)});
    s->setPlaybackSessionId(7);
    return s;
}

TEST(OVGoogleCastPersistentState, RoundTripInTheFileForm)
{
    EXPECT_EQ(OVGoogleCastPersistentState::pathForStateFile(), fnd::Paths::caches() + "/GoogleCastState.json");
    ASSERT_TRUE(filled()->save());
    const std::string text = fileText();
    // One compact object with exactly the six keys.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Works as a test for compact output because none of the values stored by filled() contains a
    // colon followed by a space.
    EXPECT_EQ(text.find(": "), std::string::npos);
    auto parsed = fnd::Json::parse(text);
    ASSERT_TRUE(parsed && parsed->isDictionary());
    EXPECT_EQ(parsed->asDictionary().size(), 6u);
    EXPECT_EQ(std::string((*parsed)["deviceId"].asString()), "0123456789abcdef0123456789abcdef");
    EXPECT_TRUE((*parsed)["playbackSessionId"].isInteger());
    EXPECT_EQ((*parsed)["queuedItems"].asArray().size(), 2u);
    EXPECT_EQ((*parsed)["currentItem"].find("item"), nullptr);  // no media item

    // Private to the user.
    struct stat st {};
    ASSERT_EQ(::stat(OVGoogleCastPersistentState::pathForStateFile().c_str(), &st), 0);
    // The mask drops the file type bits that stat also puts in st_mode, leaving only the
    // permissions: read and write for the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto loaded = OVGoogleCastPersistentState::loadState();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->deviceId(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(loaded->applicationSessionId(), "S-1");
    EXPECT_EQ(loaded->connectionId(), "c-1");
    EXPECT_EQ(loaded->playbackSessionId(), 7);
    ASSERT_TRUE(loaded->currentItem());
    EXPECT_FLOAT_EQ(loaded->currentItem()->initialSeekTime(), 63.5f);
    EXPECT_EQ(loaded->currentItem()->playbackId(), "p-v-a");
    EXPECT_EQ(loaded->currentItem()->itemPath()->itemSegment()->itemId(), "v-a");
    ASSERT_EQ(loaded->queuedItems().size(), 2u);
    // Checking the second entry by its id proves the queue keeps its order, which the size alone
    // would not.
    EXPECT_EQ(loaded->queuedItems()[1]->itemPath()->itemSegment()->itemId(), "v-c");
}

TEST(OVGoogleCastPersistentState, EmptyQueueAndMissingFields)
{
    auto s = filled();
    s->setQueuedItems({});
    ASSERT_TRUE(s->save());
    // An empty queue leaves its key out of the file instead of writing an empty array, and the
    // load below turns the absent key back into an empty queue.
    EXPECT_EQ(fileText().find("queuedItems"), std::string::npos);
    auto loaded = OVGoogleCastPersistentState::loadState();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->queuedItems().empty());

    // Each of the four required fields missing: no file (an earlier one is removed).
    for (int missing = 0; missing < 4; ++missing) {
        auto partial = filled();
        // This complete save puts a file in place first, so its absence after the failed save
        // shows that the failure removed it and left no stale session to restore.
        ASSERT_TRUE(partial->save());
        if (missing == 0) partial->setDeviceId(std::nullopt);
        if (missing == 1) partial->setApplicationSessionId(std::nullopt);
        if (missing == 2) partial->setConnectionId(std::nullopt);
        if (missing == 3) partial->setCurrentItem(nullptr);
        EXPECT_FALSE(partial->save()) << missing;
        EXPECT_FALSE(std::filesystem::exists(OVGoogleCastPersistentState::pathForStateFile())) << missing;
    }
}

TEST(OVGoogleCastPersistentState, FilesThatGiveNothingOrPart)
{
    // Each row is a whole file and what should come out of it. The deciding field is
    // applicationSessionId: the fourth row has the other fields but lacks it and gives no state,
    // while the fifth has nothing else and gives one.
    struct Case {
        const char* text;
        bool state;           // loadState answers a state
        // A session id that is absent, a string, or a number too large for 64 bits such as 1e300
        // reads as 0; only the row with 12 keeps its number.
        int64_t sessionId;
        bool currentItem;
        // Counts the entries that survive: in [{},3,{}] the number is skipped and the two objects
        // stay, giving 2.
        size_t queued;
    } cases[] = {
        {"", false, 0, false, 0},
        {R"({"deviceId":"d","applicationSessionId":"S-1","connectionId":"c","currentItem":{"itemType":3},"playbackSes)",
         false, 0, false, 0},  // truncated
        {"[1,2]", false, 0, false, 0},
        {R"({"deviceId":"d","connectionId":"c","currentItem":{},"playbackSessionId":7})", false, 0, false, 0},
        {R"({"applicationSessionId":"S-1"})", true, 0, false, 0},
        // Wrong types read as absent, the rest stays.
        {R"({"applicationSessionId":"S-2","deviceId":5,"playbackSessionId":"7","currentItem":[],"queuedItems":[{},3,{}]})",
         true, 0, false, 2},
        {R"({"applicationSessionId":"S-2","playbackSessionId":1e300,"queuedItems":{}})", true, 0, false, 0},
        {R"({"applicationSessionId":"S-2","playbackSessionId":12,"currentItem":{"itemType":"x"}})", true, 12, true, 0},
        {R"({"applicationSessionId":7})", false, 0, false, 0},
    };
    for (const Case& c : cases) {
        writeFile(c.text);
        auto state = OVGoogleCastPersistentState::loadState();
        ASSERT_EQ(state != nullptr, c.state) << c.text;
        if (!state) continue;
        EXPECT_EQ(state->playbackSessionId(), c.sessionId) << c.text;
        EXPECT_EQ(state->currentItem() != nullptr, c.currentItem) << c.text;
        EXPECT_EQ(state->queuedItems().size(), c.queued) << c.text;
        // Holds for each row that gives a state, since deviceId is either absent there or the
        // number 5, which is not accepted as a string.
        EXPECT_EQ(state->deviceId(), std::nullopt) << c.text;
    }
    std::filesystem::remove(OVGoogleCastPersistentState::pathForStateFile());
    EXPECT_EQ(OVGoogleCastPersistentState::loadState(), nullptr);
}

TEST(OVGoogleCastPersistentState, SizeCapAndDeepNestingAreRefused)
{
    // 4 MiB of the worst shape for a recursive reader: read, refused, nothing to restore.
    const std::string prefix = R"({"applicationSessionId":"S-1","queuedItems":)";
    // Filling up to exactly the cap keeps the size check out of the result: the file is small
    // enough to be read, so the refusal has to come from parsing the unclosed brackets.
    std::string deep = prefix + std::string(OVGoogleCastPersistentState::kMaxFileBytes - prefix.size(), '[');
    ASSERT_EQ(deep.size(), OVGoogleCastPersistentState::kMaxFileBytes);
    writeFile(deep);
    EXPECT_EQ(OVGoogleCastPersistentState::loadState(), nullptr);
    // One byte over the cap is not read at all, however good its content.
    std::string big = R"({"applicationSessionId":"S-1","pad":")";
    // The filler is the cap less the opening text less 1, and the two closing characters then
    // bring the total to the cap plus 1.
    big += std::string(OVGoogleCastPersistentState::kMaxFileBytes - big.size() - 1, 'x');
    big += "\"}";
    ASSERT_EQ(big.size(), OVGoogleCastPersistentState::kMaxFileBytes + 1);
    writeFile(big);
    EXPECT_EQ(OVGoogleCastPersistentState::loadState(), nullptr);
    // The last two characters are the closing quote and brace, so size minus 3 is the final x.
    // Removing it keeps the JSON valid and makes the file exactly the cap, which must load: the
    // limit is inclusive.
    big.erase(big.size() - 3, 1);
    writeFile(big);
    EXPECT_NE(OVGoogleCastPersistentState::loadState(), nullptr);
}

}  // namespace
