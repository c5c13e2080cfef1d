// The button whose background colour follows its exact control state: set in code or by the
// stylesheet's "background-color[state: ...]", falling back to the normal colour only.

#include "Source/widgets/OVButton.h"

#include "Platform/Foundation/Console.h"
#include "Platform/UI/Styler.h"
#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Five different colours, so that one state's colour showing in another state cannot pass
// unnoticed.
const gfx::Color kNormal(0.1, 0.2, 0.3, 1);
const gfx::Color kHighlighted(0.9, 0.1, 0.1, 1);
const gfx::Color kDisabled(0.5, 0.5, 0.5, 0.5);
const gfx::Color kSelected(0.1, 0.8, 0.1, 1);
const gfx::Color kDisabledSelected(0.3, 0.3, 0.9, 1);

// Splits 0xRRGGBB into its three bytes and scales each to 0..1: 0x102030 gives 16/255, 32/255 and
// 48/255.
gfx::Color hex(unsigned rgb, double alpha = 1)
{
    return gfx::Color(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
}

// Sets all three flags on every call, so nothing carries over from the row before.
void putInState(OVButton& button, bool highlighted, bool disabled, bool selected)
{
    button.setHighlighted(highlighted);
    button.setEnabled(!disabled);
    button.setSelected(selected);
}

// `state` is the sum of the flags' bits: highlighted 1, disabled 2, selected 4. Disabled and
// selected together make 6.
struct StateRow {
    bool highlighted, disabled, selected;
    unsigned state;
    std::optional<gfx::Color> expected;
};

// Colours for 0, 1, 2, 4 and 6 only: 5 has none, so it falls back to normal.
const StateRow kStateRows[] = {
    {false, false, false, 0, kNormal},      {true, false, false, 1, kHighlighted},
    {false, true, false, 2, kDisabled},     {false, false, true, 4, kSelected},
    {true, false, true, 5, kNormal},
    {false, true, true, 6, kDisabledSelected},
};

TEST(OVButton, ColourFollowsTheExactStateAndElseTheNormalOneOnEveryConstructionPath)
{
    // The default constructor, the frame constructor and make() must all give a button that
    // behaves the same, so the whole sequence runs on each.
    std::vector<std::shared_ptr<OVButton>> buttons = {std::make_shared<OVButton>(), std::make_shared<OVButton>(gfx::Rect{0, 0, 80, 30}),
                                                      OVButton::make(gfx::Rect{0, 0, 80, 30})};
    for (size_t path = 0; path < buttons.size(); ++path) {
        OVButton& button = *buttons[path];
        // Nothing is applied before the first colour.
        EXPECT_FALSE(button.backgroundColor()) << path;
        button.setBackgroundColor(kNormal, ui::Control::StateNormal);
        button.setBackgroundColor(kHighlighted, ui::Control::StateHighlighted);
        button.setBackgroundColor(kDisabled, ui::Control::StateDisabled);
        button.setBackgroundColor(kSelected, ui::Control::StateSelected);
        // A combination is a key of its own. Without this entry, state 6 would show the normal
        // colour and not a mix of the disabled and the selected one.
        button.setBackgroundColor(kDisabledSelected, ui::Control::StateDisabled | ui::Control::StateSelected);
        for (const StateRow& row : kStateRows) {
            putInState(button, row.highlighted, row.disabled, row.selected);
            // Checked before the colour, so that a wrong state value is not reported as a wrong
            // colour.
            ASSERT_EQ(row.state, button.state());
            EXPECT_EQ(row.expected, button.backgroundColor()) << "path " << path << " state " << row.state;
        }
        // The plain setter is switched off; a removed normal colour leaves no background.
        putInState(button, false, false, false);
        button.setBackgroundColor(gfx::Color(1, 0, 1, 1));
        EXPECT_EQ(kNormal, button.backgroundColor());
        button.setBackgroundColor(std::nullopt, ui::Control::StateNormal);
        EXPECT_FALSE(button.backgroundColorForState(ui::Control::StateNormal));
        // With the normal colour gone there is nothing left to fall back to. Colours set for other
        // states stay, as the highlighted check below shows.
        EXPECT_FALSE(button.backgroundColor());
        putInState(button, true, false, false);
        EXPECT_EQ(kHighlighted, button.backgroundColor());
    }
    // Index 2 is the button built by make(), the one path on which clipping is checked.
    EXPECT_TRUE(buttons[2]->clipsToBounds());
}

TEST(OVButton, StyleSheetSetsTheColourPerStateAndPerStyleClass)
{
    // The default styler is shared by the whole process, so a sheet read by an earlier test must
    // not colour these buttons.
    ui::style::Styler::resetForTesting();
    // A sheet naming the class is read once the class is known, as the program's is.
    OVButton::registerStyleProperties();
    const std::string folder = testing_support::testHome() + "/sheets";
    std::filesystem::create_directories(folder);
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the styler reads it.
    std::ofstream(folder + "/buttons.vss") << "^OVButton\n"
                                              "    background-color[state: normal]: #102030\n"
                                              "    background-color[state: highlighted]: #ff0000\n"
                                              "    background-color[state: disabled]: rgba(10, 20, 30, 0.5)\n"
                                              "    background-color[state: selected]: #00ff00\n"
                                              "^OVButton.delete\n"
                                              "    background-color[state: normal]: #d0342c\n";
    fnd::ErrorPtr error;
    ASSERT_TRUE(ui::style::Styler::defaultStyler().setFilePath(folder + "/buttons.vss", &error))
        << error->localizedDescription();

    auto plain = OVButton::make(gfx::Rect{0, 0, 80, 30});
    auto deleting = OVButton::make(gfx::Rect{0, 0, 80, 30});
    ui::style::setStyleClass(*deleting, "delete");
    // The buttons are in no window, so they are styled by hand. The class was set first, since it
    // decides which rules match.
    ui::style::Styler::defaultStyler().styleItem(*plain);
    ui::style::Styler::defaultStyler().styleItem(*deleting);

    // The "delete" rule names the normal colour only. Its button therefore takes 0xd0342c when
    // normal but still gets 0xff0000 from the general rule when highlighted.
    const struct {
        OVButton* button;
        bool highlighted, disabled, selected;
        std::optional<gfx::Color> expected;
    } rows[] = {
        {plain.get(), false, false, false, hex(0x102030)},
        {plain.get(), true, false, false, hex(0xff0000)},
        {plain.get(), false, true, false, gfx::Color(10 / 255.0, 20 / 255.0, 30 / 255.0, 0.5)},
        {plain.get(), false, false, true, hex(0x00ff00)},
        {plain.get(), true, false, true, hex(0x102030)},  // 5: no colour of its own
        {deleting.get(), false, false, false, hex(0xd0342c)},
        {deleting.get(), true, false, false, hex(0xff0000)},
    };
    for (const auto& row : rows) {
        putInState(*row.button, row.highlighted, row.disabled, row.selected);
        // Stops the test before an empty optional is dereferenced on the next line.
        ASSERT_TRUE(row.button->backgroundColor());
        const gfx::Color got = *row.button->backgroundColor();
        EXPECT_NEAR(row.expected->red, got.red, 1e-6) << row.button->state();
        EXPECT_NEAR(row.expected->green, got.green, 1e-6) << row.button->state();
        EXPECT_NEAR(row.expected->blue, got.blue, 1e-6) << row.button->state();
        EXPECT_NEAR(row.expected->alpha, got.alpha, 1e-6) << row.button->state();
    }
    ui::style::Styler::defaultStyler().setFilePath("");
}

// The application's own sheet styles buttons by state; reading it logs no error.
TEST(OVButton, TheBuiltInStyleSheetColoursButtonsByState)
{
    ui::style::Styler::resetForTesting();
    std::vector<std::string> console;
    // The hook holds a reference to the local `console`, so it must be cleared before this
    // function returns. That happens ahead of the first ASSERT, whose early exit would otherwise
    // leave it in place.
    fnd::Console::setCaptureHook([&](const std::string& line) { console.push_back(line); });
    auto button = OVButton::make(gfx::Rect{0, 0, 80, 30});
    ui::style::Styler::defaultStyler().styleItem(*button);
    fnd::Console::clearCaptureHook();
    // Only lines with this message fail the test; other console output is let through.
    for (const auto& line : console) EXPECT_EQ(line.find("Invalid class name"), std::string::npos) << line;
    // Resources/stylesheet.vss: $panel = #2c2c2e, $accent = #2f9be3.
    ASSERT_TRUE(button->backgroundColor());
    // One component is enough to tell the colours apart: red is 0x2c / 255, about 0.17, and the
    // highlighted blue below is 0xe3 / 255, about 0.89.
    EXPECT_NEAR(hex(0x2c2c2e).red, button->backgroundColor()->red, 1e-6);
    putInState(*button, true, false, false);
    ASSERT_TRUE(button->backgroundColor());
    EXPECT_NEAR(hex(0x2f9be3).blue, button->backgroundColor()->blue, 1e-6);
    // Clears the highlight as well, so the state is exactly 2 and the sheet's half-transparent
    // disabled colour applies.
    putInState(*button, false, true, false);
    ASSERT_TRUE(button->backgroundColor());
    EXPECT_NEAR(0.5, button->backgroundColor()->alpha, 1e-6);
}

}  // namespace
