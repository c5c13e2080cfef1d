// The conversion profile screens (the profile per network mode with its reset, the per-mode
// picker with the track-keeping policy) and the conversion rule screens (track and file rules
// with their reset, a rule's values with their explanations). Phone and tablet, the project
// stylesheet, the manual clock; taps go through the platform, values through the managers.

#include "Source/browse/OVConversionProfilesOverviewController.h"
#include "Source/browse/OVConversionProfilesSelectController.h"
#include "Source/browse/OVConversionRulesDetailContoller.h"
#include "Source/browse/OVConversionRulesOverviewController.h"
#include "Source/browse/OVDownloadTrackKeepingPolicyController.h"

#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Network/Reachability.h"
#include "Platform/UI/ActionSheet.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/InterfaceRegistry.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/NavigationItem.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/TableHeaderFooterView.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVServerAddress.h"
#include "Source/media/OVConversionProfile.h"
#include "Source/media/OVConversionProfileManager.h"
#include "Source/media/OVConversionRule.h"
#include "Source/media/OVConversionRuleManager.h"
#include "Source/ui-framework/OVTableViewCell.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/widgets/OVSettingsTableViewCell.h"
#include "Tests/Source/player/SettingsPaneFixture.h"
#include "Tests/Support/RouteTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace settings_pane_test;
using Strings = std::vector<std::string>;
using Marks = std::vector<bool>;

// Network modes are plain numbers. The tests use 0 for local Wi-Fi, 1 for remote Wi-Fi, 2 for
// cellular and 3 for downloads. On the profiles overview the row number doubles as the mode, so a
// tap on row 2 must push a picker whose mode is 2.
constexpr int64_t kCellular = 2;

// What a row shows: its title, its value, whether it is ticked, and the title's style classes.
struct Row {
    std::string title;
    std::string value;
    // Read from the checkmark accessory alone, so a row with a disclosure arrow counts as not
    // ticked.
    bool ticked = false;
    // This means different things on different screens: in the picker it goes with the tick, while
    // on the profiles overview it marks the current network mode and no tick is shown.
    bool selectedClass = false;
    bool resetClass = false;
};

// Fixture shared by the profile and rule tests. Its helpers take model positions, the sections and
// rows the controllers think in, and let the wrapper translate them to table positions. The two
// differ as soon as a section is hidden. What a screen shows is read through rowAt and its
// relatives and what is stored through the managers, so a test can tell a wrong display from a
// wrong store.
class ConversionScreens : public PaneFixture {
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        // Both managers are process-wide instances. They are dropped once the base fixture is set
        // up, so that a test does not start with an object left by an earlier one.
        OVConversionProfileManager::resetInstanceForTesting();
        OVConversionRuleManager::resetInstanceForTesting();
    }
    void TearDown() override
    {
        // The connection and the reachability pattern are changed by the network mode test only,
        // but they are global and are therefore put back after each test. The base fixture goes
        // last, mirroring SetUp.
        OVServer::resetForTesting();
        net::Reachability::resetForTesting();
        OVConversionRuleManager::resetInstanceForTesting();
        OVConversionProfileManager::resetInstanceForTesting();
        PaneFixture::TearDown();
    }

    static std::shared_ptr<OVConversionProfileManager> profiles() { return OVConversionProfileManager::instance(); }
    static std::shared_ptr<OVConversionRuleManager> rules() { return OVConversionRuleManager::instance(); }
    static std::shared_ptr<OVConversionRule> rule(const std::string& id) { return rules()->ruleForMimeType(id); }
    // Asks the manager and not the screen. The result is dereferenced unchecked, so the id has to
    // be one the manager knows.
    static std::string valueOf(const std::string& id) { return rules()->valueForRule(rule(id))->name(); }
    static std::string selectedProfileId(int64_t mode) { return profiles()->selectedProfileForMode(mode)->profileId(); }

    // The cell at the model position, scrolled into view.
    static std::shared_ptr<ui::TableCell> cellAt(OVTableViewWrapper& wrapper, const ui::IndexPath& indexPath)
    {
        // Scrolls without animation and lays out at once, so the cell for the new position exists
        // when it is asked for. The scroll offset stays changed afterwards, which matters to code
        // that captures or measures the screen next. The result may be null, as rowAt allows for.
        auto table = wrapper.tableView();
        table->scrollToRow(wrapper.indexPathToTableViewIndexPath(indexPath), ui::TableView::ScrollPosition::Middle, false);
        table->layoutIfNeeded();
        return wrapper.cellForRowAtIndexPath(indexPath);
    }
    // The row at the model position, scrolled into view and read from the table.
    static Row rowAt(OVTableViewWrapper& wrapper, const ui::IndexPath& indexPath)
    {
        auto cell = cellAt(wrapper, indexPath);
        Row row;
        // A missing cell becomes a row with a telling title, so the comparison in the test fails
        // with readable text where a null pointer would have crashed the run.
        if (!cell) {
            row.title = "<not shown>";
            return row;
        }
        row.ticked = cell->accessoryType() == ui::TableCell::AccessoryType::Checkmark;
        // Two kinds of cell occur. Settings cells carry their own title and value labels. The rule
        // detail screen uses plain cells, for which only the title and the tick are filled in:
        // value stays empty and both class flags stay false even when the row is ticked.
        if (auto settings = std::dynamic_pointer_cast<OVSettingsTableViewCellWithLabel>(cell)) {
            row.title = settings->titleLabel()->text();
            row.value = settings->label()->text();
            row.selectedClass = ui::style::hasStyleClass(*settings->titleLabel(), "selected");
            row.resetClass = ui::style::hasStyleClass(*settings->titleLabel(), "reset");
        } else {
            row.title = cell->textLabel()->text();
        }
        return row;
    }
    // Rows whose value is cut short (its label narrower than its text) in a section.
    static Strings cutValuesOf(OVTableViewWrapper& wrapper, int64_t section)
    {
        Strings cut;
        const int64_t rows = wrapper.tableView()->numberOfRowsInSection(wrapper.sectionToTableViewSection(section));
        for (int64_t r = 0; r < rows; ++r) {
            auto cell = std::dynamic_pointer_cast<OVSettingsTableViewCellWithLabel>(cellAt(wrapper, {section, r}));
            // Rows of another cell type are passed over, so an empty result alone does not prove
            // that values were shown. The tests also compare the values themselves with valuesOf.
            if (!cell) continue;
            // The label's frame is only meaningful after the cell has been laid out at its present
            // width.
            cell->layoutIfNeeded();
            auto& value = *cell->label();
            // Half a point of slack absorbs rounding. A label 80 wide with text needing 80.4
            // passes, since 80.5 is not below 80.4, while text needing 81 is reported as cut.
            if (!value.text().empty() && value.frame().size.width + 0.5 < value.intrinsicContentSize().width)
                cut.push_back(value.text());
        }
        return cut;
    }
    static Strings titlesOf(OVTableViewWrapper& wrapper, int64_t section)
    {
        Strings titles;
        const int64_t rows = wrapper.tableView()->numberOfRowsInSection(wrapper.sectionToTableViewSection(section));
        // Each row is scrolled to in turn, so long lists are read completely on the small screen
        // too. The table is left at the section's last row.
        for (int64_t r = 0; r < rows; ++r) titles.push_back(rowAt(wrapper, {section, r}).title);
        return titles;
    }
    static Strings valuesOf(OVTableViewWrapper& wrapper, int64_t section)
    {
        Strings values;
        const int64_t rows = wrapper.tableView()->numberOfRowsInSection(wrapper.sectionToTableViewSection(section));
        for (int64_t r = 0; r < rows; ++r) values.push_back(rowAt(wrapper, {section, r}).value);
        return values;
    }
    // Suited only to sections made of settings cells whose tick and "selected" class go together.
    // On the rule detail screen a ticked plain cell has no class flag, and on the profiles
    // overview the current mode has the class without a tick. Either would fail the check inside,
    // so those tests collect their marks by hand.
    static Marks ticksOf(OVTableViewWrapper& wrapper, int64_t section)
    {
        Marks marks;
        const int64_t rows = wrapper.tableView()->numberOfRowsInSection(wrapper.sectionToTableViewSection(section));
        for (int64_t r = 0; r < rows; ++r) {
            const Row row = rowAt(wrapper, {section, r});
            // A ticked row's title is marked "selected" too, and only a ticked one.
            EXPECT_EQ(row.ticked, row.selectedClass) << row.title;
            marks.push_back(row.ticked);
        }
        return marks;
    }
    // The header title shown over a model section (none when the table shows no header there).
    static std::optional<std::string> headerOf(OVTableViewWrapper& wrapper, int64_t section)
    {
        auto table = wrapper.tableView();
        // The header's rectangle and view are asked for by table section, hence the translation
        // first. An absent header gives no value, which is not the same as a header with empty
        // text, and the reset sections are checked for the former.
        const int64_t shown = wrapper.sectionToTableViewSection(section);
        table->scrollRectToVisible(table->rectForHeaderInSection(shown), false);
        table->layoutIfNeeded();
        auto header = std::dynamic_pointer_cast<ui::TableHeaderFooterView>(table->headerViewForSection(shown));
        if (!header) return std::nullopt;
        return header->textLabel()->text();
    }
    void tapModelRow(OVTableViewWrapper& wrapper, const ui::IndexPath& indexPath)
    {
        // Translating here lets a test name the reset row {2, 0} even when the file section is
        // hidden and the table has that row at {1, 0}.
        tapRow(*wrapper.tableView(), wrapper.indexPathToTableViewIndexPath(indexPath));
    }

    std::shared_ptr<OVConversionProfilesOverviewController> openProfiles()
    {
        return show(OVViewController::controllerFromNib<OVConversionProfilesOverviewController>());
    }
    std::shared_ptr<OVConversionProfilesSelectController> openPicker(int64_t mode)
    {
        auto picker = OVViewController::controllerFromNib<OVConversionProfilesSelectController>();
        // The mode is given before the screen is shown, because title, profile list and ticks all
        // depend on it.
        picker->setMode(mode);
        return show(picker);
    }
    std::shared_ptr<OVConversionRulesOverviewController> openRules()
    {
        return show(OVViewController::controllerFromNib<OVConversionRulesOverviewController>());
    }
    std::shared_ptr<OVConversionRulesDetailContoller> openDetail(std::shared_ptr<OVConversionRule> shown)
    {
        auto detail = OVViewController::controllerFromNib<OVConversionRulesDetailContoller>();
        // The rule has to be in place before the screen is shown. The pointer is moved in, so it
        // must not be used here afterwards.
        detail->setConversionRule(std::move(shown));
        return show(detail);
    }
};

// --- conversion profiles ---------------------------------------------------------------------------

TEST_F(ConversionScreens, TheOverviewListsEachModesProfileAndPushesItsPicker)
{
    for (const ScreenSpec& spec : devices()) {
        SCOPED_TRACE(spec.name);
        useScreen(spec);
        // The host outlives each pass of the loop. Without clearing, the second device would find
        // two pushed controllers where exactly one is expected.
        host->pushes.clear();
        auto screen = openProfiles();
        EXPECT_TRUE(ui::InterfaceRegistry::hasInterface("OVConversionProfilesOverviewController"));
        auto& wrapper = *screen->tableViewWrapper();
        EXPECT_EQ(headerOf(wrapper, 0), "Playback On");
        EXPECT_EQ(titlesOf(wrapper, 0), (Strings{"Local WiFi", "Remote WiFi", "Cellular"}));
        // The defaults: 2560 kbit/s up to 720 lines, 768 and 512 kbit/s without a limit.
        EXPECT_EQ(valuesOf(wrapper, 0), (Strings{"2560 kbit/s, 720p", "768 kbit/s", "512 kbit/s"}));
        // Without a connection the current network mode is the local one.
        const Row local = rowAt(wrapper, {0, 0});
        EXPECT_TRUE(local.selectedClass);
        EXPECT_FALSE(rowAt(wrapper, {0, 1}).selectedClass);
        EXPECT_FALSE(rowAt(wrapper, {0, 2}).selectedClass);
        EXPECT_EQ(cellAt(wrapper, {0, 1})->accessoryType(), ui::TableCell::AccessoryType::DisclosureIndicator);
        const Row reset = rowAt(wrapper, {1, 0});
        EXPECT_EQ(reset.title, "Reset to Default");
        EXPECT_TRUE(reset.resetClass);
        EXPECT_EQ(cellAt(wrapper, {1, 0})->accessoryType(), ui::TableCell::AccessoryType::None);
        EXPECT_FALSE(headerOf(wrapper, 1));
        // Style values from the stylesheet.
        EXPECT_FLOAT_EQ(screen->headerHeight(), 44);
        // The property shows that the stylesheet was read, and the rectangle shows that the table
        // really uses it. One could be right while the other is not.
        EXPECT_EQ(screen->tableView()->rectForHeaderInSection(0).size.height, 44);
        EXPECT_LT(screen->tableView()->rectForFooterInSection(0).size.height, 1) << "collapsed";
        ASSERT_TRUE(screen->cellBackgroundColor());
        auto first = std::dynamic_pointer_cast<OVTableViewCell>(cellAt(wrapper, {0, 0}));
        ASSERT_TRUE(first);
        EXPECT_EQ(first->backgroundColor(), screen->cellBackgroundColor());
        keep("conversion-profiles-" + spec.name + ".png");

        // The third row is used because its mode, 2, cannot be confused with a mode left at its
        // initial 0.
        tapModelRow(wrapper, {0, 2});
        ASSERT_EQ(host->pushes.size(), 1u);
        auto picker = std::dynamic_pointer_cast<OVConversionProfilesSelectController>(host->pushes[0]);
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->mode(), kCellular);
        EXPECT_EQ(picker->title(), "Cellular");
        EXPECT_EQ(picker->delegate(), host);
        closeWindow();
    }
    // Checked once after the loop. The counter is not cleared between devices, so a restart
    // request on any of them would show up here.
    EXPECT_EQ(host->conditionalRestarts, 0);
}

TEST_F(ConversionScreens, TheCurrentNetworkModesRowIsMarked)
{
    // One route, over an interface that is Wi-Fi unless the cellular pattern names it.
    ASSERT_TRUE(testing_support::routeOnlyOver("eth0", "010200C0"));
    auto& reachability = net::Reachability::internet();
    auto connection = std::make_shared<OVConnectionConfiguration>();
    OVServer::setCurrentConnection(connection);
    // The address comes from a range reserved for documentation and is not a local one, so the
    // connection counts as remote. That is why the first case expects the second row and not the
    // first.
    connection->setCachedAddress(OVServerAddress::addressWithHostName("203.0.113.7", 443));
    struct Case {
        const char* cellularPattern;
        // One flag per overview row, in mode order. With "eth*" the pattern matches the interface
        // eth0, the connection counts as cellular and the mark moves to row 2.
        Marks marked;
    } cases[] = {{"", {false, true, false}}, {"eth*", {false, false, true}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cellularPattern);
        reachability.setCellularInterfacePattern(c.cellularPattern);
        auto screen = openProfiles();
        auto& wrapper = *screen->tableViewWrapper();
        // The style class is read directly, since the overview marks the current mode without
        // ticking it and ticksOf would report that as a mismatch.
        EXPECT_EQ((Marks{rowAt(wrapper, {0, 0}).selectedClass, rowAt(wrapper, {0, 1}).selectedClass,
                         rowAt(wrapper, {0, 2}).selectedClass}),
                  c.marked);
        closeWindow();
    }
}

TEST_F(ConversionScreens, AForcedProfileIsTickedAlwaysAndIgnoresTaps)
{
    for (const ScreenSpec& spec : devices()) {
        SCOPED_TRACE(spec.name);
        useScreen(spec);
        // The previous pass ends with 768 kbit/s stored for cellular. Without the reset the second
        // device would start with row 7 ticked, not row 6.
        profiles()->reset();
        host->conditionalRestarts = 0;
        auto picker = openPicker(kCellular);
        auto& wrapper = *picker->tableViewWrapper();
        EXPECT_EQ(headerOf(wrapper, 0), "Conversion Quality");
        EXPECT_EQ(titlesOf(wrapper, 0), (Strings{"64 kbit/s", "192-560 kbit/s", "384-768 kbit/s", "128 kbit/s", "256 kbit/s",
                                                 "384 kbit/s", "512 kbit/s", "768 kbit/s", "1024 kbit/s", "1536 kbit/s",
                                                 "2048 kbit/s"}));
        // A description wins over the resolution limit, which shows when there is no description.
        EXPECT_EQ(valuesOf(wrapper, 0), (Strings{"Required for Cellular", "Adaptive Streaming", "Adaptive Streaming", "",
                                                 "", "", "", "", "576p", "720p", "720p"}));
        EXPECT_EQ(cutValuesOf(wrapper, 0), Strings{});
        // Two ticks are right here: row 0 is the 64 kbit/s profile that cellular requires, and row
        // 6 is the chosen one, 512 kbit/s. The first stays whatever is chosen.
        const Marks defaults{true, false, false, false, false, false, true, false, false, false, false};
        EXPECT_EQ(ticksOf(wrapper, 0), defaults);
        // The forced row does not highlight when touched, whereas an ordinary row such as 3 does.
        EXPECT_EQ(cellAt(wrapper, {0, 0})->selectionStyle(), ui::TableCell::SelectionStyle::None);
        EXPECT_NE(rowAt(wrapper, {0, 3}).ticked, true);
        EXPECT_NE(cellAt(wrapper, {0, 3})->selectionStyle(), ui::TableCell::SelectionStyle::None);
        keep("conversion-profile-picker-" + spec.name + ".png");

        // The forced row: nothing stored, nothing asked.
        tapModelRow(wrapper, {0, 0});
        EXPECT_EQ(selectedProfileId(kCellular), "512c");
        EXPECT_EQ(ticksOf(wrapper, 0), defaults);
        EXPECT_EQ(host->conditionalRestarts, 0);
        // The chosen row again: nothing either.
        tapModelRow(wrapper, {0, 6});
        EXPECT_EQ(selectedProfileId(kCellular), "512c");
        EXPECT_EQ(host->conditionalRestarts, 0);
        // The tap changes nothing, yet the row must still lose its highlight.
        EXPECT_FALSE(wrapper.indexPathForSelectedRow());
        // Another profile is stored (for the next launch too) and the host is asked; two ticks.
        tapModelRow(wrapper, {0, 7});
        EXPECT_EQ(selectedProfileId(kCellular), "768c");
        EXPECT_EQ(host->conditionalRestarts, 1);
        EXPECT_EQ(ticksOf(wrapper, 0), (Marks{true, false, false, false, false, false, false, true, false, false, false}));
        // Dropping the manager forces a new one to be built. It can know of 768 kbit/s only from
        // the stored defaults, so this stands in for a relaunch. Mode 0 must still have its own
        // default, because selections are kept per mode.
        OVConversionProfileManager::resetInstanceForTesting();
        EXPECT_EQ(selectedProfileId(kCellular), "768c");
        EXPECT_EQ(selectedProfileId(0), "2560");
        closeWindow();
    }
}

TEST_F(ConversionScreens, ThePickerFootnoteAndPolicyRows)
{
    auto picker = openPicker(1);
    auto& wrapper = *picker->tableViewWrapper();
    auto table = picker->tableView();
    EXPECT_EQ(picker->title(), "Remote WiFi");
    // The footer is asked from the controller directly, so the long profile list need not be
    // scrolled to its end first.
    auto footer = std::dynamic_pointer_cast<ui::TableHeaderFooterView>(picker->viewForFooter(*table, 0));
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->textLabel()->text(), "Selected bitrate represents upper limit.");
    EXPECT_TRUE(ui::style::hasStyleClass(*footer, "footer"));
    EXPECT_FLOAT_EQ(picker->headerHeight(), 44);
    EXPECT_EQ(table->rectForHeaderInSection(1).size.height, 44);
    ASSERT_TRUE(picker->cellBackgroundColor());
    EXPECT_FLOAT_EQ(picker->footerHeight(), 36);
    EXPECT_EQ(table->rectForFooterInSection(0).size.height, 36);
    EXPECT_EQ(headerOf(wrapper, 1), "Preserve Original Tracks");
    EXPECT_EQ(titlesOf(wrapper, 1), (Strings{"Whenever possible", "Only when within bitrate limit"}));
    // The row number in this section equals the policy value: row 0 is policy 0 and row 1 is
    // policy 1. With nothing stored, policy 1 is in force.
    EXPECT_EQ(ticksOf(wrapper, 1), (Marks{false, true}));
}

TEST_F(ConversionScreens, ATappedPolicyIsStoredAgainAndTheHostAsked)
{
    for (const ScreenSpec& spec : devices()) {
        SCOPED_TRACE(spec.name);
        useScreen(spec);
        // Must also clear the stored policies, as the check that the key is absent would otherwise
        // fail on the second device.
        profiles()->reset();
        host->conditionalRestarts = 0;
        auto& defaults = fnd::UserDefaults::standard();
        ASSERT_TRUE(defaults.object(kOVSelectedTrackKeepingPoliciesKey).isNull());
        auto picker = openPicker(1);
        auto& wrapper = *picker->tableViewWrapper();
        EXPECT_EQ(ticksOf(wrapper, 1), (Marks{false, true}));
        // The stored policy again: written (the store held nothing) and the host asked.
        tapModelRow(wrapper, {1, 1});
        EXPECT_EQ(profiles()->trackKeepingPolicyForMode(1), 1u);
        const fnd::Value stored = defaults.object(kOVSelectedTrackKeepingPoliciesKey);
        ASSERT_TRUE(stored.isArray());
        // The policies are stored together as one array with a slot for each of the modes 0 to 3,
        // indexed by mode. Slot 1 is therefore the remote Wi-Fi policy. The 9 handed to asUInt
        // differs from the expected 1, so it cannot pass for it.
        ASSERT_EQ(stored.asArray().size(), 4u);
        EXPECT_EQ(stored.asArray()[1].asUInt(9), 1u);
        EXPECT_EQ(host->conditionalRestarts, 1);
        EXPECT_EQ(ticksOf(wrapper, 1), (Marks{false, true}));
        // The other policy.
        tapModelRow(wrapper, {1, 0});
        EXPECT_EQ(profiles()->trackKeepingPolicyForMode(1), 0u);
        // The count goes up by one for each tap on a policy, the unchanged one included. A profile
        // row behaves differently: tapping the chosen profile again asks nothing.
        EXPECT_EQ(host->conditionalRestarts, 2);
        EXPECT_EQ(ticksOf(wrapper, 1), (Marks{true, false}));
        EXPECT_EQ(profiles()->trackKeepingPolicyForMode(2), 1u) << "other modes keep theirs";
        closeWindow();
    }
}

TEST_F(ConversionScreens, OnlyNetworkModesZeroToThreeAreTakenByThePicker)
{
    struct Case {
        // A number outside 0 to 3 is ignored and the last accepted mode stays. After 2 and then 4
        // the picker is still on cellular with its 11 profiles. With 7 alone nothing was accepted,
        // so the mode remains 0 and the title stays empty.
        std::vector<int64_t> modes;  // given in order
        int64_t mode;
        std::string title;
        size_t profiles;
    } cases[] = {
        {{3}, 3, "Download", 6},
        {{2, 4}, 2, "Cellular", 11},
        {{2, -1}, 2, "Cellular", 11},
        {{1, 1000000}, 1, "Remote WiFi", 13},
        {{7}, 0, "", 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title + " after " + std::to_string(c.modes.back()));
        auto picker = OVViewController::controllerFromNib<OVConversionProfilesSelectController>();
        for (int64_t mode : c.modes) picker->setMode(mode);
        EXPECT_EQ(picker->mode(), c.mode);
        EXPECT_EQ(picker->title(), c.title);
        show(picker);
        EXPECT_EQ(picker->tableView()->numberOfRowsInSection(0), int64_t(c.profiles));
        // A tap on a policy stores it for the picker's own mode.
        tapModelRow(*picker->tableViewWrapper(), {1, 0});
        EXPECT_EQ(profiles()->trackKeepingPolicyForMode(c.mode), 0u);
        // Two cases end on cellular. If the policy stored by the first were left in place, the
        // second would pass even if its own tap had stored nothing.
        profiles()->reset();
        closeWindow();
    }
}

TEST_F(ConversionScreens, AStoredNeverKeepPolicyTicksNeitherRow)
{
    // This policy can be stored but has no row of its own, so neither row may claim it. The tap
    // that follows checks that the user can still leave that state by choosing an offered policy.
    profiles()->setTrackKeepingPolicy(OVConversionProfileManager::kNeverKeep, 1);
    auto picker = openPicker(1);
    auto& wrapper = *picker->tableViewWrapper();
    EXPECT_EQ(ticksOf(wrapper, 1), (Marks{false, false}));
    tapModelRow(wrapper, {1, 1});
    EXPECT_EQ(profiles()->trackKeepingPolicyForMode(1), 1u);
    EXPECT_EQ(ticksOf(wrapper, 1), (Marks{false, true}));
}

TEST_F(ConversionScreens, TheProfileResetSheetCancelsOrResetsEveryMode)
{
    for (const ScreenSpec& spec : devices()) {
        SCOPED_TRACE(spec.name);
        useScreen(spec);
        host->conditionalRestarts = host->restarts = 0;
        auto& registry = ui::PresentationRegistry::shared();
        // Modes 0, 2 and 3 get a profile other than their default, and mode 1 gets another policy.
        // The download mode has no row on the overview, so its reset can only be confirmed through
        // the manager further down.
        profiles()->changeProfileSelection(profiles()->profileForId("1024"), 0);
        profiles()->changeProfileSelection(profiles()->profileForId("256c"), kCellular);
        profiles()->changeProfileSelection(profiles()->profileForId("download-1080"), 3);
        profiles()->setTrackKeepingPolicy(0, 1);
        auto screen = openProfiles();
        auto& wrapper = *screen->tableViewWrapper();
        EXPECT_EQ(valuesOf(wrapper, 0), (Strings{"1024 kbit/s, 576p", "768 kbit/s", "256 kbit/s"}));

        tapModelRow(wrapper, {1, 0});
        auto sheet = registry.frontActionSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->title(), "Do you really want to reset conversion profiles to default?");
        EXPECT_EQ(sheet->buttonTitles(), (Strings{"Reset Conversion Profiles", "Cancel"}));
        EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
        EXPECT_EQ(sheet->cancelButtonIndex(), 1);
        // The sheet points at the whole reset cell. Comparing the cell itself shows that the
        // anchor is the row that was tapped.
        EXPECT_EQ(sheet->anchorView(), cellAt(wrapper, {1, 0}));
        EXPECT_EQ(sheet->anchorRect(), sheet->anchorView()->bounds());
        EXPECT_TRUE(wrapper.indexPathForSelectedRow()) << "lit while the sheet asks";
        ASSERT_TRUE(registry.answerFrontActionSheet("Cancel"));
        // The answer is followed by settle() before the highlight is checked, because time only
        // moves with the manual clock.
        settle();
        EXPECT_FALSE(wrapper.indexPathForSelectedRow()) << "the row does not stay lit";
        EXPECT_EQ(selectedProfileId(0), "1024");
        EXPECT_EQ(profiles()->trackKeepingPolicyForMode(1), 0u);

        tapModelRow(wrapper, {1, 0});
        ASSERT_TRUE(registry.answerFrontActionSheet("Reset Conversion Profiles"));
        settle();
        EXPECT_FALSE(wrapper.indexPathForSelectedRow());
        // Every mode's profile and policy, the download mode's too, shown at once; nothing restarts.
        EXPECT_EQ(valuesOf(wrapper, 0), (Strings{"2560 kbit/s, 720p", "768 kbit/s", "512 kbit/s"}));
        // Back from "download-1080" to "download-720", though this screen never shows that mode.
        EXPECT_EQ(selectedProfileId(3), "download-720");
        EXPECT_EQ(profiles()->trackKeepingPolicyForMode(1), 1u);
        // Resetting removes the stored selection and does not write the defaults out as if they
        // had been chosen.
        EXPECT_TRUE(fnd::UserDefaults::standard().object(kOVSelectedConversionProfilesKey).isNull());
        EXPECT_EQ(host->conditionalRestarts + host->restarts, 0);
        EXPECT_TRUE(host->pushes.empty());
        closeWindow();
    }
}

TEST_F(ConversionScreens, AProfileChosenInThePickerShowsWhenTheOverviewAppearsAgain)
{
    auto screen = openProfiles();
    tapModelRow(*screen->tableViewWrapper(), {0, 1});
    ASSERT_EQ(host->pushes.size(), 1u);
    auto picker = std::dynamic_pointer_cast<OVConversionProfilesSelectController>(host->pushes[0]);
    ASSERT_TRUE(picker);
    // The overview object is kept while the picker takes its place, and the same object is shown
    // again at the end. It therefore has to read the values anew on appearing. Showing a freshly
    // made overview would not test that.
    disappear(screen);
    closeWindow();
    // The picker in the host's place: a profile chosen there.
    show(picker);
    // Row numbers belong to a mode's own list. Row 6 is 1536 kbit/s for remote Wi-Fi but 512
    // kbit/s for cellular.
    tapModelRow(*picker->tableViewWrapper(), {0, 6});
    EXPECT_EQ(selectedProfileId(1), "1536");
    disappear(picker);
    closeWindow();
    show(screen);
    EXPECT_EQ(rowAt(*screen->tableViewWrapper(), {0, 1}).value, "1536 kbit/s, 720p");
}

// --- conversion rules ------------------------------------------------------------------------------

TEST_F(ConversionScreens, TheRulesOverviewListsTrackAndFileRulesAndPushesARulesValues)
{
    for (const ScreenSpec& spec : devices()) {
        SCOPED_TRACE(spec.name);
        useScreen(spec);
        host->pushes.clear();
        auto screen = openRules();
        EXPECT_TRUE(ui::InterfaceRegistry::hasInterface("OVConversionRulesOverviewController"));
        auto& wrapper = *screen->tableViewWrapper();
        EXPECT_EQ(screen->title(), "Passthrough Settings");
        // Two titles for three sections: the reset section has none, and so no header either.
        EXPECT_EQ(screen->sectionTitles(), (Strings{"Individual Tracks", "Files"}));
        EXPECT_EQ(headerOf(wrapper, 0), "Individual Tracks");
        EXPECT_EQ(titlesOf(wrapper, 0), (Strings{"H.264 Video", "MPEG Audio", "MPEG-4 Video"}));
        EXPECT_EQ(valuesOf(wrapper, 0), (Strings{"Optimistic", "Keep for Direct Streaming", "Always Convert"}));
        EXPECT_EQ(headerOf(wrapper, 1), "Files");
        EXPECT_EQ(titlesOf(wrapper, 1), (Strings{"Direct Streaming (.mp4)"}));
        EXPECT_EQ(valuesOf(wrapper, 1), (Strings{"Disabled"}));
        // Long values beside long names keep their whole text; the names wrap instead.
        EXPECT_EQ(cutValuesOf(wrapper, 0), Strings{});
        EXPECT_EQ(cutValuesOf(wrapper, 1), Strings{});
        EXPECT_EQ(cellAt(wrapper, {1, 0})->accessoryType(), ui::TableCell::AccessoryType::DisclosureIndicator);
        EXPECT_EQ(rowAt(wrapper, {2, 0}).title, "Reset to Default");
        EXPECT_TRUE(rowAt(wrapper, {2, 0}).resetClass);
        EXPECT_FALSE(headerOf(wrapper, 2));
        EXPECT_EQ(screen->conversionRulesForStreams().size(), 3u);
        EXPECT_EQ(screen->conversionRulesForFiles().size(), 1u);
        EXPECT_FLOAT_EQ(screen->headerHeight(), 44);
        keep("conversion-rules-" + spec.name + ".png");

        tapModelRow(wrapper, {1, 0});
        ASSERT_EQ(host->pushes.size(), 1u);
        auto detail = std::dynamic_pointer_cast<OVConversionRulesDetailContoller>(host->pushes[0]);
        ASSERT_TRUE(detail);
        // Compares pointers, so the detail screen must have been handed the manager's own rule
        // object.
        EXPECT_EQ(detail->conversionRule(), rule("mpeg4-direct"));
        EXPECT_EQ(detail->title(), "Direct Streaming (.mp4)");
        EXPECT_EQ(detail->delegate(), host);
        closeWindow();
    }
}

TEST_F(ConversionScreens, TheDownloadPolicyScreenOpensTheRulesWithoutFilesAndTheirResetStillResetsFiles)
{
    auto policy = show(OVViewController::controllerFromNib<OVDownloadTrackKeepingPolicyController>());
    tapRow(*policy->tableView(), {1, 0});
    ASSERT_EQ(host->pushes.size(), 1u);
    auto screen = std::dynamic_pointer_cast<OVConversionRulesOverviewController>(host->pushes[0]);
    ASSERT_TRUE(screen);
    closeWindow();

    // Both rules are moved off their defaults before the screen opens. The first value offered is
    // "Enabled" for the file rule and "Always Convert" for H.264, while the defaults are
    // "Disabled" and "Optimistic", so a reset is visible in either.
    rules()->setValue(rule("mpeg4-direct")->possibleValues()[0], rule("mpeg4-direct"));
    rules()->setValue(rule("video/x-h264")->possibleValues()[0], rule("video/x-h264"));
    show(screen);
    auto& wrapper = *screen->tableViewWrapper();
    auto table = screen->tableView();
    // The table has two sections but the wrapper still counts three. Model section 1 is hidden and
    // keeps its number, so the reset row stays at model {2, 0} while the table has it at {1, 0}.
    // The cell comparison below confirms that both positions lead to the same row.
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_TRUE(wrapper.isSectionHidden(1));
    EXPECT_EQ(wrapper.numberOfSections(), 3);
    EXPECT_EQ(screen->sectionTitles(), (Strings{"Individual Tracks"}));
    EXPECT_EQ(headerOf(wrapper, 0), "Individual Tracks");
    EXPECT_EQ(titlesOf(wrapper, 0), (Strings{"H.264 Video", "MPEG Audio", "MPEG-4 Video"}));
    EXPECT_EQ(rowAt(wrapper, {2, 0}).title, "Reset to Default");
    auto resetCell = cellAt(wrapper, {2, 0});
    EXPECT_EQ(table->cellForRow({1, 0}), resetCell);
    keep("conversion-rules-downloads.png");

    tapModelRow(wrapper, {2, 0});
    auto sheet = ui::PresentationRegistry::shared().frontActionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Do you really want to reset conversion rules to default?");
    EXPECT_EQ(sheet->buttonTitles(), (Strings{"Reset Conversion Rules", "Cancel"}));
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 1);
    EXPECT_EQ(sheet->anchorView(), cellAt(wrapper, {2, 0}));
    ASSERT_TRUE(ui::PresentationRegistry::shared().answerFrontActionSheet("Cancel"));
    settle();
    EXPECT_FALSE(wrapper.indexPathForSelectedRow());
    EXPECT_EQ(valueOf("video/x-h264"), "Always Convert");
    // The file rule is not on this screen, so only the manager can tell whether cancelling left it
    // alone.
    EXPECT_EQ(valueOf("mpeg4-direct"), "Enabled");

    tapModelRow(wrapper, {2, 0});
    ASSERT_TRUE(ui::PresentationRegistry::shared().answerFrontActionSheet("Reset Conversion Rules"));
    settle();
    EXPECT_EQ(valuesOf(wrapper, 0), (Strings{"Optimistic", "Keep for Direct Streaming", "Always Convert"}));
    EXPECT_EQ(valueOf("mpeg4-direct"), "Disabled") << "the hidden file rule is reset too";
    EXPECT_EQ(host->restarts + host->conditionalRestarts, 0);
    EXPECT_EQ(host->pushes.size(), 1u);
}

TEST_F(ConversionScreens, TheDetailHeaderNamesTheRuleAndTicksItsValue)
{
    struct Case {
        std::string ruleId;
        // Track rules get the word "tracks" at the end of the header, and the file rule does not.
        std::string header;
        Strings values;
        // The defaults sit at different rows: last of two, last of three and the middle one. A
        // screen that simply ticked the first or last row would fail.
        Marks ticks;
    } cases[] = {
        {"mpeg4-direct", "Policy for Direct Streaming (.mp4)", {"Enabled", "Disabled"}, {false, true}},
        {"video/x-h264", "Policy for H.264 Video tracks", {"Always Convert", "Conservative", "Optimistic"}, {false, false, true}},
        {"audio/mpeg", "Policy for MPEG Audio tracks", {"Always Convert", "Keep for Direct Streaming", "Keep Original"},
         {false, true, false}},
    };
    for (const ScreenSpec& spec : devices()) {
        useScreen(spec);
        for (const auto& c : cases) {
            SCOPED_TRACE(spec.name + " " + c.ruleId);
            auto detail = openDetail(rule(c.ruleId));
            auto& wrapper = *detail->tableViewWrapper();
            EXPECT_EQ(headerOf(wrapper, 0), c.header);
            EXPECT_FLOAT_EQ(detail->headerHeight(), 44);
            EXPECT_EQ(detail->tableView()->rectForHeaderInSection(0).size.height, 44);
            EXPECT_EQ(titlesOf(wrapper, 0), c.values);
            // Gathered by hand because these are plain cells without the "selected" class, which
            // ticksOf would count as an error.
            Marks ticks;
            for (size_t r = 0; r < c.values.size(); ++r) ticks.push_back(rowAt(wrapper, {0, int64_t(r)}).ticked);
            EXPECT_EQ(ticks, c.ticks);
            // Each row: the info button left of the text, tagged with its row.
            auto cell = cellAt(wrapper, {0, 1});
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->style(), ui::TableCell::Style::Value1);
            // One level of 40 points moves the text to 40. The button starts at 10 and is 30 wide,
            // so it ends exactly where the text may begin. Changing one of these numbers means
            // changing the others.
            EXPECT_EQ(cell->indentationLevel(), 1);
            EXPECT_EQ(cell->indentationWidth(), 40);
            EXPECT_TRUE(ui::style::hasStyleClass(*cell->detailTextLabel(), "detail"));
            std::shared_ptr<ui::Button> info;
            for (const auto& v : cell->contentView()->subviews())
                if (auto b = std::dynamic_pointer_cast<ui::Button>(v)) info = b;
            ASSERT_TRUE(info);
            EXPECT_EQ(info->buttonType(), ui::Button::Type::InfoLight);
            EXPECT_EQ(info->tag(), 1);
            EXPECT_EQ(info->frame().origin.x, 10);
            EXPECT_EQ(info->frame().size.width, 30);
            EXPECT_EQ(info->frame().size.height, cell->contentView()->bounds().size.height);
            EXPECT_GE(cell->textLabel()->frame().origin.x, 40) << "the text starts right of the button";
            if (c.ruleId == "video/x-h264") keep("conversion-rule-values-" + spec.name + ".png");
            closeWindow();
        }
    }
}

TEST_F(ConversionScreens, AStoredValueTheRuleDoesNotOfferShowsTheDefaultTicked)
{
    // Written straight to the defaults under "rule-" plus the rule's id, as the manager has no
    // value object for it. This happens before the test first asks for the manager.
    fnd::UserDefaults::standard().set(
        kOVConversionRulesKey, fnd::Value(fnd::Value::Dictionary{{"rule-video/x-h264", fnd::Value(std::string("aggressive"))}}));
    auto detail = openDetail(rule("video/x-h264"));
    auto& wrapper = *detail->tableViewWrapper();
    EXPECT_EQ((Marks{rowAt(wrapper, {0, 0}).ticked, rowAt(wrapper, {0, 1}).ticked, rowAt(wrapper, {0, 2}).ticked}),
              (Marks{false, false, true}));
    closeWindow();
    auto screen = openRules();
    // The overview falls back in the same way, so the two screens agree on the value in force.
    EXPECT_EQ(rowAt(*screen->tableViewWrapper(), {0, 0}).value, "Optimistic");
}

TEST_F(ConversionScreens, InfoButtonsExplainTheirValueWithoutChangingIt)
{
    for (const ScreenSpec& spec : devices()) {
        SCOPED_TRACE(spec.name);
        useScreen(spec);
        // The list of shown alerts is expected to hold exactly one entry per pass, so it has to
        // start empty for each device.
        ui::AlertPresenter::shared().reset();
        host->conditionalRestarts = 0;
        auto detail = openDetail(rule("video/x-h264"));
        auto& wrapper = *detail->tableViewWrapper();
        // Row 1 is not the chosen value. If the touch on the button also reached the row, the rule
        // would change to "Conservative" and the host would be asked, and the checks below would
        // catch both.
        auto cell = cellAt(wrapper, {0, 1});
        ASSERT_TRUE(cell);
        std::shared_ptr<ui::Button> info;
        for (const auto& v : cell->contentView()->subviews())
            if (auto b = std::dynamic_pointer_cast<ui::Button>(v)) info = b;
        ASSERT_TRUE(info);
        tapView(*info);
        const auto& shown = ui::AlertPresenter::shared().shownAlerts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0]->title(), "Conservative");
        EXPECT_EQ(shown[0]->message(),
                  "When not sure if original track is supported, the track is converted. Good compatibility.");
        EXPECT_EQ(shown[0]->buttonTitles(), Strings{"Dismiss"});
        EXPECT_EQ(valueOf("video/x-h264"), "Optimistic");
        EXPECT_FALSE(rowAt(wrapper, {0, 1}).ticked);
        EXPECT_EQ(host->conditionalRestarts, 0);
        EXPECT_FALSE(wrapper.indexPathForSelectedRow());
        ASSERT_TRUE(ui::AlertPresenter::shared().answerFront("Dismiss"));
        closeWindow();
    }
}

TEST_F(ConversionScreens, AValueTappedIsStoredAndTheHostAskedEveryTime)
{
    auto detail = openDetail(rule("audio/mpeg"));
    auto& wrapper = *detail->tableViewWrapper();
    // Choosing the third value moves the tick from the middle row. The same row is then tapped
    // again, and the host has to be asked a second time although the value stays the same.
    tapModelRow(wrapper, {0, 2});
    EXPECT_EQ(valueOf("audio/mpeg"), "Keep Original");
    EXPECT_EQ(host->conditionalRestarts, 1);
    EXPECT_EQ((Marks{rowAt(wrapper, {0, 0}).ticked, rowAt(wrapper, {0, 1}).ticked, rowAt(wrapper, {0, 2}).ticked}),
              (Marks{false, false, true}));
    tapModelRow(wrapper, {0, 2});
    EXPECT_EQ(valueOf("audio/mpeg"), "Keep Original");
    EXPECT_EQ(host->conditionalRestarts, 2);
    EXPECT_EQ(host->restarts, 0);
    // Stored for the next launch; other rules keep theirs.
    OVConversionRuleManager::resetInstanceForTesting();
    EXPECT_EQ(valueOf("audio/mpeg"), "Keep Original");
    EXPECT_EQ(valueOf("video/x-h264"), "Optimistic");
}

TEST_F(ConversionScreens, NamesReachHeadersRowsAndAlertsAsPlainText)
{
    // Holds format specifiers, markup, an entity and a placeholder. If some step used it as a
    // format string or parsed it, the text would come out altered or the call would read arguments
    // that do not exist.
    const std::string odd = "%@ %s%n <b>x</b> &amp; {0}";
    // Name and explanation each get a different prefix, so mixing up the rule's name, the value's
    // name and its message would be noticed.
    auto value = OVConversionRuleValue::valueWithId("v", "%d<i>" + odd, "%@ means " + odd);
    // Built by hand and never given to the manager. The single value serves both as the only
    // choice and as the default, and therefore only tag 0 is valid.
    auto made = std::make_shared<OVConversionRule>("video/x-odd", odd, std::vector{value}, value);
    EXPECT_EQ(OVConversionRulesDetailContoller::headerTitle(*made), "Policy for " + odd + " tracks");
    auto detail = openDetail(made);
    auto& wrapper = *detail->tableViewWrapper();
    EXPECT_EQ(detail->title(), odd);
    EXPECT_EQ(headerOf(wrapper, 0), "Policy for " + odd + " tracks");
    EXPECT_EQ(rowAt(wrapper, {0, 0}).title, "%d<i>" + odd);
    // The handler is called directly with a button that carries nothing but a tag. The lambda
    // returns a shared pointer that lives until the end of the full expression, so the reference
    // stays valid throughout the call.
    detail->infoButtonTapped(*[&] {
        auto b = std::make_shared<ui::Button>();
        b->setTag(0);
        return b;
    }());
    auto alert = ui::AlertPresenter::shared().frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "%d<i>" + odd);
    EXPECT_EQ(alert->message(), "%@ means " + odd);
    // A tag past the values shows nothing.
    auto stray = std::make_shared<ui::Button>();
    stray->setTag(5);
    detail->infoButtonTapped(*stray);
    // Still the one alert from the valid tag. Tag 5 is out of range for a rule with one value and
    // must be ignored without indexing into the list.
    EXPECT_EQ(ui::AlertPresenter::shared().shownAlerts().size(), 1u);
}

}  // namespace
