// The item pane: the rows its track details make from a stream's properties (frame rates, aspect
// ratios with wide arithmetic, bitrates, the server's texts shown as they are), and the pane on a
// phone and a tablet, headless on the manual clock: which sections show for which device and item,
// the tablet's track details behind their row, the status row growing to the per-track status,
// Force Conversion saved with a restart asked of the host, the further panes, a change arriving
// from synchronisation, and a picture of each. Expected aspect texts of the wide cases were worked
// out apart from the code (Python's exact fractions).

#include "Source/player/OVItemSettingsController.h"

#include "Platform/UI/InterfaceRegistry.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Switch.h"
#include "Platform/UI/TableHeaderFooterView.h"
#include "Source/browse/OVConversionProfilesOverviewController.h"
#include "Source/browse/OVConversionRulesOverviewController.h"
#include "Source/media/OVConversionProfile.h"
#include "Source/media/OVConversionProfileManager.h"
#include "Source/media/OVConversionRuleManager.h"
#include "Source/media/OVFraction.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/widgets/OVSettingsTableViewCell.h"
#include "Tests/Source/media/VideoFixture.h"
#include "Tests/Source/player/SettingsPaneFixture.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using media_test::Video;
using namespace settings_pane_test;
using Rows = std::vector<std::pair<std::string, std::string>>;

// Calls the pane's static row builder directly, so these tests need no window, device or item.
// Each row becomes a title and value pair in the order it was returned, which lets one comparison
// check order, texts and absent rows together.
Rows rowsOf(const OVMediaInfoStream& stream)
{
    Rows rows;
    for (const auto& r : OVItemSettingsController::propertiesForStream(stream)) rows.emplace_back(r->title(), r->value());
    return rows;
}

// A stream of the type with exactly these properties.
std::shared_ptr<OVMediaInfoStream> streamWith(int32_t type, OVDictionary properties)
{
    // Width, codec and the rest travel as loose properties and not as members of the stream, so a
    // case leaves a value out simply by not naming its key. The name is the same for each stream
    // because the row builder's results here depend on type and properties.
    auto s = std::make_shared<OVMediaInfoStream>();
    s->setName(std::string("s"));
    s->setType(type);
    s->setProperties(std::make_shared<OVDictionary>(std::move(properties)));
    return s;
}

// Hands both terms over unreduced and unchecked, so a case can ask for a zero denominator, as 25/0
// does below.
OVValue fraction(int32_t n, int32_t d) { return OVValue(std::make_shared<OVFraction>(n, d)); }

// Each case lists the complete set of rows it expects, so a row that should be left out is checked
// just as strictly as one that should show. The rows that come and go are Level and Profile,
// Framerate, Reference Frames and Bitrate; Codec, Resolution and Aspect Ratio stay even when their
// properties are missing.
TEST(ItemTrackRows, AVideoStreamsRowsInOrderWithTheirFormattingRules)
{
    // The text in what names the case in a failure message; rows is the full expected result, in
    // display order.
    struct Case {
        const char* what;
        OVDictionary properties;
        Rows rows;
    };
    // Bitrates are cut to whole thousands, not rounded: 1999 gives 1 and 999 gives 0. The row
    // depends on the raw number being above zero, so 999 still shows "0 kbit/s" while 0 and -8000
    // show no row. The PAL case works out as 720 x 16 = 11520 against 576 x 15 = 8640, which
    // reduces by 2880 to 4:3. The flat frame 1998x1080 reduces to 37:20, which is 1.85 and is
    // written as 1.85:1.
    const Case cases[] = {
        {"H.264 at film rate, 1999 bit/s",
         {{kOVPropertyCodecDescription, OVValue("H.264 / AVC")},
          {kOVPropertyMimeType, OVValue("video/x-h264")},
          {kOVPropertyProfile, OVValue("high")},
          {kOVPropertyLevel, OVValue("4.1")},
          {kOVPropertyWidth, OVValue(1920)},
          {kOVPropertyHeight, OVValue(1080)},
          {kOVPropertyFramerate, fraction(24000, 1001)},
          {kOVPropertyNumRefFrames, OVValue(4)},
          {kOVPropertyAverageBitrate, OVValue(1999)}},
         {{"Codec", "H.264 / AVC"},
          {"Level and Profile", "High 4.1"},
          {"Resolution", "1920\u00d71080"},
          {"Aspect Ratio", "16:9"},
          {"Framerate", "23.976"},
          {"Reference Frames", "4"},
          {"Bitrate", "1 kbit/s"}}},
        {"PAL with a 16/15 pixel aspect: 4:3 at 25",
         {{kOVPropertyCodecDescription, OVValue("MPEG-2 Video")},
          {kOVPropertyMimeType, OVValue("video/mpeg")},
          {kOVPropertyWidth, OVValue(720)},
          {kOVPropertyHeight, OVValue(576)},
          {kOVPropertyPixelAspectRatio, fraction(16, 15)},
          {kOVPropertyFramerate, fraction(25, 1)},
          {kOVPropertyAverageBitrate, OVValue(6000000)}},
         {{"Codec", "MPEG-2 Video"},
          {"Resolution", "720\u00d7576"},
          {"Aspect Ratio", "4:3"},
          {"Framerate", "25"},
          {"Bitrate", "6000 kbit/s"}}},
        {"NTSC rate, a flat 1.85 frame, constrained baseline at an unknown level",
         {{kOVPropertyMimeType, OVValue("video/x-h264")},
          {kOVPropertyProfile, OVValue("constrained-baseline")},
          {kOVPropertyLevel, OVValue("9.9")},
          {kOVPropertyWidth, OVValue(1998)},
          {kOVPropertyHeight, OVValue(1080)},
          {kOVPropertyFramerate, fraction(30000, 1001)},
          {kOVPropertyNumRefFrames, OVValue(1)}},
         {{"Codec", ""},
          {"Level and Profile", "CB ?"},
          {"Resolution", "1998\u00d71080"},
          {"Aspect Ratio", "1.85:1"},
          {"Framerate", "29.97"},
          {"Reference Frames", "1"}}},
        {"16:10 reads 1.6:1; an unknown profile; 12.5 frames",
         {{kOVPropertyMimeType, OVValue("video/x-h264")},
          {kOVPropertyProfile, OVValue("super")},
          {kOVPropertyLevel, OVValue("3")},
          {kOVPropertyWidth, OVValue(1280)},
          {kOVPropertyHeight, OVValue(800)},
          {kOVPropertyFramerate, fraction(25, 2)},
          {kOVPropertyNumRefFrames, OVValue(16)},
          {kOVPropertyAverageBitrate, OVValue(0)}},
         {{"Codec", ""},
          {"Level and Profile", "Unknown 3.0"},
          {"Resolution", "1280\u00d7800"},
          {"Aspect Ratio", "1.6:1"},
          {"Framerate", "12.5"},
          {"Reference Frames", "16"}}},
        {"an unmatched shape keeps its reduced terms; no rate without a denominator",
         {{kOVPropertyWidth, OVValue(1200)},
          {kOVPropertyHeight, OVValue(500)},
          {kOVPropertyFramerate, fraction(25, 0)},
          {kOVPropertyAverageBitrate, OVValue(999)}},
         {{"Codec", ""}, {"Resolution", "1200\u00d7500"}, {"Aspect Ratio", "12:5"}, {"Bitrate", "0 kbit/s"}}},
        {"missing sizes count as 0; a zero rate and a negative bitrate show nothing",
         {{kOVPropertyFramerate, fraction(0, 1)}, {kOVPropertyAverageBitrate, OVValue(-8000)}},
         {{"Codec", ""}, {"Resolution", "0\u00d70"}, {"Aspect Ratio", "0:0"}}},
        // The server names the codec; its text is shown, never read as a format or markup.
        {"the server's texts as they are",
         {{kOVPropertyCodecDescription, OVValue("%@ %s %n %% <b>x</b>")},
          {kOVPropertyMimeType, OVValue("video/x-h264")},
          {kOVPropertyProfile, OVValue("%s")},
          {kOVPropertyLevel, OVValue("%n")},
          {kOVPropertyWidth, OVValue(640)},
          {kOVPropertyHeight, OVValue(480)},
          {kOVPropertyNumRefFrames, OVValue("%@%@")}},
         {{"Codec", "%@ %s %n %% <b>x</b>"},
          {"Level and Profile", "Unknown ?"},
          {"Resolution", "640\u00d7480"},
          {"Aspect Ratio", "4:3"},
          {"Reference Frames", "%@%@"}}},
    };
    for (const Case& c : cases) {
        // Names the running case in failures, since the cases share one comparison.
        SCOPED_TRACE(c.what);
        // Compares the whole list at once, so an extra row, a missing row or two swapped rows fail
        // as well as a wrong text.
        EXPECT_EQ(rowsOf(*streamWith(OVMediaInfoStream::kVideo, c.properties)), c.rows);
    }
}

// The row set depends on the stream's type. Audio keeps Codec, Channels and Sample Rate even
// without values, and both audio and subtitles drop Bitrate when there is no rate to show.
TEST(ItemTrackRows, AnAudioStreamShowsCodecChannelsAndRateAndOtherStreamsOnlyTheirBitrate)
{
    // The angle brackets in the codec text must come through untouched, as in the video case with
    // markup. Channels and sample rate are plain numbers without a unit.
    auto audio = streamWith(OVMediaInfoStream::kAudio, {{kOVPropertyCodecDescription, OVValue("AC-3 <5.1>")},
                                                        {kOVPropertyChannels, OVValue(6)},
                                                        {kOVPropertySampleRate, OVValue(48000)},
                                                        {kOVPropertyAverageBitrate, OVValue(448000)}});
    EXPECT_EQ(rowsOf(*audio), (Rows{{"Codec", "AC-3 <5.1>"}, {"Channels", "6"}, {"Sample Rate", "48000"},
                                    {"Bitrate", "448 kbit/s"}}));
    // With no properties the three fixed rows remain with empty values, so the section keeps its
    // shape; the bitrate row disappears instead of showing an empty text.
    auto bare = streamWith(OVMediaInfoStream::kAudio, {});
    EXPECT_EQ(rowsOf(*bare), (Rows{{"Codec", ""}, {"Channels", ""}, {"Sample Rate", ""}}));
    // The codec is set on purpose and must not show, because a stream that is neither video nor
    // audio lists just its bitrate. 2500 is cut down to 2.
    auto subtitles = streamWith(OVMediaInfoStream::kSubtitle, {{kOVPropertyCodecDescription, OVValue("SRT")},
                                                               {kOVPropertyAverageBitrate, OVValue(2500)}});
    EXPECT_EQ(rowsOf(*subtitles), (Rows{{"Bitrate", "2 kbit/s"}}));
    // Without a bitrate such a stream has no rows at all, and the result is an empty list.
    EXPECT_EQ(rowsOf(*streamWith(OVMediaInfoStream::kSubtitle, {})), Rows{});
}

// Width times the pixel-aspect numerator and Height times its denominator: server numbers near or
// past the 32-bit limit, whose products no 32-bit (or, past it, 64-bit) term holds.
TEST(ItemTrackRows, TheAspectOfLargeServerNumbersIsExact)
{
    // The largest signed 32-bit number. Its square, 4611686014132420609, still fits a signed
    // 64-bit term, while the last case below goes beyond that.
    constexpr int64_t kMax = 2147483647;
    struct Case {
        // Sizes are 64-bit here because a server's width may exceed 32 bits, while the pixel
        // aspect keeps the 32-bit terms of OVFraction.
        int64_t width, height;
        int32_t parNumerator, parDenominator;
        const char* aspect;
    };
    // In the first case 2147483647 x 2 to 2147483646 halves to 2147483647:1073741823, which stays
    // as it is although it is very close to 2. In the third the common factor cancels to
    // 2147483647:2147483646, so close to square that it reads 1:1. In the last, 2^40 and 9 x 2^36
    // are each multiplied by almost 2^31, giving products of about 2^71 and 2^70, which must still
    // reduce to 16:9.
    const Case cases[] = {
        {kMax, kMax - 1, 2, 1, "2147483647:1073741823"},
        {1073741824, 603979776, 3, 3, "16:9"},
        {kMax, kMax, int32_t(kMax), int32_t(kMax - 1), "1:1"},
        {kMax, 1, int32_t(kMax), 1, "4611686014132420609:1"},
        {kMax - 1, kMax, 1, int32_t(kMax), "2147483646:4611686014132420609"},
        {1099511627776, 618475290624, int32_t(kMax), int32_t(kMax), "16:9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto video = streamWith(OVMediaInfoStream::kVideo, {{kOVPropertyWidth, OVValue(c.width)},
                                                            {kOVPropertyHeight, OVValue(c.height)},
                                                            {kOVPropertyPixelAspectRatio,
                                                             fraction(c.parNumerator, c.parDenominator)}});
        const Rows rows = rowsOf(*video);
        // Codec, Resolution and Aspect Ratio. The check stops the test here because the lines
        // below index into the list.
        ASSERT_EQ(rows.size(), 3u);
        // The resolution shows the stored size in full 64-bit digits and without the pixel aspect;
        // that goes into the aspect row alone.
        EXPECT_EQ(rows[1], (std::pair<std::string, std::string>{
                               "Resolution", std::to_string(c.width) + "\u00d7" + std::to_string(c.height)}));
        EXPECT_EQ(rows[2], (std::pair<std::string, std::string>{"Aspect Ratio", c.aspect}));
    }
}

// Tests the two text helpers directly, without a stream. The aspect helper takes either two 64-bit
// terms or an OVFraction, and both forms must give the same text.
TEST(ItemTrackRows, AspectTextsAndShortenedDecimals)
{
    // Whole-number shapes such as 16:9, 5:4 and 12:5 keep their terms, while 16/10 and the cinema
    // shapes turn into a decimal to 1. The match allows for rounding: 43/18 is 2.3889 and reads
    // 2.39:1, the same as 239/100. The entry 16/10 is passed unreduced and still reads 1.6:1. A
    // negative term keeps its sign.
    const std::pair<std::pair<int64_t, int64_t>, const char*> aspects[] = {
        {{16, 9}, "16:9"},     {{185, 100}, "1.85:1"}, {{16, 10}, "1.6:1"},    {{12, 5}, "12:5"},
        {{4, 3}, "4:3"},       {{1, 1}, "1:1"},        {{5, 4}, "5:4"},        {{221, 100}, "2.21:1"},
        {{239, 100}, "2.39:1"}, {{47, 20}, "2.35:1"},  {{19, 10}, "1.9:1"},    {{43, 18}, "2.39:1"},
        {{7, 100}, "0.07:1"},  {{-16, 9}, "-16:9"},
    };
    for (const auto& [f, text] : aspects) {
        SCOPED_TRACE(std::to_string(f.first) + "/" + std::to_string(f.second));
        EXPECT_EQ(OVItemSettingsController::formatAspect(f.first, f.second), text);
        // The casts to 32 bits lose nothing, since the terms in the table are small.
        EXPECT_EQ(OVItemSettingsController::formatAspect(OVFraction(int32_t(f.first), int32_t(f.second))), text);
    }
    // Zeros are cut only from the end of a fraction, and the point goes with them when nothing is
    // left behind it: "25.00" becomes "25" and "1.60" becomes "1.6". "100" has no point, so its
    // zeros must stay.
    const std::pair<const char*, const char*> decimals[] = {
        {"25.00", "25"}, {"29.97", "29.97"}, {"1.60", "1.6"}, {"0.50", "0.5"},
        {"23.976", "23.976"}, {"100", "100"}, {"10.0", "10"}, {"0.00", "0"},
    };
    for (const auto& [in, out] : decimals) EXPECT_EQ(OVItemSettingsController::shortenDecimal(in), out) << in;
}

// --- the pane -------------------------------------------------------------------------------------------

enum class Tracks { Both, AudioOnly, VideoOnly, None };

// Fixture for the pane on screen. A test usually takes a prepared video from videoOn, opens the
// pane on it and then addresses rows by model section: 0 for Force Conversion, 1 for status,
// quality and passthrough, 2 for the tablet's reveal row, 3 and 4 for track details. The helpers
// translate these to the table's own numbers, which shift when sections are hidden.
class ItemPane : public PaneFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first, and the two managers are reset on top of it, so that rules
        // and profile choices made by an earlier test are not carried into this one.
        PaneFixture::SetUp();
        OVConversionRuleManager::resetInstanceForTesting();
        OVConversionProfileManager::resetInstanceForTesting();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order: the managers are dropped while the base fixture is still
        // in place, and the base goes last.
        OVConversionProfileManager::resetInstanceForTesting();
        OVConversionRuleManager::resetInstanceForTesting();
        PaneFixture::TearDown();
    }

    // The fixture's video with a codec text, its tracks cut down as asked.
    static void prepare(Video& v, Tracks tracks, bool local)
    {
        // The long codec texts feed the Codec rows of the track details, where the tests expect
        // them word for word.
        Video::set(v.video, kOVPropertyCodecDescription, OVValue("H.264 / AVC"));
        Video::set(v.audio, kOVPropertyCodecDescription, OVValue("AAC"));
        Video::set(v.video, kOVPropertyCodecDescriptionShort, OVValue("H.264"));
        Video::set(v.audio, kOVPropertyCodecDescriptionShort, OVValue("AAC"));
        // The video stream is left out of the stream list, so the audio details move up into
        // section 3.
        if (tracks == Tracks::AudioOnly) v.info->setStreams({v.audio, v.subtitle});
        // The audio stream stays in the media info; just the choice of it is cleared, which is
        // enough for its section to disappear.
        if (tracks == Tracks::VideoOnly) v.streams()->setAudioStreamName(std::nullopt);
        if (tracks == Tracks::None) v.item->setMediaInfo(nullptr);
        // A path on disk makes the item play from the device, and the pane then drops its
        // conversion sections 0 and 1 and shows the track details at once, on a tablet too.
        if (local) v.item->setPath(testing_support::testHome() + "/clip.mp4");
    }
    // The device in use with a fresh host, and the fixture's video prepared as asked.
    Video videoOn(const ScreenSpec& device, Tracks tracks = Tracks::Both, bool local = false)
    {
        // The screen is chosen before the pane is built, because the sections it shows depend on
        // the device.
        useScreen(device);
        // A new host for each device means that the counts of pushes and restarts start from zero,
        // also within a loop over devices.
        host = std::make_shared<Host>();
        Video v;
        prepare(v, tracks, local);
        return v;
    }
    std::shared_ptr<OVItemSettingsController> open(const std::shared_ptr<Orvane_OVItem>& item, gfx::Size size = {320, 480})
    {
        // The item is set before the pane is shown, so the first load already knows the tracks and
        // where the item plays from. The default size is that of a small panel and is the same for
        // phone and tablet.
        auto pane = OVViewController::controllerFromNib<OVItemSettingsController>();
        pane->setItem(item);
        return show(pane, size);
    }
    // The model sections the table shows, in order.
    static std::vector<int64_t> shownSections(OVItemSettingsController& pane)
    {
        // Walks the table's own sections and maps each back to the model. On a phone the table's
        // 0, 1, 2, 3 come back as 0, 1, 3, 4, because the reveal section 2 is hidden there.
        std::vector<int64_t> sections;
        for (int64_t s = 0; s < pane.tableView()->numberOfSections(); ++s)
            sections.push_back(pane.tableViewWrapper()->sectionFromTableViewSection(s));
        return sections;
    }
    // The header titles of the shown sections ("" for none), as the table asks for them.
    static std::vector<std::string> shownHeaders(OVItemSettingsController& pane)
    {
        // Goes through the data source with table section numbers, as the table does, so the
        // result lines up index by index with shownSections.
        std::vector<std::string> titles;
        auto& table = *pane.tableView();
        for (int64_t s = 0; s < table.numberOfSections(); ++s)
            titles.push_back(table.dataSource()->titleForHeader(table, s).value_or(""));
        return titles;
    }
    static ui::IndexPath at(OVItemSettingsController& pane, int64_t section, int64_t row)
    {
        // The opposite direction to shownSections: model row (3, 0) on a phone lies in table
        // section 2. The tests ask only for sections that are shown at that moment.
        return pane.tableViewWrapper()->indexPathToTableViewIndexPath(ui::IndexPath{section, row});
    }
    // The title and value of a shown track row.
    std::pair<std::string, std::string> shownRow(OVItemSettingsController& pane, int64_t section, int64_t row)
    {
        // Scrolls the row to the middle and lets the table settle before asking for its cell,
        // since a row outside the visible part need not have one.
        const auto path = at(pane, section, row);
        pane.tableView()->scrollToRow(path, ui::TableView::ScrollPosition::Middle, false);
        settle();
        auto cell = std::dynamic_pointer_cast<OVSettingsTableViewCellWithLabel>(pane.tableView()->cellForRow(path));
        // A missing cell or one of another kind gives two empty texts, so the caller's comparison
        // fails with a readable message instead of a null access.
        if (!cell) return {};
        return {cell->titleLabel()->text(), cell->label()->text()};
    }
    static std::string statusText(OVItemSettingsController& pane) { return pane.conversionStatusCell()->titleLabel()->text(); }
};

// Checks that the pane's views come connected from its registered interface: the table inside the
// pane's view, and the overview label inside the container that later serves as a table header.
TEST_F(ItemPane, IsBuiltFromItsRegisteredInterface)
{
    auto pane = OVViewController::controllerFromNib<OVItemSettingsController>();
    EXPECT_TRUE(ui::InterfaceRegistry::hasInterface("OVItemSettingsController"));
    ASSERT_TRUE(pane->view());
    ASSERT_TRUE(pane->tableView());
    EXPECT_EQ(pane->tableView()->superview(), pane->view());
    ASSERT_TRUE(pane->videoInfoContainer());
    EXPECT_EQ(pane->videoInfoLabel()->superview(), pane->videoInfoContainer());
}

// Three things decide the sections: the device, whether the item has a local path, and which
// tracks are present. A single track always takes section 3, whether it is video or audio, so
// section 4 appears only when both are there.
TEST_F(ItemPane, SectionsFollowTheDeviceWhereTheItemPlaysFromAndItsTracks)
{
    const std::string V = "Video Track Details", A = "Audio Track Details";
    // Sections are model numbers, and headers has one entry for each of them in the same order.
    struct Case {
        const char* what;
        ScreenSpec device;
        Tracks tracks;
        bool local;
        std::vector<int64_t> sections;
        std::vector<std::string> headers;
    };
    const Case cases[] = {
        {"phone: the details at once, no reveal row", ScreenSpec::phone(), Tracks::Both, false, {0, 1, 3, 4}, {"", "", V, A}},
        {"tablet: the details behind their row", ScreenSpec::tabletLandscape(), Tracks::Both, false, {0, 1, 2}, {"", "", ""}},
        {"phone, downloaded: the details alone", ScreenSpec::phone(), Tracks::Both, true, {3, 4}, {V, A}},
        {"tablet, downloaded: the details alone", ScreenSpec::tabletLandscape(), Tracks::Both, true, {3, 4}, {V, A}},
        {"audio only: one section, the audio's", ScreenSpec::phone(), Tracks::AudioOnly, false, {0, 1, 3}, {"", "", A}},
        {"no audio chosen: the video's", ScreenSpec::phone(), Tracks::VideoOnly, false, {0, 1, 3}, {"", "", V}},
        {"no media info: no details", ScreenSpec::phone(), Tracks::None, false, {0, 1}, {"", ""}},
        {"downloaded audio only", ScreenSpec::tabletLandscape(), Tracks::AudioOnly, true, {3}, {A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Video v = videoOn(c.device, c.tracks, c.local);
        auto pane = open(v.item);
        EXPECT_EQ(shownSections(*pane), c.sections);
        EXPECT_EQ(shownHeaders(*pane), c.headers);
        // The details count as visible from the start on a phone or for a downloaded item, even in
        // the case without media info where there is no track section to show.
        EXPECT_EQ(pane->trackDetailsVisible(), c.device.idiom == ui::Idiom::Phone || c.local);
        // The first shown header on screen: the overview on a tablet, else a plain one or a track title.
        auto first = pane->tableView()->headerViewForSection(0);
        ASSERT_TRUE(first);
        // The tablet's overview is a view and has no title, which is why the expected header text
        // for that section is empty.
        if (c.device.isTablet() && !c.local) {
            EXPECT_EQ(first, pane->videoInfoContainer());
        } else {
            auto header = std::dynamic_pointer_cast<ui::TableHeaderFooterView>(first);
            ASSERT_TRUE(header);
            EXPECT_EQ(header->textLabel()->text(), c.headers[0]);
        }
        // Closes the window before the next case, which builds its own screen, host and pane.
        closeWindow();
    }
}

// As the player's menu shows a pane: its view joins a window that was styled before, and the pane
// appears (and measures its rows) before the stylesheet reached the new views.
TEST_F(ItemPane, RowsJoiningAStyledWindowAreMeasuredInTheirStyledFonts)
{
    Video v = videoOn(ScreenSpec::phone());
    // Stands in for the player's panel. It is shown and styled while still empty, so the
    // stylesheet pass below cannot reach the pane's views.
    auto panel = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 568});
    showView(panel, false);
    styleTree(*panel);
    auto pane = OVViewController::controllerFromNib<OVItemSettingsController>();
    pane->setItem(v.item);
    pane->setDelegate(host);
    pane->view()->setFrame(panel->bounds());
    // The view is added after the styling and the pane appears straight away, with no further
    // styling call from the test. Rows measured in an unstyled font would get the wrong height
    // here.
    panel->addSubview(pane->view());
    appear(pane);
    settle();
    for (const auto& cell : pane->tableView()->visibleCells()) {
        auto settings = std::dynamic_pointer_cast<OVSettingsTableViewCell>(cell);
        // Cells that are not settings cells have no such title label and are passed over.
        if (!settings) continue;
        const auto& title = *settings->titleLabel();
        SCOPED_TRACE(title.text());
        // Checked first, because the measurements below use the label's current font and mean
        // little if that is not the styled one.
        EXPECT_EQ(title.font(), gfx::Font::boldSystemFont(16)) << "the stylesheet's title font";
        // The whole title fits its frame, and the frame fits the row.
        EXPECT_GE(title.frame().size.height + 0.5, title.sizeThatFits({title.frame().size.width, 1e6}).height);
        // A title that fits on one line needs its natural width, a wrapped one just the width of
        // its longest line at the present frame; the smaller of the two is the requirement. The
        // half point allows for rounding to pixels.
        EXPECT_GE(title.frame().size.width + 0.5,
                  std::min(title.sizeThatFits({1e6, 1e6}).width, title.sizeThatFits({title.frame().size.width, 1e6}).width));
        // The title may sit inside another view, so its bounds are converted to the cell's
        // coordinates before its lower edge is compared with the row's height.
        EXPECT_LE(title.convertRectToView(title.bounds(), cell.get()).maxY(), cell->bounds().size.height + 0.5);
    }
}

TEST_F(ItemPane, TheTrackRowsShowTheStreamsProperties)
{
    Video v = videoOn(ScreenSpec::phone());
    // Set before the pane opens, so that the rows are made with it: 30000/1001 is 29.97003 and
    // shows as 29.97.
    Video::set(v.video, kOVPropertyFramerate, fraction(30000, 1001));
    auto pane = open(v.item);
    // Sections 3 and 4 have a stream behind them, while the reveal section 2 gives null.
    EXPECT_EQ(pane->streamForSection(3), v.video);
    EXPECT_EQ(pane->streamForSection(4), v.audio);
    EXPECT_EQ(pane->streamForSection(2), nullptr);
    // Codec, Level and Profile, Resolution, Aspect Ratio, Framerate, Reference Frames and Bitrate.
    // The indexes used below follow this order.
    EXPECT_EQ(pane->tableView()->numberOfRowsInSection(at(*pane, 3, 0).section), 7);
    EXPECT_EQ(shownRow(*pane, 3, 0), (std::pair<std::string, std::string>{"Codec", "H.264 / AVC"}));
    EXPECT_EQ(shownRow(*pane, 3, 1), (std::pair<std::string, std::string>{"Level and Profile", "High 3.2"}));
    EXPECT_EQ(shownRow(*pane, 3, 3), (std::pair<std::string, std::string>{"Aspect Ratio", "16:9"}));
    EXPECT_EQ(shownRow(*pane, 3, 4), (std::pair<std::string, std::string>{"Framerate", "29.97"}));
    EXPECT_EQ(shownRow(*pane, 3, 6), (std::pair<std::string, std::string>{"Bitrate", "600 kbit/s"}));
    EXPECT_EQ(shownRow(*pane, 4, 1), (std::pair<std::string, std::string>{"Channels", "2"}));
    EXPECT_EQ(shownRow(*pane, 4, 3), (std::pair<std::string, std::string>{"Bitrate", "96 kbit/s"}));
    // Rows measured for their heights go back to the table instead of piling up.
    EXPECT_EQ(pane->tableView()->returnedCellCount(), 0u);
}

// The tap swaps section 2 for the track sections in place, within the same pane and without a new
// screen.
TEST_F(ItemPane, OnATabletTheTrackDetailsShowOnceTheirRowIsTappedAndStay)
{
    Video v = videoOn(ScreenSpec::tabletLandscape());
    auto pane = open(v.item);
    ASSERT_EQ(shownSections(*pane), (std::vector<int64_t>{0, 1, 2}));
    auto row = pane->tableView()->cellForRow(at(*pane, 2, 0));
    ASSERT_TRUE(row);
    // The row is the pane's own cell object, not a copy made for the table, so its title can be
    // read from the pane directly.
    EXPECT_EQ(row, pane->showTrackDetailsCell());
    EXPECT_EQ(pane->showTrackDetailsCell()->titleLabel()->text(), "Show Track Details...");

    tapRow(*pane->tableView(), at(*pane, 2, 0));
    EXPECT_TRUE(pane->trackDetailsVisible());
    // The table is back at four sections with 2 gone, so a table section number taken before the
    // tap no longer points to the same model section after it. Paths have to be asked for again.
    EXPECT_EQ(shownSections(*pane), (std::vector<int64_t>{0, 1, 3, 4}));
    EXPECT_EQ(shownHeaders(*pane), (std::vector<std::string>{"", "", "Video Track Details", "Audio Track Details"}));
    EXPECT_FALSE(pane->tableView()->indexPathForSelectedRow().has_value());
    EXPECT_EQ(shownRow(*pane, 3, 2), (std::pair<std::string, std::string>{"Resolution", "1280\u00d7720"}));
    // The details unfold inside the pane, so the host must not be asked to push a screen.
    EXPECT_TRUE(host->pushes.empty());
    keep("item-pane-tablet-track-details.png");

    // Shown again, the details stay.
    disappear(pane);
    appear(pane);
    settle();
    EXPECT_EQ(shownSections(*pane), (std::vector<int64_t>{0, 1, 3, 4}));
}

TEST_F(ItemPane, TheOverviewHeadsTheTabletPaneAtItsMeasuredHeight)
{
    Video v = videoOn(ScreenSpec::tabletLandscape());
    auto pane = open(v.item);
    auto& label = *pane->videoInfoLabel();
    EXPECT_NE(label.text().find("Video "), std::string::npos) << label.text();
    EXPECT_NE(label.text().find("Audio "), std::string::npos) << label.text();
    // A label with a single line could not be told from one with its second line cut off, so the
    // height has to exceed the font size.
    EXPECT_GT(label.frame().size.height, label.font().pointSize()) << "more than one line";
    const gfx::Rect header = pane->tableView()->rectForHeaderInSection(0);
    // The header is the label's height plus the same margin above and below it. With a margin of
    // 10 and a label of 32, for example, it would be 52 high.
    EXPECT_DOUBLE_EQ(header.size.height, label.frame().size.height + 2 * label.frame().origin.y);
    EXPECT_LE(label.frame().maxX(), header.maxX());
    // In the stylesheet's secondary text colour (#a0a0a8) and 13 pt, readable on the dark panel.
    EXPECT_NEAR(label.textColor().red, 0xa0 / 255.0, 1e-3);
    EXPECT_NEAR(label.textColor().blue, 0xa8 / 255.0, 1e-3);
    EXPECT_DOUBLE_EQ(label.font().pointSize(), 13);
}

TEST_F(ItemPane, TheStatusRowGrowsToThePerTrackStatusAfterItsInfoButton)
{
    for (const ScreenSpec& spec : devices()) {
        SCOPED_TRACE(spec.name);
        Video v = videoOn(spec);
        auto settings = v.settings();
        // Saved before the pane opens, so the status starts from a known text with the same reason
        // for both tracks.
        settings->setForceConversion(true);
        settings->save();
        auto pane = open(v.item);
        auto cell = pane->conversionStatusCell();
        EXPECT_EQ(statusText(*pane), "Both tracks will be converted");
        EXPECT_FALSE(pane->statusExpanded());
        // The collapsed height, kept for the comparison after the info button is tapped.
        const double before = pane->tableView()->rectForRow(at(*pane, 1, 0)).size.height;

        // Tapping the row itself only deselects it.
        tapRow(*pane->tableView(), at(*pane, 1, 0));
        EXPECT_EQ(statusText(*pane), "Both tracks will be converted");
        EXPECT_FALSE(pane->tableView()->indexPathForSelectedRow().has_value());

        ASSERT_TRUE(cell->accessoryGlyphView());
        tapView(*cell->accessoryGlyphView());
        EXPECT_TRUE(pane->statusExpanded());
        // The button goes away once the row is expanded, as there is nothing more for it to show.
        EXPECT_EQ(cell->accessoryType(), ui::TableCell::AccessoryType::None);
        // Two lines for each track and an empty one between them make five, against one line
        // before.
        EXPECT_EQ(statusText(*pane),
                  "Converting Video Track\nForce Conversion is enabled\n\nConverting Audio Track\nForce Conversion is enabled");
        const double after = pane->tableView()->rectForRow(at(*pane, 1, 0)).size.height;
        // Four extra lines have to add more than 30 points, so each needs to bring over 7.5 on
        // average. This holds for differing line heights without fixing an exact number.
        EXPECT_GT(after, before + 30) << "four more lines";
        // The cell itself must have taken the new height, not just the table's layout, or the text
        // would run over the next row.
        EXPECT_EQ(cell->frame().size.height, after);
        // No line is cut off: the text lies within the row.
        const gfx::Rect text = cell->titleLabel()->convertRectToView(cell->titleLabel()->bounds(), cell.get());
        // Measured at the width the label really has, since a narrower label wraps into more lines
        // and needs more height.
        EXPECT_GE(text.size.height, cell->titleLabel()->sizeThatFits({text.size.width, 1e6}).height);
        EXPECT_LE(text.maxY(), after);
        EXPECT_TRUE(host->pushes.empty());
        keep("item-pane-status-" + spec.name + ".png");

        // Stays expanded through a reload.
        disappear(pane);
        appear(pane);
        settle();
        EXPECT_TRUE(pane->statusExpanded());
        // A search from position 0 that returns 0 means that the text starts with the expanded
        // form.
        EXPECT_EQ(statusText(*pane).rfind("Converting Video Track\n", 0), 0u);
        closeWindow();
    }
}

// Follows the switch on and off again. Each change must reach the stored settings, update the
// status text and ask the host once for a restart that depends on the conversion having changed.
TEST_F(ItemPane, ForceConversionIsSavedAndAsksTheHostToRestartIfTheConversionChanged)
{
    for (const ScreenSpec& spec : devices()) {
        SCOPED_TRACE(spec.name);
        Video v = videoOn(spec);
        auto pane = open(v.item);
        auto control = pane->forceConversionCell()->switchView();
        EXPECT_EQ(pane->forceConversionCell()->titleLabel()->text(), "Force Conversion");
        EXPECT_EQ(control->accessibilityLabel(), "Force Conversion");
        // The note under the switch shows whole.
        auto note = std::dynamic_pointer_cast<ui::TableHeaderFooterView>(pane->tableView()->footerViewForSection(0));
        ASSERT_TRUE(note);
        EXPECT_EQ(note->textLabel()->text(), "Enable if encountering playback issues.");
        EXPECT_GE(pane->tableView()->rectForFooterInSection(0).size.height,
                  note->textLabel()->sizeThatFits({290, 1e6}).height);
        EXPECT_FALSE(control->isOn());
        // Kept to show later that switching off brings back exactly this text. It depends on the
        // fixture's item, so it is not spelled out.
        const std::string directStatus = statusText(*pane);
        EXPECT_NE(directStatus, "Both tracks will be converted");

        tapView(*control);
        EXPECT_TRUE(control->isOn());
        EXPECT_TRUE(stored(v.item)->forceConversion());
        // The pane asks for the conditional restart, leaving the decision to the host, and not for
        // the unconditional one counted in restarts.
        EXPECT_EQ(host->conditionalRestarts, 1);
        EXPECT_EQ(host->restarts, 0);
        EXPECT_EQ(statusText(*pane), "Both tracks will be converted");
        // The status text changes without the row being tapped, so the table must measure the row
        // again and not keep the height of the old text.
        EXPECT_EQ(pane->tableView()->rectForRow(at(*pane, 1, 0)).size.height,
                  pane->conversionStatusCell()->heightForTableView(*pane->tableView()))
            << "the status row has the height of its new text";

        // An event that matches the stored state changes nothing and asks nothing.
        control->sendActionsForControlEvents(ui::Control::ValueChanged);
        settle();
        EXPECT_EQ(host->conditionalRestarts, 1);

        tapView(*control);
        EXPECT_FALSE(control->isOn());
        EXPECT_FALSE(stored(v.item)->forceConversion());
        EXPECT_EQ(host->conditionalRestarts, 2);
        // Switching off is a change of its own, hence the second request, and the status must
        // return to the text from before the first tap.
        EXPECT_EQ(statusText(*pane), directStatus);
        EXPECT_TRUE(host->pushes.empty());
        keep("item-pane-" + spec.name + ".png");
        closeWindow();
    }
}

TEST_F(ItemPane, QualityAndPassthroughOpenTheirScreensThroughTheHost)
{
    Video v;
    prepare(v, Tracks::Both, false);
    auto pane = open(v.item);
    // The quality row names the profile chosen for the network in use at the moment, so the
    // expected text is looked up for the same mode.
    const int32_t mode = OVConversionRuleManager::instance()->currentNetworkMode();
    auto profile = OVConversionProfileManager::instance()->selectedProfileForMode(mode);
    ASSERT_TRUE(profile);
    EXPECT_EQ(pane->conversionQualityCell()->titleLabel()->text(), "Conversion Quality");
    EXPECT_EQ(pane->conversionQualityCell()->label()->text(), profile->displayNameAndResolutionLimit());
    // Guards the comparison above, which two empty texts would also pass.
    EXPECT_FALSE(pane->conversionQualityCell()->label()->text().empty());

    // Row 1 of the conversion section opens the quality screen. The pane does not present it
    // itself but hands it to the host, which records it here.
    tapRow(*pane->tableView(), at(*pane, 1, 1));
    ASSERT_EQ(host->pushes.size(), 1u);
    auto profiles = std::dynamic_pointer_cast<OVConversionProfilesOverviewController>(host->pushes[0]);
    ASSERT_TRUE(profiles);
    EXPECT_EQ(profiles->title(), "Conversion Quality");
    // The pushed screen gets the same host as its delegate, so it can reach the player directly
    // and not through this pane.
    EXPECT_EQ(profiles->delegate(), host);

    tapRow(*pane->tableView(), at(*pane, 1, 2));
    ASSERT_EQ(host->pushes.size(), 2u);
    auto rules = std::dynamic_pointer_cast<OVConversionRulesOverviewController>(host->pushes[1]);
    ASSERT_TRUE(rules);
    EXPECT_EQ(rules->delegate(), host);
    EXPECT_FALSE(rules->hideFilesSection()) << "the player's passthrough settings show the files rules too";
    EXPECT_FALSE(pane->tableView()->indexPathForSelectedRow().has_value());
    // Opening the two screens changes no setting, so no restart may be asked for.
    EXPECT_EQ(host->conditionalRestarts, 0);
}

// The pane follows changes from elsewhere only while it is shown. The token stands for that
// subscription: it exists after appearing and is gone after leaving.
TEST_F(ItemPane, AChangeArrivingWhileShownTurnsTheSwitchUntilThePaneLeaves)
{
    Video v = videoOn(ScreenSpec::phone());
    auto pane = open(v.item);
    ASSERT_TRUE(pane->itemChangeToken().has_value());
    // The change comes from synchronisation and not from the switch, so the pane has to update
    // switch and status by itself.
    arriveFromAnotherDevice(v.item, [](OVItemSettings& s) { s.setForceConversion(true); });
    settle();
    EXPECT_TRUE(pane->forceConversionCell()->switchView()->isOn());
    EXPECT_EQ(statusText(*pane), "Both tracks will be converted");
    EXPECT_EQ(host->conditionalRestarts, 0) << "another device's change asks for nothing";

    disappear(pane);
    // Dropping the token on leaving is what keeps a hidden pane from reacting to the change that
    // follows.
    EXPECT_FALSE(pane->itemChangeToken().has_value());
    arriveFromAnotherDevice(v.item, [](OVItemSettings& s) { s.setForceConversion(false); });
    settle();
    EXPECT_TRUE(pane->forceConversionCell()->switchView()->isOn()) << "no longer following";
    // Appearing reads the stored settings afresh, which brings in the change that was missed while
    // the pane was away.
    appear(pane);
    settle();
    EXPECT_FALSE(pane->forceConversionCell()->switchView()->isOn());

    // A transition that begins and is then cancelled must also end without a token, so that no
    // subscription outlives it.
    pane->willBeginAppearanceTransition(cancelledTransition());
    pane->didEndAppearanceTransition(cancelledTransition());
    EXPECT_FALSE(pane->itemChangeToken().has_value());
}

}  // namespace
