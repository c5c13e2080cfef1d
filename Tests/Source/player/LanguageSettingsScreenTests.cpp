// The preferred languages screen: the numbered order and its reordering by the rows' grips (a
// drop beyond the list clamped to it, the numbers renewed 0.2 s after the drop), the selection
// mode over every known language (a tap appends or removes), the subtitle option, each change
// saved at once and read again on every appearance. Phone and tablet, manual clock.

#include "Source/player/OVLanguageSettingsController.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/InterfaceRegistry.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Switch.h"
#include "Platform/UI/TableHeaderFooterView.h"
#include "Platform/UI/Styler.h"
#include "Source/media/OVLanguage.h"
#include "Source/media/OVLanguageSettings.h"
#include "Source/ui-framework/OVTableViewCell.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/widgets/OVSettingsTableViewCell.h"
#include "Tests/Source/player/SettingsPaneFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace settings_pane_test;
using Strings = std::vector<std::string>;

// Runs the real screen in a test window and checks it from two sides: what the table shows, and
// what the language settings hold. A test first writes a known state with the store helper, then
// opens a new controller, drives it by touches or direct calls, and compares titles, flags and
// stored codes. The settings are the state shared between screen and test, so they have to be
// written before the screen appears. Changes on screen are timed, so the clock must be advanced
// before their final look is checked.
class LanguageScreen : public PaneFixture {
protected:
    // Writes both settings each time, so a test that passes only a list also puts the option back
    // to off and inherits nothing from an earlier test.
    static void store(Strings preferred, bool onlyIfDifferent = false)
    {
        auto settings = OVLanguageSettings::settings();
        settings->setPreferredLanguages(std::move(preferred));
        settings->setOnlySelectSubtitlesIfAudioLanguageIsDifferent(onlyIfDifferent);
        settings->save();
    }
    // Asks the settings and not the screen, so a change that reached only the controller's own
    // state would fail the comparison.
    static Strings storedOrder() { return OVLanguageSettings::settings()->preferredLanguages(); }
    std::shared_ptr<OVLanguageSettingsController> open(gfx::Size size = {320, 560})
    {
        return show(OVViewController::controllerFromNib<OVLanguageSettingsController>(), size);
    }
    // The titles of section 0's rows as the table shows them now.
    static Strings shownTitles(OVLanguageSettingsController& screen)
    {
        // Reads the cells the table holds at this moment instead of asking the controller for
        // fresh ones; this is what lets a test see old numbers before a reload. A row without a
        // live settings cell gets a placeholder, so the later titles keep their index and the
        // mismatch is readable.
        Strings titles;
        auto table = screen.tableView();
        for (int64_t r = 0; r < table->numberOfRowsInSection(0); ++r) {
            auto cell = std::dynamic_pointer_cast<OVSettingsTableViewCell>(table->cellForRow({0, r}));
            titles.push_back(cell ? cell->titleLabel()->text() : "<off screen>");
        }
        return titles;
    }
    // Drags the row's reorder grip to the point (in window coordinates) and lets go.
    void dragRow(OVLanguageSettingsController& screen, int64_t row, double toY)
    {
        // A failed assertion here leaves only this helper, not the calling test, which then goes
        // on and fails at its own comparison of the order.
        auto cell = screen.tableView()->cellForRow({0, row});
        ASSERT_TRUE(cell);
        ASSERT_TRUE(cell->reorderControl()) << "reorderable";
        const gfx::Rect grip = frameInWindow(*cell->reorderControl());
        const gfx::Point from{grip.origin.x + grip.size.width / 2, grip.origin.y + grip.size.height / 2};
        auto touch = input();
        const int finger = touch.touchDown(from);
        // The way is cut into twenty equal moves with a clock step after each, so the table can
        // follow the drag as it would a finger. A drag of 100 pt moves 5 pt a step, and the last
        // step, 20/20, lands exactly on toY.
        for (int i = 1; i <= 20; ++i) {
            touch.touchMove(finger, {from.x, from.y + (toY - from.y) * i / 20});
            touch.wait(testing_support::InputSimulator::kStep);
        }
        touch.touchUp(finger);
    }
    // Converted to window coordinates because dragRow measures its start there too. It uses the
    // row's rectangle, so no cell is needed for the row.
    static double rowMiddle(OVLanguageSettingsController& screen, const ui::IndexPath& p)
    {
        auto table = screen.tableView();
        const gfx::Rect r = table->convertRectToView(table->rectForRow(p), nullptr);
        return r.origin.y + r.size.height / 2;
    }
};

TEST_F(LanguageScreen, TheNormalModeNumbersThePreferredLanguagesAboveTheOption)
{
    store({"EN", "DE", "FR"}, true);
    for (const ScreenSpec& spec : devices()) {
        SCOPED_TRACE(spec.name);
        useScreen(spec);
        auto screen = open();
        EXPECT_TRUE(ui::InterfaceRegistry::hasInterface("OVLanguageSettingsController"));
        auto table = screen->tableView();
        // Editing is on even in the normal mode, since the rows' grips belong to the table's
        // editing state; selectingLanguages is the separate flag for the other mode.
        EXPECT_TRUE(table->isEditing());
        EXPECT_FALSE(screen->selectingLanguages());
        EXPECT_EQ(screen->doneContainer()->alpha(), 0);
        EXPECT_EQ(shownTitles(*screen), (Strings{"1. English", "2. German", "3. French"}));
        ASSERT_EQ(table->numberOfRowsInSection(1), 1);
        auto option = table->cellForRow({1, 0});
        // Compares pointers: the option row must be the controller's own cell, as the checks below
        // read its label and switch through the controller.
        ASSERT_EQ(option, screen->autoSelectCell());
        EXPECT_EQ(screen->autoSelectCell()->titleLabel()->text(),
                  "Only auto-select subtitles if movie audio language is not amongst preferred languages");
        EXPECT_TRUE(screen->autoSelectCell()->switchView()->isOn());
        // Grips on the languages only, no delete controls, no indentation.
        EXPECT_TRUE(table->cellForRow({0, 0})->reorderControl());
        EXPECT_EQ(screen->editingStyleForRow(*table, {0, 0}), ui::TableCell::EditingStyle::None);
        EXPECT_FALSE(screen->canMoveRow(*table, {1, 0}));
        EXPECT_EQ(table->cellForRow({0, 0})->indentationLevel(), 1);
        EXPECT_EQ(table->cellForRow({0, 0})->selectionStyle(), ui::TableCell::SelectionStyle::None);
        // Headers: the languages' with its Select button, and the option's.
        auto header = std::dynamic_pointer_cast<ui::TableHeaderFooterView>(table->headerViewForSection(0));
        ASSERT_TRUE(header);
        EXPECT_EQ(header->textLabel()->text(), "Preferred Languages");
        EXPECT_TRUE(ui::style::hasStyleClass(*header->textLabel(), "title"));
        EXPECT_EQ(table->rectForHeaderInSection(0).size.height, screen->headerHeight());
        auto options = std::dynamic_pointer_cast<ui::TableHeaderFooterView>(table->headerViewForSection(1));
        ASSERT_TRUE(options);
        EXPECT_EQ(options->textLabel()->text(), "Options");
        // Style values from the stylesheet.
        EXPECT_FLOAT_EQ(screen->headerHeight(), 44);
        // Rules out a clear colour first, so that the comparison with the cell's background below
        // cannot pass on a style that was never applied.
        EXPECT_NE(screen->cellBackgroundColor(), gfx::Color::clear());
        auto first = std::dynamic_pointer_cast<OVTableViewCell>(table->cellForRow({0, 0}));
        ASSERT_TRUE(first);
        EXPECT_EQ(first->backgroundColor(), std::optional<gfx::Color>(screen->cellBackgroundColor()));
        keep("language-screen-" + spec.name + ".png");
        closeWindow();
    }
    EXPECT_EQ(host->restarts, 0);
}

TEST_F(LanguageScreen, LanguageNamesReachTitlesAsPlainText)
{
    // A code the table does not know is shown as it is; format directives stay text.
    store({"%s%n%@", "EN"});
    auto screen = open();
    EXPECT_EQ(shownTitles(*screen), (Strings{"1. %s%n%@", "2. English"}));
    // The index counts from zero and the shown number from one, so 9 gives "10.". The markup has
    // to come back unchanged.
    EXPECT_EQ(OVLanguageSettingsController::preferredLanguageTitle(9, "<b>x</b>"), "10. <b>x</b>");
}

TEST_F(LanguageScreen, ADragReordersAndTheNumbersAreRenewedAfterAFifthOfASecond)
{
    // Four languages, so that one lies beyond the drop: Italian must stay fourth while the three
    // before it change places.
    store({"EN", "DE", "FR", "IT"});
    auto screen = open();
    // English onto the lower half of French's row: it lands third.
    dragRow(*screen, 0, rowMiddle(*screen, {0, 2}) + 10);
    EXPECT_EQ(storedOrder(), (Strings{"DE", "FR", "EN", "IT"})) << "saved at once";
    // Still short of the 0.2 s. The cells have moved but keep their old text, so English stands
    // third and still reads "1.".
    pump(0.1);
    EXPECT_EQ(shownTitles(*screen), (Strings{"2. German", "3. French", "1. English", "4. Italian"}))
        << "the old numbers until the reload";
    // Together with the first wait this makes 0.25 s, just past the renewal.
    pump(0.15);
    EXPECT_EQ(shownTitles(*screen), (Strings{"1. German", "2. French", "3. English", "4. Italian"}));
    EXPECT_EQ(host->restarts, 0);
}

TEST_F(LanguageScreen, DropsOutsideTheListAreClampedToIt)
{
    store({"EN", "DE", "FR"});
    auto screen = open();
    auto table = screen->tableView();
    // Onto the option row below the list: last.
    dragRow(*screen, 0, rowMiddle(*screen, {1, 0}));
    // Lets the delayed renewal run before the delegate is asked directly below.
    pump(0.3);
    EXPECT_EQ(storedOrder(), (Strings{"DE", "FR", "EN"}));
    // The delegate's rule for every proposal, including a section above (none exists on screen).
    struct Case {
        ui::IndexPath from, proposed, expected;
    } cases[] = {
        {{0, 0}, {1, 0}, {0, 2}}, {{0, 2}, {-1, 3}, {0, 0}}, {{0, 1}, {0, 0}, {0, 0}}, {{0, 0}, {0, 2}, {0, 2}},
    };
    // The list still has three rows, so its last index is 2: a proposal in section 1 becomes {0,
    // 2}, and one in section -1 becomes {0, 0} whatever its row, here 3. Proposals inside the list
    // come back as they are.
    for (const Case& c : cases)
        EXPECT_EQ(screen->targetIndexPathForMove(*table, c.from, c.proposed), c.expected)
            << c.proposed.section << "," << c.proposed.row;
}

TEST_F(LanguageScreen, TheSelectionModeListsEveryLanguageAndATapAppendsOrRemoves)
{
    store({"EN", "DE"});
    const Strings all = OVLanguage::allLanguageCodes();
    // Stops the test if the number of languages changes, because 31 is written out in the row
    // count and the loop below.
    ASSERT_EQ(all.size(), 31u);
    for (const ScreenSpec& spec : devices()) {
        SCOPED_TRACE(spec.name);
        useScreen(spec);
        // Needed on each pass: the taps below leave DE, FR, EN in the settings, which the next
        // device would otherwise start from.
        store({"EN", "DE"});
        auto screen = open();
        auto table = screen->tableView();
        auto header = std::dynamic_pointer_cast<ui::TableHeaderFooterView>(table->headerViewForSection(0));
        ASSERT_TRUE(header);
        std::shared_ptr<ui::Button> select;
        // Finds the button by its type among the header's subviews; if there were several, the
        // last would be taken.
        for (const auto& v : header->contentView()->subviews())
            if (auto b = std::dynamic_pointer_cast<ui::Button>(v)) select = b;
        ASSERT_TRUE(select);
        EXPECT_EQ(select->currentTitle(), std::optional<std::string>("Select"));
        tapView(*select);
        // Gives the change of mode time to finish, then forces a layout, so that the alpha and
        // frames read below are final values.
        frames(0.4);
        window()->layoutIfNeeded();
        EXPECT_TRUE(screen->selectingLanguages());
        EXPECT_EQ(screen->doneContainer()->alpha(), 1);
        EXPECT_EQ(table->frame().origin.y, screen->doneContainer()->frame().size.height) << "the table makes room for the bar";
        ASSERT_EQ(table->numberOfRowsInSection(0), 31);
        EXPECT_EQ(table->numberOfRowsInSection(1), 0);
        EXPECT_EQ(screen->titleForHeader(*table, 0), std::nullopt);
        EXPECT_EQ(screen->titleForHeader(*table, 1), std::nullopt);
        // Compared with a small bound and not with zero, so a tiny height that cannot be seen is
        // accepted for the header without a title.
        EXPECT_LT(table->rectForHeaderInSection(0).size.height, 0.01);

        // A code's row is its index in the full list. An unknown code would give 31, one past the
        // last row.
        const auto row = [&](const std::string& code) {
            return int64_t(std::find(all.begin(), all.end(), code) - all.begin());
        };
        // Asks the controller for each cell instead of the table, so rows scrolled out of view are
        // counted too. The codes come out in row order, not in order of preference.
        auto ticked = [&] {
            Strings codes;
            for (int64_t r = 0; r < 31; ++r)
                if (screen->cellForRow(*table, {0, r})->accessoryType() == ui::TableCell::AccessoryType::Checkmark)
                    codes.push_back(all[size_t(r)]);
            return codes;
        };
        EXPECT_EQ(ticked(), (Strings{"EN", "DE"})) << "in the table's order (by name)";
        auto english = table->cellForRow({0, row("EN")});
        ASSERT_TRUE(english);
        EXPECT_TRUE(english->accessoryGlyphView()) << "the tick shows while the table is editing";
        tapRow(*table, {0, row("FR")});
        EXPECT_EQ(storedOrder(), (Strings{"EN", "DE", "FR"})) << "added at the end";
        // Ticking does not move rows in this mode, so the same index finds English for the removal
        // and for the second adding.
        tapRow(*table, {0, row("EN")});
        EXPECT_EQ(storedOrder(), (Strings{"DE", "FR"}));
        tapRow(*table, {0, row("EN")});
        EXPECT_EQ(storedOrder(), (Strings{"DE", "FR", "EN"})) << "added again: last";
        EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt) << "the tapped row only flashes";
        keep("language-screen-selecting-" + spec.name + ".png");

        // Done leaves the mode: the new order, numbered.
        tapView(*screen->doneButton());
        frames(0.4);
        window()->layoutIfNeeded();
        EXPECT_FALSE(screen->selectingLanguages());
        EXPECT_EQ(screen->doneContainer()->alpha(), 0);
        EXPECT_EQ(table->frame().origin.y, 0);
        EXPECT_EQ(shownTitles(*screen), (Strings{"1. German", "2. French", "3. English"}));
        closeWindow();
    }
}

TEST_F(LanguageScreen, TheOptionIsSavedAtOnceAndEveryAppearanceReadsTheSettingsAgain)
{
    store({"EN"}, false);
    auto screen = open();
    tapView(*screen->autoSelectCell()->switchView());
    EXPECT_TRUE(OVLanguageSettings::settings()->onlySelectSubtitlesIfAudioLanguageIsDifferent());
    // Switching back leaves the stored option off, so the switch found on after the reappearance
    // can only have got that from the newly stored value.
    tapView(*screen->autoSelectCell()->switchView());
    EXPECT_FALSE(OVLanguageSettings::settings()->onlySelectSubtitlesIfAudioLanguageIsDifferent());

    // Left in the selection mode; changed elsewhere meanwhile.
    screen->selectLanguages();
    frames(0.4);
    // The order matters: the settings change while the screen is away, and the same controller
    // then appears again. Values or a mode kept from its first appearance would show up in the
    // checks below.
    disappear(screen);
    store({"IT", "EN"}, true);
    appear(screen);
    settle();
    EXPECT_FALSE(screen->selectingLanguages());
    EXPECT_EQ(screen->doneContainer()->alpha(), 0);
    EXPECT_TRUE(screen->autoSelectCell()->switchView()->isOn());
    EXPECT_EQ(shownTitles(*screen), (Strings{"1. Italian", "2. English"}));
}

TEST_F(LanguageScreen, AnEmptyListStillOffersSelect)
{
    store({});
    auto screen = open();
    auto table = screen->tableView();
    EXPECT_EQ(table->numberOfRowsInSection(0), 0);
    // The header must exist even with no rows under it, because the Select button sits there and
    // is the way to add a first language.
    ASSERT_TRUE(table->headerViewForSection(0));
    screen->selectLanguages();
    frames(0.4);
    // In the selection mode row 0 is the first of all known languages, so one tap on the empty
    // list must store exactly that code.
    tapRow(*table, {0, 0});
    EXPECT_EQ(storedOrder(), Strings{OVLanguage::allLanguageCodes().front()});
}

}  // namespace
