// The language, codec, device-family and subtitle-encoding tables.

#include "Source/media/OVCodecUtil.h"
#include "Source/media/OVEncoding.h"
#include "Source/media/OVLanguage.h"

#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/DeviceProfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace {

// Lookup ignores case and takes more than one code for a language: "ger", "GER" and "de" all give
// the name "German" and the code "DE". A code the table lacks comes back unchanged as both name
// and code, as "deu", "xyz" and the empty string show.
TEST(OVLanguage, LooksUpNamesAndCodes)
{
    struct Case {
        const char* code;
        const char* name;
        const char* canonical;
    };
    const Case cases[] = {
        {"ger", "German", "DE"}, {"GER", "German", "DE"}, {"de", "German", "DE"}, {"deu", "deu", "deu"},
        {"cz", "Czech", "CS"},   {"jp", "Japanese", "JA"}, {"rum", "Romanian", "RO"}, {"xyz", "xyz", "xyz"},
        {"SV", "Sweden", "SV"},  {"ice", "Icelandic", "IS"}, {"", "", ""},
    };
    for (const Case& c : cases) {
        // Names the code in the message of a failed check, since the loop's checks share the same
        // source lines.
        SCOPED_TRACE(c.code);
        EXPECT_EQ(OVLanguage::languageNameForCode(c.code), c.name);
        EXPECT_EQ(OVLanguage::languageCodeForCode(c.code), c.canonical);
    }
    auto codes = OVLanguage::allLanguageCodes();
    // An assertion rather than an expectation, because the reads of entry 2 and of both ends below
    // need a filled list.
    ASSERT_EQ(codes.size(), 31u);
    EXPECT_EQ(codes.front(), "AR");
    EXPECT_EQ(codes[2], "ZH");
    EXPECT_EQ(codes.back(), "UK");
}

// Takes the locale variables out of the environment before a test and puts them back after it, so
// the results don't depend on the machine that runs them.
class EnvironmentLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* n : kNames) {
            const char* v = std::getenv(n);
            // Copies the text, because the pointer from getenv may stop being valid once the
            // environment changes. An absent value records that the variable was not set at all,
            // which is not the same as being set to an empty string.
            saved[n] = v ? std::optional<std::string>(v) : std::nullopt;
            unsetenv(n);
        }
    }
    void TearDown() override
    {
        // A variable that was unset before is unset again, not set to an empty string.
        for (auto& [n, v] : saved)
            if (v)
                setenv(n.c_str(), v->c_str(), 1);
            else
                unsetenv(n.c_str());
    }
    static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::map<std::string, std::optional<std::string>> saved;
};

TEST_F(EnvironmentLocale, SystemLanguageComesFromTheLocaleUnlessTheDefaultsNameOne)
{
    struct Case {
        const char* language;
        const char* lang;
        const char* expected;
    };
    // LANGUAGE goes before LANG, and its first entry that isn't empty counts: "fr_CA:en" gives
    // FR-CA and ":pt_BR" gives PT-BR. The encoding after the dot and the modifier after the at
    // sign are dropped. "C", "POSIX" and no variable at all fall back to EN.
    const Case cases[] = {
        {nullptr, "en_GB.UTF-8", "EN-GB"},
        {nullptr, "de_AT@euro", "DE-AT"},
        {"fr_CA:en", "en_US.UTF-8", "FR-CA"},
        {":pt_BR", nullptr, "PT-BR"},
        {nullptr, "C.UTF-8", "EN"},
        {nullptr, nullptr, "EN"},
        {nullptr, "POSIX", "EN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language ? c.language : "-") + " / " + (c.lang ? c.lang : "-"));
        // A null entry has to unset the variable, or the value from the row before would still be
        // there.
        c.language ? setenv("LANGUAGE", c.language, 1) : unsetenv("LANGUAGE");
        c.lang ? setenv("LANG", c.lang, 1) : unsetenv("LANG");
        EXPECT_EQ(OVLanguage::currentSystemLanguageCode(), c.expected);
    }
    // The last row left LANG at "POSIX", which gives EN, so the EN-GB expected below can come just
    // from the first entry of this list. The rows above have to run before the default is set.
    fnd::Value languages = fnd::Value::array();
    languages.append("en-GB");
    languages.append("de");
    fnd::UserDefaults::standard().set("AppleLanguages", languages);
    EXPECT_EQ(OVLanguage::currentSystemLanguageCode(), "EN-GB");
}

TEST(OVCodecUtil, ProfilesAndLevels)
{
    // Case doesn't matter ("HiGh" is 4), and "high-10" shares 5 with its intra form. Text without
    // a profile gives 9, which holds for "cavlc-4:4:4" although its intra form is 8.
    const std::pair<const char*, int32_t> profiles[] = {
        {"constrained-baseline", 0}, {"Baseline", 1}, {"main", 2},       {"extended", 3},
        {"HiGh", 4},                 {"high-10", 5},  {"high-10-intra", 5}, {"high-4:2:2", 6},
        {"high-4:4:4-intra", 7},     {"cavlc-4:4:4-intra", 8}, {"", 9},   {"cavlc-4:4:4", 9},
    };
    for (auto& [text, value] : profiles) EXPECT_EQ(OVCodecUtil::h264ProfileFromId(text), value) << text;
    EXPECT_EQ(OVCodecUtil::h264ProfileDisplayName(0, true), "CB");
    EXPECT_EQ(OVCodecUtil::h264ProfileDisplayName(0, false), "Constrained Baseline");
    EXPECT_EQ(OVCodecUtil::h264ProfileDisplayName(5, true), "High10");
    EXPECT_EQ(OVCodecUtil::h264ProfileDisplayName(42, false), "Unknown");

    // The level number is the place in the list. "1b" takes place 1 after "1", so "1.3" lands on
    // 4. The text has to match exactly: "4.10" is not "4.1" and "1B" is not "1b", so both give 17,
    // which is shown as "?".
    const std::tuple<const char*, int32_t, const char*> levels[] = {
        {"1", 0, "1.0"},   {"1b", 1, "1.0b"}, {"1.3", 4, "1.3"}, {"3", 8, "3.0"}, {"3.1", 9, "3.1"},
        {"4.1", 12, "4.1"}, {"5.2", 16, "5.2"}, {"4.10", 17, "?"}, {"1B", 17, "?"}, {"", 17, "?"},
    };
    for (auto& [text, value, display] : levels) {
        EXPECT_EQ(OVCodecUtil::h264LevelFromId(text), value) << text;
        EXPECT_EQ(OVCodecUtil::h264LevelDisplayName(value), display) << text;
    }
}

TEST(OVCodecUtil, DeviceFamiliesFromTheMachineModel)
{
    // The number before the comma has to be read whole: "iPhone10,1" is family 5 and not 0 like
    // "iPhone1,2", and "iPad13,1" is 9 and not 6 like "iPad1,1". Simulator models give 15, while
    // other kinds of device and an empty model give 16.
    const std::pair<const char*, int32_t> models[] = {
        {"iPhone1,2", 0}, {"iPhone2,1", 1}, {"iPhone3,3", 2}, {"iPhone4,1", 3}, {"iPhone5,2", 4},
        {"iPhone10,1", 5}, {"iPhone7,2", 5}, {"iPod1,1", 10}, {"iPod2,1", 10}, {"iPod3,1", 11},
        {"iPod4,1", 12},   {"iPod5,1", 13},  {"iPod7,1", 14}, {"iPad1,1", 6},  {"iPad2,5", 7},
        {"iPad3,4", 8},    {"iPad4,1", 9},   {"iPad13,1", 9}, {"x86_64", 15},  {"i386", 15},
        {"AppleTV5,3", 16}, {"", 16},
    };
    for (auto& [model, family] : models) EXPECT_EQ(OVCodecUtil::deviceFamilyForPlatform(model), family) << model;
}

// What the device plays, per device profile.
class DeviceProfileTest : public ::testing::Test {
protected:
    // Sets the current profile first and resets the codec utility afterwards, so that what it kept
    // from the profile before is read again from the new one.
    void use(const char* model, const char* version = "8.4", ui::Idiom idiom = ui::Idiom::Tablet)
    {
        ui::DeviceProfile p = idiom == ui::Idiom::Tablet ? ui::DeviceProfile::tablet() : ui::DeviceProfile::phone();
        p.machineModel = model;
        p.systemVersion = version;
        ui::DeviceProfile::setCurrent(p);
        OVCodecUtil::resetForTesting();
    }
    // Resets both, as the utility would otherwise go on answering for the last model used here.
    void TearDown() override
    {
        ui::DeviceProfile::resetForTesting();
        OVCodecUtil::resetForTesting();
    }
};

TEST_F(DeviceProfileTest, H264SupportByFamily)
{
    // The same profile and level numbers as in the tables above, where "4.1" is 12 and "3" is 8.
    const int32_t high = 4, main = 2, baseline = 1, level41 = 12, level31 = 9, level3 = 8, level42 = 13;
    struct Case {
        const char* model;
        int32_t profile, level;
        bool optimistic, expected;
    };
    // The optimistic flag lifts the family's own limit: "iPhone3,1" refuses High at level 3
    // without it and takes High at 4.1 with it. It doesn't help "iPod3,1" past Baseline at level
    // 3, nor High10 on any row.
    const Case cases[] = {
        {"iPod3,1", baseline, level3, false, true},   // family 11
        {"iPod3,1", baseline, level31, true, false},
        {"iPod3,1", main, level3, true, false},       // not even when optimistic
        {"iPhone3,1", main, level3, false, true},     // family 2
        {"iPhone3,1", high, level3, false, false},
        {"iPhone3,1", high, level41, true, true},     // optimistic: the general rule
        {"iPod4,1", high, level41, false, false},     // family 12
        {"iPod4,1", high, level41, true, true},
        {"iPad4,1", high, level41, false, true},      // family 9
        {"iPad4,1", high, level42, false, false},
        {"iPad4,1", 5, level3, true, false},          // High10 never
        {"x86_64", high, level41, false, true},       // simulator on a tablet counts as family 9
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.profile) + "/" + std::to_string(c.level));
        use(c.model);
        EXPECT_EQ(OVCodecUtil::deviceSupportsH264Profile(c.profile, c.level, 25, 1000000, c.optimistic),
                  c.expected);
    }
    use("x86_64", "8.4", ui::Idiom::Phone);  // family 5
    EXPECT_TRUE(OVCodecUtil::deviceSupportsH264Profile(high, level41, 25, 0, false));
}

TEST_F(DeviceProfileTest, RendererVideoOutputAndReferenceFrames)
{
    struct Case {
        const char* model;
        const char* version;
        bool legacy, native, fourK, refs16;
    };
    // The renderer depends on both version and model: "iPad4,1" turns to the legacy one at 9.0,
    // while at 8.1 "iPhone3,1" has it and "iPhone5,1" doesn't.
    const Case cases[] = {
        {"iPad4,1", "8.4", false, false, true, true},
        {"iPad4,1", "7.1", false, false, true, true},
        {"iPad4,1", "9.0", true, false, true, true},
        {"iPhone5,1", "8.1", false, false, false, true},
        {"iPhone3,1", "8.1", true, true, false, false},
        {"iPad2,1", "8.1", true, true, false, false},
        {"x86_64", "8.4", true, true, false, true},
        {"iPod7,1", "8.4", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.version);
        use(c.model, c.version);
        EXPECT_EQ(OVCodecUtil::platform(), c.model);
        EXPECT_EQ(OVCodecUtil::shouldUseLegacyRenderer(), c.legacy);
        EXPECT_EQ(OVCodecUtil::deviceHasNativeVideoOutput(), c.native);
        EXPECT_EQ(OVCodecUtil::deviceSupports4KVideo(), c.fourK);
        EXPECT_EQ(OVCodecUtil::deviceSupportsRefFrames(16), c.refs16);
        // The models differ at 16 frames, but 15 is accepted for all of them.
        EXPECT_TRUE(OVCodecUtil::deviceSupportsRefFrames(15));
    }
    // The system version is read once and kept.
    use("iPad4,1", "8.4");
    EXPECT_EQ(OVCodecUtil::systemVersion(), "8.4");
    // Changes the profile directly and not through use(), which would drop the kept version and
    // defeat the check.
    ui::DeviceProfile p = ui::DeviceProfile::current();
    p.systemVersion = "9.1";
    ui::DeviceProfile::setCurrent(p);
    EXPECT_EQ(OVCodecUtil::systemVersion(), "8.4");
}

TEST(OVEncoding, TableOfSubtitleEncodings)
{
    auto codes = OVEncoding::allEncodingCodes();
    // Guards the reads of both ends, which need a list that isn't empty.
    ASSERT_EQ(codes.size(), 44u);
    EXPECT_EQ(codes.front(), OVEncoding::encodingCodeForAutodetect());
    EXPECT_EQ(codes.front(), "AUTO");
    EXPECT_EQ(codes.back(), "UTF-16LE");
    // Codes match in either case. An unknown code serves as its own name and description, so a
    // caller gets text to show in any event.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"utf-8", "Unicode, UTF-8", "UTF-8"},
        {"auto", "Autodetect", "Try to guess file encoding from content"},
        {"cp1252", "Western, Windows", "Windows Latin 1, ANSI"},
        {"MACTHAI", "Thai, Macintosh", "MacThai"},
        {"UTF-16BE", "Unicode, UTF16-BE", "UTF-16 Big Endian"},
        {"x-unknown", "x-unknown", "x-unknown"},
    };
    for (auto& [code, name, description] : cases) {
        EXPECT_EQ(OVEncoding::encodingNameForCode(code), name) << code;
        EXPECT_EQ(OVEncoding::encodingDescriptionForCode(code), description) << code;
    }
}

}  // namespace
