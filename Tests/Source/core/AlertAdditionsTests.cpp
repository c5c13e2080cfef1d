// Alerts with blocks: the button-index rule with and without a cancel button, the plain
// alerts, and the time font.

#include "Source/core/OVAlertAdditions.h"
#include "Source/core/OVFontAdditions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Tests build an alert, show it and answer it through the shared presenter, which plays the user's
// tap. The presenter is process-wide, so it is reset on both sides of each test, and its logging
// is turned off for the test and on again afterwards.
class AlertAdditionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::AlertPresenter::shared().reset();
        ui::AlertPresenter::shared().setLogsAlerts(false);
    }
    void TearDown() override
    {
        ui::AlertPresenter::shared().reset();
        ui::AlertPresenter::shared().setLogsAlerts(true);
    }
};

// The dismiss block gets the tapped index minus one, with or without a cancel button. With
// "Cancel", "One", "Two", a tap on index 2 reports 1. Without a cancel title, a tap on the first
// button, index 0, reports -1, so a caller must expect -1 there. The cancel block runs only for
// the cancel button, and then the dismiss block does not.
TEST_F(AlertAdditionsTest, ButtonIndexRule)
{
    struct Case {
        std::optional<std::string> cancelTitle;
        std::vector<std::string> others;
        // The raw index within the alert, where the cancel button, if there is one, takes 0 and
        // the others follow.
        int64_t tapped;
        std::optional<int64_t> dismissPosition;  // nullopt: the dismiss block must not run
        bool cancelled;
    };
    const Case cases[] = {
        {"Cancel", {"OK"}, 0, std::nullopt, true},
        {"Cancel", {"OK"}, 1, 0, false},
        {"Cancel", {"One", "Two"}, 2, 1, false},  // the second other button
        {std::nullopt, {"Connect Anyway", "Cancel"}, 0, -1, false},
        {std::nullopt, {"Connect Anyway", "Cancel"}, 1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tapped) + (c.cancelTitle ? " with cancel" : " without cancel"));
        // Optional, so that a block that never ran differs from one that reported any number, -1
        // included.
        std::optional<int64_t> position;
        int cancels = 0;
        // Both blocks capture locals of this pass by reference, so the alert has to be answered
        // before the pass ends.
        auto alert = ovAlertViewWithTitle("Title", "Message", c.cancelTitle, c.others,
                                          [&](int64_t p) { position = p; }, [&] { ++cancels; });
        EXPECT_EQ(alert->cancelButtonIndex(), c.cancelTitle ? 0 : -1);
        EXPECT_EQ(alert->numberOfButtons(), int64_t(c.others.size() + (c.cancelTitle ? 1 : 0)));
        // The first of the others moves from index 0 to 1 when a cancel button precedes it.
        EXPECT_EQ(alert->buttonTitleAtIndex(c.cancelTitle ? 1 : 0), c.others[0]);
        EXPECT_FALSE(alert->isVisible());  // made, not shown
        alert->show();
        ASSERT_TRUE(ui::AlertPresenter::shared().answer(alert, c.tapped));
        EXPECT_EQ(position, c.dismissPosition);
        EXPECT_EQ(cancels, c.cancelled ? 1 : 0);
    }
}

TEST_F(AlertAdditionsTest, EmptyBlocksAreHarmlessAndBlocksCanBeReplaced)
{
    // Null is passed for both blocks, yet both getters must give back something that tests true.
    auto alert = ovAlertViewWithTitle(std::nullopt, "Message", "Cancel", {"OK"}, nullptr, nullptr);
    ASSERT_TRUE(ovDismissBlock(*alert));
    ASSERT_TRUE(ovCancelBlock(*alert));
    // A value the index rule cannot produce here, so it would show that the new block never ran.
    // "OK" is at index 1 and must report 0.
    int64_t got = -5;
    ovSetDismissBlock(*alert, [&](int64_t p) { got = p; });
    alert->show();
    EXPECT_TRUE(ui::AlertPresenter::shared().answerFront("OK"));
    EXPECT_EQ(got, 0);

    // This alert keeps its null blocks, so answering it takes the cancel path with no replacement
    // in place.
    auto other = ovAlertViewWithTitle(std::nullopt, "Message", "Cancel", {"OK"}, nullptr, nullptr);
    other->show();
    EXPECT_TRUE(ui::AlertPresenter::shared().answerFront("Cancel"));
}

TEST_F(AlertAdditionsTest, PlainAlerts)
{
    // Without blocks, the one title given becomes the only button.
    auto plain = ovAlertViewWithTitle("Error", "Something failed", "Continue");
    EXPECT_EQ(plain->buttonTitles(), std::vector<std::string>{"Continue"});
    EXPECT_EQ(plain->title(), std::optional<std::string>("Error"));

    // With no button title the alert gets "Dismiss", which counts as the cancel button at index 0.
    // The missing title stays absent and does not become an empty string.
    auto dismiss = ovAlertViewWithTitle(std::nullopt, "Notice");
    EXPECT_FALSE(dismiss->title().has_value());
    EXPECT_EQ(dismiss->buttonTitles(), std::vector<std::string>{"Dismiss"});
    EXPECT_EQ(dismiss->cancelButtonIndex(), 0);
    dismiss->show();
    EXPECT_TRUE(ui::AlertPresenter::shared().answerFront("Dismiss"));  // no blocks: nothing runs
    EXPECT_EQ(ui::AlertPresenter::shared().frontAlert(), nullptr);
}

// The font passed in must stay as it was: the features appear on the returned font only, and base
// still has none afterwards.
TEST(FontAdditionsTests, TimeFontAddsTheTwoFeaturesOnTheSameFaceAndSize)
{
    gfx::Font base = gfx::Font::withName("HelveticaNeue-Medium", 17);
    gfx::Font time = ovTimeFont(base);
    EXPECT_EQ(time.familyName(), "HelveticaNeue");
    EXPECT_EQ(time.name(), "HelveticaNeue-Medium");
    EXPECT_EQ(time.weight(), gfx::Font::Medium);
    EXPECT_EQ(time.pointSize(), 17);
    // Comparing whole vectors fixes the order of the two features as well as their values.
    EXPECT_EQ(time.features(), (std::vector<gfx::FontFeature>{{6, 1}, {17, 1}}));
    EXPECT_TRUE(base.features().empty());
    // Applying it twice does not repeat the features.
    EXPECT_EQ(ovTimeFont(time).features().size(), 2u);

    gfx::Font system = ovTimeFont(gfx::Font::systemFont(12));
    // A system font must still report itself as one after the features are added.
    EXPECT_TRUE(system.isSystemFont());
    EXPECT_EQ(system.pointSize(), 12);
    EXPECT_EQ(system.features().size(), 2u);

    // Every face keeps its weight: the time labels of a bold or medium text stay bold or medium.
    struct Case {
        gfx::Font font;
        const char* name;
        int weight;
        bool system;
    } cases[] = {
        {gfx::Font::boldSystemFont(14), ".SystemFont-Bold", gfx::Font::Bold, true},
        {gfx::Font::withName(".SystemFont-Medium", 15), ".SystemFont-Medium", gfx::Font::Medium, true},
        {gfx::Font::withName("Helvetica-Bold", 13), "Helvetica-Bold", gfx::Font::Bold, false},
        {gfx::Font::withName("HelveticaNeue-Light", 11), "HelveticaNeue-Light", gfx::Font::Light, false},
    };
    // The rows mix system and named faces, three weights and four sizes, so a result with a fixed
    // face, weight or size would fail in some row.
    for (const auto& c : cases) {
        gfx::Font t = ovTimeFont(c.font);
        EXPECT_EQ(t.name(), c.name);
        EXPECT_EQ(t.weight(), c.weight) << c.name;
        EXPECT_EQ(t.isSystemFont(), c.system) << c.name;
        EXPECT_EQ(t.pointSize(), c.font.pointSize()) << c.name;
        EXPECT_EQ(t.features(), (std::vector<gfx::FontFeature>{{6, 1}, {17, 1}})) << c.name;
    }
}

}  // namespace
