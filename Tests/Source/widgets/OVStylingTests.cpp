// The styling the screens and rows are given in code: the pull-to-refresh header, label styles
// (with the text shadow they carry), the rows' border lines that a clearing of backgrounds must
// not wipe, the bundle's named pictures as row backgrounds, patterns and progress artwork.

#include "Source/widgets/OVStyling.h"

#include "Source/ui-framework/OVTableView.h"
#include "Source/ui-framework/OVTableViewRefresh.h"
#include "Source/widgets/OVCellBorder.h"
#include "Source/widgets/OVItemActionButton.h"
#include "Source/widgets/OVItemCellStyle.h"
#include "Source/widgets/OVLabelStyle.h"

#include "Platform/Foundation/FileUtil.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ProgressBar.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/TableCell.h"
#include "Tests/Support/PixelProbe.h"
#include "Tests/Support/KeepRender.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using testing_support::Pixel;
using testing_support::pixelAt;
using testing_support::pixelNear;
using testing_support::keepRender;
using testing_support::pixelOf;

namespace {

// `top` painted over the opaque `base`.
gfx::Color over(const gfx::Color& top, const gfx::Color& base)
{
    auto mix = [&](double t, double b) { return t * top.alpha + b * (1 - top.alpha); };
    return gfx::Color(mix(top.red, base.red), mix(top.green, base.green), mix(top.blue, base.blue));
}

// A bundle folder of its own for the test, with pictures written into it by name.
class Bundle {
public:
    Bundle() : folder_(testing_support::testHome() + "/bundle"), env_("VESPARO_BUNDLE", makeFolder(folder_)) {}

    // A picture of w x h points at scale 1, its columns painted with `colours` in turn.
    void picture(const std::string& name, gfx::Size size, std::vector<gfx::Color> colours) const
    {
        auto context = gfx::Context::makeImage(size, 1);
        for (int x = 0; x < int(size.width); ++x) {
            context->setFillColor(colours[size_t(x) % colours.size()]);
            context->fillRect({double(x), 0, 1, size.height});
        }
        ASSERT_TRUE(context->writePng(folder_ + "/" + name + ".png"));
    }

private:
    static const char* makeFolder(const std::string& folder)
    {
        fnd::File::createDirectories(folder);
        return folder.c_str();
    }
    std::string folder_;
    testing_support::ScopedEnvironment env_;
};

const gfx::Color kRed{1, 0, 0}, kGreen{0, 1, 0}, kBlue{0, 0, 1}, kGrey{0.5, 0.5, 0.5}, kOrange{1, 0.5, 0};

}  // namespace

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

// A style sets the font, colours, background and shadow, and nothing else of the label; a style
// without a highlighted colour leaves the label's own.
TEST(OVLabelStyleTests, ApplyingSetsExactlyTheStylesProperties)
{
    const gfx::Color ownHighlight{0.2, 0.4, 0.6};
    struct Case {
        const char* name;
        OVLabelStyle style;
        gfx::Color highlighted;
    };
    const Case cases[] = {
        {"with highlight",
         OVLabelStyle::styleWithFont(gfx::Font::systemFont(16), gfx::Color::white(34.0 / 255), gfx::Color::whiteColor(),
                                     gfx::Color::clear(), {0, 0}),
         gfx::Color::whiteColor()},
        {"without highlight",
         OVLabelStyle::styleWithFont(gfx::Font::boldSystemFont(14), kOrange, gfx::Color::black(), {0, -1}), ownHighlight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Label label(gfx::Rect{0, 0, 120, 30});
        label.setText("Holiday 2019");
        label.setTextAlignment(ui::TextAlignment::Center);
        label.setNumberOfLines(2);
        label.setBackgroundColor(kRed);
        label.setHighlightedTextColor(ownHighlight);
        label.setHighlighted(true);

        c.style.apply(label);
        EXPECT_EQ(label.font(), c.style.font);
        EXPECT_EQ(label.textColor(), c.style.color);
        EXPECT_EQ(label.backgroundColor(), gfx::Color::clear());
        EXPECT_EQ(label.shadowColor(), c.style.shadowColor);
        EXPECT_EQ(label.shadowOffset(), c.style.shadowOffset);
        EXPECT_EQ(label.highlightedTextColor(), c.highlighted);
        EXPECT_EQ(label.currentTextColor(), c.highlighted);
        // What the style does not name stays.
        EXPECT_EQ(label.text(), "Holiday 2019");
        EXPECT_EQ(label.textAlignment(), ui::TextAlignment::Center);
        EXPECT_EQ(label.numberOfLines(), 2);
        EXPECT_TRUE(label.isHighlighted());
    }
}

// The shadow a style gives is the text again, moved by the offset (y down: (3, -2) is right and up):
// a label showing only its shadow is the plain label's picture moved by exactly that.
TEST(OVLabelStyleTests, TheShadowIsTheTextMovedByTheOffset)
{
    const gfx::Font font = gfx::Font::boldSystemFont(20);
    auto plain = std::make_shared<ui::Label>(gfx::Rect{0, 0, 90, 44});
    plain->setText("Hg");
    OVLabelStyle::styleWithFont(font, gfx::Color::whiteColor(), gfx::Color::clear(), {3, -2}).apply(*plain);
    auto shadowOnly = std::make_shared<ui::Label>(gfx::Rect{0, 0, 90, 44});
    shadowOnly->setText("Hg");
    // Drawn once without a shadow first: the style's shadow must not leave that picture standing.
    OVLabelStyle::styleWithFont(font, gfx::Color::clear(), gfx::Color::clear(), {3, -2}).apply(*shadowOnly);
    EXPECT_EQ(pixelAt(*ui::Renderer::render(*shadowOnly, 1), 10, 22), Pixel{});
    OVLabelStyle::styleWithFont(font, gfx::Color::clear(), gfx::Color::whiteColor(), {3, -2}).apply(*shadowOnly);

    auto a = ui::Renderer::render(*plain, 1);
    auto b = ui::Renderer::render(*shadowOnly, 1);
    keepRender(*shadowOnly, "label-style-shadow.png");
    int ink = 0, differing = 0;
    for (int y = 2; y < 44; ++y)
        for (int x = 0; x + 3 < 90; ++x) {
            Pixel text = pixelAt(*a, x, y);
            ink += text.a > 128;
            differing += !testing_support::near(pixelAt(*b, x + 3, y - 2), text, 8);
        }
    EXPECT_GT(ink, 40);
    EXPECT_LE(differing, 2);
}

// The menu row's background carries a 1-pt light line on top and a dark one at the bottom, in
// rendered pixels over the bundle's row picture; selected, the highlighted picture shows with its
// own lines; clearing every background inside (as a highlight of old did) leaves the lines.
TEST(OVStylingTests, MenuRowsShowTheirBorderLinesOverTheirPicturesAndKeepThem)
{
    Bundle bundle;
    bundle.picture("RowDark", {4, 4}, {kRed});
    bundle.picture("RowHighlighted", {4, 4}, {kBlue});
    auto cell = std::make_shared<ui::TableCell>(ui::TableCell::Style::Default, "menu");
    cell->setFrame({0, 0, 200, 40});
    OVStyling::styleMainMenuCellBase(*cell);
    // The row is wider by the time it is shown: the lines follow it.
    cell->setFrame({0, 0, 300, 50});
    cell->layoutIfNeeded();

    const gfx::Color top{1, 1, 1, 0.09}, bottom{0, 0, 0, 0.3};
    auto expectRows = [&](const gfx::Color& base, const std::string& name) {
        SCOPED_TRACE(name);
        auto picture = ui::Renderer::render(*cell, 1);
        keepRender(*cell, name);
        for (double x : {2.0, 150.0, 298.0}) {
            EXPECT_TRUE(pixelNear(pixelAt(*picture, x, 0.5), pixelOf(over(top, base))));
            EXPECT_TRUE(pixelNear(pixelAt(*picture, x, 1.5), pixelOf(base)));
            EXPECT_TRUE(pixelNear(pixelAt(*picture, x, 25), pixelOf(base)));
            EXPECT_TRUE(pixelNear(pixelAt(*picture, x, 48.5), pixelOf(base)));
        }
        // The cell's own separator is inset from the left; the border runs to the edge.
        EXPECT_TRUE(pixelNear(pixelAt(*picture, 2, 49.5), pixelOf(over(bottom, base))));
    };
    expectRows(kRed, "menu-row.png");
    cell->setSelected(true);
    expectRows(kBlue, "menu-row-selected.png");

    for (const auto& background : {cell->backgroundView(), cell->selectedBackgroundView()})
        background->traverse([&](ui::View& v) {
            if (&v != background.get()) v.setBackgroundColor(gfx::Color::clear());
        });
    expectRows(kBlue, "menu-row-selected-cleared.png");
}

// A border line takes a colour it can show, and no other.
TEST(OVCellBorderTests, ABorderKeepsItsColourAgainstInvisibleOnes)
{
    const gfx::Color start{0, 0, 0, 0.5};
    struct Case {
        const char* name;
        std::optional<gfx::Color> given;
        gfx::Color shown;
    };
    const Case cases[] = {
        {"clear", gfx::Color::clear(), start},
        {"none", std::nullopt, start},
        {"red at alpha 0", gfx::Color(1, 0, 0, 0), start},
        {"faint blue", gfx::Color(0, 0, 1, 0.05), gfx::Color(0, 0, 1, 0.05)},
        {"white", gfx::Color::whiteColor(), gfx::Color::whiteColor()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = std::make_shared<ui::View>(gfx::Rect{0, 0, 30, 10});
        auto line = OVCellBorder::atBottomOf(*parent, start);
        ui::View& asView = *line;
        asView.setBackgroundColor(c.given);
        EXPECT_EQ(line->backgroundColor(), c.shown);
        EXPECT_EQ(line->frame(), (gfx::Rect{0, 9, 30, 1}));
    }
}

// The selected item row: its picture with a line of black 0.1 on top and black 0.5 at the bottom.
TEST(OVItemCellStyleTests, TheSelectedRowBackgroundHasItsPictureAndBorders)
{
    Bundle bundle;
    bundle.picture("RowHighlighted", {4, 4}, {kGreen});
    auto view = OVItemCellStyle::selectedBackgroundView();
    view->setFrame({0, 0, 120, 30});
    view->layoutIfNeeded();
    auto picture = ui::Renderer::render(*view, 1);
    keepRender(*view, "item-row-selected.png");
    EXPECT_TRUE(pixelNear(pixelAt(*picture, 60, 0.5), pixelOf(over({0, 0, 0, 0.1}, kGreen))));
    EXPECT_TRUE(pixelNear(pixelAt(*picture, 60, 15), pixelOf(kGreen)));
    EXPECT_TRUE(pixelNear(pixelAt(*picture, 119, 29.5), pixelOf(over({0, 0, 0, 0.5}, kGreen))));
    // Without the picture in the bundle, the plain background is a view with nothing to show.
    EXPECT_FALSE(OVItemCellStyle::backgroundView()->image());
}

// The expanded row's container: its grey, the gradient strips tiled along the top and bottom
// edges and kept there as the container grows.
TEST(OVItemCellStyleTests, TheExpandedContainerHasItsStripsAtTheEdges)
{
    Bundle bundle;
    bundle.picture("ExpandedGradientTop", {2, 20}, {kGreen, kOrange});
    bundle.picture("ExpandedGradientBottom", {1, 20}, {kBlue});
    auto container = OVItemCellStyle::expandedContainerViewWithFrame({0, 0, 200, 100});
    EXPECT_TRUE(container->clipsToBounds());
    container->setFrame({0, 0, 300, 160});
    container->layoutIfNeeded();
    auto picture = ui::Renderer::render(*container, 1);
    keepRender(*container, "expanded-container.png");
    const gfx::Color grey{57.0 / 255, 58.0 / 255, 59.0 / 255};
    EXPECT_TRUE(pixelNear(pixelAt(*picture, 0.5, 10), pixelOf(kGreen)));
    EXPECT_TRUE(pixelNear(pixelAt(*picture, 1.5, 10), pixelOf(kOrange)));
    EXPECT_TRUE(pixelNear(pixelAt(*picture, 298.5, 19.5), pixelOf(kGreen)));
    EXPECT_TRUE(pixelNear(pixelAt(*picture, 150, 20.5), pixelOf(grey)));
    EXPECT_TRUE(pixelNear(pixelAt(*picture, 150, 139.5), pixelOf(grey)));
    EXPECT_TRUE(pixelNear(pixelAt(*picture, 299.5, 140.5), pixelOf(kBlue)));
    EXPECT_TRUE(pixelNear(pixelAt(*picture, 150, 159.5), pixelOf(kBlue)));

    // The thumbnail masks keep their corners in nine slices.
    bundle.picture("ThumbnailMaskSmall", {12, 12}, {kGrey});
    bundle.picture("ThumbnailMask", {20, 20}, {kGrey});
    ASSERT_TRUE(OVItemCellStyle::collapsedThumbnailMaskImage());
    EXPECT_EQ(OVItemCellStyle::collapsedThumbnailMaskImage()->capInsets(), (gfx::EdgeInsets{5, 5, 5, 5}));
    ASSERT_TRUE(OVItemCellStyle::expandedThumbnailMaskImage());
    EXPECT_EQ(OVItemCellStyle::expandedThumbnailMaskImage()->capInsets(), (gfx::EdgeInsets{9, 9, 9, 9}));
}

// The menu's section header: the pattern repeated under two spaces and the text; none for no text.
TEST(OVStylingTests, TheMenuHeaderShowsItsTextOverThePattern)
{
    Bundle bundle;
    bundle.picture("HeaderServer", {2, 1}, {kRed, kGreen});
    EXPECT_FALSE(OVStyling::mainMenuHeaderWithText(std::nullopt));
    auto header = OVStyling::mainMenuHeaderWithText("Servers");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frame(), (gfx::Rect{0, 0, 100, 26}));
    ui::Label* label = nullptr;
    header->traverse([&](ui::View& v) {
        if (auto* l = dynamic_cast<ui::Label*>(&v)) label = l;
    });
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "  Servers");
    EXPECT_EQ(label->font(), gfx::Font::boldSystemFont(16));
    EXPECT_EQ(label->textColor(), gfx::Color::white(0.8));

    auto picture = ui::Renderer::render(*header, 1);
    keepRender(*header, "menu-header.png");
    // The text ends well before the right edge; the pattern repeats from the left.
    for (double x : {0.5, 2.5, 96.5, 98.5}) EXPECT_TRUE(pixelNear(pixelAt(*picture, x, 12), pixelOf(kRed))) << x;
    for (double x : {1.5, 97.5, 99.5}) EXPECT_TRUE(pixelNear(pixelAt(*picture, x, 25.5), pixelOf(kGreen))) << x;
    // And the label's white text covers part of the left half.
    int light = 0;
    for (double x = 8; x < 60; ++x)
        for (double y = 4; y < 22; ++y) light += pixelAt(*picture, x, y).b > 120;
    EXPECT_GT(light, 30);
}

// A menu row's title and progress: the labels' looks, the bar on the bundle's pictures.
TEST(OVStylingTests, TheMenuRowProgressIsDrawnWithItsPictures)
{
    Bundle bundle;
    bundle.picture("ProgressTrackDark", {12, 4}, {kGrey});
    bundle.picture("ProgressBarDark", {12, 4}, {kOrange});
    ui::Label title, description;
    ui::ProgressBar progress;
    OVStyling::styleMainMenuCellTitle(title, description, progress);
    EXPECT_EQ(title.font(), gfx::Font::boldSystemFont(18));
    EXPECT_EQ(description.highlightedTextColor(), gfx::Color::white(0.9));
    EXPECT_EQ(description.shadowColor(), gfx::Color(0, 0, 0, 0.3));
    ASSERT_TRUE(progress.trackImage());
    EXPECT_EQ(progress.trackImage()->capInsets(), (gfx::EdgeInsets{0, 5, 0, 5}));

    progress.setFrame({0, 0, 100, 4});
    progress.setProgress(0.5);
    auto picture = ui::Renderer::render(progress, 1);
    EXPECT_TRUE(pixelNear(pixelAt(*picture, 10, 2), pixelOf(kOrange)));
    EXPECT_TRUE(pixelNear(pixelAt(*picture, 49, 2), pixelOf(kOrange)));
    EXPECT_TRUE(pixelNear(pixelAt(*picture, 51, 2), pixelOf(kGrey)));
    EXPECT_TRUE(pixelNear(pixelAt(*picture, 90, 2), pixelOf(kGrey)));
}

// The action button's title keeps its bold 15-pt font and raised shadow through a title change
// and a layout pass.
TEST(OVItemActionButtonTests, TheTitleKeepsItsLook)
{
    auto button = OVItemActionButton::make(gfx::Rect{0, 0, 100, 40});
    button->setTitle("Download");
    button->layoutIfNeeded();
    EXPECT_EQ(button->titleLabel()->font(), gfx::Font::boldSystemFont(15));
    EXPECT_EQ(button->titleLabel()->shadowOffset(), (gfx::Size{0, -1}));
    EXPECT_EQ(button->titleLabel()->text(), "Download");

    // The item row's play button: the drawing kit's play picture, another one while highlighted.
    auto play = OVItemCellStyle::playButton();
    ASSERT_TRUE(play->imageForState(ui::Control::StateNormal));
    ASSERT_TRUE(play->imageForState(ui::Control::StateHighlighted));
    EXPECT_NE(play->imageForState(ui::Control::StateNormal), play->imageForState(ui::Control::StateHighlighted));
    EXPECT_EQ(play->frame().size, (gfx::Size{44, 44}));
}
