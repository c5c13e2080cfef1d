// The typed entries of the shared-data manager over the store in the test's home: stream choices and item
// settings with their payloads, positions and played marks (asynchronous, done on the main thread), the
// played and visited history, sort options of server folders and of the local downloads folder, the ids
// taken from downloads, and what happens without a current server.

#include "Source/media/OVSharedDataManager.h"

#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/RunLoop.h"
#include "Source/connection/OVServer.h"
#include "Source/media/OVMediaInfo.h"
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

using testing_support::parseJson;
using Item = std::shared_ptr<Orvane_OVItem>;

// Drives one manager through its typed calls and checks the outcome both through the matching read
// call and as raw rows or payloads in the store. The fixture sets a current connection and user,
// which decide whose entries are written and found, and names the writing client this-device.
// Entries of other devices are put straight into the store in a transaction, so reads meet
// payloads this manager would not write. Asynchronous writes must be waited for, by pumping the
// main loop or by waiting on the store, before their result is checked.
class SharedDataManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The current server and the store are process-wide. Both are dropped before the manager
        // is made, so it starts without an earlier test's connection or open store.
        OVServer::resetForTesting();
        OVSharedDataStore::resetInstanceForTesting();
        // No store is passed, so the manager works on the shared one. The tests that replace the
        // shared store rely on this: the same manager then reads from the new one.
        manager = std::make_shared<OVSharedDataManager>(nullptr, std::string("this-device"));
        setCurrent("conn-1", "user-1");
    }
    void TearDown() override
    {
        OVSharedDataStore::resetInstanceForTesting();
        OVServer::resetForTesting();
    }

    // Three situations can be set up: no server at all (the user is then ignored), a server with a
    // known user, and a server whose user isn't known because its info never came.
    static void setCurrent(const std::optional<std::string>& connectionId, const std::optional<std::string>& userId)
    {
        if (!connectionId) {
            OVServer::setCurrentConnection(nullptr);
            return;
        }
        auto record = std::make_shared<OVConnectionConfiguration>();
        record->setConnectionId(*connectionId);
        OVServer::setCurrentConnection(record);
        // The user id arrives as part of the server's info, as in a real answer. It is pasted into
        // the JSON unescaped, so test ids must not contain quotes or backslashes.
        if (userId)
            OVServer::processServerInfo(
                OVServerInfo::deJSONize(parseJson(R"({"version": 202.03, "id": "SRV", "userId": ")" + *userId + "\"}")),
                record);
    }

    // A video whose settings follow its media info's resource hash and whose playback state follows its id.
    static Item video(const std::string& id, const std::string& hash = "")
    {
        // The hash decides the keys of the stored entries: with one, a position is stored as
        // "2:hash-1"; without one, a mark is stored under the item id, as "9:v-1". Duration and
        // streams also exist only when a hash is given.
        std::string mediaInfo = hash.empty() ? "null"
                                             : R"({"mediaInfoType": 0, "resourceHash": ")" + hash +
                                                   R"(", "properties": {"Duration": 600.5}, "streams": [
                                   {"name": "a1", "type": 2}, {"name": "s1", "type": 3}]})";
        return Orvane_OVItem::deJSONize(parseJson(R"({"itemId": ")" + id +
                                                  R"(", "itemClass": "FileSystemLoader:VideoFile", "mediaInfo": )" +
                                                  mediaInfo + "}"));
    }

    // Folders go from the outermost to the innermost. Without an item the path has no item
    // segment, which stands for the folder itself.
    static std::shared_ptr<OVItemPath> path(std::vector<std::string> folders, std::optional<std::string> item)
    {
        std::vector<OVItemPath::Segment> segments;
        for (auto& f : folders) segments.push_back(OVItemPathSegment::segmentWithItemId(f, f + " name"));
        return OVItemPath::make(segments, item ? OVItemPathSegment::segmentWithItemId(*item, *item + " name") : nullptr);
    }

    // "type:item" of the stored entries, oldest first.
    std::vector<std::string> stored()
    {
        std::vector<std::string> out;
        // Reads the table directly, for every connection and user, so leftovers that the manager's
        // own queries would not return show up as well. The transaction is synchronous, which is
        // why the list is complete when it is returned.
        manager->store()->executeInTransaction([&](OVSharedDataStoreTransaction& t) {
            fnd::ResultSet rs = t.db().executeQuery("select type, item_id from entry order by timestamp, id");
            while (rs.next()) out.push_back(std::to_string(rs.int32(0)) + ":" + (rs.isNull(1) ? "-" : rs.string(1)));
        });
        return out;
    }

    // Runs the main loop until the done block of an asynchronous write came.
    void waitForDone(int& done, int expected)
    {
        // Pumping is needed because the done blocks run on the main thread, the one waiting here.
        // Five seconds is the limit, not the usual wait.
        EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return done >= expected; }, 5));
    }

    std::shared_ptr<OVSharedDataManager> manager;
};

// Saving replaces the whole entry; it doesn't merge. The second choice names no subtitle, so the
// first one's s1 must be gone afterwards.
TEST_F(SharedDataManagerTest, StreamChoiceSavedTwiceKeepsOneEntryWithTheSecondChoice)
{
    Item item = video("v-1", "hash-1");
    OVItemStreamSettings first(item);
    first.setAudioStreamName("a1");
    first.setSubtitleStreamName("s1");
    manager->saveItemStreamSettings(first);
    OVItemStreamSettings second(item);
    second.setAudioStreamName("a1");
    manager->saveItemStreamSettings(second);

    // Type 0 is the stream choice, keyed by the resource hash and not by the item id v-1.
    EXPECT_EQ(stored(), (std::vector<std::string>{"0:hash-1"}));
    auto read = manager->itemStreamSettingsForItem(item);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->audioStreamName(), "a1");
    EXPECT_FALSE(read->subtitleStreamName());
    // The entry holds just the name. The stream itself is looked up by that name among the streams
    // of the item's media info, where a1 exists.
    ASSERT_TRUE(read->audioStream());
    EXPECT_EQ(read->audioStream()->name(), "a1");
    auto entry = manager->entryWithType(0, std::string("hash-1"), item);
    ASSERT_TRUE(entry);
    // A stream that isn't chosen is written as an explicit null. Comparing parsed JSON keeps key
    // order and spacing out of the check.
    EXPECT_EQ(parseJson(*entry->stringData()), parseJson(R"({"audio": "a1", "subtitle": null})"));
    EXPECT_EQ(entry->clientId(), "this-device");
    EXPECT_EQ(entry->connectionId(), "conn-1");
    EXPECT_EQ(entry->userId(), "user-1");
    // A different hash finds nothing, although connection and user are the same.
    EXPECT_FALSE(manager->itemStreamSettingsForItem(video("v-2", "hash-2")));
}

TEST_F(SharedDataManagerTest, ItemSettingsPayloadAndPixelAspectRatioOverride)
{
    struct Case {
        std::shared_ptr<OVFraction> ratio;
        // Null where the payload isn't compared; what is read back is still checked.
        const char* payload;
        bool readsOverride;
    } cases[] = {
        {nullptr,
         R"({"forceConversion": true, "forceHardSubtitles": false, "forceDeinterlacing": true, "audioGain": 2.5,
             "audioOffset": -0.25, "subtitleOffset": 1.0, "externalSubtitlesEncoding": "cp1252"})",
         false},
        {OVFraction::fractionWithNumerator(16, 15),
         R"({"forceConversion": true, "forceHardSubtitles": false, "forceDeinterlacing": true, "audioGain": 2.5,
             "audioOffset": -0.25, "subtitleOffset": 1.0, "externalSubtitlesEncoding": "cp1252",
             "pixelAspectRatioOverrideNumerator": 16, "pixelAspectRatioOverrideDenominator": 15})",
         true},
        {OVFraction::fractionWithNumerator(16, 0), nullptr, false},
    };
    // The rows build on each other, since they save to the same item. The second must add the two
    // ratio keys, and the third, with a denominator of 0, must not leave the earlier 16/15
    // readable.
    for (const auto& c : cases) {
        Item item = video("v-1", "hash-1");
        // Hard subtitles are never set here, yet the payload holds false for them: values left at
        // their default are written out too. The two ratio keys are the exception and are absent
        // without an override.
        OVItemSettings settings(item);
        settings.setForceConversion(true);
        settings.setForceDeinterlacing(true);
        settings.setAudioGain(2.5);
        settings.setAudioOffset(-0.25);
        settings.setSubtitleOffset(1.0);
        settings.setExternalSubtitlesEncoding("cp1252");
        settings.setPixelAspectRatioOverride(c.ratio);
        manager->saveItemSettings(settings);

        if (c.payload) {
            auto entry = manager->entryWithType(1, std::string("hash-1"), item);
            ASSERT_TRUE(entry);
            EXPECT_EQ(parseJson(*entry->stringData()), parseJson(c.payload));
        }
        auto read = manager->itemSettingsForItem(item);
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->forceConversion());
        EXPECT_FALSE(read->forceHardSubtitles());
        EXPECT_DOUBLE_EQ(read->audioOffset(), -0.25);
        EXPECT_EQ(read->externalSubtitlesEncoding(), "cp1252");
        EXPECT_EQ(read->pixelAspectRatioOverride() != nullptr, c.readsOverride);
        if (c.readsOverride) { EXPECT_EQ(*read->pixelAspectRatioOverride(), OVFraction(16, 15)); }
    }
    // Three saves leave one entry, because a new one of type 1 takes the place of the older one
    // for the same hash.
    EXPECT_EQ(stored(), (std::vector<std::string>{"1:hash-1"}));
}

// The shared data is synchronised from the server and the user's other devices, and may hold anything: each
// value is range-checked where it is read, and a change of another value writes back what the user did not
// change as it was stored, never as it was read. One row per stored payload, over the entry types read back.
TEST_F(SharedDataManagerTest, ValuesFromOtherDevicesAreRangeCheckedWhereReadAndKeptUntilChanged)
{
    Item item = video("v-1", "hash-1");
    // Positions are looked up by this identifier, so the entry written below for type 2 has to
    // carry it. Any other id would never be found, and the rows would read 0 for the wrong reason.
    const std::string playbackId = item->identifierForPlaybackState().value_or("");
    // What a read of the entry type gives, as text.
    auto read = [&](int32_t type) -> std::string {
        switch (type) {
        case 0: {
            auto s = manager->itemStreamSettingsForItem(item);
            if (!s) return "none";
            return "audio " + s->audioStreamName().value_or("-") + ", subtitle " + s->subtitleStreamName().value_or("-");
        }
        case 1: {
            auto s = manager->itemSettingsForItem(item);
            if (!s) return "none";
            std::ostringstream out;
            // The flags print as three digits in the order conversion, hard subtitles,
            // deinterlacing, so 001 means deinterlacing alone.
            out << "flags " << s->forceConversion() << s->forceHardSubtitles() << s->forceDeinterlacing() << ", gain "
                << s->audioGain() << ", delays " << s->audioOffset() << " " << s->subtitleOffset() << ", encoding "
                << s->externalSubtitlesEncoding().value_or("-") << ", ratio ";
            if (auto r = s->pixelAspectRatioOverride())
                out << r->numerator() << "/" << r->denominator();
            else
                out << "-";
            return out.str();
        }
        case 2: {
            // -1 can't come from a stored duration that is accepted, so still finding it
            // afterwards shows that the read left the caller's variable alone.
            float duration = -1;
            std::ostringstream out;
            out << "position " << manager->lastPositionForItem(item, &duration) << ", duration " << duration;
            return out.str();
        }
        default: {
            auto o = manager->sortOptionsForItemId("f-1");
            if (!o) return "none";
            return std::to_string(o->sortProperty()) + "/" + std::to_string(o->sortOrder()) + "/" +
                   (o->foldersFirst() ? "1" : "0");
        }
        }
    };
    // The user changes one value: the flag of deinterlacing, or the sort order.
    auto change = [&](int32_t type) {
        if (type == 1) {
            auto s = manager->itemSettingsForItem(item);
            s->setForceDeinterlacing(!s->forceDeinterlacing());
            manager->saveItemSettings(*s);
        } else if (type == 7) {
            auto o = manager->sortOptionsForItemId("f-1");
            // Toggles the value as read, not as stored: an order stored as 5 reads as 1 and is
            // therefore written as 0.
            o->setSortOrder(o->sortOrder() == 0 ? 1 : 0);
            manager->saveSortOptions(*o);
        }
    };
    struct Case {
        const char* what;
        int32_t type;
        const char* stored;
        const char* reads;
        const char* written;  // after the change; none for the types the user never writes back
    };
    // Past the limits a number is clamped: gain -3 reads as 0, audio offset 30 as 5, subtitle
    // offset -500 as -60 and 1e300 as 60. A wrong type reads as the default, so a flag stored as 1
    // or "yes" is off. 4294967312 is 2^32 + 16 and would pass for 16 if cut to 32 bits; likewise
    // 4294967296 would become 0. After the change, odd values come back unaltered, and missing
    // keys are filled with defaults, except for the ratio's.
    const Case cases[] = {
        {"stream names that are no texts", 0, R"({"audio": 5, "subtitle": ["s1"]})", "audio -, subtitle -", nullptr},
        {"settings within their ranges", 1,
         R"({"forceConversion": true, "forceHardSubtitles": false, "forceDeinterlacing": false, "audioGain": 3,
             "audioOffset": 4.5, "subtitleOffset": -59.5, "externalSubtitlesEncoding": "cp1252",
             "pixelAspectRatioOverrideNumerator": 16, "pixelAspectRatioOverrideDenominator": 15})",
         "flags 100, gain 3, delays 4.5 -59.5, encoding cp1252, ratio 16/15",
         R"({"forceConversion": true, "forceHardSubtitles": false, "forceDeinterlacing": true, "audioGain": 3.0,
             "audioOffset": 4.5, "subtitleOffset": -59.5, "externalSubtitlesEncoding": "cp1252",
             "pixelAspectRatioOverrideNumerator": 16, "pixelAspectRatioOverrideDenominator": 15})"},
        {"settings past their ranges", 1,
         R"({"forceConversion": "yes", "forceHardSubtitles": 1, "forceDeinterlacing": true, "audioGain": -3,
             "audioOffset": 30, "subtitleOffset": -500, "externalSubtitlesEncoding": "KLINGON",
             "pixelAspectRatioOverrideNumerator": -16, "pixelAspectRatioOverrideDenominator": 9})",
         "flags 001, gain 0, delays 5 -60, encoding -, ratio -",
         R"({"forceConversion": "yes", "forceHardSubtitles": 1, "forceDeinterlacing": false, "audioGain": -3,
             "audioOffset": 30, "subtitleOffset": -500, "externalSubtitlesEncoding": "KLINGON",
             "pixelAspectRatioOverrideNumerator": -16, "pixelAspectRatioOverrideDenominator": 9})"},
        {"settings of other types, a ratio past 32 bits", 1,
         R"({"audioGain": "loud", "audioOffset": "soon", "subtitleOffset": 1e300, "externalSubtitlesEncoding": 7,
             "pixelAspectRatioOverrideNumerator": 4294967312, "pixelAspectRatioOverrideDenominator": 9})",
         "flags 000, gain 0, delays 0 60, encoding -, ratio -",
         R"({"forceConversion": false, "forceHardSubtitles": false, "forceDeinterlacing": true, "audioGain": "loud",
             "audioOffset": "soon", "subtitleOffset": 1e300, "externalSubtitlesEncoding": 7,
             "pixelAspectRatioOverrideNumerator": 4294967312, "pixelAspectRatioOverrideDenominator": 9})"},
        {"a ratio of one term", 1, R"({"pixelAspectRatioOverrideNumerator": 16.5})",
         "flags 000, gain 0, delays 0 0, encoding -, ratio -",
         R"({"forceConversion": false, "forceHardSubtitles": false, "forceDeinterlacing": true, "audioGain": 0.0,
             "audioOffset": 0.0, "subtitleOffset": 0.0, "externalSubtitlesEncoding": null,
             "pixelAspectRatioOverrideNumerator": 16.5})"},
        {"a position within range", 2, R"({"lastPosition": 12.5, "duration": 600.5})", "position 12.5, duration 600.5",
         nullptr},
        {"a position below 0, a duration of 0", 2, R"({"lastPosition": -3, "duration": 0})",
         "position 0, duration -1", nullptr},
        {"a position and a duration past a float", 2, R"({"lastPosition": 1e300, "duration": -1e300})",
         "position 0, duration -1", nullptr},
        {"a position and a duration of other types", 2, R"({"lastPosition": "end", "duration": [1]})",
         "position 0, duration -1", nullptr},
        {"sort options known", 7, R"({"sortProperty": 1.0, "sortOrder": 1, "foldersFirst": false})", "1/1/0",
         R"({"sortProperty": 1, "sortOrder": 0, "foldersFirst": false})"},
        {"a property and an order this program does not know, a flag of another type", 7,
         R"({"sortProperty": 7, "sortOrder": 5, "foldersFirst": "no"})", "0/1/1",
         R"({"sortProperty": 7, "sortOrder": 0, "foldersFirst": "no"})"},
        {"values past the unsigned 32 bits they are", 7,
         R"({"sortProperty": -1, "sortOrder": 4294967296, "foldersFirst": true})", "0/0/1",
         R"({"sortProperty": -1, "sortOrder": 1, "foldersFirst": true})"},
        {"nothing but the flag", 7, R"({"foldersFirst": false})", "0/0/0",
         R"({"sortProperty": 0, "sortOrder": 1, "foldersFirst": false})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The key depends on the type: the folder for sort options, the playback identifier for
        // positions, the hash for the rest.
        const std::string itemId = c.type == 7 ? "f-1" : c.type == 2 ? playbackId : "hash-1";
        // As another device's entry arrives: newer than anything here.
        auto e = std::make_shared<OVSharedDataStoreEntry>();
        e->setConnectionId("conn-1");
        e->setUserId("user-1");
        e->setClientId("other-device");
        e->setType(c.type);
        e->setItemId(itemId);
        // Every row of a type writes to the same key, so its entry has to be newer than those of
        // the rows before it, including the one this manager saved in the change.
        e->setTimestamp(manager->newEntryTimestamp());
        e->setStringData(std::string(c.stored));
        // Names its own type, so that the previous entry of this type for the key gives way.
        e->setTypesToRemove(std::vector<int32_t>{c.type});
        // True forces the write. With false, an entry that a newer one has superseded is refused,
        // as the history test below shows.
        manager->store()->executeInTransaction([e](OVSharedDataStoreTransaction& t) { t.writeEntry(*e, true); });
        EXPECT_EQ(read(c.type), c.reads);
        if (!c.written) continue;
        change(c.type);
        // This overload takes connection and user directly instead of deriving them from an item.
        auto entry = manager->entryWithType(c.type, itemId, std::string("conn-1"), std::string("user-1"));
        ASSERT_TRUE(entry && entry->stringData());
        // The sender must have changed from other-device. Otherwise the payload compared next
        // could still be the entry that was put in above.
        EXPECT_EQ(entry->clientId(), "this-device");
        EXPECT_EQ(parseJson(*entry->stringData()), parseJson(c.written)) << *entry->stringData();
    }
}

TEST_F(SharedDataManagerTest, LastPositionIsWrittenAsynchronouslyWithTheDuration)
{
    Item item = video("v-1", "hash-1");
    float duration = -1;
    EXPECT_EQ(manager->lastPositionForItem(item, &duration), 0.0f);
    // Nothing stored gives position 0 and leaves the caller's duration as it was.
    EXPECT_EQ(duration, -1.0f);

    int done = 0;
    bool doneOnMain = false;
    // Two writes are queued without waiting in between. The later one must win, which also shows
    // that they are carried out in the order of the calls.
    manager->setLastPosition(12.5f, item, [&] {
        ++done;
        doneOnMain = fnd::RunLoop::isMainThread();
    });
    manager->setLastPosition(42.25f, item, [&] { ++done; });
    waitForDone(done, 2);
    EXPECT_TRUE(doneOnMain);
    EXPECT_EQ(manager->lastPositionForItem(item, &duration), 42.25f);
    // The duration was not passed in: it comes from the media info of the item, where video() puts
    // 600.5. Both numbers are exact in a float, so they can be compared for equality.
    EXPECT_EQ(duration, 600.5f);
    // Positions follow the file's content (its resource hash), so a converted copy shares them.
    EXPECT_EQ(stored(), (std::vector<std::string>{"2:hash-1"}));
    auto entry = manager->entryWithType(2, std::string("hash-1"), item);
    ASSERT_TRUE(entry);
    EXPECT_EQ(parseJson(*entry->stringData()), parseJson(R"({"lastPosition": 42.25, "duration": 600.5})"));
}

TEST_F(SharedDataManagerTest, PlayedAndNewMarksSupersedeEachOther)
{
    Item item = video("v-1");
    int done = 0;
    // Queued back to back: type 8 marks the item as played and type 9 as new. Each removes the
    // other, so one row is left and its type tells which call came last.
    manager->addPlaybackEntryForItem(item, [&] { ++done; });
    manager->removePlaybackEntryForItem(item, [&] { ++done; });
    waitForDone(done, 2);
    EXPECT_EQ(stored(), (std::vector<std::string>{"9:v-1"}));
    EXPECT_FALSE(manager->hasPlaybackEntryForItem(item));

    manager->addPlaybackEntryForItem(item, nullptr);
    // With no done block there is nothing to count, so the test waits for the store's queue
    // instead of the main loop.
    manager->store()->waitForAsyncTransactions();
    EXPECT_EQ(stored(), (std::vector<std::string>{"8:v-1"}));
    EXPECT_TRUE(manager->hasPlaybackEntryForItem(item));
}

TEST_F(SharedDataManagerTest, PlayedHistoryNewestFirstAndClearedForGood)
{
    int done = 0;
    manager->addHistoryEntryForItem(video("v-1"), path({"f-1"}, "v-1"), [&] { ++done; });
    // Added second and therefore newer, so v-2 leads the list.
    manager->addHistoryEntryForItem(video("v-2"), path({"f-1", "f-2"}, "v-2"), [&] { ++done; });
    waitForDone(done, 2);
    auto history = manager->lastHistoryEntries(10);
    ASSERT_TRUE(history);
    ASSERT_EQ(history->size(), 2u);
    EXPECT_EQ((*history)[0]->itemId(), "v-2");
    EXPECT_EQ((*history)[0]->path()->folderSegments().size(), 2u);
    EXPECT_EQ((*history)[1]->itemId(), "v-1");
    EXPECT_EQ(manager->lastHistoryEntries(1)->size(), 1u);

    // Removes the one item given and leaves v-1 in the list.
    manager->removeHistoryEntryForItem(*(*history)[0]);
    EXPECT_EQ(manager->lastHistoryEntries(10)->size(), 1u);

    // Clearing does more than delete rows: it leaves an entry of type 6 without an item id. Its
    // timestamp is what holds back older entries that arrive afterwards.
    manager->removeAllHistoryEntries();
    EXPECT_TRUE(manager->lastHistoryEntries(10)->empty());
    // An older played entry arriving later from another device is not written.
    std::shared_ptr<OVSharedDataStoreEntry> late;  // the clear names no item: read straight from the store
    manager->store()->executeInTransaction([&](OVSharedDataStoreTransaction& t) {
        auto entries = t.getEntriesForConnectionId("conn-1", "user-1", 6, std::nullopt, 1);
        if (!entries.empty()) late = entries.front();
    });
    ASSERT_TRUE(late);
    OVSharedDataStoreEntry older;
    older.setConnectionId("conn-1");
    older.setUserId("user-1");
    older.setClientId("other-device");
    older.setType(4);
    older.setItemId("v-9");
    // Timestamps count microseconds, so this is the closest possible older entry. It has to lose
    // to the clear even by 1.
    older.setTimestamp(late->timestamp() - 1);
    older.setStringData(R"({"itemId": "v-9", "path": {}})");
    bool written = true;
    // Unforced, as an entry from a server would come. The return value says whether it was
    // written, and starts as true so that the refusal has to set it.
    manager->store()->executeInTransaction([&](OVSharedDataStoreTransaction& t) { written = t.writeEntry(older, false); });
    EXPECT_FALSE(written);
    EXPECT_TRUE(manager->lastHistoryEntries(10)->empty());
}

// Entries arrive from other devices with payloads of any shape: each history list reads what it can of every
// row, skips a row whose payload is missing, not JSON or not a dictionary, and still counts it against the limit
// (the limit is on stored entries, newest first).
TEST_F(SharedDataManagerTest, HistoryListsReadEveryStoredPayloadShapeAndSkipOnlyUnreadableRows)
{
    // The rows are listed oldest first and one second apart; the lists give them newest first.
    struct Row {
        uint64_t timestamp;
        std::optional<std::string> payload;
        // What the played list shows for it: "" when the row is skipped; else the item id ("-" for none), then
        // the folder ids and the item segment's id ("-" for none).
        std::string played;
    };
    // A wrong type costs just the value concerned: itemId 7 reads as none while the path beside it
    // survives. In the folder list the bare 3 is dropped, but the dictionary without an id stays
    // as a folder, hence "- f-6 - -": no item id, f-6, a folder without id, no item segment. A
    // null path reads as an empty one and doesn't cause the row to be skipped.
    const std::vector<Row> rows = {
        {1'000'000'000'000'000, R"({"itemId": "v-1", "path": {"folderSegments": [{"itemId": "f-1"}],
                                     "itemSegment": {"itemId": "v-1", "displayName": "One"}}})",
         "v-1 f-1 v-1"},
        {1'000'000'001'000'000, std::nullopt, ""},
        {1'000'000'002'000'000, "not json", ""},
        {1'000'000'003'000'000, R"(["an", "array"])", ""},
        {1'000'000'004'000'000, R"({"itemId": 7, "path": {"itemSegment": {"itemId": "v-4"}}})", "- v-4"},
        // The older form of a path: an array of segments, each saying whether it is a folder.
        {1'000'000'005'000'000,
         R"({"itemId": "v-5", "path": [{"itemId": "f-5", "folder": true}, {"itemId": "v-5", "folder": false}]})",
         "v-5 f-5 v-5"},
        {1'000'000'006'000'000, R"({"path": {"folderSegments": [{"itemId": "f-6"}, 3, {"displayName": "x"}]}})",
         "- f-6 - -"},
        {1'000'000'007'000'000, R"({"itemId": "v-\u00e9\"q", "path": null})", "v-\u00e9\"q -"},
    };
    // The same rows go in once as played history (4) and once as visited items (10), so both lists
    // are held to the same reading.
    for (int type : {4, 10}) {
        manager->store()->executeInTransaction([&](OVSharedDataStoreTransaction& t) {
            for (size_t i = 0; i < rows.size(); ++i) {
                OVSharedDataStoreEntry entry;
                entry.setConnectionId("conn-1");
                entry.setUserId("user-1");
                entry.setClientId("other-device");
                entry.setType(type);
                // A key per row keeps the entries from replacing one another. It differs from the
                // ids in the payloads on purpose: the lists must show the payload's ids, not this
                // one.
                entry.setItemId("row-" + std::to_string(i));
                entry.setTimestamp(rows[i].timestamp);
                entry.setStringData(rows[i].payload);
                ASSERT_TRUE(t.writeEntry(entry, true));
            }
        });
    }
    auto describe = [](const std::optional<std::string>& itemId, const OVItemPath& path) {
        std::string text = itemId.value_or("-");
        for (const auto& folder : path.folderSegments()) text += " " + folder->itemId().value_or("-");
        text += " " + (path.itemSegment() ? path.itemSegment()->itemId().value_or("-") : std::string("-"));
        return text;
    };
    // There are eight rows. A limit of 100 covers them all and shows five. A limit of 7 covers
    // rows 7 down to 1, of which three are unreadable, and shows four. If skipped rows didn't
    // count, row 0 would appear as a fifth.
    for (int32_t limit : {100, 7}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        std::vector<std::string> expected, expectedVisited;
        std::vector<double> expectedDates;
        // Runs from the newest row backwards. With the limit 7 the bound is 8 - 7 = 1, so the
        // indexes are 7 to 1; with 100 the minimum keeps the bound at 0 and the subtraction from
        // wrapping.
        for (size_t i = rows.size(); i-- > rows.size() - std::min(rows.size(), size_t(limit));) {
            if (rows[i].played.empty()) continue;
            expected.push_back(rows[i].played);
            // Visited items have no item id of their own, so the first word is replaced: "v-1 f-1
            // v-1" becomes "- f-1 v-1".
            expectedVisited.push_back("-" + rows[i].played.substr(rows[i].played.find(' ')));
            // Stored microseconds become the seconds that the dates hold.
            expectedDates.push_back(double(rows[i].timestamp) / 1e6);
        }
        auto played = manager->lastHistoryEntries(limit);
        auto visited = manager->lastVisitedItemEntries(limit);
        ASSERT_TRUE(played && visited);
        std::vector<std::string> got, gotVisited;
        std::vector<double> dates, visitDates;
        for (const auto& item : *played) {
            got.push_back(describe(item->itemId(), *item->path()));
            dates.push_back(item->date().secondsSince1970);
        }
        for (const auto& item : *visited) {
            gotVisited.push_back(describe(std::nullopt, *item->path()));
            visitDates.push_back(item->date().secondsSince1970);
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(gotVisited, expectedVisited);
        EXPECT_EQ(dates, expectedDates);
        EXPECT_EQ(visitDates, expectedDates);
    }
}

TEST_F(SharedDataManagerTest, VisitedFoldersAndTheirLastItem)
{
    int done = 0;
    manager->addVisitedItemEntryForPath(path({"f-1"}, std::nullopt), [&] { ++done; });
    // A visited entry is kept under its innermost folder, here f-2, and not under f-1. That is why
    // this one leaves the entry of the first call alone.
    manager->addVisitedItemEntryForPath(path({"f-1", "f-2"}, "v-7"), [&] { ++done; });
    waitForDone(done, 2);
    auto visited = manager->lastVisitedItemEntries(10);
    ASSERT_TRUE(visited);
    ASSERT_EQ(visited->size(), 2u);
    EXPECT_EQ((*visited)[0]->path()->itemSegment()->itemId(), "v-7");
    // Asking for a folder gives the path last stored for it, including the item that was open
    // there.
    auto stored = manager->itemPathForVisitedItemEntryFolder("f-2");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->itemSegment()->itemId(), "v-7");
    EXPECT_FALSE(manager->itemPathForVisitedItemEntryFolder("f-9"));

    // Works on the folder of the entry given: f-2 is forgotten while f-1 remains.
    manager->removeVisitedItemEntryForItem(*(*visited)[0]);
    EXPECT_FALSE(manager->itemPathForVisitedItemEntryFolder("f-2"));
    EXPECT_EQ(manager->lastVisitedItemEntries(10)->size(), 1u);
    manager->removeAllVisitedItemEntries();
    EXPECT_TRUE(manager->lastVisitedItemEntries(10)->empty());
}

TEST_F(SharedDataManagerTest, SortOptionsOfServerFoldersFollowTheServerAndThoseOfTheDownloadsDoNot)
{
    OVSortOptions options("f-1");
    options.setSortProperty(1);
    options.setSortOrder(1);
    options.setFoldersFirst(false);
    manager->saveSortOptions(options);
    // Just the order is set. The other values keep their defaults, which the loop below checks
    // with foldersFirst.
    OVSortOptions local(OVSharedDataManager::kLocalFilesFolderItemId);
    local.setSortOrder(1);
    manager->saveSortOptions(local);

    auto entry = manager->entryWithType(7, std::string("f-1"), nullptr);
    ASSERT_TRUE(entry);
    EXPECT_EQ(parseJson(*entry->stringData()),
              parseJson(R"({"sortProperty": 1, "sortOrder": 1, "foldersFirst": false})"));

    // The second row changes the connection and keeps the user, so it shows that the same folder
    // id on another server doesn't match. The third has no server at all.
    struct Case {
        std::optional<std::string> connection, user;
        bool serverFolderFound;
    } cases[] = {{"conn-1", "user-1", true}, {"conn-2", "user-1", false}, {std::nullopt, std::nullopt, false}};
    for (const auto& c : cases) {
        setCurrent(c.connection, c.user);
        auto read = manager->sortOptionsForItemId("f-1");
        EXPECT_EQ(read != nullptr, c.serverFolderFound);
        if (read) {
            EXPECT_EQ(read->sortProperty(), 1);
            EXPECT_FALSE(read->foldersFirst());
        }
        // Found in all three rows: the downloads folder has no server, so its options must not
        // depend on the current one.
        auto readLocal = manager->sortOptionsForItemId("local");
        ASSERT_TRUE(readLocal);
        EXPECT_EQ(readLocal->sortOrder(), 1);
        EXPECT_TRUE(readLocal->foldersFirst());
    }
}

TEST_F(SharedDataManagerTest, DownloadedItemsKeepTheirOwnServerAndUser)
{
    Item item = video("v-1");
    // Set while conn-1 is current. The ids taken from the download have to win over the current
    // ones, both for writing the mark and for finding it again.
    item->setDownloadConnectionId("conn-d");
    item->setDownloadUserId("user-d");
    int done = 0;
    manager->addPlaybackEntryForItem(item, [&] { ++done; });
    waitForDone(done, 1);
    // With no current server left, the read below can succeed only through the ids on the item.
    setCurrent(std::nullopt, std::nullopt);
    EXPECT_TRUE(manager->hasPlaybackEntryForItem(item));
    auto entry = manager->entryWithType(8, std::string("v-1"), std::string("conn-d"), std::string("user-d"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->typesToRemove(), std::nullopt) << "queries leave the types to remove out";
}

TEST_F(SharedDataManagerTest, WithoutCurrentServerHistoryDoesNothing)
{
    setCurrent(std::nullopt, std::nullopt);
    EXPECT_FALSE(manager->valid());
    int done = 0;
    manager->addVisitedItemEntryForPath(path({"f-1"}, std::nullopt), [&] { ++done; });
    manager->addHistoryEntryForItem(video("v-1"), path({"f-1"}, "v-1"), [&] { ++done; });
    // The order matters: first anything queued on the store is finished, then the main loop runs
    // briefly so that a done block sent by it could arrive. Checking the count earlier would prove
    // nothing.
    manager->store()->waitForAsyncTransactions();
    fnd::RunLoop::main().runUntil([] { return false; }, 0.1);
    EXPECT_EQ(done, 0);
    // Null, not an empty list: a caller can tell "no server" from "nothing there", which gives an
    // empty list.
    EXPECT_FALSE(manager->lastVisitedItemEntries(10));
    EXPECT_FALSE(manager->lastHistoryEntries(10));
    EXPECT_TRUE(stored().empty());

    // A connection alone isn't enough, because the entries are kept per user as well.
    setCurrent("conn-1", std::nullopt);  // a server without a known user
    EXPECT_FALSE(manager->valid());
}

TEST_F(SharedDataManagerTest, EntriesWithoutTheirItemIdAreNotWritten)
{
    // Such an entry would supersede its types for every item.
    Item other = video("v-1");
    int done = 0;
    // These two rows are the ones at risk. If one of the calls without an id got through, its
    // types would be cleared for all items and a row would be missing below.
    manager->addPlaybackEntryForItem(other, [&] { ++done; });
    manager->addVisitedItemEntryForPath(path({"f-1"}, std::nullopt), [&] { ++done; });
    waitForDone(done, 2);
    Item noId = video("");
    // The helper gives the item an empty id, which is not the same as none, so it is removed here.
    noId->setItemId(std::nullopt);
    testing_support::ConsoleCapture console;
    manager->addPlaybackEntryForItem(noId, nullptr);
    // With neither folder nor item there is nothing to key the entry by.
    manager->addVisitedItemEntryForPath(path({}, std::nullopt), nullptr);
    // The path has a folder, but removing a history entry goes by the item id, which is absent.
    manager->removeHistoryEntryForItem(OVHistoryItem(std::nullopt, path({"f-1"}, std::nullopt), fnd::Date{}));
    manager->store()->waitForAsyncTransactions();
    // Exactly the two good entries, in the order written, and nothing added by the three calls
    // above.
    EXPECT_EQ(stored(), (std::vector<std::string>{"8:v-1", "10:f-1"}));
    EXPECT_TRUE(console.contains("no identifier"));
}

TEST_F(SharedDataManagerTest, ReadsWithoutAnItemIdFindNothing)
{
    // Another item's settings, stream choice, position and played mark are stored.
    Item other = video("v-1", "r-1");
    OVItemSettings settings(other);
    settings.setForceConversion(true);
    manager->saveItemSettings(settings);
    OVItemStreamSettings streams(other);
    streams.setAudioStreamName(std::string("a1"));
    manager->saveItemStreamSettings(streams);
    int done = 0;
    manager->setLastPosition(42, other, [&] { ++done; });
    manager->addPlaybackEntryForItem(other, [&] { ++done; });
    waitForDone(done, 2);
    // Makes sure the entries can be found by their own item. Without this the checks for the item
    // without an id would also pass on an empty store.
    ASSERT_TRUE(manager->itemSettingsForItem(other));
    ASSERT_TRUE(manager->itemStreamSettingsForItem(other));
    ASSERT_EQ(manager->lastPositionForItem(other, nullptr), 42);
    ASSERT_TRUE(manager->hasPlaybackEntryForItem(other));

    // An item without any id reads none of them.
    Item noId = video("");
    noId->setItemId(std::nullopt);
    EXPECT_FALSE(manager->itemSettingsForItem(noId));
    EXPECT_FALSE(manager->itemStreamSettingsForItem(noId));
    float duration = -1;
    // Gives the same answer as for an item that was never played: 0, with the duration untouched.
    // It must not fall back to the 42 stored for the other item.
    EXPECT_EQ(manager->lastPositionForItem(noId, &duration), 0);
    EXPECT_EQ(duration, -1);
    EXPECT_FALSE(manager->hasPlaybackEntryForItem(noId));
    // The general lookup has to hold to this too: no id means no match, not a match with whatever
    // entry has that type.
    EXPECT_FALSE(manager->entryWithType(OVSharedDataManager::kEntryTypeItemSettings, std::nullopt, noId));
}


// Played marks and positions are read again and again by list rows, and kept between reads; whatever changes
// the store afterwards is seen by the next read: this manager's writes, entries another device's pull writes,
// another manager on the same store, a statement written by hand, and a store on another file taking over.
TEST_F(SharedDataManagerTest, MarksAndPositionsReadAgainFollowEveryChangeOfTheStore)
{
    Item item = video("v-1", "hash-1");
    // A null payload leaves the string data unset, as for a mark, whose type says everything. The
    // types to remove are passed in because a mark has to displace its opposite as well as itself.
    auto entry = [](int type, uint64_t timestamp, const char* data, std::vector<int32_t> typesToRemove) {
        auto e = std::make_shared<OVSharedDataStoreEntry>();
        e->setConnectionId("conn-1");
        e->setUserId("user-1");
        e->setClientId("other-device");
        e->setType(type);
        e->setItemId("hash-1");  // the item's playback-state identifier
        e->setTimestamp(timestamp);
        if (data) e->setStringData(std::string(data));
        e->setTypesToRemove(std::move(typesToRemove));
        return e;
    };
    // As a pull from the server writes them: unforced, on the store's queue.
    auto pulled = [&](std::shared_ptr<OVSharedDataStoreEntry> e) {
        // The entry is captured by value as a shared pointer, since the block runs later on the
        // store's queue.
        manager->store()->asyncExecuteInTransaction([e](OVSharedDataStoreTransaction& t) { t.writeEntry(*e, false); });
        manager->store()->waitForAsyncTransactions();
    };
    // A minute ahead in microseconds, so the pulled entries are newer than those this manager
    // writes during the test and an unforced write isn't refused.
    const uint64_t later = uint64_t(fnd::Date::now().secondsSince1970 * 1e6) + 60'000'000;
    // The expected values hold after the change, and both are checked each time, so a change to
    // one that disturbs the other is noticed.
    struct Step {
        const char* change;
        std::function<void()> make;
        bool played;
        float position;
    };
    // The steps build on each other and their order matters. The mark goes played, new, played
    // while the position goes 0, 12.5, 99, 0. The second manager's mark counts although the "new"
    // mark it replaces is stamped a minute ahead.
    const Step steps[] = {
        {"this manager marks it played", [&] {
             manager->addPlaybackEntryForItem(item, nullptr);
             manager->store()->waitForAsyncTransactions();
         }, true, 0},
        {"this manager stores a position", [&] {
             manager->setLastPosition(12.5f, item, nullptr);
             manager->store()->waitForAsyncTransactions();
         }, true, 12.5f},
        {"another device marks it new", [&] { pulled(entry(9, later, nullptr, {9, 8})); }, false, 12.5f},
        {"another device stores a position", [&] { pulled(entry(2, later + 10, R"({"lastPosition": 99})", {2})); },
         false, 99},
        {"another manager on the store marks it played", [&] {
             // Shares the store but keeps its own reads, so the first manager learns of this write
             // only through the store.
             auto other = std::make_shared<OVSharedDataManager>(manager->store(), std::string("second"));
             other->addPlaybackEntryForItem(item, nullptr);
             manager->store()->waitForAsyncTransactions();
         }, true, 99},
        {"a statement deletes the position", [&] {
             // Goes past the typed calls altogether: no entry is written that could tell a manager
             // what changed.
             manager->store()->executeInTransaction(
                 [](OVSharedDataStoreTransaction& t) { t.db().executeUpdate("delete from entry where type = 2"); });
         }, true, 0},
        {"a store on an empty file takes over", [&] {
             // The store is let go before its files are removed. The journal, write-ahead log and
             // shared-memory files go as well, because SQLite could otherwise find leftovers of
             // the old database beside the new file.
             OVSharedDataStore::resetInstanceForTesting();
             const std::string file = OVBaseDataAccess::pathForDataFile(OVSharedDataStore::kFileName, false);
             for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fnd::File::remove(file + suffix);
         }, false, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        // Read twice before the change: the second read is the kept one.
        for (int i = 0; i < 2; ++i) {
            // The results don't matter here. These calls make the manager keep the old answers,
            // which must not be given again after the change.
            manager->hasPlaybackEntryForItem(item);
            manager->lastPositionForItem(item, nullptr);
        }
        step.make();
        EXPECT_EQ(manager->hasPlaybackEntryForItem(item), step.played);
        EXPECT_EQ(manager->lastPositionForItem(item, nullptr), step.position);
    }
}

// A folder's sort options are read at every re-sort, and kept between reads like the marks; every change of the
// store is seen by the next read, for a server folder and for the downloads folder alike.
TEST_F(SharedDataManagerTest, SortOptionsReadAgainFollowEveryChangeOfTheStore)
{
    // As in the test above, a minute ahead keeps the pulled entry newer than the options saved
    // just before it.
    const uint64_t later = uint64_t(fnd::Date::now().secondsSince1970 * 1e6) + 60'000'000;
    // As a pull from the server writes it: another device's entry, unforced, on the store's queue.
    auto pulled = [&](const char* itemId, const char* payload, uint64_t timestamp) {
        auto e = std::make_shared<OVSharedDataStoreEntry>();
        e->setConnectionId("conn-1");
        e->setUserId("user-1");
        e->setClientId("other-device");
        e->setType(7);
        e->setItemId(std::string(itemId));
        e->setTimestamp(timestamp);
        e->setStringData(std::string(payload));
        // Replaces the earlier options of the same folder; those of the other folder have a
        // different item id and stay.
        e->setTypesToRemove(std::vector<int32_t>{7});
        manager->store()->asyncExecuteInTransaction([e](OVSharedDataStoreTransaction& t) { t.writeEntry(*e, false); });
        manager->store()->waitForAsyncTransactions();
    };
    // The manager is a parameter so that the same steps can be carried out by the second one too.
    auto save = [](OVSharedDataManager& by, const char* folder, int32_t property, int32_t order, bool foldersFirst) {
        OVSortOptions options(folder);
        options.setSortProperty(property);
        options.setSortOrder(order);
        options.setFoldersFirst(foldersFirst);
        by.saveSortOptions(options);
    };
    // What a read gives: "none", or "property/order/folders first".
    auto read = [&](const char* folder) {
        auto options = manager->sortOptionsForItemId(folder);
        if (!options) return std::string("none");
        return std::to_string(options->sortProperty()) + "/" + std::to_string(options->sortOrder()) + "/" +
               (options->foldersFirst() ? "1" : "0");
    };
    struct Step {
        const char* change;
        std::function<void()> make;
        // What both folders read after the step. Most steps change one of them, and the other must
        // stay as it was.
        const char *server, *local;
    };
    // In the texts, 1/0/1 is property 1, order 0, folders first. The folder goes from 1/0/1 to
    // 0/1/0 by the pull and to none by the deletion, while the downloads keep their own values
    // until the file is replaced.
    const Step steps[] = {
        {"this manager saves both", [&] {
             save(*manager, "f-1", 1, 0, true);
             save(*manager, "local", 0, 1, false);
         }, "1/0/1", "0/1/0"},
        {"another device's options for the folder are pulled",
         [&] { pulled("f-1", R"({"sortProperty": 0, "sortOrder": 1, "foldersFirst": false})", later); }, "0/1/0",
         "0/1/0"},
        {"another manager on the store saves the downloads' options", [&] {
             auto other = std::make_shared<OVSharedDataManager>(manager->store(), std::string("second"));
             save(*other, "local", 1, 1, true);
         }, "0/1/0", "1/1/1"},
        {"a statement deletes the folder's options", [&] {
             manager->store()->executeInTransaction([](OVSharedDataStoreTransaction& t) {
                 // Limited to the one folder id, so the downloads' options must still read 1/1/1
                 // afterwards.
                 t.db().executeUpdate("delete from entry where type = 7 and item_id = 'f-1'");
             });
         }, "none", "1/1/1"},
        {"a store on an empty file takes over", [&] {
             // The replacement affects both folders: the downloads' options need no server, but
             // they live in the same file.
             OVSharedDataStore::resetInstanceForTesting();
             const std::string file = OVBaseDataAccess::pathForDataFile(OVSharedDataStore::kFileName, false);
             for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fnd::File::remove(file + suffix);
         }, "none", "none"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        // Read twice before the change: the second read is the kept one.
        for (int i = 0; i < 2; ++i) {
            // Both folders are read before the step, so that an outdated answer for either would
            // show in the checks that follow.
            read("f-1");
            read("local");
        }
        step.make();
        EXPECT_EQ(read("f-1"), step.server);
        EXPECT_EQ(read("local"), step.local);
    }
}

}  // namespace
