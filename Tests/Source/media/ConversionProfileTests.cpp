// Conversion profiles: the pick for downloads by size and frame rate, the stored selections with the ids of
// older versions, and the device-wide playback settings.

#include "Source/media/OVConversionProfileManager.h"
#include "Source/media/OVFraction.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/OVPropertyKeys.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"

#include <gtest/gtest.h>

namespace {

// Stores selections, policies and settings in the user defaults, reads them back through the
// profile manager and OVGlobalSettings, and compares the result with tables of expected ids and
// values. The manager is one shared instance that takes its state from the defaults when it is
// created, so a test writes the defaults first, drops the instance and then asks for a new one.
// Modes 0 to 3 index both the stored ids and the policies, and mode 3 is the download mode, where
// the selected profile is resolved further against the video's size and frame rate. The settings
// tests at the end run without this fixture.
class ConversionProfiles : public ::testing::Test {
protected:
    // Drops the instance but not the stored defaults: a later test reads a changed selection back
    // after the same call.
    void SetUp() override { OVConversionProfileManager::resetInstanceForTesting(); }
    void TearDown() override { OVConversionProfileManager::resetInstanceForTesting(); }

    // Gives a manager that has loaded exactly these stored values. Leaving out the policies stores
    // a null value over whatever an earlier call left there, so cases in one loop don't inherit
    // policies from each other.
    static std::shared_ptr<OVConversionProfileManager> managerWithStored(fnd::Value selections, fnd::Value policies = {})
    {
        auto& defaults = fnd::UserDefaults::standard();
        defaults.set(kOVSelectedConversionProfilesKey, std::move(selections));
        defaults.set(kOVSelectedTrackKeepingPoliciesKey, std::move(policies));
        // Must come after both writes. A manager created earlier would go on answering from what
        // it loaded before them.
        OVConversionProfileManager::resetInstanceForTesting();
        return OVConversionProfileManager::instance();
    }
    // Turns a missing profile into the text "(none)", so a failed lookup shows up as a readable
    // mismatch and not as a null dereference.
    static std::string selectedId(const std::shared_ptr<OVConversionProfileManager>& m, int64_t mode)
    {
        auto p = m->selectedProfileForMode(mode);
        return p ? p->profileId() : "(none)";
    }
};

// Builds the stored form of a selection: an array of profile ids in which the position is the
// mode. It takes lists of a wrong length too, which the translation test needs.
fnd::Value ids(std::initializer_list<const char*> list)
{
    fnd::Value::Array a;
    for (const char* id : list) a.emplace_back(id);
    return fnd::Value(std::move(a));
}

// Describes a file with a single video stream that has just a size and a frame rate, the inputs
// the download pick is tested on. Zeros stand for unknown values, including a frame rate of 0/0.
std::shared_ptr<OVMediaInfo> videoInfo(int width, int height, int fpsNum, int fpsDen)
{
    auto stream = std::make_shared<OVMediaInfoStream>();
    stream->setType(OVMediaInfoStream::kVideo);
    auto properties = std::make_shared<OVDictionary>();
    (*properties)[kOVPropertyWidth] = OVValue(width);
    (*properties)[kOVPropertyHeight] = OVValue(height);
    (*properties)[kOVPropertyFramerate] = OVValue(std::make_shared<OVFraction>(fpsNum, fpsDen));
    stream->setProperties(properties);
    auto info = std::make_shared<OVMediaInfo>();
    info->setStreams({stream});
    return info;
}

// In mode 3 the selected "download-…" entry acts as a limit, and profileForMode returns a concrete
// profile that fits the video. For example, with "download-1080" a 720x576 video falls to the 576
// class because 720 <= 576 * 1.25 = 720 still holds at equality, and it gets "1536hq".
TEST_F(ConversionProfiles, DownloadPickFollowsSizeAndFrameRate)
{
    struct Case {
        const char* selected;
        int width, height, fpsNum, fpsDen;
        const char* expected;
    } cases[] = {
        {"download-720", 1280, 720, 25, 1, "2048"},        // no smaller class holds 1280 wide
        {"download-720", 1280, 720, 50, 1, "3072"},        // high frame rate takes the second id
        {"download-720", 1280, 720, 30000, 1001, "2048"},  // 29.97 is not high
        {"download-720", 640, 360, 25, 1, "1536hq"},       // 576 HQ is met first in its class and stays
        {"download-720hq", 1920, 1080, 24, 1, "3072"},     // taller than the limit: "hq" dropped
        {"download-1080", 720, 576, 25, 1, "1536hq"},      // down to 576p: 720 <= 576 * 1.25, HQ met first
        {"download-1080", 1920, 1080, 60, 1, "10240"},     // nothing smaller holds it
        {"download-small", 320, 240, 25, 1, "768"},        // first in the list: no walk
        {"download-576", 1920, 1080, 25, 1, "1024"},       // taller than 576, no "hq" to drop
        {"download-720", 0, 0, 0, 0, "1536hq"},            // nothing known: the smallest limited class, normal rate
    };
    for (const auto& c : cases) {
        // The first three places hold the default ids, so the download entry is the one thing that
        // varies between cases.
        auto m = managerWithStored(ids({"2560", "768", "512c", c.selected}));
        auto profile = m->profileForMode(3, videoInfo(c.width, c.height, c.fpsNum, c.fpsDen));
        // Ends the test on a missing profile, since the next statement dereferences it.
        ASSERT_TRUE(profile) << c.selected << " " << c.width << "x" << c.height;
        EXPECT_EQ(profile->profileId(), c.expected) << c.selected << " " << c.width << "x" << c.height << " @"
                                                    << c.fpsNum << "/" << c.fpsDen;
        // The other modes take the selection as it is.
        EXPECT_EQ(m->profileForMode(1, videoInfo(c.width, c.height, c.fpsNum, c.fpsDen))->profileId(), "768");
    }
}

// The translation depends on the place as well as on the id: "variable-med" becomes "1024" in
// modes 0 to 2 but "download-576" in mode 3. A known id that is no download profile, such as "768"
// in the last place, gives way to the download default.
TEST_F(ConversionProfiles, StoredSelectionsTranslateOlderIdsAndIgnoreWrongLengths)
{
    struct Case {
        fnd::Value stored;
        std::array<const char*, 4> expected;
    } cases[] = {
        {ids({"variable-med", "variable-med", "variable-med", "variable-med"}), {"1024", "1024", "1024", "download-576"}},
        {ids({"variable-low", "variable-high-sd", "variable-high-hd", "variable-low"}),
         {"768", "1280", "1536", "download-small"}},
        {ids({"512", "adaptive2", "64c", "variable-high-hd"}), {"512", "adaptive2", "64c", "download-720"}},
        {ids({"3072", "5120", "2048c", "download-1080"}), {"3072", "5120", "2048c", "download-1080"}},
        {ids({"3072", "5120", "2048c", "768"}), {"3072", "5120", "2048c", "download-720"}},
        // Wrong lengths keep the defaults.
        {ids({"512", "512", "512"}), {"2560", "768", "512c", "download-720"}},
        {ids({"512", "512", "512", "512", "512"}), {"2560", "768", "512c", "download-720"}},
        {fnd::Value("512"), {"2560", "768", "512c", "download-720"}},
        // Ids the table does not know fall back to each mode's default, not to no profile at all.
        {ids({"4096", "nonsense", "", "download-4k"}), {"2560", "768", "512c", "download-720"}},
    };
    for (const auto& c : cases) {
        auto m = managerWithStored(c.stored);
        // Checks the four modes one by one, because a single bad entry must not disturb its
        // neighbours.
        for (int64_t mode = 0; mode < 4; ++mode)
            EXPECT_EQ(selectedId(m, mode), c.expected[mode]) << c.stored.description() << " mode " << mode;
    }
}

// An unknown download id falls back to "download-720", and the pick then proceeds as if that had
// been stored: 1280x720 at 25 frames gives "2048", as in the first row of the pick table.
TEST_F(ConversionProfiles, UnknownStoredIdStillGivesADownloadPick)
{
    auto m = managerWithStored(ids({"2560", "768", "512c", "download-4k"}));
    // This overload takes the size and frame rate directly, without a media info.
    auto profile = m->profileForMode(3, 1280.0, 720.0, std::make_shared<OVFraction>(25, 1));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->profileId(), "2048");
    // The fallback also counts as the selection, so a list of profiles would show it as chosen.
    EXPECT_TRUE(m->isProfileSelected(m->profileForId("download-720"), 3));
}

// Three entries are ignored as a whole, not applied as far as they go. Loading them partly would
// give mode 0 the policy 2, but it keeps its default 0 and the other modes keep 1.
TEST_F(ConversionProfiles, PoliciesLoadOnlyFromFourEntries)
{
    auto m = managerWithStored(ids({"2560", "768", "512c", "download-720"}), fnd::Value(fnd::Value::Array{2u, 0u, 2u}));
    for (int64_t mode = 0; mode < 4; ++mode) EXPECT_EQ(m->trackKeepingPolicyForMode(mode), mode == 0 ? 0u : 1u);
    m = managerWithStored(ids({"2560", "768", "512c", "download-720"}),
                          fnd::Value(fnd::Value::Array{2u, 0u, 2u, 0u}));
    // With four entries each value lands in the mode of its position, replacing the defaults 0 and
    // 1.
    EXPECT_EQ(m->trackKeepingPolicyForMode(0), 2u);
    EXPECT_EQ(m->trackKeepingPolicyForMode(1), 0u);
    EXPECT_EQ(m->trackKeepingPolicyForMode(3), 0u);
}

TEST_F(ConversionProfiles, ChangesAreStoredAndResetForgetsThem)
{
    auto m = OVConversionProfileManager::instance();
    // The new profile comes first and the mode second; setTrackKeepingPolicy takes its arguments
    // in the same order, so the next call gives mode 0 the policy 2.
    m->changeProfileSelection(m->profileForId("1536c"), 2);
    m->setTrackKeepingPolicy(2, 0);
    auto& defaults = fnd::UserDefaults::standard();
    // Changing one mode stores the ids of all four, which keeps the array at the length the loader
    // accepts.
    EXPECT_EQ(defaults.object(kOVSelectedConversionProfilesKey),
              ids({"2560", "768", "1536c", "download-720"}));
    EXPECT_EQ(defaults.object(kOVSelectedTrackKeepingPoliciesKey), fnd::Value(fnd::Value::Array{2u, 1u, 1u, 1u}));

    // A new instance has to get the change from the defaults, which proves that it was stored and
    // not just held in memory.
    OVConversionProfileManager::resetInstanceForTesting();
    m = OVConversionProfileManager::instance();
    EXPECT_EQ(selectedId(m, 2), "1536c");
    EXPECT_TRUE(m->isProfileSelected(m->profileForId("64c"), 0));  // forced in every mode
    EXPECT_FALSE(m->isProfileSelected(m->profileForId("512c"), 2));

    // Removes both stored entries and also puts the living manager back on its defaults, without a
    // new instance.
    m->reset();
    EXPECT_TRUE(defaults.object(kOVSelectedConversionProfilesKey).isNull());
    EXPECT_TRUE(defaults.object(kOVSelectedTrackKeepingPoliciesKey).isNull());
    EXPECT_EQ(selectedId(m, 2), "512c");
    EXPECT_EQ(m->trackKeepingPolicyForMode(0), 0u);
}

// The bitrates in the names are sums of video and audio: 672000 + 96000 = 768000 for "768". For
// "adaptive1c" the range runs from 144 + 48 = 192 to 512 + 48 = 560 kbit/s, using the two video
// profiles checked below, while maxVideoBitrate reports the larger one.
TEST_F(ConversionProfiles, DerivedValuesOfTheTable)
{
    auto m = OVConversionProfileManager::instance();
    struct Case {
        const char* id;
        int64_t video, audio;
        const char* resolution;  // "" for none
        const char* nameAndResolution;
    } cases[] = {
        {"64c", 0, 64000, "", "64 kbit/s"},
        {"adaptive1c", 512000, 48000, "", "192-560 kbit/s"},
        {"128c", 96000, 32000, "", "128 kbit/s"},
        {"768", 672000, 96000, "", "768 kbit/s"},
        {"1024c", 896000, 128000, "576p", "1024 kbit/s, 576p"},
        {"10240", 9986000, 256000, "1080p", "10 mbit/s, 1080p"},
        {"download-720", 3072000, 0, "720p", "720p, 720p"},
    };
    for (const auto& c : cases) {
        auto p = m->profileForId(c.id);
        ASSERT_TRUE(p) << c.id;
        EXPECT_EQ(p->maxVideoBitrate(), c.video) << c.id;
        EXPECT_EQ(p->maxAudioBitrate(), c.audio) << c.id;
        EXPECT_EQ(p->displayResolutionLimit().value_or(""), c.resolution) << c.id;
        EXPECT_EQ(p->displayNameAndResolutionLimit(), c.nameAndResolution) << c.id;
    }
    EXPECT_EQ(m->profileForId("adaptive1c")->videoProfiles(), (std::vector<std::string>{"144", "512"}));
    EXPECT_EQ(m->profileForId("128c")->alternativeAudioProfiles(), (std::vector<std::string>{"32"}));
    EXPECT_FLOAT_EQ(m->profileForId("5120hq")->downloadBitrateMultiplier(), 3.0f);
    // The order of the lists matters: the download pick treats the first entry as having nothing
    // smaller to step down to.
    EXPECT_EQ(m->profilesForMode(3).front()->profileId(), "download-small");
    EXPECT_EQ(m->profilesForMode(1)[1]->profileId(), "adaptive2");
    // A mode past 3 yields an empty list.
    EXPECT_TRUE(m->profilesForMode(4).empty());
}

TEST(GlobalSettings, MissingMembersTakeTheirDefaults)
{
    auto fresh = OVGlobalSettings::settings();
    EXPECT_TRUE(fresh->autoPlayNextVideo());
    EXPECT_TRUE(fresh->deleteConvertedFilesAfterDownload());
    EXPECT_FALSE(fresh->allowSurroundSound());
    EXPECT_FLOAT_EQ(fresh->subtitleScaleAdjustment(), 1.0f);
    EXPECT_FLOAT_EQ(fresh->hardSubtitleScaleAdjustment(), 1.0f);
    EXPECT_EQ(fresh->subtitleColor(), 0u);
    EXPECT_EQ(fresh->externalSubtitlesEncoding(), "AUTO");
    EXPECT_TRUE(fresh->requireTapToPlay());
    EXPECT_EQ(fresh->audioGain(), 0);

    // A partial dictionary: members it leaves out, such as the subtitle encoding, must come back
    // with their defaults, while one entry of the wrong type must not spoil the others.
    fnd::Value::Dictionary stored{{"requireTapToPlay", false}, {"autoPlayNextVideo", false},
                                  {"subtitleColor", 1u},        {"swipeLeftSkipTime", 10.0},
                                  {"audioGain", 0.5},           {"allowSurroundSound", "yes"}};
    fnd::UserDefaults::standard().set(kOVGlobalVideoSettingsKey, fnd::Value(stored));
    auto read = OVGlobalSettings::settings();
    EXPECT_TRUE(read->requireTapToPlay());  // never taken from the store
    EXPECT_FALSE(read->autoPlayNextVideo());
    EXPECT_EQ(read->subtitleColor(), 1u);
    EXPECT_FLOAT_EQ(read->swipeLeftSkipTime(), 10.0f);
    EXPECT_EQ(read->audioGain(), 0.5);
    EXPECT_EQ(read->externalSubtitlesEncoding(), "AUTO");
    EXPECT_FALSE(read->allowSurroundSound());  // a text is not a boolean: the default stays
}

TEST(GlobalSettings, SaveWritesEveryKeyAndTellsObservers)
{
    int notices = 0;
    auto token = fnd::NotificationCenter::defaultCenter().observe(
        OVGlobalSettingsDidChangeNotification, nullptr, [&](const fnd::Notification&) { ++notices; });
    auto s = OVGlobalSettings::settings();
    // This setter is stored under "forcePlayerToLandscape" and read back through the getter of
    // that name.
    s->setLockLandscapeDuringPlayback(true);
    s->setExternalSubtitlesEncoding("ISO-8859-2");
    s->setSubtitleColor(2);
    s->save();
    // The three setters post nothing; the single notice comes from save().
    EXPECT_EQ(notices, 1);
    const auto stored = fnd::UserDefaults::standard().object(kOVGlobalVideoSettingsKey).asDictionary();
    EXPECT_EQ(stored.size(), 13u);
    EXPECT_EQ(stored.at("forcePlayerToLandscape"), fnd::Value(true));
    EXPECT_EQ(stored.at("externalSubtitlesEncoding"), fnd::Value("ISO-8859-2"));

    auto again = OVGlobalSettings::settings();
    EXPECT_TRUE(again->forcePlayerToLandscape());
    // Colour 2 has components but neither a text nor a UI colour, so callers must handle the empty
    // results.
    EXPECT_FALSE(again->subtitleColorAsString());
    EXPECT_FALSE(again->subtitleColorAsUIColor());
    EXPECT_EQ(again->subtitleColorAsComponents(), (std::array<double, 4>{1, 1, 1, 0.2}));
    // Changes just this object. The conversions follow at once, without a save: 0.2 * 255 = 51,
    // which is the 33 in "#FFFF33".
    again->setSubtitleColor(1);
    EXPECT_EQ(again->subtitleColorAsString().value_or(""), "#FFFF33");
    EXPECT_EQ(*again->subtitleColorAsUIColor(), gfx::Color(1, 1, 0.2, 1));

    OVGlobalSettings::reset();
    // reset() clears the stored settings without a notice, so the count stays at 1.
    EXPECT_EQ(notices, 1);
    EXPECT_FALSE(OVGlobalSettings::settings()->forcePlayerToLandscape());
    // The observer holds a reference to the local counter and must be gone before the test
    // returns.
    fnd::NotificationCenter::defaultCenter().remove(token);
}

}  // namespace
