// The sound and subtitle panes of an item, headless on the manual clock, on a phone and a tablet:
// which rows show for which item and settings, the rows' titles and values, what each tap saves,
// when playback is restarted through the host, the further panes and the server-version gate,
// the info alerts, the refresh when synchronisation brings a change, and a picture of each pane.
// Touches go through the platform; settings are read back from their stores.

#include "Source/player/OVAudioSettingsController.h"
#include "Source/player/OVAudioSubtitleSyncController.h"
#include "Source/player/OVLanguageSettingsController.h"
#include "Source/player/OVSubtitleSettingsController.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/AudioSession.h"
#include "Platform/Media/Route.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/SegmentedControl.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/Stepper.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/Switch.h"
#include "Platform/UI/Window.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/browse/OVSubtitlesEncodingController.h"
#include "Source/media/OVEncoding.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemSettings.h"
#include "Source/media/OVItemStreamSettings.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/OVSharedDataStoreEntry.h"
#include "Source/media/OVSynchronizedSharedDataManager.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "Source/ui-framework/OVTableViewCell.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/widgets/OVSettingsTableViewCell.h"
#include "Tests/Platform/Media/MediaTestSupport.h"
#include "Tests/Source/core/AppScreenFixture.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/Appearance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::ScreenSpec;
using testing_support::appear;
using testing_support::disappear;

// What a host (the player screen) hears from its panes.
class Host : public OVVideoDetailSettingsControllerDelegate {
public:
    // Only counted: no playback runs behind this host, so a test tells "no restart", "one" and
    // "two" apart by comparing the running total.
    void settingsControllerRequestPlaybackRestart(OVVideoDetailSettingsController&) override { ++restarts; }
    void settingsControllerPushController(OVVideoDetailSettingsController&,
                                          const std::shared_ptr<OVVideoDetailSettingsController>& pushed) override
    {
        // Keeps the pushed pane alive but doesn't show it. Tests look into pushes after a tap and
        // clear it themselves when they tap again on the same host.
        pushes.push_back(pushed);
    }
    // A request to go back is swallowed: the pane stays where it is until the test itself hides it
    // with disappear().
    void popSettingsController(OVVideoDetailSettingsController&) override {}
    int restarts = 0;
    std::vector<std::shared_ptr<OVVideoDetailSettingsController>> pushes;
};

// Filled by position, so the order of the fields matters: {"s-en", "English", 0, true} needs the 0
// for the channels to reach external. The name doubles as the key of the stored choice, while the
// rows show the language.
struct StreamSpec {
    std::string name;
    std::string language;  // "" for none
    // The count becomes a suffix of the title for 1, 2, 6 and 8 channels (Mono, Stereo, 5.1, 7.1);
    // with 3 the expected title is the bare language.
    int64_t channels = 0;  // audio; 0 for none
    bool external = false;
    bool picture = false;
};

// Builds one stream the way the panes read it: the type tells audio (2) from subtitles (4), and
// everything a title needs lies in the properties. A missing language or channel count is left out
// of the dictionary rather than stored as "" or 0, so the panes meet a property that is absent.
std::shared_ptr<OVMediaInfoStream> makeStream(int32_t type, const StreamSpec& s)
{
    auto stream = std::make_shared<OVMediaInfoStream>();
    stream->setName(s.name);
    stream->setType(type);
    auto props = std::make_shared<OVDictionary>();
    if (!s.language.empty()) (*props)[kOVPropertyLanguageName] = OVValue(s.language);
    if (s.channels) (*props)[kOVPropertyChannels] = OVValue(s.channels);
    // Subtitles carry two independent marks: the mime type says picture or text, and external is
    // written even when false. Their four combinations give "(embedded)", "(external)",
    // "(embedded, dvd)" and "(external, dvd)".
    if (type == 4) {
        (*props)[kOVPropertyMimeType] = OVValue(s.picture ? "subpicture/x-dvd" : "text/x-raw");
        (*props)[kOVPropertyExternal] = OVValue(s.external);
        (*props)[kOVPropertySubtitleReference] = OVValue("ref-" + s.name);
    } else {
        (*props)[kOVPropertyMimeType] = OVValue("audio/mpeg");
    }
    stream->setProperties(props);
    return stream;
}

// A server video with these audio and subtitle streams and the given choice (none: nothing chosen).
std::shared_ptr<Orvane_OVItem> makeItem(const std::string& id, const std::vector<StreamSpec>& audio,
                                        const std::vector<StreamSpec>& subtitles,
                                        std::optional<std::string> audioChoice = std::nullopt,
                                        std::optional<std::string> subtitleChoice = std::nullopt)
{
    // Stored settings outlive a test in the store: every item is new.
    static int made = 0;
    auto item = std::make_shared<Orvane_OVItem>();
    item->setItemId(id + "-" + std::to_string(++made));
    auto info = std::make_shared<OVMediaInfo>();
    info->setProperties(std::make_shared<OVDictionary>());
    std::vector<std::shared_ptr<OVMediaInfoStream>> streams;
    // Both kinds go into one list, audio first. A pane has to pick out its own by type, so an item
    // with streams of both kinds also checks that neither pane shows the other's.
    for (const auto& a : audio) streams.push_back(makeStream(2, a));
    for (const auto& s : subtitles) streams.push_back(makeStream(4, s));
    // The link is made in both directions by hand: each stream to its media info here, the info to
    // its streams on the next line.
    for (auto& s : streams) s->setMediaInfo(info);
    info->setStreams(streams);
    item->setMediaInfo(info);
    // Both names are written even when they are null, so "nothing chosen" is an explicit state of
    // the item and no automatic choice can stand in for it. The settings are asked for only once
    // the id and the media info are in place.
    auto choice = OVItemStreamSettings::streamSettingsForItem(item);
    choice->setAudioStreamName(audioChoice);
    choice->setSubtitleStreamName(subtitleChoice);
    return item;
}

// The usual course of a test: makeItem() stores a choice, show() builds a pane and puts it on
// screen, the tap helpers send touches at the rows' current frames and let the run loop turn, and
// the checks read the rows, the stores and the host. Because the stores and managers are shared by
// the whole process, SetUp and TearDown both reset them.
class SettingsPanes : public testing_support::AppScreenFixture {
protected:
    void SetUp() override
    {
        AppScreenFixture::SetUp();
        OVGlobalSettings::reset();
        OVAppInfo::resetForTesting();
        // The provider reads the member on each call, so a test can change serverVersion between
        // two panes. It captures this, which is why TearDown has to take it out before the fixture
        // goes.
        OVAppInfo::setCurrentServerVersionProvider([this] { return std::optional<double>(serverVersion); });
        OVSharedDataManager::resetInstanceForTesting();
        OVPlaybackManager::resetInstanceForTesting();
        ui::AlertPresenter::shared().reset();
        // The phone is the default; tests that run on both devices call useScreen() again in their
        // loops.
        useScreen(ScreenSpec::phone());
    }
    void TearDown() override
    {
        // The order matters. Dropping the panes and the window doesn't end a delayed restart,
        // because a pending one keeps its pane alive. The longest delay tested here is one second,
        // so the two seconds that follow let it fire while the host still exists, and not in the
        // middle of the next test.
        panes.clear();
        closeWindow();
        pump(2);  // pending delayed restarts run out
        // The player is stopped while its manager still exists; after the reset on the next line,
        // instance() would no longer lead to it. A manager without a player is allowed for.
        if (auto player = OVPlaybackManager::instance()->player()) player->stop();
        OVPlaybackManager::resetInstanceForTesting();
        av::AudioSession::resetForTesting();
        OVAppInfo::setCurrentServerVersionProvider(nullptr);
        OVAppInfo::resetForTesting();
        OVGlobalSettings::reset();
        OVSharedDataManager::resetInstanceForTesting();
        ui::AlertPresenter::shared().reset();
        AppScreenFixture::TearDown();
    }
    // The system version the platform reports (the app info reads it afresh).
    void useSystemVersion(const std::string& version)
    {
        // Changes the version alone and keeps the rest of the current profile. Call it before
        // show(): the device and the app info are reset afterwards, so that the next pane is built
        // against the new version.
        auto profile = ui::DeviceProfile::current();
        profile.systemVersion = version;
        ui::DeviceProfile::setCurrent(profile);
        ui::Device::resetForTesting();
        OVAppInfo::resetForTesting();
    }

    // The pane for the item, made from its interface, in a 320-point column as tall as the screen.
    template <class Pane>
    std::shared_ptr<Pane> show(const std::shared_ptr<Orvane_OVItem>& item)
    {
        // The item and the delegate are set before showInColumn() asks for the view, so the pane
        // already knows both when its rows are first made.
        auto pane = OVViewController::controllerFromNib<Pane>();
        pane->setItem(item);
        pane->setDelegate(host);
        showInColumn(pane);
        // The fixture owns each shown pane until the test ends. A test that wants to see a pane
        // released must clear this list as well as its own pointer.
        panes.push_back(pane);
        return pane;
    }
    // A pane's view in a 320-point column as tall as the screen, the pane told it appears.
    template <class Shown>
    void showInColumn(const std::shared_ptr<Shown>& pane)
    {
        // The view gets its frame before it enters the window, and the pane is told it appears
        // only after that. The pump and the layout at the end settle the rows, since taps are
        // aimed at frames that must be final. A pane shown earlier isn't told that it disappears,
        // so two panes can listen side by side.
        auto view = pane->view();
        view->setFrame({0, 0, 320, screen().size.height});
        showView(view, false);
        appear(pane);
        pump();
        window()->layoutIfNeeded();
    }

    static std::string titleOf(const std::shared_ptr<ui::TableCell>& cell)
    {
        // A null cell fails the cast just like a cell of another class. A row that has no cell
        // because it lies below the screen therefore reads "?" and makes a comparison of titles
        // fail visibly instead of crashing.
        auto settings = std::dynamic_pointer_cast<OVSettingsTableViewCell>(cell);
        return settings ? settings->titleLabel()->text() : "?";
    }
    // The titles of the rows the table shows in a section (after the last reload).
    static std::vector<std::string> shownTitles(OVTableView& table, int64_t section)
    {
        // Layout comes first, so that the rows counted and the cells fetched below belong to the
        // table's present state and not to the one before a tap.
        table.layoutIfNeeded();
        std::vector<std::string> out;
        for (int64_t row = 0; row < table.numberOfRowsInSection(section); ++row)
            out.push_back(titleOf(table.cellForRow(ui::IndexPath{section, row})));
        return out;
    }
    // The title of the row carrying the checkmark (and the style class "selected").
    static std::string checkedTitle(OVTableView& table)
    {
        table.layoutIfNeeded();
        // "none" is no row's title, so a table without any mark fails the comparison in the
        // caller. Only section 0 is searched, where the streams and the "off" row stand.
        std::string found = "none";
        for (int64_t row = 0; row < table.numberOfRowsInSection(0); ++row) {
            auto cell = std::dynamic_pointer_cast<OVSettingsTableViewCell>(table.cellForRow(ui::IndexPath{0, row}));
            if (!cell) continue;
            // Three signs have to agree on every row that has a cell: the accessory, the style
            // class and the text colour. Unmarked rows are compared too, so a mark that moved but
            // left the old title in the accent colour is caught.
            const bool checked = cell->accessoryType() == ui::TableCell::AccessoryType::Checkmark;
            EXPECT_EQ(checked, ui::style::styleClass(*cell->titleLabel()) == "selected") << cell->titleLabel()->text();
            // The stylesheet's accent (#2f9be3) marks the chosen title only.
            const gfx::Color c = cell->titleLabel()->textColor();
            // The accent's parts are about 0.184, 0.608 and 0.890. The tolerance of 0.01 is some
            // two and a half steps of 255, enough for rounding but not for another colour.
            const bool accent = std::abs(c.red - 0x2f / 255.0) < 0.01 && std::abs(c.green - 0x9b / 255.0) < 0.01 &&
                                std::abs(c.blue - 0xe3 / 255.0) < 0.01;
            EXPECT_EQ(checked, accent) << cell->titleLabel()->text();
            if (checked) found = cell->titleLabel()->text();
        }
        return found;
    }
    // The shown row of the section with the title.
    static std::shared_ptr<ui::TableCell> row(OVTableView& table, int64_t section, const std::string& title)
    {
        // Returns the first match, or null when the title isn't among the rows that have a cell;
        // callers must check for null before they ask for a frame.
        table.layoutIfNeeded();
        for (int64_t r = 0; r < table.numberOfRowsInSection(section); ++r) {
            auto cell = table.cellForRow(ui::IndexPath{section, r});
            if (titleOf(cell) == title) return cell;
        }
        return nullptr;
    }
    void tapCenter(const gfx::Rect& frame)
    {
        // The touch goes to a point in the window, not to the view, so whatever lies on top there
        // receives it. The pump handles its effects and the layout applies a reload, which leaves
        // the rows ready for the next tap.
        input().tap({frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2});
        pump();
        window()->layoutIfNeeded();
    }
    void tapRow(OVTableView& table, int64_t section, const std::string& title)
    {
        // The cell is looked up anew for each tap, as the tap before may have reloaded the table
        // and moved the rows. The assertion on the next line leaves only this helper: the test
        // goes on after a missing row, with the failure recorded.
        auto cell = row(table, section, title);
        ASSERT_TRUE(cell) << title;
        tapCenter(frameInWindow(*cell));
    }
    void tapView(const ui::View& view) { tapCenter(frameInWindow(view)); }
    // A tap on the right (plus) or left (minus) quarter of a control.
    void tapSide(const ui::View& view, bool right)
    {
        // The same two points serve the stepper and the two-segment colour control: on a control
        // 100 points wide the touch lands at 80 for plus or the second segment, and at 20 for
        // minus or the first.
        const gfx::Rect f = frameInWindow(view);
        input().tap({f.origin.x + f.size.width * (right ? 0.8 : 0.2), f.origin.y + f.size.height / 2});
        pump();
    }
    void tapAccessory(const std::shared_ptr<ui::TableCell>& cell)
    {
        // The glyph is a touch target of its own beside the row. Both the cell and the glyph must
        // exist, because the frame is taken from the glyph.
        ASSERT_TRUE(cell && cell->accessoryGlyphView());
        tapView(*cell->accessoryGlyphView());
    }
    // A drag along the slider that lifts the finger at the end.
    void dragSlider(const ui::Slider& slider, double from, double to)
    {
        // The ends are fractions of the slider's width, and the finger stays at mid-height. Unlike
        // the tap helpers this one doesn't pump: the boost test measures the time after the
        // release and does all the waiting itself.
        const gfx::Rect f = frameInWindow(slider);
        const double y = f.origin.y + f.size.height / 2;
        input().drag({{f.origin.x + f.size.width * from, y}, {f.origin.x + f.size.width * to, y}}, 0.1);
    }

    // The lowest version the sync test expects to be let through; 199.9900 is already refused. As
    // the default it lets the other tests open the sync pane.
    double serverVersion = 199.9901;
    // One host serves all panes of a test, so restarts is a running total across panes and
    // expected counts carry on from one step to the next.
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::vector<std::shared_ptr<OVViewController>> panes;
};

// Each entry leads to a different form of title: with 5.1, Stereo, Mono or 7.1 behind it, without
// a suffix for three channels, and "Unknown Language" where the language is empty. The order is
// neither alphabetical nor by channels, so the expected lists also show that the rows keep the
// order of the streams.
const std::vector<StreamSpec> kAudio = {
    {"a-es", "Spanish", 6}, {"a-en", "English", 2}, {"a-fr", "French", 3}, {"a-xx", "", 1}, {"a-de", "German", 8}};

// --- the audio pane ----------------------------------------------------------------------------------------

TEST_F(SettingsPanes, AudioRowsTitlesAndVisibility)
{
    // choice is the name of a stream and checked is the title of the row that should carry the
    // mark. The two options "Audio Sync" and "Volume Boost" are expected only when a stream is
    // chosen and the item isn't local; the other two rows stand in each case.
    struct Case {
        const char* what;
        std::vector<StreamSpec> audio;
        std::optional<std::string> choice;
        bool local;
        std::vector<std::string> streams;
        std::string checked;
        std::vector<std::string> options;
    } cases[] = {
        {"five streams, Spanish chosen",
         kAudio,
         "a-es",
         false,
         {"Spanish (5.1)", "English (Stereo)", "French", "Unknown Language (Mono)", "German (7.1)", "Disable Audio"},
         "Spanish (5.1)",
         {"Audio Sync", "Volume Boost", "Enable Surround Sound", "Preferred Languages"}},
        {"no streams",
         {},
         std::nullopt,
         false,
         {"Disable Audio"},
         "Disable Audio",
         {"Enable Surround Sound", "Preferred Languages"}},
        {"audio switched off",
         kAudio,
         std::nullopt,
         false,
         {"Spanish (5.1)", "English (Stereo)", "French", "Unknown Language (Mono)", "German (7.1)", "Disable Audio"},
         "Disable Audio",
         {"Enable Surround Sound", "Preferred Languages"}},
        {"downloaded, a stream chosen",
         kAudio,
         "a-en",
         true,
         {"Spanish (5.1)", "English (Stereo)", "French", "Unknown Language (Mono)", "German (7.1)", "Disable Audio"},
         "English (Stereo)",
         {"Enable Surround Sound", "Preferred Languages"}},
    };
    for (const ScreenSpec& spec : {ScreenSpec::phone(), ScreenSpec::tabletLandscape()}) {
        useScreen(spec);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(spec.name) + ": " + c.what);
            auto item = makeItem(std::string("audio-") + c.what, c.audio, {}, c.choice);
            // A path is what makes the item count as downloaded. The stream rows and the mark
            // stay, but sync and boost go although a stream is chosen.
            if (c.local) item->setPath(std::string("/videos/x.mp4"));
            auto pane = show<OVAudioSettingsController>(item);
            auto& table = *pane->tableView();
            EXPECT_EQ(pane->title(), "Audio");
            EXPECT_EQ(table.dataSource()->titleForHeader(table, 0), std::optional<std::string>("Language"));
            EXPECT_EQ(shownTitles(table, 0), c.streams);
            EXPECT_EQ(checkedTitle(table), c.checked);
            EXPECT_EQ(shownTitles(table, 1), c.options);
            // These cells are taken from the pane and not from the table, so the check also holds
            // in the cases where "Audio Sync" isn't among the rows.
            EXPECT_EQ(pane->surroundSoundCell()->accessoryType(), ui::TableCell::AccessoryType::DetailButton);
            EXPECT_EQ(pane->audioSyncCell()->accessoryType(), ui::TableCell::AccessoryType::DisclosureIndicator);
        }
    }
}

TEST_F(SettingsPanes, NamesFromTheServerReachTheTitlesAsPlainText)
{
    // Format directives and markup in a language name are shown as they are.
    const std::string odd = "%@ %s %n %d <b>x</b> 100%";
    // The subtitle is both external and a picture, so its title gets the longest suffix. The
    // suffix must stand untouched behind the odd name: if the name were used as a format, "%s" or
    // "%d" would be replaced or swallow it.
    auto item = makeItem("odd", {{"a-1", odd, 6}}, {{"s-1", odd, 0, true, true}}, "a-1", "s-1");
    auto audio = show<OVAudioSettingsController>(item);
    EXPECT_EQ(shownTitles(*audio->tableView(), 0), (std::vector<std::string>{odd + " (5.1)", "Disable Audio"}));
    auto subtitles = show<OVSubtitleSettingsController>(item);
    EXPECT_EQ(shownTitles(*subtitles->tableView(), 0), (std::vector<std::string>{odd + " (external, dvd)", "No Subtitles"}));
}

TEST_F(SettingsPanes, DelayTexts)
{
    // The cases fix the form of the text: two decimals, a sign for positive values too, and an
    // empty text for zero instead of "+0.00s". Sixty seconds stay seconds.
    struct Case {
        double audio, subtitle;
        const char* audioText;
        const char* subtitleText;
    } cases[] = {
        {1.5, -0.05, "+1.50s", "-0.05s"},
        {-0.25, 0.25, "-0.25s", "+0.25s"},
        {0, 60, "", "+60.00s"},
    };
    auto item = makeItem("delays", kAudio, {{"s-de", "German"}}, "a-es", "s-de");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.audioText);
        // The same item is used in each pass: the offsets are saved first and new panes are made
        // afterwards, so the texts come from the store and not from a refresh.
        auto settings = OVItemSettings::settingsForItem(item);
        settings->setAudioOffset(c.audio);
        settings->setSubtitleOffset(c.subtitle);
        settings->save();
        auto audio = show<OVAudioSettingsController>(item);
        EXPECT_EQ(audio->audioSyncCell()->label()->text(), c.audioText);
        auto subtitles = show<OVSubtitleSettingsController>(item);
        EXPECT_EQ(subtitles->subtitleSyncCell()->label()->text(), c.subtitleText);
    }
}

TEST_F(SettingsPanes, ChoosingAnAudioStreamSavesItAndRestartsOnce)
{
    auto item = makeItem("choose-audio", kAudio, {}, "a-es");
    auto pane = show<OVAudioSettingsController>(item);
    auto& table = *pane->tableView();
    // The chosen stream, and then "Disable Audio" twice: only real changes save and restart.
    tapRow(table, 0, "Spanish (5.1)");
    // The row tapped is already the choice. A tap alone must not restart; the totals below
    // therefore run 0, 1, 1, 2 over the four taps.
    EXPECT_EQ(host->restarts, 0);
    tapRow(table, 0, "Disable Audio");
    EXPECT_EQ(host->restarts, 1);
    // "Disable Audio" is stored as a missing stream name, the same state makeItem() writes when
    // it's given no choice.
    EXPECT_EQ(OVItemStreamSettings::streamSettingsForItem(item)->audioStreamName(), std::nullopt);
    EXPECT_EQ(checkedTitle(table), "Disable Audio");
    // Without a stream there's nothing to shift or amplify, so the two rows that need one go with
    // the choice. Once German is chosen the four are back.
    EXPECT_EQ(shownTitles(table, 1), (std::vector<std::string>{"Enable Surround Sound", "Preferred Languages"}));
    tapRow(table, 0, "Disable Audio");
    EXPECT_EQ(host->restarts, 1);
    tapRow(table, 0, "German (7.1)");
    EXPECT_EQ(host->restarts, 2);
    EXPECT_EQ(OVItemStreamSettings::streamSettingsForItem(item)->audioStreamName(), std::optional<std::string>("a-de"));
    EXPECT_EQ(checkedTitle(table), "German (7.1)");
    EXPECT_EQ(shownTitles(table, 1).size(), 4u);
    // The table's own selection has to be cleared after a tap, which leaves the checkmark as the
    // only sign of the choice.
    EXPECT_EQ(table.indexPathForSelectedRow(), std::nullopt);
}

TEST_F(SettingsPanes, VolumeBoostRestartsHalfASecondAfterTheLastRelease)
{
    auto item = makeItem("boost", kAudio, {}, "a-es");
    auto pane = show<OVAudioSettingsController>(item);
    // The slider is taken by reference from the pane's cell, so value() below reads what the drags
    // have left there.
    const auto& slider = *pane->volumeBoostCell()->slider();
    // Three drags, each started within half a second of the last release.
    dragSlider(slider, 0.1, 0.3);
    pump(0.3);
    dragSlider(slider, 0.3, 0.9);
    pump(0.4);
    dragSlider(slider, 0.9, 0.6);
    // Kept as a number, because the saved gain is compared with it after the slider has had time
    // to change. The finger's position and the value need only agree within 0.05.
    const double released = slider.value();
    EXPECT_NEAR(released, 0.6, 0.05);
    pump(0.4);
    // Each release starts the half second afresh. The pauses of 0.3 and 0.4 are too short for the
    // first two releases, and 0.4 after the third is too. The gain is still 0 as well, so saving
    // waits together with the restart.
    EXPECT_EQ(host->restarts, 0);
    EXPECT_DOUBLE_EQ(OVItemSettings::settingsForItem(item)->audioGain(), 0);
    pump(0.2);
    // Now 0.6 seconds have passed since the last release, so the delay has run out once and the
    // value of the third drag is saved. The two further seconds below show that the earlier
    // releases left no restart behind.
    EXPECT_EQ(host->restarts, 1);
    EXPECT_DOUBLE_EQ(OVItemSettings::settingsForItem(item)->audioGain(), released);
    pump(2);
    EXPECT_EQ(host->restarts, 1);
    // Shown again, the slider stands at the saved boost.
    disappear(pane);
    auto again = show<OVAudioSettingsController>(item);
    // The expected value is narrowed to float and widened again, because the slider is compared
    // exactly: a value such as 0.6 has no exact float, and the plain double would differ in the
    // last digits.
    EXPECT_DOUBLE_EQ(again->volumeBoostCell()->slider()->value(), double(float(released)));
}

TEST_F(SettingsPanes, SurroundSwitchSavesTheDeviceSettingAndRestarts)
{
    auto pane = show<OVAudioSettingsController>(makeItem("surround", kAudio, {}, "a-es"));
    // The observer writes to this local through a reference, so its token has to be removed before
    // the test returns. The count shows that one tap saves the settings once, not once for each
    // value.
    int notices = 0;
    auto token = fnd::NotificationCenter::defaultCenter().observe(OVGlobalSettingsDidChangeNotification, nullptr,
                                                                  [&](const fnd::Notification&) { ++notices; });
    tapView(*pane->surroundSoundCell()->switchView());
    // The settings are fetched anew for every check, so the result comes from what was saved and
    // not from an object the pane may still be editing.
    EXPECT_TRUE(OVGlobalSettings::settings()->allowSurroundSound());
    EXPECT_EQ(host->restarts, 1);
    EXPECT_EQ(notices, 1);
    tapView(*pane->surroundSoundCell()->switchView());
    EXPECT_FALSE(OVGlobalSettings::settings()->allowSurroundSound());
    EXPECT_EQ(host->restarts, 2);
    fnd::NotificationCenter::defaultCenter().remove(token);
}

TEST_F(SettingsPanes, InfoButtonsShowTheirAlert)
{
    auto item = makeItem("info", kAudio, {{"s-de", "German"}}, "a-es", "s-de");
    auto audio = show<OVAudioSettingsController>(item);
    tapAccessory(audio->surroundSoundCell());
    auto subtitles = show<OVSubtitleSettingsController>(item);
    tapAccessory(subtitles->hardSubtitlesCell());
    // The presenter lists the alerts in the order they were shown: surround sound from the audio
    // pane first, then burn-in from the subtitle pane. The messages below are in the same order.
    const auto& shown = ui::AlertPresenter::shared().shownAlerts();
    ASSERT_EQ(shown.size(), 2u);
    const char* messages[] = {OVAudioSettingsController::kSurroundSoundInfo, OVSubtitleSettingsController::kHardSubtitlesInfo};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(shown[i]->title(), std::optional<std::string>("Info"));
        EXPECT_EQ(shown[i]->message(), messages[i]);
        EXPECT_EQ(shown[i]->buttonTitles(), std::vector<std::string>{"Ok"});
    }
    // Asking for information changes nothing: a tap on the glyph must not count as a tap on the
    // switch in the same row.
    EXPECT_EQ(host->restarts, 0);
}

TEST_F(SettingsPanes, SyncNeedsANewEnoughServer)
{
    auto item = makeItem("sync", kAudio, {{"s-de", "German"}}, "a-es", "s-de");
    struct Case {
        // Two neighbouring versions mark the border: the first is refused, the second is the
        // lowest one accepted. alerts is the number for each pane, so the two taps give 2 or 0 in
        // all.
        double version;
        size_t alerts;
    } cases[] = {{199.9900, 1}, {199.9901, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // The provider set in SetUp reads this member, so the change takes effect without
        // resetting the app info.
        serverVersion = c.version;
        // The presenter and the host outlast a pass, so both are emptied; otherwise the alerts of
        // the refused version would be counted again for the accepted one.
        ui::AlertPresenter::shared().reset();
        host->pushes.clear();
        auto audio = show<OVAudioSettingsController>(item);
        tapRow(*audio->tableView(), 1, "Audio Sync");
        auto subtitles = show<OVSubtitleSettingsController>(item);
        tapRow(*subtitles->tableView(), 1, "Subtitle Sync");
        const auto& alerts = ui::AlertPresenter::shared().shownAlerts();
        ASSERT_EQ(alerts.size(), 2 * c.alerts);
        for (const auto& alert : alerts)
            EXPECT_EQ(alert->message(), OVAppInfo::upgradeMessageForFeature(OVAppInfo::kFeatureAudioSubtitleSync));
        // A refused tap must show the alert and stop there. That an accepted one pushes the right
        // pane is checked in the next test.
        if (c.alerts) { EXPECT_TRUE(host->pushes.empty()); }
    }
}

TEST_F(SettingsPanes, FurtherPanesArePushedThroughTheHost)
{
    // The item has a chosen stream of each kind; without them the two sync rows wouldn't be there
    // to tap.
    auto item = makeItem("pushes", kAudio, {{"s-en", "English", 0, true}}, "a-es", "s-en");
    struct Case {
        const char* pane;
        const char* row;
        bool sync;  // else the preferred languages
    } cases[] = {{"audio", "Audio Sync", true},
                 {"audio", "Preferred Languages", false},
                 {"subtitles", "Subtitle Sync", true},
                 {"subtitles", "Preferred Languages", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pane) + ": " + c.row);
        // Emptied for each case, so that exactly one push belongs to the tap below and index 0 is
        // the pane it opened.
        host->pushes.clear();
        std::shared_ptr<OVTableView> table;
        if (std::string(c.pane) == "audio")
            table = show<OVAudioSettingsController>(item)->tableView();
        else
            table = show<OVSubtitleSettingsController>(item)->tableView();
        tapRow(*table, 1, c.row);
        ASSERT_EQ(host->pushes.size(), 1u);
        if (c.sync) {
            auto sync = std::dynamic_pointer_cast<OVAudioSubtitleSyncController>(host->pushes[0]);
            ASSERT_TRUE(sync);
            // The sync pane gets the very same item object and the same host, so what it asks for
            // reaches this host directly.
            EXPECT_EQ(sync->item(), item);
            EXPECT_EQ(sync->delegate(), host);
        } else {
            auto languages = std::dynamic_pointer_cast<OVLanguageSettingsController>(host->pushes[0]);
            ASSERT_TRUE(languages);
            // The language pane is pushed without a delegate, so it has no way to ask this host
            // for a restart.
            EXPECT_EQ(languages->delegate(), nullptr);
        }
    }
    // Opening a further pane is no change of playback; none of the four taps may restart.
    EXPECT_EQ(host->restarts, 0);
}

TEST_F(SettingsPanes, TheEncodingListSavesTheItemsChoiceAndRestarts)
{
    // The row for the encoding needs an external text stream as the choice; there are no audio
    // streams because this pane doesn't need them.
    auto item = makeItem("encoding", {}, {{"s-en", "English", 0, true}}, std::nullopt, "s-en");
    auto pane = show<OVSubtitleSettingsController>(item);
    EXPECT_EQ(pane->subtitleEncodingCell()->label()->text(), "Default (Autodetect)");
    tapRow(*pane->tableView(), 1, "Encoding for External Subtitles");
    ASSERT_EQ(host->pushes.size(), 1u);
    auto list = std::dynamic_pointer_cast<OVSubtitlesEncodingController>(host->pushes[0]);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->showDefaultValue());
    // Null means that nothing is stored for the item. The pane's label shows it as "Default
    // (Autodetect)", and the list marks it by having no selected encoding.
    EXPECT_EQ(list->selectedEncoding(), std::nullopt);

    // The list on screen: its first encoding, then its Default row.
    disappear(pane);
    showInColumn(list);
    ASSERT_GE(list->items().size(), 2u);
    // Entry 0 is the Default row and has no code, so entry 1 is the first real encoding. The code
    // is copied here to be compared with the store after the tap.
    ASSERT_EQ(list->items()[0], std::nullopt);
    const std::string code = *list->items()[1];
    // The row number equals the index in items(). As in tapRow(), a failed assertion leaves only
    // the lambda and not the test.
    auto tapListRow = [&](int64_t r) {
        auto cell = list->tableView()->cellForRow(ui::IndexPath{0, r});
        ASSERT_TRUE(cell);
        tapCenter(frameInWindow(*cell));
    };
    // The list is on screen and its pane has been told it disappeared, but the pane still exists.
    // The choice must reach it, be saved for the item and restart at once.
    tapListRow(1);
    EXPECT_EQ(host->restarts, 1);
    EXPECT_EQ(OVItemSettings::settingsForItem(item)->externalSubtitlesEncoding(), std::optional<std::string>(code));
    disappear(list);
    auto again = show<OVSubtitleSettingsController>(item);
    EXPECT_EQ(again->subtitleEncodingCell()->label()->text(), OVEncoding::encodingNameForCode(code));

    // Once the pane is gone, the list's choice changes nothing.
    disappear(again);
    // The pane that opened the list has two owners, this list of panes and the local pointer, and
    // the later pane has the same two. All of them are let go, while the encoding list lives on
    // through its own pointer and the host's pushes.
    panes.clear();
    pane.reset();
    again.reset();
    showInColumn(list);
    // The Default row would clear the encoding if anyone still acted on it. The stored code and
    // the total of one restart stay as they were, so the list neither keeps its pane alive nor
    // saves by itself.
    tapListRow(0);
    EXPECT_EQ(host->restarts, 1);
    EXPECT_EQ(OVItemSettings::settingsForItem(item)->externalSubtitlesEncoding(), std::optional<std::string>(code));
}

TEST_F(SettingsPanes, AChangeBroughtBySynchronisationRefreshesAShownPane)
{
    auto item = makeItem("synced", kAudio, {{"s-de", "German"}}, "a-es", "s-de");
    auto audio = show<OVAudioSettingsController>(item);
    auto subtitles = show<OVSubtitleSettingsController>(item);
    EXPECT_EQ(audio->audioSyncCell()->label()->text(), "");
    // A shown pane holds a token for changes of its item; without it the report below would go
    // unheard.
    ASSERT_TRUE(audio->itemChangeToken());

    // Another client's settings arrive: stored under the item's id, then reported by the manager.
    auto other = std::make_shared<Orvane_OVItem>();
    // A second object with the same id and media info stands for the same item in the store. The
    // panes' own item isn't touched, so they can show the new values only by reading the settings
    // again.
    other->setItemId(*item->itemId());
    other->setMediaInfo(item->mediaInfo());
    auto settings = OVItemSettings::settingsForItem(other);
    settings->setAudioOffset(1.5);
    settings->setSubtitleOffset(-0.05);
    settings->save();
    auto choice = OVItemStreamSettings::streamSettingsForItem(other);
    choice->setAudioStreamName(std::nullopt);
    // The subtitle choice stays as it was, while the audio is switched off: a refresh has to take
    // in the streams as well as the offsets.
    choice->setSubtitleStreamName(std::string("s-de"));
    choice->save();
    auto entry = std::make_shared<OVSharedDataStoreEntry>();
    // The entry only names what has changed, by the identifier the settings are kept under. It
    // carries no values, so everything must be saved before it's fired.
    entry->setType(1);
    entry->setItemId(item->identifierForSettings());
    OVSynchronizedSharedDataManager::instance()->fireNotificationsForEntry(entry);
    pump();
    // Both panes have been shown and neither was hidden, so one report has to refresh the two of
    // them. The offsets 1.5 and -0.05 appear as texts and the mark moves to "Disable Audio".
    EXPECT_EQ(audio->audioSyncCell()->label()->text(), "+1.50s");
    EXPECT_EQ(subtitles->subtitleSyncCell()->label()->text(), "-0.05s");
    EXPECT_EQ(checkedTitle(*audio->tableView()), "Disable Audio");
    // A change that comes from elsewhere is displayed but mustn't restart playback here; restarts
    // belong to taps in the panes.
    EXPECT_EQ(host->restarts, 0);

    // Off screen the panes no longer listen (and let go of themselves).
    disappear(audio);
    disappear(subtitles);
    // Hiding a pane has to give up its registrations. The external playback token is a plain
    // number, and 0 stands for none.
    EXPECT_FALSE(audio->itemChangeToken());
    EXPECT_FALSE(subtitles->itemChangeToken());
    EXPECT_EQ(subtitles->externalPlaybackChangeToken(), 0);
    // With the fixture's list and the local pointer gone, the pane must go too. If a registration
    // or a callback still held it, the weak pointer wouldn't expire.
    std::weak_ptr<OVAudioSettingsController> weakAudio = audio;
    panes.clear();
    audio.reset();
    EXPECT_TRUE(weakAudio.expired());
}

// A choice reloads the shown pane in place: every row stands and is laid out as in a pane shown
// afresh with that choice (the mark moved, and with it the room its title has).
TEST_F(SettingsPanes, AfterAChoiceTheRowsStandAsInAPaneShownAfresh)
{
    // Spanish is the choice at first and German after the tap, so two rows change: one loses the
    // mark and the other gains it. Both must end up laid out as in a new pane.
    auto item = makeItem("choose-layout", kAudio, {}, "a-es");
    auto pane = show<OVAudioSettingsController>(item);
    tapRow(*pane->tableView(), 0, "German (7.1)");
    ASSERT_EQ(checkedTitle(*pane->tableView()), "German (7.1)");
    // Made after the tap and for the same item, so it reads the saved choice and becomes the model
    // for the reloaded one.
    auto fresh = show<OVAudioSettingsController>(item);
    auto& reloaded = *pane->tableView();
    auto& shown = *fresh->tableView();
    reloaded.layoutIfNeeded();
    shown.layoutIfNeeded();
    for (int64_t section = 0; section < 2; ++section) {
        ASSERT_EQ(shownTitles(reloaded, section), shownTitles(shown, section));
        for (int64_t r = 0; r < shown.numberOfRowsInSection(section); ++r) {
            auto a = std::dynamic_pointer_cast<OVSettingsTableViewCell>(reloaded.cellForRow(ui::IndexPath{section, r}));
            auto b = std::dynamic_pointer_cast<OVSettingsTableViewCell>(shown.cellForRow(ui::IndexPath{section, r}));
            if (!b) continue;  // below the screen
            // A row that has a cell in the new pane must have one in the reloaded pane as well; a
            // row lost by the reload is a failure and isn't skipped.
            ASSERT_TRUE(a) << section << " " << r;
            SCOPED_TRACE(b->titleLabel()->text());
            EXPECT_EQ(a->frame(), b->frame());
            EXPECT_EQ(a->accessoryType(), b->accessoryType());
            // The frame of the content shows whether the room for the mark was given back or
            // taken, and the frame of the title whether the text followed.
            EXPECT_EQ(a->contentView()->frame(), b->contentView()->frame());
            EXPECT_EQ(a->titleLabel()->frame(), b->titleLabel()->frame());
        }
    }
}

// --- the subtitles pane ------------------------------------------------------------------------------------

const std::vector<std::string> kAll = {"Subtitle Sync", "Subtitle Size", "Subtitle Color", "Burn-in Subtitles",
                                       "Preferred Languages"};

TEST_F(SettingsPanes, SubtitleRowsFollowTheStreamAndTheBurnInState)
{
    // The four streams cover embedded and external, text and picture, and the last one has no
    // language as well. The titles below stand in the same order, with "No Subtitles" behind them.
    const std::vector<StreamSpec> streams = {{"s-de", "German"}, {"s-en", "English", 0, true}, {"s-fr", "French", 0, false, true},
                                             {"s-xx", "", 0, true, true}};
    const std::vector<std::string> titles = {"German (embedded)", "English (external)", "French (embedded, dvd)",
                                             "Unknown Language (external, dvd)", "No Subtitles"};
    // Two burn-in settings take part, one for all items and one for this item. The switch is on
    // but locked when all items are burnt in or the stream is a picture; the item's own setting
    // turns it on and leaves it usable. The encoding row goes when everything is burnt in, yet
    // stays when only the item is.
    struct Case {
        const char* what;
        std::optional<std::string> choice;
        bool local, globalBurnIn, itemBurnIn;
        std::vector<std::string> options;
        bool burnInOn, burnInEnabled;
    } cases[] = {
        {"no stream", std::nullopt, false, false, false, {"Preferred Languages"}, false, true},
        {"downloaded", "s-en", true, false, false, {"Preferred Languages"}, false, true},
        {"embedded text", "s-de", false, false, false, kAll, false, true},
        {"external text",
         "s-en",
         false,
         false,
         false,
         {"Subtitle Sync", "Subtitle Size", "Subtitle Color", "Encoding for External Subtitles", "Burn-in Subtitles",
          "Preferred Languages"},
         false,
         true},
        {"external text, burnt in for the item",
         "s-en",
         false,
         false,
         true,
         {"Subtitle Sync", "Subtitle Size", "Subtitle Color", "Encoding for External Subtitles", "Burn-in Subtitles",
          "Preferred Languages"},
         true,
         true},
        {"external text, burnt in everywhere", "s-en", false, true, false, kAll, true, false},
        {"picture", "s-fr", false, false, false, {"Subtitle Sync", "Burn-in Subtitles", "Preferred Languages"}, true, false},
        {"external picture",
         "s-xx",
         false,
         false,
         false,
         {"Subtitle Sync", "Burn-in Subtitles", "Preferred Languages"},
         true,
         false},
    };
    for (const ScreenSpec& spec : {ScreenSpec::phone(), ScreenSpec::tabletLandscape()}) {
        useScreen(spec);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(spec.name) + ": " + c.what);
            // Saved in each pass, also when it's false: the global setting outlasts an item, and
            // the case after "burnt in everywhere" would otherwise start with it on.
            auto global = OVGlobalSettings::settings();
            global->setForceHardSubtitles(c.globalBurnIn);
            global->save();
            auto item = makeItem(std::string("subs-") + c.what, {}, streams, std::nullopt, c.choice);
            if (c.local) item->setPath(std::string("/videos/x.mp4"));
            auto settings = OVItemSettings::settingsForItem(item);
            settings->setForceHardSubtitles(c.itemBurnIn);
            settings->save();
            auto pane = show<OVSubtitleSettingsController>(item);
            auto& table = *pane->tableView();
            EXPECT_EQ(pane->title(), "Subtitles");
            EXPECT_EQ(shownTitles(table, 0), titles);
            EXPECT_EQ(shownTitles(table, 1), c.options);
            // Without a chosen stream, or for a downloaded item, the burn-in row isn't shown, so
            // the switch isn't checked and the two flags in those cases have no effect.
            if (c.choice && !c.local) {
                EXPECT_EQ(pane->hardSubtitlesCell()->switchView()->isOn(), c.burnInOn);
                EXPECT_EQ(pane->hardSubtitlesCell()->switchView()->isEnabled(), c.burnInEnabled);
            }
            // Starts one past the last stream, which is the index of "No Subtitles" in titles. A
            // null choice equals no name and keeps it at 4; "s-fr" moves it to 2, "French
            // (embedded, dvd)".
            size_t chosen = streams.size();
            for (size_t i = 0; i < streams.size(); ++i)
                if (c.choice == streams[i].name) chosen = i;
            EXPECT_EQ(checkedTitle(table), titles[chosen]);
        }
    }
}

TEST_F(SettingsPanes, WithoutSoftSubtitlesTheBurnInRowNeverShows)
{
    // Has to come before the pane is made. The expected rows are those of embedded text on a newer
    // system, less "Burn-in Subtitles".
    useSystemVersion("5.1");
    auto pane = show<OVSubtitleSettingsController>(makeItem("old", {}, {{"s-de", "German"}}, std::nullopt, "s-de"));
    EXPECT_EQ(shownTitles(*pane->tableView(), 1),
              (std::vector<std::string>{"Subtitle Sync", "Subtitle Size", "Subtitle Color", "Preferred Languages"}));
}

TEST_F(SettingsPanes, SizeAndColourValues)
{
    auto item = makeItem("size", {}, {{"s-de", "German"}}, std::nullopt, "s-de");
    // The soft and the burnt-in scale get different values, so the text tells which one is shown:
    // 130% for the soft scale, where 70% would mean the wrong one.
    auto global = OVGlobalSettings::settings();
    global->setSubtitleScaleAdjustment(1.3f);
    global->setHardSubtitleScaleAdjustment(0.7f);
    global->setSubtitleColor(1);
    global->save();
    auto pane = show<OVSubtitleSettingsController>(item);
    EXPECT_EQ(pane->subtitleSizeCell()->valueLabel()->text(), "130%");
    // The scale is stored as a float, and 1.3f widened to double is off by about 0.00000005; hence
    // a tolerance instead of an exact comparison.
    EXPECT_NEAR(pane->subtitleSizeCell()->stepper()->value(), 1.3, 1e-6);
    EXPECT_EQ(pane->subtitleColorCell()->segmentedControl()->selectedSegmentIndex(), 1);
    EXPECT_EQ(pane->subtitleColorCell()->segmentedControl()->numberOfSegments(), 2);
    // The cell has its text although the row isn't shown for an embedded stream.
    EXPECT_EQ(pane->subtitleEncodingCell()->label()->text(), "Default (Autodetect)");

    // Soft subtitles: the stepper edits the soft scale, saves it rounded to thousandths and never restarts.
    const auto& stepper = *pane->subtitleSizeCell()->stepper();
    // One tap adds 0.1, so 1.3 becomes 1.4. The value is saved at once; no waiting is needed
    // before the store is read.
    tapSide(stepper, true);
    EXPECT_FLOAT_EQ(OVGlobalSettings::settings()->subtitleScaleAdjustment(), 1.4f);
    EXPECT_EQ(pane->subtitleSizeCell()->valueLabel()->text(), "140%");
    // Eight more taps would lead from 1.4 to 2.2, but the stepper stops at 2.0, and the label and
    // the store must stop with it.
    for (int i = 0; i < 8; ++i) tapSide(stepper, true);
    EXPECT_EQ(pane->subtitleSizeCell()->valueLabel()->text(), "200%");
    EXPECT_FLOAT_EQ(OVGlobalSettings::settings()->subtitleScaleAdjustment(), 2.0f);
    // Twenty taps down from 2.0 would reach 0. The lower limit of 0.5 is met after fifteen and the
    // other five change nothing.
    for (int i = 0; i < 20; ++i) tapSide(stepper, false);
    EXPECT_EQ(pane->subtitleSizeCell()->valueLabel()->text(), "50%");
    EXPECT_FLOAT_EQ(OVGlobalSettings::settings()->subtitleScaleAdjustment(), 0.5f);
    tapSide(*pane->subtitleColorCell()->segmentedControl(), false);
    EXPECT_EQ(OVGlobalSettings::settings()->subtitleColor(), 0u);
    // The taps above were for soft subtitles and must have left the other scale alone. The two
    // seconds that follow are longer than the delay used for burnt-in ones, so a restart wrongly
    // planned would show up.
    EXPECT_FLOAT_EQ(OVGlobalSettings::settings()->hardSubtitleScaleAdjustment(), 0.7f);
    pump(2);
    EXPECT_EQ(host->restarts, 0);
}

TEST_F(SettingsPanes, BurntInSizeAndColourRestartOneSecondAfterTheLastTap)
{
    // Saved before the pane is shown, so the pane starts in the burnt-in state and its stepper
    // edits the burnt-in scale.
    auto global = OVGlobalSettings::settings();
    global->setForceHardSubtitles(true);
    global->save();
    auto item = makeItem("hard", {}, {{"s-de", "German"}, {"s-en", "English"}}, std::nullopt, "s-de");
    auto pane = show<OVSubtitleSettingsController>(item);
    EXPECT_EQ(pane->subtitleSizeCell()->valueLabel()->text(), "100%");
    const auto& stepper = *pane->subtitleSizeCell()->stepper();
    const auto& colours = *pane->subtitleColorCell()->segmentedControl();

    // Size, colour, size within a second of each other: one restart a second after the last.
    tapSide(stepper, true);
    pump(0.6);
    tapSide(colours, true);
    pump(0.6);
    tapSide(stepper, true);
    // The values are saved with each tap, ahead of any restart: two taps of 0.1 make 1.2, and the
    // soft scale stays at 1.0.
    EXPECT_FLOAT_EQ(OVGlobalSettings::settings()->hardSubtitleScaleAdjustment(), 1.2f);
    EXPECT_FLOAT_EQ(OVGlobalSettings::settings()->subtitleScaleAdjustment(), 1.0f);
    EXPECT_EQ(OVGlobalSettings::settings()->subtitleColor(), 1u);
    // The last tap counts. The taps come 0.6 seconds apart, so no delay of one second runs out
    // between them; 0.9 after the third there's still nothing, and at 1.1 the single restart has
    // come.
    pump(0.9);
    EXPECT_EQ(host->restarts, 0);
    pump(0.2);
    EXPECT_EQ(host->restarts, 1);

    // A stream change restarts at once and takes the pending delayed restart with it.
    tapSide(stepper, true);
    pump(0.5);
    tapRow(*pane->tableView(), 0, "English (embedded)");
    // The total goes from 1 to 2 with the change of stream. If the tap on the stepper half a
    // second earlier still had its restart pending, the two seconds below would raise it to 3.
    EXPECT_EQ(host->restarts, 2);
    pump(2);
    EXPECT_EQ(host->restarts, 2);

    // A pending restart outlives the pane.
    tapSide(colours, false);
    // Hiding the pane and closing the window must not cancel the restart, or the colour just saved
    // wouldn't reach the picture being played.
    disappear(pane);
    closeWindow();
    std::weak_ptr<OVSubtitleSettingsController> weak = pane;
    panes.clear();
    pane.reset();
    // All owners known to the test are gone, so what keeps the pane is the pending restart itself.
    // After it has fired, the total is 3 and the pane is released.
    EXPECT_FALSE(weak.expired());
    pump(1.1);
    EXPECT_EQ(host->restarts, 3);
    EXPECT_TRUE(weak.expired());
}

TEST_F(SettingsPanes, BurnInSwitchSavesAndRestartsAtOnce)
{
    auto item = makeItem("burn", {}, {{"s-en", "English", 0, true}}, std::nullopt, "s-en");
    auto pane = show<OVSubtitleSettingsController>(item);
    EXPECT_TRUE(row(*pane->tableView(), 1, "Encoding for External Subtitles"));
    tapView(*pane->hardSubtitlesCell()->switchView());
    // The switch writes the item's setting and not the global one, and the pane's own state
    // follows. The restart comes with the tap, without the one-second delay of size and colour.
    EXPECT_TRUE(OVItemSettings::settingsForItem(item)->forceHardSubtitles());
    EXPECT_TRUE(pane->hardSubtitles());
    EXPECT_EQ(host->restarts, 1);
    tapView(*pane->hardSubtitlesCell()->switchView());
    EXPECT_FALSE(OVItemSettings::settingsForItem(item)->forceHardSubtitles());
    EXPECT_EQ(host->restarts, 2);
    // Choosing "No Subtitles" twice restarts once.
    tapRow(*pane->tableView(), 0, "No Subtitles");
    // The second tap meets a choice that is already null, so it neither saves nor restarts; the
    // total of 3 is two taps on the switch and one change of stream.
    tapRow(*pane->tableView(), 0, "No Subtitles");
    EXPECT_EQ(host->restarts, 3);
    EXPECT_EQ(OVItemStreamSettings::streamSettingsForItem(item)->subtitleStreamName(), std::nullopt);
    EXPECT_EQ(shownTitles(*pane->tableView(), 1), std::vector<std::string>{"Preferred Languages"});
}

TEST_F(SettingsPanes, ExternalPlaybackWithoutAdjustmentShowsTheNote)
{
    useSystemVersion("7.1");
    auto item = makeItem("airplay", {}, {{"s-de", "German"}}, std::nullopt, "s-de");
    auto pane = show<OVSubtitleSettingsController>(item);
    // The starting point: on the same system, but without external playback, size and colour are
    // there. What follows is thus due to the route alone.
    EXPECT_EQ(shownTitles(*pane->tableView(), 1), kAll);

    // A downloaded clip plays; the route moves to AirPlay.
    auto clip = Orvane_OVItem::deJSONize(testing_support::parseJson(
        R"({"itemId": "v-a", "itemClass": "FileSystemLoader:VideoFile", "properties": {"Name": "Clip A"}})"));
    clip->setPath(media_test::mediaFile("Movies/Clip A.mp4"));
    // The clip that plays isn't the item of the pane. The note depends on the player's state and
    // not on which item the pane belongs to.
    auto manager = OVPlaybackManager::instance();
    auto player = manager->player();
    manager->playItem(clip, OVItemPath::make({}, nullptr), {clip}, false);
    // Playback starts in its own time, so the test waits for an item with a limit of 20 seconds.
    // The route is changed only afterwards, and it has to be added before it can be picked.
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return player->currentItem() != nullptr; }, 20));
    av::Route airplay{"tv", "Living Room", av::kAudioSessionPortAirPlay};
    av::AudioSession::shared()->addRoute(airplay);
    ASSERT_TRUE(av::RouteController().pick(airplay));
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return player->externalPlaybackActive(); }, 20));
    // The player already reports external playback here; the pump lets the pane handle the news
    // and rebuild its rows.
    pump();
    // The note takes the place of the two rows for size and colour. Sync and burn-in remain, as
    // they work without the device that draws the subtitles.
    const std::vector<std::string> withNote = {"Subtitle Sync", OVSubtitleSettingsController::kExternalPlaybackNote,
                                               "Burn-in Subtitles", "Preferred Languages"};
    EXPECT_EQ(shownTitles(*pane->tableView(), 1), withNote);
    keep("subtitles-pane-external-playback.png");

    // Burnt in, the server draws them: size and colour come back at once.
    tapView(*pane->hardSubtitlesCell()->switchView());
    EXPECT_EQ(shownTitles(*pane->tableView(), 1), kAll);
    tapView(*pane->hardSubtitlesCell()->switchView());
    EXPECT_EQ(shownTitles(*pane->tableView(), 1), withNote);

    // On a system that adjusts subtitles during external playback the note never shows.
    disappear(pane);
    // The version is changed while no pane is listening, and a new pane is made for it. External
    // playback is still active, so only the system's version explains that the rows are back.
    useSystemVersion("8.4");
    auto newer = show<OVSubtitleSettingsController>(item);
    EXPECT_EQ(shownTitles(*newer->tableView(), 1), kAll);
    player->stop();
}

TEST_F(SettingsPanes, ReportsFromAnotherThreadAreHandledOnTheMainThread)
{
    auto item = makeItem("thread", kAudio, {{"s-de", "German"}}, "a-es", "s-de");
    auto audio = show<OVAudioSettingsController>(item);
    auto subtitles = show<OVSubtitleSettingsController>(item);
    // Must exist before the first report, since the warnings are written while the foreign threads
    // run.
    testing_support::ConsoleCapture console;

    // The facade's external playback, reported from a foreign thread.
    auto player = OVSubtitleSettingsController::player();
    // Joined at once, so the warning has been written before the console is read. The thread only
    // delivers the report; nothing about external playback has really changed, which is why the
    // rows at the end are still complete.
    std::thread([&] { player->didChangeValueForKey("externalPlaybackActive", false, false); }).join();
    EXPECT_TRUE(console.contains("OVSubtitleSettingsController: a change of \"externalPlaybackActive\" arrived off the main thread"));

    // A change of the item's settings, reported from a foreign thread.
    auto settings = OVItemSettings::settingsForItem(item);
    // Saved on the main thread before the report goes out, so the foreign thread brings only the
    // news that something changed.
    settings->setAudioOffset(-0.5);
    settings->setSubtitleOffset(2);
    settings->save();
    auto entry = std::make_shared<OVSharedDataStoreEntry>();
    entry->setType(1);
    entry->setItemId(item->identifierForSettings());
    auto manager = OVSynchronizedSharedDataManager::instance();
    std::thread([&] { manager->fireNotificationsForEntry(entry); }).join();
    // Both panes listen for the same item, and each has to notice the wrong thread and write a
    // warning under its own name.
    EXPECT_TRUE(console.contains("OVAudioSettingsController: a change of the item's settings arrived off the main thread"));
    EXPECT_TRUE(console.contains("OVSubtitleSettingsController: a change of the item's settings arrived off the main thread"));
    // The refresh itself waits for the main run loop. Only after this turn may the labels be
    // compared, which shows that the report was handed over and not lost.
    pump();
    EXPECT_EQ(audio->audioSyncCell()->label()->text(), "-0.50s");
    EXPECT_EQ(subtitles->subtitleSyncCell()->label()->text(), "+2.00s");
    EXPECT_EQ(shownTitles(*subtitles->tableView(), 1), kAll);
}

TEST_F(SettingsPanes, PicturesOfBothPanes)
{
    // The external text stream as the choice brings out the longest list of subtitle options, and
    // the audio offset saved below puts a text into the sync row.
    auto item = makeItem("picture", kAudio, {{"s-de", "German"}, {"s-en", "English", 0, true}}, "a-es", "s-en");
    auto settings = OVItemSettings::settingsForItem(item);
    settings->setAudioOffset(0.25);
    settings->save();
    for (const ScreenSpec& spec : {ScreenSpec::phone(), ScreenSpec::tabletLandscape()}) {
        useScreen(spec);
        auto audio = show<OVAudioSettingsController>(item);
        // The hosts show the panes over the dark background of the application.
        window()->setBackgroundColor(gfx::Color(0x1c / 255.0, 0x1c / 255.0, 0x1e / 255.0, 1));
        // Lets 0.3 seconds of frames pass, so that the picture isn't taken in the middle of a
        // change.
        frames(0.3);
        EXPECT_EQ(audio->headerHeight(), 32);
        ASSERT_TRUE(audio->cellBackgroundColor());
        // The name of the screen is part of the file's name, so the pictures of the phone and the
        // tablet don't overwrite each other.
        EXPECT_TRUE(keep("audio-pane-" + spec.name + ".png"));
        auto subtitles = show<OVSubtitleSettingsController>(item);
        // Set again after the second show(), so that this picture has the same dark background as
        // the one of the audio pane.
        window()->setBackgroundColor(gfx::Color(0x1c / 255.0, 0x1c / 255.0, 0x1e / 255.0, 1));
        frames(0.3);
        EXPECT_EQ(subtitles->headerHeight(), 32);
        // The stylesheet's panel colour lies behind the rows.
        auto cell = std::dynamic_pointer_cast<OVTableViewCell>(row(*subtitles->tableView(), 1, "Subtitle Sync"));
        // Fails when the row isn't found or isn't of the expected class, before its background is
        // compared with the colour the pane reports.
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->backgroundColor(), subtitles->cellBackgroundColor());
        EXPECT_TRUE(keep("subtitles-pane-" + spec.name + ".png"));
    }
}

}  // namespace
