// The pull-to-refresh header the styling gives a table: dark for 0, light for anything else.

#include "Source/widgets/OVStyling.h"

#include "Source/ui-framework/OVTableView.h"
#include "Source/ui-framework/OVTableViewRefresh.h"

#include <gtest/gtest.h>

namespace {

TEST(OVStylingTests, TheTableGetsASpinnerHeaderDarkOnlyForZero)
{
    struct Case {
        int64_t value;
        bool dark;
        gfx::Color bar;
    };
    const Case cases[] = {
        {0, true, gfx::Color(1, 1, 1)},
        {1, false, gfx::Color(0.4, 0.4, 0.4)},
        {7, false, gfx::Color(0.4, 0.4, 0.4)},
        {-1, false, gfx::Color(0.4, 0.4, 0.4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        auto table = std::make_shared<OVTableView>(gfx::Rect{0, 0, 320, 480});
        OVStyling::setTableViewRefresh(*table, c.value);
        auto header = std::dynamic_pointer_cast<OVTableViewRefresh>(table->refreshView());
        ASSERT_TRUE(header);
        EXPECT_EQ(header->isDark(), c.dark);
        EXPECT_EQ(header->indicator()->backgroundColor(), c.bar);
        EXPECT_EQ(header->frame().size, (gfx::Size{100, 60}));
        // Its 60-pt height is what the table's tracker arms by.
        EXPECT_EQ(table->refreshHelper()->refreshViewHeight(), 60);
    }
}

}  // namespace
