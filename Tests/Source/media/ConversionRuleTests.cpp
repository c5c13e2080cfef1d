// Conversion rules: which tracks are kept and why, direct playback per network mode, the status texts, and
// the current network mode from the cached address and the reachability of the internet.

#include "Source/media/OVConversionRuleManager.h"
#include "Tests/Source/media/VideoFixture.h"
#include "Tests/Support/RouteTable.h"

#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVServerAddress.h"
#include "Source/connection/OVServerInfo.h"
#include "Source/media/OVConversionProfileManager.h"
#include "Source/media/OVFraction.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/media/OVItemSettings.h"
#include "Source/media/OVItemStreamSettings.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/Orvane_OVItem.h"

#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Network/Reachability.h"
#include "Platform/UI/DeviceProfile.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using media_test::Video;
using Manager = OVConversionRuleManager;

// Builds a sample video, changes one thing about it, the stored rules, the device or the server,
// and asks the rule manager whether tracks can be kept, whether the file can be used directly and
// what the status text says. The answers depend on shared state: chosen rule values, profile
// selections, global settings, the current server and connection, and reachability. The table
// tests therefore start each case with resetAll(), then create the video and apply the change, and
// only then call the manager. The last two tests cover how stored rules are loaded and how the
// current network mode is derived from the cached server address and the network route.
class ConversionRules : public ::testing::Test {
protected:
    void SetUp() override { resetAll(); }
    void TearDown() override { resetAll(); }
    // Also called between the cases of a table, not just around a test, because a case may leave
    // rules, a cast provider or a server version behind that would change the next result.
    static void resetAll()
    {
        media_test::resetConversionSettings();
        // Removes the callback a case may have installed; left in place, it would go on reporting
        // a connected receiver and turn off direct playback in later cases.
        OVConversionRuleManager::setCastReceiverConnectedProvider(nullptr);
        OVServer::resetForTesting();
        net::Reachability::resetForTesting();
    }
    // Picks a rule's value by its id, going through the values the rule offers. A value id the
    // rule doesn't offer changes nothing and reports nothing, so a typing error here shows up just
    // as a wrong expectation later. The rule id must exist, because the rule is used without a
    // null check.
    static void choose(const char* ruleId, const char* valueId)
    {
        auto m = Manager::instance();
        auto rule = m->ruleForMimeType(ruleId);
        for (const auto& v : rule->possibleValues())
            if (v->valueId() == valueId) m->setValue(v, rule);
    }
    // Makes the manager see a server of this version. The info is processed for the same
    // connection that was just made current, so both belong together.
    static void serverVersion(double version)
    {
        auto info = std::make_shared<OVServerInfo>();
        info->setVersion(version);
        auto connection = std::make_shared<OVConnectionConfiguration>();
        OVServer::setCurrentConnection(connection);
        OVServer::processServerInfo(info, connection);
    }
};

// Each row changes one property of a video that is otherwise kept, so the reason can be traced to
// that change. Audio rows mostly choose "keep" first: the default audio value already refuses the
// track with reason 3, which would hide the reason under test. Limits are tested from both sides,
// for example 672000 and 672001 bit/s in mode 1.
TEST_F(ConversionRules, KeepTrackReasons)
{
    // The result and the reason are checked separately because reason 0 doesn't prove that a track
    // is kept: the mono MPEG-1 layer 3 row is converted with reason 0.
    struct Case {
        const char* what;
        std::function<void(Video&)> change;
        bool audioTrack;
        int32_t mode;
        int32_t expected;  // 0 with kept = the track is kept
        bool kept;
    } cases[] = {
        {"plain H.264 on the local network", [](Video&) {}, false, 0, 0, true},
        {"forced conversion", [](Video& v) { v.settings()->setForceConversion(true); }, false, 0, 1, false},
        {"H.264 in AVI even when optimistic",
         [](Video& v) { (*v.info->properties())[kOVPropertyMimeType] = OVValue("video/x-msvideo"); }, false, 0,
         13, false},
        {"missing timestamps", [](Video& v) { Video::set(v.video, kOVPropertyMissingTimestamps, OVValue(true)); },
         false, 0, 14, false},
        {"server 100.07 skips the IDR test",
         [](Video& v) { serverVersion(100.07), Video::set(v.video, kOVPropertyIDRFramePresent, OVValue(false)); },
         false, 0, 0, true},
        {"server 100.071 applies the IDR test",
         [](Video& v) { serverVersion(100.071), Video::set(v.video, kOVPropertyIDRFramePresent, OVValue(false)); },
         false, 0, 15, false},
        {"PAFF", [](Video& v) { Video::set(v.video, kOVPropertyPAFF, OVValue(true)); }, false, 0, 16, false},
        {"High 10 profile", [](Video& v) { Video::set(v.video, kOVPropertyProfile, OVValue("high-10")); }, false, 0, 2,
         false},
        {"rule set to convert", [](Video&) { choose("video/x-h264", "convert"); }, false, 0, 3, false},
        {"policy 2", [](Video&) { OVConversionProfileManager::instance()->setTrackKeepingPolicy(2, 0); }, false, 0, 3,
         false},
        {"audio starting 1.5 s after the video",
         [](Video& v) {
             // Without this the default value would end the check with reason 3 before the start
             // times could matter.
             choose("audio/mpeg", "keep");
             // The start times count relative to each other: 2.0 - 0.5 = 1.5 s is too late and
             // gives reason 12, although the video itself starts at 0.5 s.
             Video::set(v.video, kOVPropertyDataDelay, OVValue(0.5)), Video::set(v.audio, kOVPropertyDataDelay, OVValue(2.0));
         },
         true, 0, 12, false},
        {"audio starting 1.0 s after the video",
         [](Video& v) {
             choose("audio/mpeg", "keep");
             // 1.5 - 0.5 = 1.0 s is still accepted, so the limit is not below one second.
             Video::set(v.video, kOVPropertyDataDelay, OVValue(0.5)), Video::set(v.audio, kOVPropertyDataDelay, OVValue(1.5));
         },
         true, 0, 0, true},
        {"forced deinterlacing", [](Video& v) { v.settings()->setForceDeinterlacing(true); }, false, 0, 10, false},
        {"burnt-in subtitles",
         [](Video& v) { v.streams()->setSubtitleStreamName(std::string("s")), v.settings()->setForceHardSubtitles(true); },
         false, 0, 11, false},
        {"mode 1 profile 768: video of exactly 672 kbit/s",
         [](Video& v) { Video::set(v.video, kOVPropertyAverageBitrate, OVValue(672000)); }, false, 1, 0, true},
        {"mode 1 profile 768: video above 672 kbit/s",
         [](Video& v) { Video::set(v.video, kOVPropertyAverageBitrate, OVValue(672001)); }, false, 1, 6, false},
        {"mode 1 with policy 1: no bitrate", [](Video& v) { Video::set(v.video, kOVPropertyAverageBitrate, OVValue()); },
         false, 1, 6, false},
        {"download at twice the limit of a 2.0 profile",
         [](Video& v) {
             auto p = OVConversionProfileManager::instance();
             // Downloads are judged against the profile picked for mode 3, so both the selection
             // and the size below are needed to reach the one with 9986000 bit/s of video.
             p->changeProfileSelection(p->profileForId("download-1080"), 3);
             Video::set(v.video, kOVPropertyWidth, OVValue(1920)), Video::set(v.video, kOVPropertyHeight, OVValue(1080));
             // The profile's multiplier of 2.0 raises the limit to 2 * 9986000 = 19972000, and the
             // limit itself is still allowed.
             Video::set(v.video, kOVPropertyAverageBitrate, OVValue(19972000));  // 2 x 9986 kbit/s
         },
         false, 3, 0, true},
        {"download above twice the limit of a 2.0 profile",
         [](Video& v) {
             auto p = OVConversionProfileManager::instance();
             p->changeProfileSelection(p->profileForId("download-1080"), 3);
             Video::set(v.video, kOVPropertyWidth, OVValue(1920)), Video::set(v.video, kOVPropertyHeight, OVValue(1080));
             // One bit per second over the raised limit is enough for reason 6.
             Video::set(v.video, kOVPropertyAverageBitrate, OVValue(19972001));
         },
         false, 3, 6, false},
        {"MPEG-4 part 2 while streaming through HLS",
         [](Video& v) {
             Video::set(v.video, kOVPropertyMimeType, OVValue("video/mpeg"));
             // Version 4 under "video/mpeg" marks the stream as MPEG-4 part 2. Even the optimistic
             // value doesn't help here: the refusal is reason 2, not the rule's reason 3.
             Video::set(v.video, kOVPropertyMpegVersion, OVValue(4));
             choose("video/mp4", "optimistic");
         },
         false, 0, 2, false},
        {"Xvid download needs the optimistic value",
         [](Video& v) {
             Video::set(v.video, kOVPropertyMimeType, OVValue("video/x-xvid"));
             // Xvid has its own MIME type but follows the "video/mp4" rule, so the conservative
             // value set here refuses it with reason 3.
             choose("video/mp4", "conservative");
         },
         false, 3, 3, false},
        {"unknown codec", [](Video& v) { Video::set(v.video, kOVPropertyMimeType, OVValue("video/x-vp9")); }, false, 0,
         2, false},
        // Audio.
        {"AAC kept only for direct streaming by default", [](Video&) {}, true, 0, 3, false},
        {"AAC kept with the keep value", [](Video&) { choose("audio/mpeg", "keep"); }, true, 0, 0, true},
        {"22050 Hz for HLS",
         [](Video& v) { choose("audio/mpeg", "keep"), Video::set(v.audio, kOVPropertySampleRate, OVValue(22050)); },
         true, 0, 7, false},
        {"22050 Hz while downloading",
         [](Video& v) { choose("audio/mpeg", "keep"), Video::set(v.audio, kOVPropertySampleRate, OVValue(22050)); },
         true, 3, 0, true},
        {"item gain", [](Video& v) { choose("audio/mpeg", "keep"), v.settings()->setAudioGain(0.5); }, true, 0, 8, false},
        {"global gain",
         [](Video&) {
             choose("audio/mpeg", "keep");
             // The gain must be saved to reach the manager, which doesn't see this local settings
             // object. The result is the same reason 8 as for a gain set on the item.
             auto g = OVGlobalSettings::settings();
             g->setAudioGain(0.5);
             g->save();
         },
         true, 0, 8, false},
        {"audio delay", [](Video& v) { choose("audio/mpeg", "keep"), v.settings()->setAudioOffset(0.2); }, true, 0, 9,
         false},
        {"MPEG-1 layer 2",
         [](Video& v) {
             choose("audio/mpeg", "keep");
             Video::set(v.audio, kOVPropertyMpegVersion, OVValue(1)), Video::set(v.audio, kOVPropertyMpeg1Layer, OVValue(2));
         },
         true, 0, 2, false},
        {"MPEG-1 layer 3 mono for HLS: converted without a reason",
         [](Video& v) {
             choose("audio/mpeg", "keep");
             Video::set(v.audio, kOVPropertyMpegVersion, OVValue(1)), Video::set(v.audio, kOVPropertyMpeg1Layer, OVValue(3));
             // A single channel is what matters in this row; the track is converted, yet the
             // reported reason stays 0.
             Video::set(v.audio, kOVPropertyChannels, OVValue(1));
         },
         true, 0, 0, false},
        {"mode 1 profile 768: audio above 96 kbit/s",
         [](Video& v) { choose("audio/mpeg", "keep"), Video::set(v.audio, kOVPropertyAverageBitrate, OVValue(96001)); },
         true, 1, 6, false},
    };
    for (const auto& c : cases) {
        resetAll();
        // Created after the reset and before the change, so the change works on fresh tracks and
        // fresh settings.
        Video v;
        c.change(v);
        // Starts at a value that no row expects. If canKeepStream left the reason unwritten, even
        // for a kept track, the comparison below would fail.
        int32_t reason = -1;
        bool kept = Manager::instance()->canKeepStream(c.audioTrack ? v.audio : v.video, v.settings(), v.streams(),
                                                       c.mode, &reason);
        EXPECT_EQ(kept, c.kept) << c.what;
        EXPECT_EQ(reason, c.expected) << c.what;
        OVItemSettings::removeItemSettingsForId("", nullptr);
    }
}

// The reference-frame count as the server writes it, however large: counts past any integer width are
// still too many for a device that decodes at most 15, and a device without that limit keeps them all.
TEST_F(ConversionRules, ReferenceFramesAsTheServerWritesThem)
{
    // The large counts are chosen for what they would become if cut down to a narrower integer.
    // 4294967297 would turn into 1 and 4294967311 into 15, both within the limit of 15, and
    // 2147483648 would turn negative, which is kept just like -1. Each must give reason 4 instead.
    struct Case {
        const char* model;
        const char* count;  // the number's JSON text
        int32_t expected;   // 0: kept
    } cases[] = {
        {"iPad2,1", "15", 0},
        {"iPad2,1", "16", 4},
        {"iPad2,1", "2147483647", 4},            // 2^31 - 1
        {"iPad2,1", "2147483648", 4},            // 2^31
        {"iPad2,1", "4294967295", 4},            // 2^32 - 1
        {"iPad2,1", "4294967297", 4},            // 2^32 + 1
        {"iPad2,1", "4294967311", 4},            // 2^32 + 15
        {"iPad2,1", "9223372036854775807", 4},   // 2^63 - 1
        {"iPad2,1", "18446744073709551615", 4},  // 2^64 - 1
        {"iPad2,1", "18446744073709551632", 4},  // 2^64 + 16, beyond any integer
        {"iPad2,1", "4294967297.0", 4},
        {"iPad2,1", "1e300", 4},
        {"iPad2,1", "-1", 0},
        {"iPhone3,1", "4294967297", 4},  // the limit comes before the profile's check
        {"iPad4,1", "4294967297", 0},    // no limit on this device
        {"iPad4,1", "18446744073709551615", 0},
    };
    for (const auto& c : cases) {
        resetAll();
        // Starts from the tablet profile and swaps just the model, so differences between rows
        // come from the model's decoding limit.
        auto profile = ui::DeviceProfile::tablet();
        profile.machineModel = c.model;
        ui::DeviceProfile::setCurrent(profile);
        const std::string what = std::string(c.model) + " with " + c.count + " reference frames";
        std::string error;
        // Parses the text as JSON, since a C++ integer literal could not carry 2^64 + 16 or 1e300
        // into the test.
        auto count = fnd::Json::parse(c.count, &error, true);
        ASSERT_TRUE(count) << what << ": " << error;
        Video v;
        Video::set(v.video, kOVPropertyNumRefFrames, OVValue(*count));
        int32_t reason = -1;
        const bool kept = Manager::instance()->canKeepStream(v.video, v.settings(), v.streams(), 0, &reason);
        // There is no separate column for the result here: in this table a track is kept exactly
        // when its expected reason is 0.
        EXPECT_EQ(kept, c.expected == 0) << what;
        EXPECT_EQ(reason, c.expected) << what;
    }
}

// The tablet decodes up to High 4.1 for certain; the optimistic value keeps any profile up to High whatever the
// level. The server sends the profile and level as text; whole numbers are the values of those texts.
TEST_F(ConversionRules, H264ProfileAndLevelAsTheServerSendsThem)
{
    // Profile and level are held as generic values, so a row can supply text, a whole number, a
    // fraction or nothing. The same pair can differ by rule value: high at 4.2 is refused under
    // "conservative" and kept under "optimistic", while High 10 is refused under both kinds of
    // input even when optimistic.
    struct Case {
        OVValue profile, level;
        const char* value;
        bool kept;
    } cases[] = {
        {OVValue("high"), OVValue("4.1"), "conservative", true},
        {OVValue("High"), OVValue("4.1"), "conservative", true},  // the profile's case does not matter
        {OVValue("high"), OVValue("4.2"), "conservative", false},
        {OVValue("high"), OVValue("4.2"), "optimistic", true},
        {OVValue("main"), OVValue("5.1"), "conservative", false},
        {OVValue("baseline"), OVValue("3"), "conservative", true},
        {OVValue("constrained-baseline"), OVValue("1b"), "conservative", true},
        {OVValue("high-10"), OVValue("3"), "optimistic", false},
        {OVValue("high-4:2:2"), OVValue("4.1"), "optimistic", false},
        {OVValue("high-4:4:4-intra"), OVValue("3.1"), "optimistic", false},
        {OVValue("hi"), OVValue("3"), "optimistic", false},        // an unknown profile
        {OVValue("high"), OVValue("3.0"), "conservative", false},  // no such level text: unknown
        {OVValue(), OVValue("3"), "optimistic", false},            // no profile at all
        // Whole numbers: 4 is High, 12 is level 4.1 and 13 level 4.2, 5 is High 10.
        {OVValue(4), OVValue(12), "conservative", true},
        {OVValue(4), OVValue(13), "conservative", false},
        {OVValue(4), OVValue(13), "optimistic", true},
        {OVValue(5), OVValue(8), "optimistic", false},
        {OVValue(4.5), OVValue(8), "optimistic", false},  // not a whole number
        {OVValue(-1), OVValue(8), "optimistic", false},
    };
    for (const auto& c : cases) {
        resetAll();
        // Chosen after the reset, which would otherwise put the rule back to its default.
        choose("video/x-h264", c.value);
        Video v;
        Video::set(v.video, kOVPropertyProfile, c.profile);
        Video::set(v.video, kOVPropertyLevel, c.level);
        int32_t reason = -1;
        const bool kept = Manager::instance()->canKeepStream(v.video, v.settings(), v.streams(), 0, &reason);
        const std::string what = c.profile.description() + " / " + c.level.description() + " / " + c.value;
        EXPECT_EQ(kept, c.kept) << what;
        // Whatever the cause, an unknown profile, an unknown level text or one that is too high, a
        // refusal in this table gives reason 2.
        EXPECT_EQ(reason, c.kept ? 0 : 2) << what;
        OVItemSettings::removeItemSettingsForId("", nullptr);
    }
}

// Asks about the whole file instead of single tracks. Mode 2 is refused in every row, and mode 3
// doesn't depend on the "mpeg4-direct" rule, so a fresh install downloads the original but doesn't
// stream it directly.
TEST_F(ConversionRules, DirectPlayPerNetworkMode)
{
    struct Case {
        const char* what;
        std::function<void(Video&)> change;
        // Indexed by mode, so a row shows at once which modes a change affects; the bitrate rows
        // differ in mode 1 alone.
        std::array<bool, 4> expected;  // modes 0 to 3
    } cases[] = {
        {"fresh install: the direct-streaming rule is off", [](Video&) {}, {false, false, false, true}},
        {"direct streaming on", [](Video&) { choose("mpeg4-direct", "yes"); }, {true, true, false, true}},
        {"file bitrate at the mode 1 limit (768 + 96 + 128 kbit/s)",
         [](Video& v) {
             // The rule is off by default, and without this call modes 0 and 1 would be refused
             // before the bitrate mattered. The value below is 672000 + 96000 + 128000 = 896000:
             // the video and audio limits of profile "768" plus 128000 on top.
             choose("mpeg4-direct", "yes");
             (*v.info->properties())[kOVPropertyAverageBitrate] = OVValue(896000);
         },
         {true, true, false, true}},
        {"file bitrate one bit above the mode 1 limit",
         [](Video& v) {
             // Same setup with 896001 bit/s, so the change from true to false in mode 1 can come
             // only from the extra bit. Mode 0 has no such limit at this rate and stays true.
             choose("mpeg4-direct", "yes");
             (*v.info->properties())[kOVPropertyAverageBitrate] = OVValue(896001);
         },
         {true, false, false, true}},
        {"cast receiver connected",
         [](Video&) {
             choose("mpeg4-direct", "yes");
             // A connected receiver rules out direct playback in modes 0 and 1 but leaves
             // downloads alone. The provider stays installed until resetAll() clears it.
             Manager::setCastReceiverConnectedProvider([] { return true; });
         },
         {false, false, false, true}},
        {"a file the server converted",
         [](Video& v) {
             // The original item's id is what marks a file as converted by the server. Such a
             // Matroska file may still be downloaded as it is, unlike the plain Matroska file
             // further down, which is refused in every mode.
             v.item->setOriginalItemId(std::string("orig"));
             (*v.info->properties())[kOVPropertyMimeType] = OVValue("video/x-matroska");
         },
         {false, false, false, true}},
        {"a converted file in a supported container skips the rule",
         [](Video& v) { v.item->setOriginalItemId(std::string("orig")); }, {true, true, false, true}},
        {"Matroska file", [](Video& v) { choose("mpeg4-direct", "yes"), (*v.info->properties())[kOVPropertyMimeType] = OVValue("video/x-matroska"); },
         {false, false, false, false}},
        {"pixel aspect override",
         [](Video& v) { v.settings()->setPixelAspectRatioOverride(std::make_shared<OVFraction>(4, 3)); },
         {false, false, false, false}},
        {"external subtitles chosen",
         [](Video& v) {
             // Direct streaming is switched on so that the refusal in modes 0 and 1 comes from the
             // subtitles.
             choose("mpeg4-direct", "yes");
             // Both steps count: the stream is made external and then chosen by name. The
             // combination also blocks a direct download in mode 3.
             Video::set(v.subtitle, kOVPropertyExternal, OVValue(true));
             v.streams()->setSubtitleStreamName(std::string("s"));
         },
         {false, false, false, false}},
        {"MPEG-1 audio", [](Video& v) { choose("mpeg4-direct", "yes"), Video::set(v.audio, kOVPropertyMpegVersion, OVValue(1)), Video::set(v.audio, kOVPropertyMpeg1Layer, OVValue(3)); },
         {false, false, false, false}},
    };
    for (const auto& c : cases) {
        resetAll();
        Video v;
        c.change(v);
        // One video serves the four modes, so asking about one mode must not alter the answer for
        // the next.
        for (int32_t mode = 0; mode < 4; ++mode)
            EXPECT_EQ(Manager::instance()->isDirectlySupported(v.item, mode), c.expected[mode]) << c.what << ", mode " << mode;
    }
}

// The manager first decides whether the file can be used directly, and only otherwise describes
// the tracks one by one. The row with direct streaming on shows this: its text speaks of the
// original file and doesn't mention tracks. The texts are compared in full, so a changed line
// break also fails.
TEST_F(ConversionRules, StatusTexts)
{
    // A null short status means the manager must return none, as for a file without tracks, where
    // the long status is empty.
    struct Case {
        const char* what;
        std::function<void(Video&)> change;
        int32_t mode;
        const char* shortStatus;
        const char* longStatus;
    } cases[] = {
        {"direct download", [](Video&) {}, 3, "Downloading Original File",
         "File will be downloaded as is, without any processing (Direct Download)"},
        {"direct playback", [](Video&) { choose("mpeg4-direct", "yes"); }, 0, "Playing Original File",
         "File will be played as is, without any processing (Direct Playback)"},
        {"both converted", [](Video& v) { v.settings()->setForceConversion(true); }, 0, "Both tracks will be converted",
         "Converting Video Track\nForce Conversion is enabled\n\nConverting Audio Track\nForce Conversion is enabled"},
        {"video kept, audio converted", [](Video&) {}, 0, "Audio track will be converted",
         "Keeping Original Video Track \u2713\nOriginal video track is supported\n\n\nConverting Audio Track\n"
         "Keeping track is disabled in passthrough settings"},
        {"both kept", [](Video&) { choose("audio/mpeg", "keep"); }, 0, "Both tracks will be preserved",
         "Keeping Original Video Track \u2713\nOriginal video track is supported\n\n\nKeeping Original Audio Track "
         "\u2713\nOriginal audio track is supported\n"},
        {"video converted, audio kept",
         [](Video& v) { choose("audio/mpeg", "keep"), Video::set(v.video, kOVPropertyPAFF, OVValue(true)); }, 0,
         "Video track will be converted",
         "Converting Video Track\nH.264 PAFF interlacing not supported\n\nKeeping Original Audio Track \u2713\n"
         "Original audio track is supported\n"},
        {"audio only, kept",
         [](Video& v) { choose("audio/mpeg", "keep"), v.info->setStreams({v.audio}); }, 0,
         "Audio track will be preserved", "Keeping Original Audio Track \u2713\nOriginal audio track is supported\n"},
        {"video only, kept", [](Video& v) { v.streams()->setAudioStreamName(std::nullopt); }, 0,
         "Video track will be preserved", "Keeping Original Video Track \u2713\nOriginal video track is supported\n"},
        {"no tracks",
         [](Video& v) { v.streams()->setAudioStreamName(std::nullopt), v.info->setStreams({}); }, 0, nullptr, ""},
    };
    for (const auto& c : cases) {
        resetAll();
        Video v;
        c.change(v);
        auto status = Manager::instance()->statusInfoForItem(v.item, c.mode);
        // Both sides map a missing text to "(none)", which keeps a null pointer out of the string
        // comparison.
        EXPECT_EQ(status->shortStatus.value_or("(none)"), c.shortStatus ? c.shortStatus : "(none)") << c.what;
        EXPECT_EQ(status->longStatus.string(), c.longStatus) << c.what;
    }
    // Titles are bold; the break between the tracks is small.
    Video v;
    // Forced conversion gives a text with two titles and one break between them, the simplest case
    // for checking the attributes.
    v.settings()->setForceConversion(true);
    auto status = Manager::instance()->statusInfoForItem(v.item, 0);
    EXPECT_EQ(status->longStatus.attribute<gfx::Font>(gfx::kFontAttributeName, 0)->weight(), gfx::Font::Bold);
    // The title and its explanation are separated by a single line break, so the first double
    // break is the gap between the two tracks.
    size_t gap = status->longStatus.string().find("\n\n");
    EXPECT_EQ(status->longStatus.attribute<gfx::Font>(gfx::kFontAttributeName, gap)->pointSize(), 5);

    // Reason 0 stands for no refusal and has no text. 17 lies just past 16, the highest reason the
    // tables above expect, and must give none either.
    EXPECT_FALSE(Manager::rejectionReasonToString(0));
    EXPECT_FALSE(Manager::rejectionReasonToString(17));
    EXPECT_EQ(Manager::rejectionReasonToString(13).value_or(""), "H.264 stream from AVI must to be converted");
}

TEST_F(ConversionRules, StoredValuesAndLegacyKey)
{
    auto& defaults = fnd::UserDefaults::standard();
    // Both entries are written before the manager is asked for, because the move of the old key
    // and the loading of the rules have to be done by the time instance() returns.
    defaults.set("ConversionRules", fnd::Value(fnd::Value::Dictionary{{"old", 1}}));
    // Stored rules are keyed by "rule-" followed by the rule's id, and the value is the id of the
    // chosen value. One entry is valid and one is not, to show that a bad entry doesn't affect the
    // good one.
    defaults.set(kOVConversionRulesKey,
                 fnd::Value(fnd::Value::Dictionary{{"rule-video/x-h264", "bogus"}, {"rule-audio/mpeg", "keep"}}));
    auto m = Manager::instance();
    // The old dictionary is moved, not translated: its key is gone and its content sits unchanged
    // under the new key.
    EXPECT_TRUE(defaults.object("ConversionRules").isNull());
    EXPECT_EQ(defaults.object("legacyConversionRules"), fnd::Value(fnd::Value::Dictionary{{"old", 1}}));
    EXPECT_EQ(m->valueForRule(m->ruleForMimeType("video/x-h264"))->valueId(), "optimistic");  // not offered: default
    EXPECT_EQ(m->valueForRule(m->ruleForMimeType("audio/mpeg"))->valueId(), "keep");
    // Nothing is stored for this rule, so it takes its default "no", the reason why direct
    // streaming is off on a fresh install.
    EXPECT_EQ(m->valueForRule(m->ruleForMimeType("mpeg4-direct"))->valueId(), "no");
    m->reset();
    // The stored "keep" is forgotten after the reset and the default returns, which keeps audio
    // just for direct streaming.
    EXPECT_EQ(m->valueForRule(m->ruleForMimeType("audio/mpeg"))->valueId(), "keep-if-direct");
    EXPECT_FALSE(m->ruleForMimeType("video/x-vp9"));
    // The legacy id puts the mode after the rule's id, here the 3.
    EXPECT_EQ(m->ruleForMimeType("video/x-h264")->legacyIdForMode(3), "video/x-h264-3-1");
}

TEST_F(ConversionRules, NetworkModeFromTheCachedAddressAndTheRoutes)
{
    // Leaves a single route over eth0, so the interface name decides whether the internet is
    // reached over a cellular link. Without it the outcome would depend on the machine running the
    // test.
    ASSERT_TRUE(testing_support::routeOnlyOver("eth0", "010200C0"));
    auto& reachability = net::Reachability::internet();
    reachability.setCellularInterfacePattern("");
    auto m = Manager::instance();
    EXPECT_EQ(m->currentNetworkMode(), 0);  // nothing known on a fresh start

    auto connection = std::make_shared<OVConnectionConfiguration>();
    OVServer::setCurrentConnection(connection);
    // A public address is not on the local network. The route over eth0 doesn't count as cellular
    // yet, so the mode becomes 1.
    connection->setCachedAddress(OVServerAddress::addressWithHostName("203.0.113.7", 443));
    EXPECT_EQ(m->currentNetworkMode(), 1);
    // The pattern now matches eth0, so the same address over the same route gives the cellular
    // mode 2. The mode is worked out anew on each call here, not fixed when the address is set.
    reachability.setCellularInterfacePattern("eth*");
    EXPECT_EQ(m->currentNetworkMode(), 2);
    // Without an address there is nothing to compute from, and the manager repeats its last
    // result. On a fresh start that is 0; here it is the 2 from the line before.
    connection->setCachedAddress(nullptr);
    EXPECT_EQ(m->currentNetworkMode(), 2);  // the last computed mode
    // A private address means the local network, and this takes precedence over the route: the
    // pattern still marks eth0 as cellular, yet the mode is 0.
    connection->setCachedAddress(OVServerAddress::addressWithHostName("192.168.7.2", 443));
    EXPECT_EQ(m->currentNetworkMode(), 0);
}

}  // namespace
