// The aspect-ratio pane: its fixed entries, the override an entry makes from the video's size
// (reduced, wide arithmetic, kept only when it fits 32-bit terms), the match that ticks an entry,
// and the pane on a phone and a tablet: a tapped ratio stored, saved and restarted, the tick
// following a change that synchronisation brings in while the pane shows. Expected fractions
// were worked out apart from the code (Python's exact fractions).

#include "Source/player/OVAspectRatioController.h"
#include "Source/player/OVAspectRatioControllerEntry.h"

#include "Platform/UI/InterfaceRegistry.h"
#include "Platform/UI/Label.h"
#include "Source/media/OVFraction.h"
#include "Tests/Source/media/VideoFixture.h"
#include "Tests/Source/player/SettingsPaneFixture.h"
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

namespace {

using media_test::Video;
using namespace settings_pane_test;

// Row order of the pane's table. rowOf turns a name into a row by its index here, and the first
// test below holds entries() to the same order, so a new ratio has to go in at the same position
// in both.
const std::vector<std::string> kNames = {"Default", "1:1",    "4:3",    "16:9",   "16:10", "1.85:1",
                                         "2.21:1",  "2.25:1", "2.35:1", "2.39:1", "5:4"};

// An unknown name fails the running test and gives null. Callers use the result unchecked, so the
// names in the case tables must be spelled as in kNames.
std::shared_ptr<OVAspectRatioControllerEntry> entryNamed(const std::string& name)
{
    for (const auto& e : OVAspectRatioController::entries())
        if (e->name() == name) return e;
    ADD_FAILURE() << "no entry " << name;
    return nullptr;
}

// A video of the given stored size; a negative value leaves the property out.
void setSize(Video& v, int64_t width, int64_t height)
{
    // Both are erased first, so that a negative argument leaves the property absent whatever the
    // fixture's video came with.
    v.video->properties()->erase(kOVPropertyWidth);
    v.video->properties()->erase(kOVPropertyHeight);
    if (width >= 0) Video::set(v.video, kOVPropertyWidth, OVValue(width));
    if (height >= 0) Video::set(v.video, kOVPropertyHeight, OVValue(height));
}

// A null fraction becomes the text "none", so a cleared override can be compared in the same way
// as a real one.
std::string describe(const std::shared_ptr<OVFraction>& f) { return f ? f->description() : "none"; }

// The override the item's stored settings hold; a failure of its own when no settings are stored at all
// (a dropped save), so that the test goes on rather than the whole run ending.
std::string storedOverride(const std::shared_ptr<Orvane_OVItem>& item)
{
    // Asks the shared data manager and not the pane, so a tap that only changed the pane's own
    // state would not pass.
    auto settings = OVSharedDataManager::instance()->itemSettingsForItem(item);
    return settings ? describe(settings->pixelAspectRatioOverride()) : "(no settings stored)";
}

TEST(AspectRatioEntries, TheTableHoldsElevenRatiosUnreducedInOrder)
{
    // Bound by reference, because the last check compares this address with the one a second call
    // gives.
    const auto& entries = OVAspectRatioController::entries();
    // Asserted, since the loop indexes kNames by the entry's position and a longer table would
    // read past its end.
    ASSERT_EQ(entries.size(), kNames.size());
    std::vector<std::string> fractions;
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i]->name(), kNames[i]);
        fractions.push_back(describe(entries[i]->aspect()));
    }
    // The terms appear as they were entered: 16/10 and 185/100, not 8/5 and 37/20. Reduction
    // belongs to the override worked out from them.
    EXPECT_EQ(fractions, (std::vector<std::string>{"none", "1/1", "4/3", "16/9", "16/10", "185/100", "221/100",
                                                   "225/100", "235/100", "239/100", "5/4"}));
    EXPECT_EQ(&OVAspectRatioController::entries(), &entries) << "built once";
}

// The override is the pixel shape that makes the stored picture fill the ratio: (ratio numerator x
// height) / (ratio denominator x width), reduced. For 4:3 on 1920 x 1080 that is 4320/5760 = 3/4;
// for 16:9 on 720 x 576 it is 9216/6480 = 64/45. The 32-bit limit applies to the reduced terms, so
// the products themselves need wider arithmetic.
TEST(AspectRatioEntries, TheOverrideComesFromTheVideoSizeReducedAndWithinThirtyTwoBits)
{
    struct Case {
        const char* what;
        int64_t width, height;
        const char* entry;
        // Two kinds of nothing are kept apart. "none" means that a null override is to be stored,
        // which clears the old one; an empty optional means that the stored override must stay as
        // it is.
        std::optional<std::string> stored;  // none: nothing may be stored
    };
    const Case cases[] = {
        {"4:3 on 1080p", 1920, 1080, "4:3", "3/4"},
        {"16:9 on 1080p is a square pixel, not none", 1920, 1080, "16:9", "1/1"},
        {"2.39:1 on 1080p", 1920, 1080, "2.39:1", "2151/1600"},
        {"16:10 stored unreduced, override reduced", 1280, 720, "16:10", "9/10"},
        {"PAL 16:9", 720, 576, "16:9", "64/45"},
        {"Default clears", 1920, 1080, "Default", "none"},
        {"no Width", -1, 1080, "4:3", "none"},
        {"no Height", 1920, -1, "16:9", "none"},
        {"zero Width", 0, 1080, "4:3", "none"},
        {"negative Height", 1920, -5, "4:3", "none"},
        // 239 x 10,000,000 does not fit 32 bits before reducing.
        {"large terms that reduce", 10000000, 10000000, "2.39:1", "239/100"},
        {"sizes beyond 32 bits that reduce", 4000000000, 3000000000, "4:3", "1/1"},
        {"185 x (2^31 - 1) reduces", 2147483647, 2147483647, "1.85:1", "37/20"},
        // 4 / 6,442,450,941 is already reduced and its denominator needs more than 32 bits.
        {"a denominator beyond 32 bits", 2147483647, 1, "4:3", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Video v;
        setSize(v, c.width, c.height);
        auto entry = entryNamed(c.entry);
        const auto toStore = entry->overrideToStoreForSettings(*v.settings());
        // pixelAspectRatioOverrideForSettings gives null both for clearing and for a result that
        // does not fit. Only overrideToStoreForSettings tells the two apart, which is why both are
        // checked.
        if (!c.stored) {
            EXPECT_FALSE(toStore.has_value());
            EXPECT_EQ(entry->pixelAspectRatioOverrideForSettings(*v.settings()), nullptr);
            continue;
        }
        ASSERT_TRUE(toStore.has_value());
        EXPECT_EQ(describe(*toStore), *c.stored);
        EXPECT_EQ(describe(entry->pixelAspectRatioOverrideForSettings(*v.settings())), *c.stored);
    }
}

// The match runs the other way: override x width / height must equal the entry's ratio. 3/4 on
// 1920 x 1080 gives 5760/4320 = 4/3, while 7/5 gives 112/45, which is no entry's ratio. Default
// matches a missing override only, so an override that cannot be evaluated ticks nothing at all.
TEST(AspectRatioEntries, TheOverrideTicksTheEntryWhoseShapeItGives)
{
    struct Case {
        const char* what;
        int64_t width, height;
        std::shared_ptr<OVFraction> override;
        std::vector<std::string> ticked;
    };
    const Case cases[] = {
        {"no override: Default only", 1920, 1080, nullptr, {"Default"}},
        {"no override on a 4:3 video: still Default only", 640, 480, nullptr, {"Default"}},
        {"1/1 on 1080p", 1920, 1080, std::make_shared<OVFraction>(1, 1), {"16:9"}},
        {"3/4 on 1080p", 1920, 1080, std::make_shared<OVFraction>(3, 4), {"4:3"}},
        {"an override no entry makes", 1920, 1080, std::make_shared<OVFraction>(7, 5), {}},
        {"an override without a video size", -1, 1080, std::make_shared<OVFraction>(1, 1), {}},
        // 1080 x 3,000,000 needs more than 32 bits; the shape is still exactly 16:9.
        {"an unreduced override from another device", 1920, 1080, std::make_shared<OVFraction>(3000000, 3000000),
         {"16:9"}},
        {"a zero denominator", 1920, 1080, std::make_shared<OVFraction>(1, 0), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Video v;
        setSize(v, c.width, c.height);
        auto settings = v.settings();
        // Set but not saved: the match reads the settings object it is handed.
        settings->setPixelAspectRatioOverride(c.override);
        // Every match is collected instead of stopping at the first, so an override that ticked
        // two entries would fail.
        std::vector<std::string> ticked;
        for (const auto& e : OVAspectRatioController::entries())
            if (e->matchesItemSettings(*settings)) ticked.push_back(e->name());
        EXPECT_EQ(ticked, c.ticked);
    }
}

class AspectRatioPane : public PaneFixture {
protected:
    // The item is set before the pane is shown, so the first appearance already has settings to
    // read its tick from.
    std::shared_ptr<OVAspectRatioController> open(const std::shared_ptr<Orvane_OVItem>& item)
    {
        auto pane = OVViewController::controllerFromNib<OVAspectRatioController>();
        pane->setItem(item);
        return show(pane, {320, 560});
    }
    // Asks the pane to make the cell of each row now, so it tells what the pane currently
    // believes, whether or not the cells on screen were refreshed.
    static std::vector<std::string> ticked(OVAspectRatioController& pane)
    {
        std::vector<std::string> names;
        auto table = pane.tableView();
        for (int64_t row = 0; row < table->numberOfRowsInSection(0); ++row) {
            auto cell = pane.cellForRow(*table, {0, row});
            if (cell->accessoryType() == ui::TableCell::AccessoryType::Checkmark) names.push_back(cell->textLabel()->text());
        }
        return names;
    }
    // Reads the cells already on screen, so it catches a tick that was not redrawn. A ticked row
    // scrolled out of sight would be missed.
    static std::vector<std::string> tickedOnScreen(OVAspectRatioController& pane)
    {
        std::vector<std::string> names;
        for (const auto& cell : pane.tableView()->visibleCells())
            if (cell->accessoryType() == ui::TableCell::AccessoryType::Checkmark) names.push_back(cell->textLabel()->text());
        return names;
    }
    // Gives -1 for a name that is not in kNames, which is no valid row to tap.
    static int64_t rowOf(const std::string& name)
    {
        for (size_t i = 0; i < kNames.size(); ++i)
            if (kNames[i] == name) return int64_t(i);
        return -1;
    }
};

TEST_F(AspectRatioPane, IsBuiltFromItsRegisteredInterface)
{
    auto pane = OVViewController::controllerFromNib<OVAspectRatioController>();
    EXPECT_TRUE(ui::InterfaceRegistry::hasInterface("OVAspectRatioController"));
    ASSERT_TRUE(pane->view());
    // Asserted, since the next line calls through the table view.
    ASSERT_TRUE(pane->tableView());
    EXPECT_EQ(pane->tableView()->superview(), pane->view());
    EXPECT_EQ(pane->title(), "Aspect Ratio");
}

TEST_F(AspectRatioPane, ATappedRatioIsStoredSavedAndRestartsEveryTime)
{
    for (const ScreenSpec& spec : devices()) {
        SCOPED_TRACE(spec.name);
        useScreen(spec);
        // A new host for each device, so that the restart count begins at zero.
        host = std::make_shared<Host>();
        Video v;
        setSize(v, 1920, 1080);
        auto pane = open(v.item);
        EXPECT_EQ(tickedOnScreen(*pane), std::vector<std::string>{"Default"});
        EXPECT_EQ(pane->tableView()->numberOfRowsInSection(0), 11);

        tapRow(*pane->tableView(), {0, rowOf("4:3")});
        EXPECT_EQ(storedOverride(v.item), "3/4");
        EXPECT_EQ(tickedOnScreen(*pane), std::vector<std::string>{"4:3"});
        EXPECT_EQ(host->restarts, 1);

        // The ticked row again: stored, saved and restarted again.
        tapRow(*pane->tableView(), {0, rowOf("4:3")});
        EXPECT_EQ(storedOverride(v.item), "3/4");
        EXPECT_EQ(host->restarts, 2);

        tapRow(*pane->tableView(), {0, rowOf("16:9")});
        EXPECT_EQ(storedOverride(v.item), "1/1");
        EXPECT_EQ(tickedOnScreen(*pane), std::vector<std::string>{"16:9"});

        tapRow(*pane->tableView(), {0, rowOf("Default")});
        EXPECT_EQ(storedOverride(v.item), "none");
        EXPECT_EQ(tickedOnScreen(*pane), std::vector<std::string>{"Default"});
        // Four taps make four restarts, the repeated 4:3 included. Skipping a choice that equals
        // the stored one would leave the count at three.
        EXPECT_EQ(host->restarts, 4);
        EXPECT_TRUE(host->pushes.empty());
        EXPECT_EQ(host->pops, 0) << "the pane stays after a choice";
        keep("aspect-ratio-pane-" + spec.name + ".png");
        closeWindow();
    }
}

TEST_F(AspectRatioPane, AnOverrideThatCannotBeStoredLeavesTheSettingsAlone)
{
    // With this size 4:3 needs the denominator 3 x 2,147,483,647 = 6,442,450,941. The 5/7 saved
    // beforehand shows that the refused tap neither replaces nor clears the override.
    Video v;
    setSize(v, 2147483647, 1);
    auto settings = v.settings();
    settings->setPixelAspectRatioOverride(std::make_shared<OVFraction>(5, 7));
    settings->save();
    auto pane = open(v.item);
    // Capturing starts before the tap, which is what writes the message.
    testing_support::ConsoleCapture console;
    tapRow(*pane->tableView(), {0, rowOf("4:3")});
    EXPECT_EQ(storedOverride(v.item), "5/7");
    EXPECT_EQ(host->restarts, 0);
    EXPECT_TRUE(console.contains("cannot be represented"));
}

TEST_F(AspectRatioPane, AChangeArrivingWhileShownMovesTheTickUntilThePaneLeaves)
{
    Video v;
    setSize(v, 1920, 1080);
    auto pane = open(v.item);
    // The pane holds a token for its observation of the item while it is shown; the token's
    // absence is how this test sees that the observation has ended.
    EXPECT_TRUE(pane->itemChangeToken().has_value());
    arriveFromAnotherDevice(v.item, [](OVItemSettings& s) { s.setPixelAspectRatioOverride(std::make_shared<OVFraction>(1, 1)); });
    settle();
    EXPECT_EQ(tickedOnScreen(*pane), std::vector<std::string>{"16:9"});

    disappear(pane);
    EXPECT_FALSE(pane->itemChangeToken().has_value());
    arriveFromAnotherDevice(v.item, [](OVItemSettings& s) { s.setPixelAspectRatioOverride(std::make_shared<OVFraction>(3, 4)); });
    settle();
    // The pane has left the screen, so it is asked for its cells directly. It still answers 16:9
    // from the 1/1 it last read, although 3/4 has arrived since.
    EXPECT_EQ(ticked(*pane), std::vector<std::string>{"16:9"}) << "no longer following";

    // Shown again: the settings are read afresh.
    appear(pane);
    settle();
    EXPECT_EQ(tickedOnScreen(*pane), std::vector<std::string>{"4:3"});

    // An appearance that is cancelled stops the observation too.
    pane->willBeginAppearanceTransition(cancelledTransition());
    pane->didEndAppearanceTransition(cancelledTransition());
    EXPECT_FALSE(pane->itemChangeToken().has_value());
}

TEST_F(AspectRatioPane, AChangeReportedOffTheMainThreadRefreshesOnTheMainThread)
{
    Video v;
    setSize(v, 1920, 1080);
    auto pane = open(v.item);
    testing_support::ConsoleCapture console;
    // A second item object with the same id and media info. The new override is saved through
    // settings made for it, so the pane can learn of the change only from the report that follows.
    auto twin = std::make_shared<Orvane_OVItem>();
    twin->setItemId(v.item->itemId());
    twin->setMediaInfo(v.info);
    auto settings = OVItemSettings::settingsForItem(twin);
    settings->setPixelAspectRatioOverride(std::make_shared<OVFraction>(3, 4));
    settings->save();
    // Joined at once, so the report has finished before the next check, while the main run loop
    // has not yet had a turn.
    std::thread([&] { reportEntry(v.item); }).join();
    EXPECT_EQ(tickedOnScreen(*pane), std::vector<std::string>{"Default"}) << "nothing touched from the other thread";
    EXPECT_TRUE(console.contains("off the main thread"));
    // Gives the main run loop its turn, in which the refresh happens and the stored 3/4 moves the
    // tick to 4:3.
    settle();
    EXPECT_EQ(tickedOnScreen(*pane), std::vector<std::string>{"4:3"});
}

}  // namespace
