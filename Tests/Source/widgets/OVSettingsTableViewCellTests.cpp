// The settings cells' one row rule, mostly in a 320-pt table without margins: where the control ends and
// how wide it is, the accessory's room, the title wrapping beside a control, the value label on the
// title's baseline, a label row's height (its title's, whatever its value), the stacked value of
// vertical cells, the slider's bounds, the stepper group, and even row heights measured with the
// cell outside any table.

#include "Source/widgets/OVSettingsTableViewCell.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Stepper.h"
#include "Platform/UI/Switch.h"
#include "Platform/UI/Window.h"
#include "Source/ui-framework/OVTableView.h"
#include "Source/ui-framework/OVTableViewCell.h"
#include "Tests/Support/PixelProbe.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kTableWidth = 320;
constexpr double kInset = 14;
constexpr double kSwitchWidth = 51;   // the platform switch's size
constexpr double kStepperWidth = 94;  // the platform stepper's size
const char* const kLongTitle = "Convert every video to the size of this screen before it is played";

class SettingsCells : public ::testing::Test {
protected:
    void SetUp() override
    {
        fnd::Clock::installManual();
        window = std::make_shared<ui::Window>(gfx::Rect{0, 0, kTableWidth, 480});
        table = std::make_shared<OVTableView>(gfx::Rect{0, 0, kTableWidth, 480});
        window->addSubview(table);
    }
    // Puts the cell in the table at its own measured height and lays it out.
    double place(const std::shared_ptr<OVSettingsTableViewCell>& cell)
    {
        const double height = cell->heightForTableView(*table);
        table->addSubview(cell);
        cell->setFrame({0, 0, table->bounds().size.width, height});
        cell->layoutIfNeeded();
        cell->contentView()->layoutIfNeeded();
        return height;
    }
    static gfx::Rect frameOf(const std::shared_ptr<ui::View>& v) { return v->frame(); }
    static double right(const gfx::Rect& r) { return r.origin.x + r.size.width; }
    static double centerY(const gfx::Rect& r) { return r.origin.y + r.size.height / 2; }
    static double bottom(const gfx::Rect& r) { return r.origin.y + r.size.height; }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<OVTableView> table;
};

TEST_F(SettingsCells, ASwitchEndsFourteenPointsFromTheEdgeOrAtTheAccessoryAndATooLongTitleWraps)
{
    struct Case {
        const char* name;
        const char* title;
        bool accessory;
    };
    for (const Case& c : {Case{"short", "Autoplay", false}, Case{"accessory", "Autoplay", true}, Case{"wrapping", kLongTitle, false}}) {
        SCOPED_TRACE(c.name);
        auto cell = OVSettingsTableViewCellWithSwitch::cellWithTitle(c.title);
        if (c.accessory) cell->setAccessoryType(ui::TableCell::AccessoryType::DisclosureIndicator);
        const double height = place(cell);
        const gfx::Rect sw = frameOf(cell->switchView());
        const gfx::Rect title = frameOf(cell->titleLabel());
        EXPECT_EQ(sw.size.width, kSwitchWidth + 2);
        EXPECT_NEAR(centerY(sw), centerY(title), 0.5) << "centred on the title";
        EXPECT_EQ(title.origin.x, kInset);
        if (c.accessory) {
            EXPECT_EQ(right(sw), cell->contentView()->bounds().size.width) << "right inset 0 beside an accessory";
            EXPECT_LT(cell->contentView()->bounds().size.width, kTableWidth);
        } else {
            EXPECT_EQ(right(sw), kTableWidth - kInset);
        }
        if (std::string(c.name) == "wrapping") {
            // It wraps in the room left of the switch and the row grows to 8 + title + 8.
            EXPECT_EQ(cell->titleLabel()->preferredMaxLayoutWidth(), sw.origin.x - 14 - kInset);
            EXPECT_GT(title.size.height, 30) << "more than one line";
            EXPECT_LE(right(title), sw.origin.x - 14 + 0.5);
            EXPECT_EQ(height, 2 * std::ceil((8 + title.size.height + 8) / 2));
        } else {
            EXPECT_EQ(height, 44);
            EXPECT_NEAR(centerY(title), 22, 0.5);
        }
    }
}

TEST_F(SettingsCells, AValueLabelSitsOnTheTitlesBaselineOrUnderTheTitleInAVerticalCell)
{
    auto cell = OVSettingsTableViewCellWithLabel::cellWithTitle("Server");
    place(cell);
    // No value: the title spans the whole inner width.
    EXPECT_EQ(frameOf(cell->titleLabel()).origin.x, kInset);
    EXPECT_EQ(right(frameOf(cell->titleLabel())), kTableWidth - kInset);
    // A value relays the row: right-aligned, on the title's baseline.
    cell->label()->setText("Living Room");
    cell->layoutIfNeeded();
    cell->contentView()->layoutIfNeeded();
    const gfx::Rect value = frameOf(cell->label()), title = frameOf(cell->titleLabel());
    EXPECT_EQ(right(value), kTableWidth - kInset);
    EXPECT_NEAR(bottom(value) - cell->label()->baselineOffsetFromBottom(),
                bottom(title) - cell->titleLabel()->baselineOffsetFromBottom(), 0.5);
    EXPECT_GE(value.origin.x, right(title) + 14 - 0.5);

    // Vertical: the value 4 pt under the title, both across the inner width; without a value a
    // title-only row.
    auto vertical = OVSettingsTableViewCellWithLabel::cellWithTitle("Why", true);
    vertical->label()->setText("Because the server asks for a password every time it restarts.");
    const double height = place(vertical);
    const gfx::Rect t = frameOf(vertical->titleLabel()), l = frameOf(vertical->label());
    EXPECT_EQ(t.origin.x, kInset);
    EXPECT_EQ(l.origin.x, kInset);
    EXPECT_EQ(right(l), kTableWidth - kInset);
    EXPECT_EQ(l.origin.y, bottom(t) + 4);
    EXPECT_EQ(height, 2 * std::ceil((bottom(l) + 8) / 2));
    vertical->label()->setText("");
    EXPECT_EQ(vertical->heightForTableView(*table), 44) << "a title-only row";
}

// A label row's height is its title's: a long value stays on one line, cut to the room beside the
// one-line title and on its baseline; a value taller than the title reaches out of its line but the
// row stays 44; a title too long for the row wraps across it (ending 14 pt before the row's right
// inset) and the row grows to 8 + title + 8. In a phone-wide table without margins and in a wider
// one whose 4-pt margins add to the insets.
TEST_F(SettingsCells, ALabelRowIsAsHighAsItsTitleAndKeepsItsValueOnOneLineBesideIt)
{
    const char* const kLongValue = "A server name far too long to fit beside its title on any phone";
    struct Case {
        const char* name;
        double tableWidth;
        const char* title;
        const char* value;
        double valueFontSize;  // 0: the label's own font
        bool titleWraps;
    };
    const Case cases[] = {
        {"long value, 320", 320, "Server", kLongValue, 0, false},
        {"long value, 400", 400, "Server", kLongValue, 0, false},
        {"long title, 320", 320, kLongTitle, "On", 0, true},
        {"long title, 400", 400, kLongTitle, "On", 0, true},
        {"tall value, 320", 320, "Volume", "150 %", 26, false},
        {"tall value, 400", 400, "Volume", "150 %", 26, false},
    };
    // One line of a font, as the platform's label measures it.
    auto oneLine = [](const gfx::Font& font) {
        ui::Label probe(gfx::Rect{});
        probe.setFont(font);
        probe.setText("Ag");
        return probe.intrinsicContentSize().height;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table->setFrame({0, 0, c.tableWidth, 480});
        table->layoutIfNeeded();
        // A 320-pt table has no margins; a wider one 4 pt on each side.
        const double left = c.tableWidth > 320 ? 18 : 14;
        const double rightEdge = c.tableWidth - left;
        auto cell = OVSettingsTableViewCellWithLabel::cellWithTitle(c.title);
        if (c.valueFontSize > 0) cell->label()->setFont(gfx::Font::systemFont(c.valueFontSize));
        cell->label()->setText(c.value);
        const double height = place(cell);
        const gfx::Rect title = frameOf(cell->titleLabel()), value = frameOf(cell->label());
        const double titleLine = oneLine(cell->titleLabel()->font()), valueLine = oneLine(cell->label()->font());

        EXPECT_EQ(title.origin.x, left);
        EXPECT_NEAR(value.size.height, valueLine, 0.5) << "the value keeps to one line";
        EXPECT_GE(value.origin.x, right(title) + 14 - 0.5) << "the value lies beside the title";
        EXPECT_LE(right(value), rightEdge + 0.5);
        if (c.titleWraps) {
            EXPECT_GT(title.size.height, 1.5 * titleLine);
            EXPECT_LE(right(title), rightEdge - 14 + 0.5);
            EXPECT_EQ(height, 2 * std::ceil((8 + title.size.height + 8) / 2));
            EXPECT_NEAR(centerY(value), centerY(title), 0.5) << "centred on the wrapped title";
        } else {
            EXPECT_NEAR(title.size.height, titleLine, 0.5);
            EXPECT_EQ(height, 44) << "the value never makes the row taller";
            EXPECT_NEAR(centerY(title), 22, 0.5);
            EXPECT_EQ(right(value), rightEdge);
            EXPECT_NEAR(bottom(value) - cell->label()->baselineOffsetFromBottom(),
                        bottom(title) - cell->titleLabel()->baselineOffsetFromBottom(), 0.5)
                << "on the title's baseline";
        }
        if (c.value == kLongValue) {
            EXPECT_NEAR(value.origin.x, right(title) + 14, 0.5) << "the value takes the room beside the title";
            EXPECT_LT(value.size.width, cell->label()->intrinsicContentSize().width) << "and is cut to it";
        }
        // Measuring and laying out again (as the table does on every pass) changes nothing.
        EXPECT_EQ(cell->heightForTableView(*table), height);
        cell->setNeedsLayout();
        cell->layoutIfNeeded();
        cell->contentView()->layoutIfNeeded();
        EXPECT_EQ(frameOf(cell->titleLabel()), title);
        EXPECT_EQ(frameOf(cell->label()), value);
        cell->removeFromSuperview();
    }
}

TEST_F(SettingsCells, ASliderIsAtLeastAHundredWideAndAtMostHalfTheInnerWidthPlusItsExtra)
{
    const double half = (kTableWidth - 2 * kInset) / 2;  // 146
    struct Case {
        const char* title;
        float extra;
        double width;
        bool wraps;
    };
    for (const Case& c : {Case{"A", 0, half, false}, Case{"A", 20, half + 20, false},
                          Case{"Loudness boost", 0, 0, false}, Case{kLongTitle, 0, 0, true}}) {
        SCOPED_TRACE(std::string(c.title) + " +" + std::to_string(c.extra));
        auto cell = OVSettingsTableViewCellWithSlider::cellWithTitle(c.title);
        cell->setExtraWidth(c.extra);
        const double height = place(cell);
        const gfx::Rect slider = frameOf(cell->slider()), title = frameOf(cell->titleLabel());
        EXPECT_EQ(right(slider), kTableWidth - kInset);
        EXPECT_GE(slider.size.width, 100);
        EXPECT_LE(slider.size.width, half + c.extra);
        if (c.width > 0) EXPECT_EQ(slider.size.width, c.width);
        else EXPECT_NEAR(slider.origin.x, right(title) + 14, 0.5) << "starts 14 pt after the title";
        EXPECT_EQ(title.size.height > 30, c.wraps);
        EXPECT_EQ(height > 44, c.wraps);
    }
}

TEST_F(SettingsCells, AStepperAndItsValueFormOneRightAlignedGroupCentredOnTheTitle)
{
    auto cell = OVSettingsTableViewCellWithStepper::cellWithTitle("Subtitle delay");
    cell->valueLabel()->setText("0.5 s");
    place(cell);
    const gfx::Rect container = frameOf(cell->detailView());
    const gfx::Rect title = frameOf(cell->titleLabel());
    const double valueWidth = cell->valueLabel()->intrinsicContentSize().width;
    EXPECT_NEAR(container.size.width, kStepperWidth + 10 + valueWidth, 0.5);
    EXPECT_EQ(right(container), kTableWidth - kInset);
    // Inside the container.
    const gfx::Rect stepper = frameOf(cell->stepper());
    const gfx::Rect value = frameOf(cell->valueLabel());
    EXPECT_EQ(right(stepper), container.size.width);
    EXPECT_NEAR(right(value), stepper.origin.x - 10, 0.5);
    EXPECT_NEAR(container.origin.y + centerY(stepper), centerY(title), 0.5);
    EXPECT_NEAR(container.origin.y + centerY(value), centerY(title), 0.5);
    EXPECT_EQ(container.size.height, stepper.size.height);
}

TEST_F(SettingsCells, MeasuringOutsideATableGivesEvenHeightsAndLeavesTheCellOutside)
{
    for (const char* title : {"x", "Two\nlines", "Three\nlines\nhere", kLongTitle}) {
        SCOPED_TRACE(title);
        auto cell = OVSettingsTableViewCellWithLabel::cellWithTitle(title);
        const double height = cell->heightForTableView(*table);
        EXPECT_EQ(cell->superview(), nullptr);
        EXPECT_EQ(std::fmod(height, 2), 0);
        EXPECT_GE(height, 44);
        EXPECT_EQ(height, cell->heightForWidth(static_cast<float>(kTableWidth)));
    }
}

// The row asks its table cell for the table's margins with 14 more on the right, and the cell
// keeps its accessory inside them: the chevron ends where a control ends in a row without one
// (14 pt in from the table's margin), and the control beside it ends where the chevron's room
// begins. A plain table cell keeps its own 15-pt margin, and so does a row without margins.
// Checked by frames and by the drawn chevron's pixels.
TEST_F(SettingsCells, TheRowsMarginsKeepTheAccessoryAtTheRowsRightInset)
{
    struct Case {
        const char* name;
        double width;
        bool settingsRow;
        gfx::EdgeInsets margins;  // of the cell, in the table
        double chevronEnd;        // where the accessory's room ends
    };
    const Case cases[] = {
        {"settings row, 320-pt table", 320, true, {0, 0, 0, 14}, 306},
        {"settings row, 400-pt table", 400, true, {0, 4, 0, 18}, 382},
        {"plain cell, 400-pt table", 400, false, {8, 15, 8, 15}, 385},
        {"row without margins, 400-pt table", 400, false, {}, 385},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table->setFrame({0, 0, c.width, 480});
        table->layoutIfNeeded();
        std::shared_ptr<ui::TableCell> cell;
        std::shared_ptr<OVSettingsTableViewCellWithSwitch> row;
        if (c.settingsRow) {
            row = OVSettingsTableViewCellWithSwitch::cellWithTitle("Autoplay");
            row->setAccessoryType(ui::TableCell::AccessoryType::DisclosureIndicator);
            EXPECT_EQ(row->heightForTableView(*table), 44);
            cell = row;
        } else {
            // A row that gave up its margins (its layouts place its content) keeps the standard gap.
            if (c.margins == gfx::EdgeInsets{}) cell = std::make_shared<OVTableViewCell>(ui::TableCell::Style::Default, "");
            else cell = std::make_shared<ui::TableCell>();
            cell->setAccessoryType(ui::TableCell::AccessoryType::DisclosureIndicator);
        }
        table->addSubview(cell);
        cell->setFrame({0, 0, c.width, 44});
        cell->layoutIfNeeded();
        cell->contentView()->layoutIfNeeded();
        EXPECT_EQ(cell->layoutMargins(), c.margins);
        auto glyph = cell->accessoryGlyphView();
        ASSERT_NE(glyph, nullptr);
        EXPECT_EQ(right(glyph->frame()), c.chevronEnd);
        EXPECT_EQ(right(cell->contentView()->frame()), glyph->frame().origin.x);
        if (row) {
            // In the cell's coordinates: the switch ends where the content view ends.
            EXPECT_EQ(right(row->switchView()->frame()) + row->contentView()->frame().origin.x,
                      right(row->contentView()->frame()));
        }
        // The chevron's last drawn column lies just inside the room's end.
        cell->setBackgroundColor(gfx::Color::whiteColor());
        auto picture = ui::Renderer::render(*cell);
        int lastDrawn = -1;
        for (int x = 0; x < int(c.width); ++x)
            for (double y = 12; y < 32; y += 0.5)
                if (!testing_support::near(testing_support::pixelAt(*picture, x + 0.5, y),
                                           testing_support::pixelOf(gfx::Color::whiteColor()), 40) &&
                    x > c.width / 2)
                    lastDrawn = x;
        EXPECT_LE(lastDrawn, c.chevronEnd - 1);
        EXPECT_GE(lastDrawn, c.chevronEnd - 4);
        cell->removeFromSuperview();
    }
    // Outside any table the row asks for no margins.
    auto loose = OVSettingsTableViewCellWithSwitch::cellWithTitle("Autoplay");
    EXPECT_EQ(loose->layoutMarginsForRow(), gfx::EdgeInsets{});
}

}  // namespace
