// Media info, streams and the item's fields and identifiers.

#include "Source/media/OVMediaInfo.h"

#include "Platform/Foundation/Json.h"
#include "Source/media/OVFraction.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/Orvane_OVItem.h"

#include <gtest/gtest.h>

namespace {

// A parse failure is recorded with EXPECT because ASSERT macros return without a value and cannot
// be used in a function that returns one. The caller then goes on with a null value.
fnd::Value json(const char* text)
{
    std::string error;
    auto v = fnd::Json::parse(text, &error);
    EXPECT_TRUE(v) << error;
    return v ? *v : fnd::Value();
}

// The list holds a non-stream in the middle and two streams named "a0". Once the string is
// dropped, the indexes used by the tests are 0 for v0, 1 and 2 for the two a0 and 3 for s0.
const char* kMovie = R"({
    "streams": [
        {"name": "v0", "type": 1, "properties": {"MimeType": "video/x-h264", "Profile": "High", "Level": "4.1",
            "CodecDescriptionShort": "AVC", "AverageBitrate": 2500000, "Width": 720, "Height": 576,
            "PixelAspectRatio": {"__type__": "fraction", "num": 16, "den": 15}, "DataDelay": 0.5}},
        {"name": "a0", "type": 2, "properties": {"Channels": 6, "CodecDescriptionShort": "AAC",
            "AverageBitrate": 999, "LanguageCode": "ger"}},
        "not a stream",
        {"name": "a0", "type": 2, "properties": null},
        {"name": "s0", "type": 4, "properties": {"MimeType": "subpicture/x-pgs", "LanguageCode": "qqq",
            "LanguageName": "Klingon"}}
    ],
    "properties": {"Duration": 5400.5, "SnapshotHash": "h1"},
    "errors": ["bad index"],
    "mediaInfoType": 3,
    "resourceHash": "r1"
})";

TEST(OVMediaInfo, ReadsStreamsAndBackReferences)
{
    fnd::ErrorPtr error;
    auto info = OVMediaInfo::deJSONize(json(kMovie), &error);
    ASSERT_TRUE(info) << error->localizedDescription();
    ASSERT_EQ(info->streams().size(), 4u);  // the string is skipped
    for (auto& s : info->streams()) EXPECT_EQ(s->mediaInfo(), info);
    EXPECT_EQ(info->streamWithName("a0"), info->streams()[1]);  // the first of two
    EXPECT_EQ(info->streamsOfType(2).size(), 2u);
    EXPECT_TRUE(info->streamsOfType(3).empty());
    EXPECT_EQ(info->videoStream(), info->streams()[0]);
    // The 0.5 is the "DataDelay" of v0, the only stream that has one.
    EXPECT_DOUBLE_EQ(info->initialTime(), 0.5);
    EXPECT_EQ(info->type(), 3);
    EXPECT_EQ(info->resourceHash(), "r1");
    ASSERT_TRUE(info->parsingErrors());
    EXPECT_EQ(info->parsingErrors()->front(), "bad index");
    EXPECT_TRUE(info->videoStream()->property(kOVPropertyPixelAspectRatio)->isFraction());
    // Index 2 is the second a0, whose "properties" is null: the stream is kept, without a map.
    EXPECT_FALSE(info->streams()[2]->properties());

    // Written back and read again it is the same.
    fnd::Value written = info->JSONize();
    // The skipped string is not written back, so the round trip is compared with this written form
    // and not with kMovie.
    EXPECT_EQ(written["streams"].size(), 4u);
    auto again = OVMediaInfo::deJSONize(written);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->JSONize(), written);
    EXPECT_NE(info->description().find("Parsing Errors"), std::string::npos);

    // The stream is held on its own while the last owner of the media info goes away. This shows
    // both that the back reference does not own and that it reads as null afterwards instead of
    // dangling.
    std::weak_ptr<OVMediaInfo> weak = info;
    auto stream = info->streams()[0];
    info.reset();
    again.reset();
    EXPECT_TRUE(weak.expired());  // streams do not keep their media info alive
    EXPECT_EQ(stream->mediaInfo(), nullptr);
}

TEST(OVMediaInfo, EmptyAndMalformedForms)
{
    auto info = OVMediaInfo::deJSONize(json(R"({"streams": null})"));
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->streams().empty());
    EXPECT_EQ(info->videoStream(), nullptr);
    EXPECT_EQ(info->initialTime(), 0);
    // This runs before the next check on purpose: asking for the mutable map when there is none
    // gives null and must not create one as a side effect.
    EXPECT_EQ(info->mutableProperties(), nullptr);
    EXPECT_FALSE(info->properties());  // none were made
    fnd::Value written = OVMediaInfo::deJSONize(json("{}"))->JSONize();
    // Absent members are written out as explicit nulls, the type as 0 and the streams as an empty
    // array, so a reader finds the same five keys whatever was set.
    EXPECT_EQ(fnd::Json::write(written),
              R"({"errors":null,"mediaInfoType":0,"properties":null,"resourceHash":null,"streams":[]})");

    // A container of the wrong kind fails the whole record with an error, unlike null, which reads
    // as absent. The elements of "errors" count too: [1] is refused because its entry is not a
    // string.
    const char* bad[] = {
        R"([])",
        R"({"streams": {}})",
        R"({"properties": [1, 2]})",
        R"({"errors": "one"})",
        R"({"errors": [1]})",
        R"({"resourceHash": 7})",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        fnd::ErrorPtr error;
        EXPECT_FALSE(OVMediaInfo::deJSONize(json(text), &error));
        EXPECT_TRUE(error);
    }

    // A malformed member costs only itself: an unreadable stream is skipped, a fraction without "den" reads
    // as n/0.
    auto kept = OVMediaInfo::deJSONize(json(R"({"streams": [{"name": 5}, {"type": "video"}, {"name": "a", "type": 2}],
        "properties": {"PixelAspectRatio": {"__type__": "fraction", "num": 1}}})"));
    ASSERT_TRUE(kept);
    // Both {"name": 5} and {"type": "video"} are dropped, each for one member of the wrong kind,
    // which leaves only "a".
    ASSERT_EQ(kept->streams().size(), 1u);
    EXPECT_EQ(kept->streams()[0]->name(), "a");
    auto par = kept->property("PixelAspectRatio")->fraction();
    ASSERT_TRUE(par);
    EXPECT_EQ(par->numerator(), 1);
    EXPECT_EQ(par->denominator(), 0);
}

TEST(OVMediaInfoStream, DescriptionsAndLanguages)
{
    auto info = OVMediaInfo::deJSONize(json(kMovie));
    ASSERT_TRUE(info);
    auto video = info->streams()[0];
    auto audio = info->streams()[1];
    auto subs = info->streams()[3];

    // With both flags set the text is built from the detailed properties, and 2500000 bit/s
    // becomes 2500 kbit/s. With both clear it is just "CodecDescriptionShort". Asking a stream for
    // the description of the other kind gives nothing, as the next checks show.
    EXPECT_EQ(video->videoDescriptionWithBitrate(true, true), "H.264 High 4.1, 2500 kbit/s");
    EXPECT_EQ(video->videoDescriptionWithBitrate(false, false), "AVC");
    EXPECT_EQ(audio->videoDescriptionWithBitrate(true, true), std::nullopt);
    EXPECT_EQ(video->audioDescriptionWithBitrate(true), std::nullopt);

    struct Case {
        int64_t channels, bitrate;
        const char* expected;
    };
    // Bitrates are divided by 1000 and rounded to the nearest whole: 999 gives 1, 1499 gives 1 and
    // 1500 gives 2. Zero and negative rates count as unknown and show "?".
    const Case cases[] = {
        {6, 999, "5.1 AAC, 1 kbit/s"}, {6, 0, "5.1 AAC, ? kbit/s"},  {1, 128000, "Mono AAC, 128 kbit/s"},
        {2, 1499, "Stereo AAC, 1 kbit/s"}, {8, 1500, "8 channels AAC, 2 kbit/s"}, {9, -5, "7.1 AAC, ? kbit/s"},
    };
    for (const Case& c : cases) {
        (*audio->properties())[kOVPropertyChannels] = OVValue(c.channels);
        (*audio->properties())[kOVPropertyAverageBitrate] = OVValue(c.bitrate);
        EXPECT_EQ(audio->audioDescriptionWithBitrate(true), c.expected);
    }
    // The loop writes into the stream's own property map, so the values of the last case still
    // apply here; reordering the table changes this expected text.
    EXPECT_EQ(audio->audioDescriptionWithBitrate(false), "7.1 AAC");

    // The name is looked up by code first, so "ger" gives "German". An unlisted code falls back to
    // "LanguageName", then to the code itself once that name is erased, and a stream without
    // either gives nothing.
    EXPECT_EQ(audio->displayLanguage(), "German");
    EXPECT_EQ(subs->displayLanguage(), "Klingon");  // code not in the table
    (*subs->properties()).erase(kOVPropertyLanguageName);
    EXPECT_EQ(subs->displayLanguage(), "qqq");
    EXPECT_EQ(video->displayLanguage(), std::nullopt);

    EXPECT_TRUE(subs->dvdSubtitles());
    // The MIME type stays the same, so the change of result comes from the type alone.
    subs->setType(2);
    EXPECT_FALSE(subs->dvdSubtitles());
    // rfind with position 0 can match only at the start, which makes this a prefix test; the rest
    // of the description is left open.
    EXPECT_EQ(video->description().rfind("Stream v0 (1) - {", 0), 0u);
}

// Each setter adds an identifier that outranks the ones before it for playback state: item id,
// resource hash, original item id, original resource hash. The order of the steps is therefore
// part of the test. For settings the resource hash outranks the item id, and the original item id
// has no effect.
TEST(Orvane_OVItem, IdentifiersFollowContentAndSource)
{
    auto item = std::make_shared<Orvane_OVItem>();
    item->setItemId("i");
    EXPECT_EQ(item->identifierForSettings(), "i");
    EXPECT_EQ(item->identifierForPlaybackState(), "i");
    auto info = std::make_shared<OVMediaInfo>();
    info->setResourceHash("r");
    item->setMediaInfo(info);
    EXPECT_EQ(item->identifierForSettings(), "r");
    EXPECT_EQ(item->identifierForPlaybackState(), "r");
    item->setOriginalItemId("o");
    EXPECT_EQ(item->identifierForPlaybackState(), "o");
    EXPECT_EQ(item->identifierForSettings(), "r");
    item->setOriginalResourceHash("orh");
    EXPECT_EQ(item->identifierForPlaybackState(), "orh");
    // With nothing set there is no identifier at all, rather than an empty string.
    EXPECT_FALSE(Orvane_OVItem().identifierForPlaybackState());
}

TEST(Orvane_OVItem, JSONFormLeavesLocalFieldsOut)
{
    auto item = Orvane_OVItem::deJSONize(json(R"({"itemId": "i1", "originalItemId": null,
        "itemClass": "FileSystemLoader:VideoFile", "properties": {"Name": "Film", "Size": 1,
        "LastModified": {"__type__": "timestamp", "value": "Tue, 05 Mar 2013 17:04:09 GMT"}},
        "mediaInfo": {"resourceHash": "r", "streams": []}})"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->displayName(), "Film");
    EXPECT_EQ(item->itemClass(), kOVItemClassVideoFile);
    EXPECT_FALSE(item->originalItemId());
    EXPECT_TRUE(item->properties()->at(kOVPropertyLastModified).isDate());
    EXPECT_EQ(item->identifierForSettings(), "r");
    EXPECT_FALSE(item->local());
    // These fields live only in memory. They are set together, so the check below shows that
    // local() turns true but not which of them decides it.
    item->setPath("/somewhere/a.mp4");
    item->setDownloadConnectionId("c");
    item->transientProperties()[kOVPropertyScaledDownSnapshotForList] = OVValue("image");
    EXPECT_TRUE(item->local());

    fnd::Value written = item->JSONize();
    EXPECT_FALSE(written.contains("path"));
    EXPECT_FALSE(written.contains("downloadConnectionId"));
    // An unset identifier is still written, as null, while the local fields have no key at all.
    EXPECT_TRUE(written["originalItemId"].isNull());
    EXPECT_EQ(written["properties"]["LastModified"]["__type__"].asString(), "timestamp");
    auto back = Orvane_OVItem::deJSONize(written);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->JSONize(), written);
    // Equality ignores the local fields: the copy read back has no path or connection id and still
    // equals the item.
    EXPECT_TRUE(back->isEqualToItem(item.get()));
    EXPECT_FALSE(back->local());
    item->conserveMemory();
    EXPECT_TRUE(item->transientProperties().empty());

    // As with path segments, items without an id are equal only when they are the same object.
    Orvane_OVItem noId, otherNoId;
    EXPECT_TRUE(noId.isEqualToItem(&noId));
    EXPECT_FALSE(noId.isEqualToItem(&otherNoId));

    // Two of the four elements give no item, the string and the one with a numeric id, but only
    // one error is collected. The unreadable "mediaInfo" of "b" costs that item its media info and
    // is not reported as a rejection.
    std::vector<fnd::ErrorPtr> rejected;
    auto items = Orvane_OVItem::deJSONizeItems(
        json(R"(["text", {"itemId": "a"}, {"itemId": 5}, {"itemId": "b", "mediaInfo": "none"}])"), &rejected);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->itemId(), "a");
    EXPECT_EQ(items[1]->mediaInfo(), nullptr);
    EXPECT_EQ(rejected.size(), 1u);
}

}  // namespace

namespace {

// Every member of an item answer replaced by every kind of JSON value: the reader gives an item or an error,
// never a crash, and never an item together with an error. Whatever is wrong inside the media info costs the
// item its media info (or one stream), never the item itself.
TEST(Orvane_OVItem, ReaderSurvivesEveryMemberOfTheWrongKind)
{
    // Every member here is readable, so a failed read can be traced to the one member that was
    // replaced.
    const fnd::Value base = json(R"({"itemId": "i", "originalItemId": "o", "originalResourceHash": "h",
        "itemClass": "c", "properties": {"Name": "n"}, "mediaInfo": {"streams": [{"name": "v", "type": 1,
        "properties": {"Width": 1}}], "properties": {}, "errors": [], "mediaInfoType": 1, "resourceHash": "r"}})");
    const fnd::Value kinds[] = {
        fnd::Value(), fnd::Value(true), fnd::Value(1), fnd::Value(1.5), fnd::Value("s"), fnd::Value::array(),
        fnd::Value::dictionary(), json(R"({"__type__": "fraction"})"), json(R"({"__type__": ["x"]})"),
        json(R"([{"__type__": "buffer"}])"),
        // Well-formed tagged values where a property dictionary belongs (once dereferenced null).
        json(R"({"__type__": "fraction", "num": 1, "den": 2})"), json(R"({"__type__": "buffer", "value": null})"),
        json(R"({"__type__": "timestamp", "value": "Tue, 05 Mar 2013 17:04:09 GMT"})"),
    };
    std::vector<std::vector<std::string>> paths = {
        {"itemId"}, {"originalItemId"}, {"originalResourceHash"}, {"itemClass"}, {"properties"},
        {"properties", "Name"}, {"mediaInfo"}, {"mediaInfo", "streams"}, {"mediaInfo", "properties"},
        {"mediaInfo", "errors"}, {"mediaInfo", "mediaInfoType"}, {"mediaInfo", "resourceHash"},
    };
    // The counters guard against a one-sided result. The check inside the loop would also pass if
    // every one of the 156 combinations (12 paths, 13 kinds) gave an item, or every one an error.
    int items = 0, errors = 0;
    for (auto& path : paths) {
        for (const fnd::Value& kind : kinds) {
            fnd::Value v = base;
            fnd::Value* at = &v;
            // The walk stops one key short, leaving the pointer at the parent of the member to
            // replace. For {"mediaInfo", "streams"} it takes one step, to "mediaInfo"; for
            // {"itemId"} it takes none. Since v is a copy, base stays intact for the next round.
            for (size_t i = 0; i + 1 < path.size(); ++i) at = &(*at)[path[i]];
            (*at)[path.back()] = kind;
            fnd::ErrorPtr error;
            auto item = Orvane_OVItem::deJSONize(v, &error);
            // Comparing the two as bools demands exactly one of them: both set fails, and so does
            // neither.
            EXPECT_NE(bool(item), bool(error)) << fnd::Json::write(v);
            items += bool(item);
            errors += bool(error);
            if (path.front() == "mediaInfo") {
                ASSERT_TRUE(item) << fnd::Json::write(v);
                EXPECT_EQ(item->itemId(), "i");
                EXPECT_EQ(item->displayName(), "n");
            }
        }
    }
    // The stream list's first element too: that stream is skipped, the media info and the item stay.
    for (const fnd::Value& kind : kinds) {
        fnd::Value v = base;
        v["mediaInfo"]["streams"].mutableArray()[0]["properties"] = kind;
        fnd::ErrorPtr error;
        auto item = Orvane_OVItem::deJSONize(v, &error);
        ASSERT_TRUE(item) << fnd::Json::write(v);
        EXPECT_FALSE(error);
        ASSERT_TRUE(item->mediaInfo());
        // The hash shows that the media info was really read and not replaced by an empty one. The
        // number of streams is not checked, since it depends on the kind: null is a valid
        // "properties" and keeps the stream.
        EXPECT_EQ(item->mediaInfo()->resourceHash(), "r");
    }
    EXPECT_GT(items, 0);
    EXPECT_GT(errors, 0);
}

}  // namespace
