// Playback and conversion requests: their JSON forms as built for an item in each network mode, the answers
// read back, the conversion state in the current and the older manager-state forms, and a round trip of
// "initPlayback" and "initConversion" with the local media server.

#include "Source/media/OVConversionInitRequest.h"
#include "Source/media/OVConversionProfileManager.h"
#include "Source/media/OVConversionRuleManager.h"
#include "Source/media/OVConversionState.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/media/OVPlaybackInitRequest.h"
#include "Tests/Source/media/VideoFixture.h"

#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Network/Reachability.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVServerAddress.h"
#include "Tests/Peers/MediaServer/PlaybackMethods.h"
#include "Tests/Source/connection/CallTestSupport.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/TestHome.h"
#include "Tests/Support/RouteTable.h"
#include "Tests/Source/connection/PlaybackCallTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

namespace {

using media_test::Video;
using testing_support::parseJson;

// These objects are shared by the whole process. Dropping them makes the next use start from the
// settings, routes and connection in place at that time.
void resetManagers()
{
    OVConversionRuleManager::resetInstanceForTesting();
    OVConversionProfileManager::resetInstanceForTesting();
    net::Reachability::resetForTesting();
}

// Network mode 2: a remote cached address while the only default route is cellular.
void goCellular()
{
    // A failed assertion in this helper ends the helper and not the test that called it.
    ASSERT_TRUE(testing_support::routeOnlyOver("wwan0", "0100000A"));
    // Marks the interface named in the route above as cellular, so the two names must go together.
    net::Reachability::internet().setCellularInterfacePattern("wwan*");
    auto connection = std::make_shared<OVConnectionConfiguration>();
    connection->setCachedAddress(OVServerAddress::addressWithHostName("203.0.113.7", 443));
    OVServer::setCurrentConnection(connection);
    // Confirms that the route, the pattern and the connection together gave the mode, so a wrong
    // setup shows here and not as a puzzling difference in the JSON.
    ASSERT_EQ(OVConversionRuleManager::instance()->currentNetworkMode(), 2);
}

// Clears the shared managers on both sides of a test, and the server's current connection after
// it, since a case may have switched to cellular.
class PlaybackRequests : public ::testing::Test {
protected:
    void SetUp() override { resetManagers(); }
    void TearDown() override
    {
        OVServer::resetForTesting();
        resetManagers();
    }
};

TEST_F(PlaybackRequests, BuiltForAnItemPerNetworkMode)
{
    struct Case {
        const char* what;
        // Changes the video, the settings or the network before the request is built.
        std::function<void(Video&)> change;
        const char* expected;  // the whole JSON form
    } cases[] = {
        {"local network: the kept video goes as it is",
         [](Video&) {},
         R"({"itemId":"item-1","videoStreamName":"v","audioStreamName":"a","subtitleReference":null,
             "allowSoftSubtitles":true,"audioOffset":0.0,"subtitleOffset":0.0,"subtitleScaleAdjustment":1.0,
             "audioGain":0.0,"subtitleColor":"#FFFFFF","videoProfiles":["passthrough"],
             "alternativeAudioProfiles":["256"],"mainAudioProfiles":null,"keepPlaybackIds":null,
             "externalSubtitlesEncoding":null,"forceDeinterlacing":false,"encrypted":false,
             "allowSurroundSound":false})"},
        {"cellular: the profile's list with passthrough after it, encrypted",
         [](Video& v) {
             // The mode alters three things in the expected form: the video list starts with "448"
             // and not with passthrough, the audio profile drops from "256" to "64", and the
             // request asks for encryption.
             goCellular();
             Video::set(v.video, kOVPropertyAverageBitrate, OVValue(400000));
         },
         R"({"itemId":"item-1","videoStreamName":"v","audioStreamName":"a","subtitleReference":null,
             "allowSoftSubtitles":true,"audioOffset":0.0,"subtitleOffset":0.0,"subtitleScaleAdjustment":1.0,
             "audioGain":0.0,"subtitleColor":"#FFFFFF","videoProfiles":["448","passthrough"],
             "alternativeAudioProfiles":["64"],"mainAudioProfiles":null,"keepPlaybackIds":null,
             "externalSubtitlesEncoding":null,"forceDeinterlacing":false,"encrypted":true,
             "allowSurroundSound":false})"},
        {"no media info (so no streams), item settings and the larger gain",
         [](Video& v) {
             // Without media info both stream names are null, and the video list holds "2304" with
             // no passthrough entry.
             v.item->setMediaInfo(nullptr);
             auto g = OVGlobalSettings::settings();
             // The global gain of 2.0 loses to the item's 3.0 set below, as the larger of the two
             // is sent. The colour, scale, encoding and surround setting have no item value here,
             // so they come from these globals.
             g->setAudioGain(2.0), g->setSubtitleColor(1), g->setHardSubtitleScaleAdjustment(1.5f);
             g->setExternalSubtitlesEncoding("ISO-8859-2"), g->setAllowSurroundSound(true);
             g->save();
             auto t = v.settings();
             t->setAudioGain(3.0), t->setAudioOffset(0.25), t->setSubtitleOffset(-1.5), t->setForceDeinterlacing(true);
             // Adds the numerator and denominator keys to the form. Without an override both keys
             // are left out, not sent as null.
             t->setPixelAspectRatioOverride(std::make_shared<OVFraction>(16, 11));
         },
         R"({"itemId":"item-1","videoStreamName":null,"audioStreamName":null,"subtitleReference":null,
             "allowSoftSubtitles":true,"audioOffset":0.25,"subtitleOffset":-1.5,"subtitleScaleAdjustment":1.5,
             "audioGain":3.0,"subtitleColor":"#FFFF33","pixelAspectRatioOverrideNumerator":16,
             "pixelAspectRatioOverrideDenominator":11,"videoProfiles":["2304"],
             "alternativeAudioProfiles":["256"],"mainAudioProfiles":null,"keepPlaybackIds":null,
             "externalSubtitlesEncoding":"ISO-8859-2","forceDeinterlacing":true,"encrypted":false,
             "allowSurroundSound":true})"},
        {"an item encoding of automatic detection wins over the global one; an override of 0/1 is not sent",
         [](Video& v) {
             auto g = OVGlobalSettings::settings();
             g->setAudioGain(2.0), g->setExternalSubtitlesEncoding("ISO-8859-2"), g->save();
             // The gain of 0.5 is below the global 2.0, so 2.0 is sent. "AUTO" goes out as null,
             // which differs from an item without an encoding of its own, for which the global one
             // would be sent.
             v.settings()->setAudioGain(0.5), v.settings()->setExternalSubtitlesEncoding(std::string("AUTO"));
             v.settings()->setPixelAspectRatioOverride(std::make_shared<OVFraction>(0, 1));
         },
         R"({"itemId":"item-1","videoStreamName":"v","audioStreamName":"a","subtitleReference":null,
             "allowSoftSubtitles":true,"audioOffset":0.0,"subtitleOffset":0.0,"subtitleScaleAdjustment":1.0,
             "audioGain":2.0,"subtitleColor":"#FFFFFF","videoProfiles":["passthrough"],
             "alternativeAudioProfiles":["256"],"mainAudioProfiles":null,"keepPlaybackIds":null,
             "externalSubtitlesEncoding":null,"forceDeinterlacing":false,"encrypted":false,
             "allowSurroundSound":false})"},
    };
    for (const auto& c : cases) {
        // The resets come before the video is made and changed, so that a row starts from the
        // default settings and not from the network mode or globals of the row before.
        resetManagers();
        OVServer::resetForTesting();
        OVGlobalSettings::reset();
        fnd::UserDefaults::standard().remove(kOVConversionRulesKey);
        Video v;
        c.change(v);
        auto request = OVPlaybackInitRequest::requestForItem(v.item);
        // Compares the whole form, so a key too many or too few fails as much as a wrong value.
        EXPECT_EQ(request->JSONize(), parseJson(c.expected)) << c.what << "\n" << request->JSONize().description();
        // Reads the form back and writes it again. Equal JSON means that no field is lost or
        // altered on the way, null ones included.
        auto again = OVPlaybackInitRequest::deJSONize(request->JSONize());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->JSONize(), request->JSONize()) << c.what;
    }
}

// The delays reach the playback and conversion requests within the sync pane's ranges (5 s of sound, 60 s of
// subtitles either way) whether the pane was ever applied or not: as the shared data brings them from the
// server and other devices, and as a settings object holds them.
TEST_F(PlaybackRequests, DelaysReachTheRequestsWithinTheSyncPanesRanges)
{
    struct Case {
        const char* what;
        // Chooses between two ways for the delays to get in: through the store, or straight into
        // the settings object that the request reads.
        bool stored;  // else set on the item's settings and never saved
        double audio, subtitles;
        double sentAudio, sentSubtitles;
    };
    // Serves as an input and also as the fallback when the JSON is read. A missing delay then
    // fails the comparison, since not-a-number equals nothing, and can't pass for 0.
    const double nan = std::nan("");
    // Values past a range move to its nearer end, with the sign kept: 30 becomes 5 and -500
    // becomes -60. Values within the range pass unchanged, and not-a-number becomes 0.
    const Case cases[] = {
        {"stored: half a minute of sound, minutes of subtitles", true, 30, -500, 5, -60},
        {"stored: a trillion", true, -1e12, 1e12, -5, 60},
        {"stored: within the ranges", true, 4.75, -59.5, 4.75, -59.5},
        {"held: half a minute of sound, minutes of subtitles", false, 30, -500, 5, -60},
        {"held: just past the stops", false, -5.25, 60.5, -5, 60},
        {"held: not a number", false, nan, nan, 0, 0},
        {"held: within the ranges", false, -0.25, 1.5, -0.25, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetManagers();
        Video v;
        if (c.stored) {
            // Written as another object of the item writes it; the item's own object is read from the store.
            auto other = std::make_shared<OVItemSettings>(v.item);
            other->setAudioOffset(c.audio);
            other->setSubtitleOffset(c.subtitles);
            other->save();
            // Comes after the save and lets go of the settings object kept for the item, so the
            // request has to load the stored one. The stored values survive this, as the row with
            // 4.75 and -59.5 shows.
            OVItemSettings::removeItemSettingsForId(*v.item->identifierForSettings(), nullptr);
        } else {
            v.settings()->setAudioOffset(c.audio);
            v.settings()->setSubtitleOffset(c.subtitles);
        }
        // Both kinds of request use the same two keys, so one pair of checks covers them.
        for (const fnd::Value& request : {OVPlaybackInitRequest::requestForItem(v.item)->JSONize(),
                                          OVConversionInitRequest::requestForItem(v.item)->JSONize()}) {
            EXPECT_DOUBLE_EQ(request["audioOffset"].asDouble(nan), c.sentAudio) << request.description();
            EXPECT_DOUBLE_EQ(request["subtitleOffset"].asDouble(nan), c.sentSubtitles) << request.description();
        }
    }
    // The item's settings go back to the defaults for the tests after this one.
    Video v;
    // A new settings object carries the defaults, and saving it overwrites the delays the last
    // stored row left. The object still kept in memory is dropped after that.
    std::make_shared<OVItemSettings>(v.item)->save();
    OVItemSettings::removeItemSettingsForId(*v.item->identifierForSettings(), nullptr);
}

TEST_F(PlaybackRequests, ReadingForms)
{
    // Reading is lenient: the number 7 in the list of profiles is skipped and not turned into
    // text, 1 counts as true, and an override of 0/1 is taken as none.
    auto request = OVPlaybackInitRequest::deJSONize(parseJson(
        R"({"itemId":null,"pixelAspectRatioOverrideNumerator":0,"pixelAspectRatioOverrideDenominator":1,
            "videoProfiles":["2560",7],"encrypted":1})"));
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->itemId);
    EXPECT_FALSE(request->pixelAspectRatioOverride);
    EXPECT_EQ(request->videoProfiles, (std::vector<std::string>{"2560"}));
    EXPECT_TRUE(request->encrypted);
    // A missing item id is left out when written, unlike the stream names, which are sent as null.
    EXPECT_FALSE(request->JSONize().asDictionary().contains("itemId"));

    // The key is 16 bytes 00..0f in Base64.
    auto response = OVPlaybackInitResponse::deJSONize(parseJson(
        R"({"playbackId":"p-1","playbackURL":"/hls/p-1/index.m3u8","encryptionKeyPath":"k0f3a9c2e7b5d1486",
            "encryptionKey":"AAECAwQFBgcICQoLDA0ODw==","segmentLength":2.0,
            "simplePlayback":{"regularURLPattern":{"mainContent":"/simple/p-1/main.mkv?t=${TIME}",
                                                   "subtitles":null}}})"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->playbackId.value_or(""), "p-1");
    EXPECT_EQ(response->playbackURL.value_or(""), "/hls/p-1/index.m3u8");
    EXPECT_EQ(response->encryptionKey, (fnd::Data{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(response->segmentLength, 2.0);
    // The placeholder for the time comes through untouched.
    EXPECT_EQ(response->simpleURLPatternMainContent.value_or(""), "/simple/p-1/main.mkv?t=${TIME}");
    EXPECT_FALSE(response->simpleURLPatternSubtitles);

    // Keys that are null or absent leave their fields empty, and the segment length becomes 0, so
    // a caller has to expect 0 there.
    auto plain = OVPlaybackInitResponse::deJSONize(parseJson(R"({"playbackId":"p-2","encryptionKey":null})"));
    EXPECT_EQ(plain->playbackId.value_or(""), "p-2");
    EXPECT_FALSE(plain->encryptionKey);
    EXPECT_FALSE(plain->simpleURLPatternMainContent);
    EXPECT_EQ(plain->segmentLength, 0);
}

// A conversion names one video and one audio profile where a playback sends lists, and it has
// neither an encryption flag nor a list of playbacks to keep.
TEST_F(PlaybackRequests, ConversionRequestForADownload)
{
    Video v;
    auto request = OVConversionInitRequest::requestForItem(v.item);
    EXPECT_EQ(request->JSONize(), parseJson(
        R"({"itemId":"item-1","resourceHash":null,"keepAudio":false,"keepVideo":true,"videoStreamName":"v",
            "audioStreamName":"a","subtitleReference":null,"audioGain":0.0,"audioOffset":0.0,"subtitleOffset":0.0,
            "subtitleScaleAdjustment":1.0,"subtitleColor":"#FFFFFF","videoProfile":"1792","audioProfile":"256",
            "externalSubtitlesEncoding":null,"forceDeinterlacing":false,"allowSoftSubtitles":true})"))
        << request->JSONize().description();

    // An item without a target id still gives a request, with the id written as null.
    EXPECT_EQ(OVConversionStopRequest::requestForItem(std::make_shared<OVConversionStateItem>(), false)->JSONize(),
              parseJson(R"({"targetItemId":null,"keep":false})"));
    auto a = std::make_shared<OVConversionStateItem>(), b = std::make_shared<OVConversionStateItem>(),
         c = std::make_shared<OVConversionStateItem>();
    // b is left without an id on purpose. The reorder request skips it and keeps the order of the
    // other two.
    a->targetItemId = "c-3", c->targetItemId = "c-2";
    EXPECT_EQ(OVConversionQueueReorderRequest::requestForQueue({a, b, c})->JSONize(),
              parseJson(R"({"targetItemIds":["c-3","c-2"]})"));
    // Two items without an id don't count as the same item, although their fields are alike. Just
    // the comparison of an object with itself holds.
    EXPECT_FALSE(b->isEqual(*std::make_shared<OVConversionStateItem>()));
    EXPECT_TRUE(b->isEqual(*b));

    auto response = OVConversionInitResponse::deJSONize(
        parseJson(R"({"targetItemId":"c-1","targetFileName":null,"managerStateVersion":42})"));
    EXPECT_EQ(response->targetItemId.value_or(""), "c-1");
    EXPECT_FALSE(response->targetFileName);
    EXPECT_EQ(response->managerStateVersion, 42);
}

TEST_F(PlaybackRequests, ConversionStateInBothManagerStateForms)
{
    // The same entry is used as the current item and in the queues, so the rows can share one
    // expected id, "c-1".
    const char* entry = R"({"name":"Clip B","initRequest":{"itemId":"v-2","keepVideo":true,"videoProfile":"3072"},
                            "targetItemId":"c-1","targetFileName":"Clip B.mp4","estimatedTargetFileSize":1000,
                            "actualTargetFileSize":null})";
    // Entries that aren't objects are dropped from a list, and a list with nothing left counts as
    // absent. In the first row the queue has two entries and a 7, which gives 2, and in the fourth
    // the finished list [null] gives none.
    struct Case {
        const char* what;
        std::string managerState;
        bool paused;
        size_t queued;  // 0: queue absent
        bool finished;
        const char* current;  // "" for none
    } cases[] = {
        {"current form", std::string(R"({"ConversionState.state":{"paused":false,"progress":0.5,"bytesWritten":77,
             "secondsRemaining":12,"conversionFolderId":"f-9","currentItem":)") + entry + R"(},
             "ConversionState.queue":[)" + entry + "," + entry + R"(,7],"ConversionState.finished":[]})",
         false, 2, false, "c-1"},
        {"older form", std::string(R"({"ConversionState":{"paused":true,"queue":[)") + entry + R"(],"finished":[]}})",
         true, 1, false, ""},
        {"both forms: only the current one is read",
         std::string(R"({"ConversionState.state":{"paused":false},"ConversionState":{"paused":true,"queue":[)") +
             entry + R"(]}})",
         false, 0, false, ""},
        {"empty arrays leave the lists absent",
         R"({"ConversionState.state":{},"ConversionState.queue":[],"ConversionState.finished":[null]})", false, 0,
         false, ""},
        {"no conversion keys: an empty state", R"({"ManagerStateVersion":3})", false, 0, false, ""},
    };
    for (const auto& c : cases) {
        // The separate state key decides the form. Where it is present the older key isn't
        // consulted, so the third row is not paused and has no queue although the older part says
        // otherwise.
        auto state = OVConversionState::fromManagerState(parseJson(c.managerState));
        ASSERT_TRUE(state) << c.what;
        EXPECT_EQ(state->paused, c.paused) << c.what;
        // An absent queue is counted as 0, so the size can be compared without reading an empty
        // optional.
        EXPECT_EQ(state->queue ? state->queue->size() : 0u, c.queued) << c.what;
        EXPECT_EQ(state->finished.has_value(), c.finished) << c.what;
        EXPECT_EQ(state->currentItem && state->currentItem->targetItemId ? *state->currentItem->targetItemId : "",
                  c.current)
            << c.what;
    }
    // Takes the first row again to check the fields that the loop leaves out.
    auto state = OVConversionState::fromManagerState(parseJson(cases[0].managerState));
    EXPECT_FLOAT_EQ(state->progress, 0.5f);
    EXPECT_EQ(state->bytesWritten, 77);
    EXPECT_EQ(state->secondsRemaining, 12);
    EXPECT_EQ(state->conversionFolderId.value_or(""), "f-9");
    EXPECT_TRUE(state->hasQueuedItemWithId("c-1"));
    // The same id is both queued and current in this row, so both questions are answered with yes.
    EXPECT_TRUE(state->isConvertingItemWithId("c-1"));
    EXPECT_FALSE(state->hasQueuedItemWithId("c-2"));
    const auto& first = (*state->queue)[0];
    EXPECT_EQ(first->estimatedTargetFileSize, 1000u);
    // The entry has null here, which reads as 0 just as a missing size does.
    EXPECT_EQ(first->actualTargetFileSize, 0u);
    ASSERT_TRUE(first->conversionInitRequest);
    EXPECT_EQ(first->conversionInitRequest->videoProfile.value_or(""), "3072");
    EXPECT_TRUE(first->conversionInitRequest->keepVideo);

    // A null value gives no state at all, whereas an object without conversion keys gives an empty
    // one, as in the last row above.
    EXPECT_FALSE(OVConversionState::fromManagerState(fnd::Value()));
    EXPECT_FALSE(OVConversionState::deJSONizeState(fnd::Value(), fnd::Value(), fnd::Value()));

    // Sizes: a negative one is unknown (0, as a missing one), never a huge unsigned number.
    struct Sizes {
        const char* json;
        uint64_t estimated, actual;
    } sizes[] = {
        {R"({"estimatedTargetFileSize":-1,"actualTargetFileSize":-5000})", 0, 0},
        {R"({"estimatedTargetFileSize":-0.5,"actualTargetFileSize":"12"})", 0, 0},
        {R"({"estimatedTargetFileSize":5000000000,"actualTargetFileSize":2000.9})", 5000000000u, 2000},
        {R"({"estimatedTargetFileSize":18446744073709551615})", 18446744073709551615u, 0},
    };
    for (const auto& c : sizes) {
        auto item = OVConversionStateItem::deJSONize(parseJson(c.json));
        ASSERT_TRUE(item) << c.json;
        EXPECT_EQ(item->estimatedTargetFileSize, c.estimated) << c.json;
        EXPECT_EQ(item->actualTargetFileSize, c.actual) << c.json;
    }
}

// Adds a running media server to the request tests. The base class sets up the connection and the
// server, and this one clears the managers around it and serves a media folder.
class PlaybackRoundTrip : public call_test::PlaybackCallTest {
protected:
    void SetUp() override
    {
        PlaybackCallTest::SetUp();
        // After the base setup, so the managers are built anew with the connection that it made.
        resetManagers();
        const std::string dir = testing_support::testHome() + "/media";
        // Made before the folder is handed to the server. It succeeds too when the folders are
        // already there.
        std::filesystem::create_directories(dir + "/hls");
        servePlayback(dir, "hls");
    }
    void TearDown() override
    {
        // The base class is taken down first, and the managers are reset after it, so nothing they
        // picked up from its connection stays for the next test.
        PlaybackCallTest::TearDown();
        resetManagers();
    }
};

TEST_F(PlaybackRoundTrip, InitPlaybackAndConversionWithTheServer)
{
    Video v;
    auto request = OVPlaybackInitRequest::requestForItem(v.item);
    auto& first = call("initPlayback", record, request->JSONize());
    // The call ends later, so the response can be read after this wait and not before.
    ASSERT_TRUE(waitForEnd(first));
    ASSERT_TRUE(first.response) << first.message();
    auto answer = OVPlaybackInitResponse::deJSONize(first.response->data());
    // The id is needed below to compare with the server's own list, so the test can't go on
    // without it.
    ASSERT_TRUE(answer && answer->playbackId);
    EXPECT_EQ(methods->openPlaybacks(), std::vector<std::string>{*answer->playbackId});
    EXPECT_EQ(answer->playbackURL.value_or(""), "/hls/" + *answer->playbackId + "/index.m3u8");
    EXPECT_FALSE(answer->encryptionKey);  // local network: clear segments
    EXPECT_TRUE(answer->simpleURLPatternMainContent);
    EXPECT_FALSE(answer->simpleURLPatternSubtitles);

    // The server got the form as sent.
    Json::Value sent;
    // Keeps the last matching entry. One playback has been started so far, so this has to come
    // before the second call, whose form differs.
    for (auto& entry : server.log().entries("/json-1.0"))
        if (entry.json && (*entry.json)["method"].asString() == "initPlayback") sent = (*entry.json)["params"];
    EXPECT_EQ(sent["videoProfiles"][0].asString(), "passthrough");
    EXPECT_EQ(sent["itemId"].asString(), "item-1");

    // An encrypted playback that keeps nothing closes the first one.
    request->encrypted = true;
    // An empty list is not the same as an unset one: the first request left the field unset and
    // sent null, while this one states that no playback is to be kept.
    request->keepPlaybackIds = std::vector<std::string>{};
    auto& second = call("initPlayback", record, request->JSONize());
    ASSERT_TRUE(waitForEnd(second));
    ASSERT_TRUE(second.response);
    auto encrypted = OVPlaybackInitResponse::deJSONize(second.response->data());
    ASSERT_TRUE(encrypted && encrypted->playbackId);
    // The list holds the second id alone, so the first playback was closed when this one opened.
    EXPECT_EQ(methods->openPlaybacks(), std::vector<std::string>{*encrypted->playbackId});
    ASSERT_TRUE(encrypted->encryptionKey);
    // 16 bytes, the length of an AES-128 key as used for HLS segments.
    EXPECT_EQ(encrypted->encryptionKey->size(), 16u);

    // Uses the same item as the playbacks, but the request is built anew from it.
    auto& conversion = call("initConversion", record, OVConversionInitRequest::requestForItem(v.item)->JSONize());
    ASSERT_TRUE(waitForEnd(conversion));
    ASSERT_TRUE(conversion.response);
    auto queued = OVConversionInitResponse::deJSONize(conversion.response->data());
    ASSERT_TRUE(queued && queued->targetItemId);
    EXPECT_GT(queued->managerStateVersion, 0);
    // The id in the answer has to be the one the server queued, not just any id.
    EXPECT_EQ(methods->conversionQueue(), std::vector<std::string>{*queued->targetItemId});
    // The server's one conversion queue published it at the version answered, with the request it came from.
    const Json::Value state = managerState.state();
    // With nothing else queued, the conversion shows up as the current item. Its request carries
    // the source id "item-1", while the target id is the one given in the answer.
    EXPECT_EQ(state["ConversionState.state"]["currentItem"]["targetItemId"].asString(), *queued->targetItemId);
    EXPECT_EQ(state["ConversionState.state"]["currentItem"]["initRequest"]["itemId"].asString(), "item-1");
}

}  // namespace
