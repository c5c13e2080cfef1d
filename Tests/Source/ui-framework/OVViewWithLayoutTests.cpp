// Layout hosts: running the layout when laid out, intrinsic sizes from the content-size actions
// against preferred maximum sizes, and the table header/footer host.

#include "Tests/Source/ui-framework/OVLayoutTestViews.h"

#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutDependentContentSize.h"
#include "Source/ui-framework/OVTableViewHeaderFooterViewWithLayout.h"
#include "Source/ui-framework/OVViewWithLayout.h"

#include <gtest/gtest.h>

using namespace layout_test;

namespace {
// One child at (10, 10), as wide as half the container's height and as tall as a quarter of its
// width, so that each measured dimension depends on the fixed one.
class Host : public OVViewWithLayout {
public:
    explicit Host(const gfx::Rect& frame = {}) : OVViewWithLayout(frame)
    {
        OVLayoutBuilder b(layout()->layoutActions());
        b.view(child)->left()->value(10);
        b.view(child)->top()->value(10);
        b.view(child)->width()->equals()->container()->height()->divideBy(2);
        b.view(child)->height()->equals()->container()->width()->divideBy(4);
        layout()->contentSizeActions()->assign(*layout()->layoutActions());
    }
    std::shared_ptr<ui::View> child = std::make_shared<ui::View>();
    static std::shared_ptr<Host> make(const gfx::Rect& frame = {})
    {
        auto host = std::make_shared<Host>(frame);
        host->addSubview(host->child);
        return host;
    }
};
}  // namespace

TEST(OVViewWithLayoutTest, IntrinsicSizeMeasuresAgainstThePreferredMaximumSizes)
{
    struct Case {
        float width, height;
        gfx::Size expected;
    } cases[] = {
        // Open: child 10 + (−1 / 2) = 9.5 wide and 10 + (−1 / 4) = 9.75 tall, rounded up to even.
        {0, 0, {10, 10}},
        {200, 0, {200, 60}},  // child height 50, bottom 60
        {0, 90, {56, 90}},    // child width 45, right 55, raised to even
        {200, 90, {200, 90}},
    };
    for (const auto& c : cases) {
        auto host = Host::make();
        host->setPreferredMaxLayoutWidth(c.width);
        host->setPreferredMaxLayoutHeight(c.height);
        EXPECT_EQ(host->intrinsicContentSize(), c.expected) << c.width << " x " << c.height;
    }
    EXPECT_EQ(ovIntrinsicContentHeightForWidth(Host::make().get(), 200), 60);
    EXPECT_EQ(ovIntrinsicContentWidthForHeight(Host::make().get(), 90), 56);
    EXPECT_EQ(ovIntrinsicContentHeightForWidth(nullptr, 200), 0);
}

TEST(OVViewWithLayoutTest, CachesTheSizeUntilInvalidatedOrGivenAPreferredWidth)
{
    auto host = std::make_shared<OVViewWithLayout>();
    auto child = addView<SizedView>(host, gfx::Size{30, 30});
    OVLayoutBuilder b(host->layout()->contentSizeActions());
    b.view(child)->left()->value(0);
    b.view(child)->top()->value(0);
    b.view(child)->width()->equals()->container()->width();
    host->setPreferredMaxLayoutWidth(200);
    EXPECT_EQ(host->intrinsicContentSize(), gfx::Size(200, 30));
    child->size = {30, 50};
    EXPECT_EQ(host->intrinsicContentSize(), gfx::Size(200, 30));
    host->setPreferredMaxLayoutWidth(200);  // the same width still measures again
    EXPECT_EQ(host->intrinsicContentSize(), gfx::Size(200, 50));
    child->size = {30, 70};
    host->invalidateIntrinsicContentSize();
    EXPECT_EQ(host->intrinsicContentSize(), gfx::Size(200, 70));
}

TEST(OVViewWithLayoutTest, AHostWithOnlyIncompleteRectsMeasuresNothing)
{
    auto host = std::make_shared<OVViewWithLayout>();
    auto child = addView(host);
    OVLayoutBuilder(host->layout()->contentSizeActions()).view(child)->left()->value(4);
    EXPECT_EQ(host->intrinsicContentSize(), gfx::Size(0, 0));
}

TEST(OVViewWithLayoutTest, LayingOutAHostRunsItsLayout)
{
    auto host = Host::make(gfx::Rect(0, 0, 200, 100));
    host->layoutIfNeeded();
    EXPECT_EQ(host->child->frame(), gfx::Rect(10, 10, 50, 50));

    auto header = std::make_shared<OVTableViewHeaderFooterViewWithLayout>("h");
    header->setFrame({0, 0, 320, 44});
    auto label = addView<SizedView>(header->contentView(), gfx::Size{100, 20});
    OVLayoutBuilder b(header->layout()->layoutActions());
    b.view(label)->left()->equals()->container()->left()->plus(16);
    b.view(label)->top()->value(8);
    b.bottomPadding()->value(OVLayoutRect::kUnset);  // mirror the top space below
    header->layout()->contentSizeActions()->assign(*header->layout()->layoutActions());
    EXPECT_EQ(header->headerFooterHeightForWidth(320), 36);
    header->layoutIfNeeded();
    EXPECT_EQ(label->frame(), gfx::Rect(16, 8, 100, 20));
}
