// Pull to refresh on the system table: progress and bars per pulled distance, arming only under a
// finger at 80 pt, the pulled reload (request after 0.3 s, content resting below the header, the
// slide back at the screen's reload), the programmatic reload's fade, the header that never arms,
// and pictures of the spinner checked bar by bar.

#include "Source/ui-framework/OVScrollViewRefreshHelper.h"
#include "Source/ui-framework/OVTableView.h"
#include "Source/ui-framework/OVTableViewCell.h"
#include "Source/ui-framework/OVTableViewRefresh.h"
#include "Tests/Source/ui-framework/FrameworkTest.h"
#include "Tests/Support/InputSimulator.h"
#include "Tests/Support/PixelProbe.h"
#include "Tests/Support/TestHome.h"

#include "Platform/UI/Renderer.h"
#include "Platform/UI/Window.h"

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

using ui::IndexPath;
using ui::TableCell;
using ui::TableView;

namespace {

constexpr double kTop = 20;  // the client's top inset

struct Rows : ui::TableViewDataSource, OVTableViewDelegate {
    int reloadRequests = 0;
    int64_t numberOfRows(TableView&, int64_t) override { return 20; }
    std::shared_ptr<TableCell> cellForRow(TableView& t, const IndexPath& ip) override
    {
        return t.dequeueReusableCell("row", ip);
    }
    void ovTableViewRequestedReload(OVTableView&) override { ++reloadRequests; }
};

// A header that writes down the hooks it is sent.
struct RecordingHeader : OVRefreshView {
    explicit RecordingHeader(double height) : OVRefreshView(gfx::Rect{0, 0, 100, height}), height_(height) {}
    gfx::Size intrinsicContentSize() const override { return {100, height_}; }
    void setPullToRefresh(double f) override { log.push_back("pull " + std::to_string(int(std::lround(f * 100)))); }
    void setReleaseToReload() override { log.push_back("release"); }
    void setReloading(bool r) override { log.push_back(r ? "reloading" : "not reloading"); }
    void reloadFinished() override { log.push_back("finished"); }
    bool saw(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
    std::vector<std::string> log;

private:
    double height_;
};

class PullToRefreshTest : public framework_test::FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 320, 480});
        window->setHidden(false);
        table = std::make_shared<OVTableView>(gfx::Rect{0, 0, 320, 480});
        table->registerCellClass<OVTableViewCell>("row");
        table->setDataSource(rows);
        table->setDelegate(rows);
        window->addSubview(table);
        table->setContentInset({kTop, 0, 0, 0});
        table->setContentOffset({0, -kTop});
        table->layoutIfNeeded();
        input = std::make_unique<testing_support::InputSimulator>(window);
    }
    void install(std::shared_ptr<OVRefreshView> header)
    {
        table->setRefreshView(std::move(header));
        table->layoutIfNeeded();
    }
    // The content dragged `d` below its resting place, followed by a layout pass.
    void pullTo(double d)
    {
        table->setContentOffset({0, -kTop - d});
        table->layoutIfNeeded();
    }
    void hold() { finger = input->scrollBegin(*table, {160, 300}); }
    void lift()
    {
        input->touchUp(finger);
        table->setNeedsLayout();
        table->layoutIfNeeded();
    }
    OVScrollViewRefreshHelper& helper() { return *table->refreshHelper(); }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<OVTableView> table;
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    std::unique_ptr<testing_support::InputSimulator> input;
    int finger = 0;
};

TEST_F(PullToRefreshTest, BarsAppearOneByOneAsTheFingerPullsAndArmAtEightyPoints)
{
    auto header = std::make_shared<OVTableViewRefresh>(gfx::Rect{0, 0, 100, 60}, true);
    install(header);
    EXPECT_EQ(helper().refreshViewHeight(), 60);
    hold();
    ASSERT_TRUE(table->isTracking());
    struct Case {
        double pulled;
        int64_t bars;
        double opacity;
        bool armed;
    };
    const Case cases[] = {
        {10, 1, 0, false},   {20, 1, 0, false},  {22, 1, 0.4, false}, {26, 2, 1, false},
        {50, 7, 1, false},   {79, 12, 1, false}, {80, 13, 1, true},   {85, 13, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pulled);
        pullTo(c.pulled);
        // The header lies on the top inset line, as tall as the pull.
        EXPECT_EQ(header->frame(), (gfx::Rect{0, kTop, 320, c.pulled}));
        EXPECT_EQ(header->indicatorReplicator()->instanceCount(), c.bars);
        EXPECT_NEAR(header->indicatorReplicator()->opacity(), c.opacity, 1e-9);
        EXPECT_EQ(helper().lastReleaseToReload(), c.armed);
        // Armed, the header pulses.
        EXPECT_EQ(header->layer()->animationForKey("opacity") != nullptr, c.armed);
    }
    lift();
}

TEST_F(PullToRefreshTest, LettingGoWhileArmedReloadsAfterTheHeaderSettlesAndTheScreensReloadSlidesBack)
{
    auto header = std::make_shared<RecordingHeader>(60);
    install(header);
    hold();
    pullTo(85);
    ASSERT_TRUE(header->saw("release"));
    lift();
    EXPECT_TRUE(helper().isReloading());
    EXPECT_TRUE(helper().pulledToReload());
    EXPECT_TRUE(header->saw("reloading"));
    // The content comes to rest 60 pt lower, below the header at its full height.
    EXPECT_EQ(table->contentOffset().y, -kTop - 60);
    EXPECT_EQ(header->frame(), (gfx::Rect{0, kTop, 320, 60}));
    EXPECT_EQ(table->contentInset().top, kTop);
    EXPECT_EQ(static_cast<ui::ScrollView&>(*table).ScrollView::contentInset().top, kTop + 60);
    pump(0.25);
    EXPECT_EQ(rows->reloadRequests, 0);
    pump(0.1);
    EXPECT_EQ(rows->reloadRequests, 1);
    // Scrolling meanwhile neither shows progress nor moves the header.
    header->log.clear();
    pullTo(70);
    EXPECT_TRUE(header->log.empty());
    EXPECT_EQ(header->frame().height(), 60);
    table->setContentOffset({0, -kTop - 60});

    table->reloadData();
    EXPECT_TRUE(header->saw("finished"));
    EXPECT_EQ(table->contentOffset().y, -kTop);  // sliding back over 0.3 s
    EXPECT_EQ(header->frame().height(), 0);
    EXPECT_TRUE(helper().isReloading());
    pump(0.35);
    EXPECT_FALSE(helper().isReloading());
    EXPECT_FALSE(helper().pulledToReload());
    EXPECT_EQ(header->log.back(), "pull 0");
    EXPECT_EQ(static_cast<ui::ScrollView&>(*table).ScrollView::contentInset().top, kTop);
}

TEST_F(PullToRefreshTest, OnlyTheStateOfTheLastPassBeforeTheFingerLiftsCounts)
{
    struct Case {
        std::vector<double> path;
        bool reloads;
    };
    const Case cases[] = {
        {{40, 85}, true},
        {{85, 70}, false},      // armed, then back below the mark
        {{79}, false},          // one point short
        {{60, 80}, true},       // exactly at the mark
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.back());
        auto header = std::make_shared<RecordingHeader>(60);
        install(header);
        const int before = rows->reloadRequests;
        hold();
        for (double d : c.path) pullTo(d);
        lift();
        pump(0.5);
        EXPECT_EQ(rows->reloadRequests - before, c.reloads ? 1 : 0);
        EXPECT_EQ(helper().isReloading(), c.reloads);
        table->reloadData();
        pump(0.5);
        table->setContentOffset({0, -kTop});
        table->layoutIfNeeded();
    }
}

TEST_F(PullToRefreshTest, ARealDragPastTheMarkReloadsThroughTheTablesOwnWiring)
{
    install(std::make_shared<OVTableViewRefresh>(gfx::Rect{0, 0, 100, 60}, false));
    // 300 pt of finger pull the content a rubber-banded ~120 pt down.
    int f = input->scrollBegin(*table, {160, 100});
    input->scrollMove(f, {0, 300}, 0.5);
    EXPECT_LT(table->contentOffset().y, -kTop - 80);
    input->scrollRelease(f, false);
    pump(0.4);
    EXPECT_EQ(rows->reloadRequests, 1);
    EXPECT_EQ(table->contentOffset().y, -kTop - 60);
    // The screen's reload: the spinner shrinks while it spins, then is back to one still bar.
    auto header = std::static_pointer_cast<OVTableViewRefresh>(table->refreshView());
    table->reloadData();
    EXPECT_TRUE(header->indicatorReplicator()->animationForKey("scale"));
    pump(0.35);
    EXPECT_FALSE(helper().isReloading());
    EXPECT_EQ(header->indicatorReplicator()->instanceCount(), 1);
    EXPECT_FALSE(header->indicatorReplicator()->hasAnimations());
    EXPECT_FALSE(header->indicator()->hasAnimations());
}

TEST_F(PullToRefreshTest, AFlingThatBouncesPastTheMarkWithoutAFingerNeverArms)
{
    auto header = std::make_shared<RecordingHeader>(60);
    install(header);
    table->setContentOffset({0, 300});
    table->layoutIfNeeded();
    // A quick flick toward the top.
    int f = input->scrollBegin(*table, {160, 100});
    input->scrollMove(f, {0, 250}, 0.05);
    input->scrollRelease(f, true);
    ASSERT_TRUE(table->isDecelerating());
    // Carried past the top as if bouncing, with no finger on the content.
    pullTo(100);
    EXPECT_TRUE(helper().disableReload());
    input->finishScrolling(*table);
    pump(1);
    EXPECT_FALSE(header->saw("release"));
    EXPECT_EQ(rows->reloadRequests, 0);
    EXPECT_FALSE(helper().isReloading());
}

// A header with no height of its own has no distance at which it arms; dividing the pull by its
// height would arm it on any pull of more than 20 pt.
TEST_F(PullToRefreshTest, AHeaderWithoutHeightNeverArms)
{
    auto header = std::make_shared<RecordingHeader>(0);
    install(header);
    EXPECT_EQ(helper().refreshViewHeight(), 0);
    hold();
    for (double d : {10.0, 30.0, 200.0}) pullTo(d);
    EXPECT_FALSE(header->saw("release"));
    EXPECT_FALSE(helper().lastReleaseToReload());
    lift();
    pump(0.5);
    EXPECT_EQ(rows->reloadRequests, 0);
    EXPECT_FALSE(helper().isReloading());
}

TEST_F(PullToRefreshTest, AProgrammaticReloadFadesTheHeaderInOverTheContentAndTheNextReloadRemovesIt)
{
    auto header = std::make_shared<OVTableViewRefresh>(gfx::Rect{0, 0, 100, 60}, true);
    install(header);
    table->beginReloading();
    EXPECT_TRUE(helper().isReloading());
    EXPECT_FALSE(helper().pulledToReload());
    // Full height at the top inset line, over the content, which does not move.
    EXPECT_EQ(header->frame(), (gfx::Rect{0, kTop, 320, 60}));
    EXPECT_EQ(table->contentOffset().y, -kTop);
    EXPECT_EQ(static_cast<ui::ScrollView&>(*table).ScrollView::contentInset().top, kTop);
    // All twelve bars, spinning.
    EXPECT_EQ(header->indicatorReplicator()->instanceCount(), 13);
    EXPECT_TRUE(header->indicatorReplicator()->animationForKey("rotationAnimationKey"));
    EXPECT_TRUE(header->indicator()->animationForKey("opacityAnimationKey"));
    EXPECT_NEAR(header->indicatorReplicator()->instanceDelay(), 0.7 / 12, 1e-12);
    // Fading in over 0.3 s.
    EXPECT_NEAR(header->layer()->presentation()->opacity(), 0, 0.01);
    pump(0.15);
    const double midway = header->layer()->presentation()->opacity();
    EXPECT_GT(midway, 0.05);
    EXPECT_LT(midway, 0.95);
    pump(0.2);
    EXPECT_NEAR(header->layer()->presentation()->opacity(), 1, 1e-9);
    // Passes meanwhile keep it at full height.
    table->setNeedsLayout();
    table->layoutIfNeeded();
    EXPECT_EQ(header->frame().height(), 60);

    table->reloadData();
    EXPECT_FALSE(helper().isReloading());
    EXPECT_EQ(header->frame().height(), 0);
    EXPECT_EQ(header->alpha(), 1);
}

// A programmatic reload that ends before a header is there to fade (none installed yet) still ends:
// the next pull arms and reloads.
TEST_F(PullToRefreshTest, AProgrammaticReloadWithoutAHeaderEndsAndTheNextPullReloads)
{
    table->beginReloading();
    EXPECT_TRUE(helper().isReloading());
    table->reloadData();
    EXPECT_FALSE(helper().isReloading());

    auto header = std::make_shared<RecordingHeader>(60);
    install(header);
    hold();
    pullTo(100);
    EXPECT_TRUE(header->saw("release"));
    lift();
    pump(0.5);
    EXPECT_EQ(rows->reloadRequests, 1);
}

TEST_F(PullToRefreshTest, TheCurrentStateAgainDoesNothing)
{
    auto header = std::make_shared<RecordingHeader>(60);
    install(header);
    header->log.clear();
    helper().setReloading(false, true);
    EXPECT_TRUE(header->log.empty());
    table->beginReloading();
    table->beginReloading();
    helper().setReloading(true, false);
    EXPECT_EQ(std::count(header->log.begin(), header->log.end(), "reloading"), 1);
    table->reloadData();
    const auto after = header->log;
    table->reloadData();
    EXPECT_EQ(header->log, after);
}

TEST_F(PullToRefreshTest, ReplacingTheHeaderRemovesTheOldOneAndResetsTheExtraInset)
{
    auto first = std::make_shared<RecordingHeader>(60);
    install(first);
    EXPECT_EQ(first->superview(), window);
    EXPECT_TRUE(first->clipsToBounds());
    // Directly above the table.
    auto& subs = window->subviews();
    auto at = std::find(subs.begin(), subs.end(), table);
    ASSERT_NE(at + 1, subs.end());
    EXPECT_EQ(*(at + 1), first);
    table->ovSetAdditionalContentInset({60, 0, 0, 0});
    auto second = std::make_shared<RecordingHeader>(40);
    install(second);
    EXPECT_FALSE(first->superview());
    EXPECT_EQ(second->superview(), window);
    EXPECT_EQ(table->additionalContentInset(), gfx::EdgeInsets{});
    EXPECT_EQ(helper().refreshViewHeight(), 40);
    install(nullptr);
    EXPECT_FALSE(second->superview());
    EXPECT_EQ(helper().refreshViewHeight(), 0);
    // Without a header a pass does nothing.
    hold();
    pullTo(120);
    lift();
    pump(0.5);
    EXPECT_EQ(rows->reloadRequests, 0);
}

TEST_F(PullToRefreshTest, TheHeaderFollowsATableAwayFromItsSuperviewsOriginAndWaitsForOneToBeInstalled)
{
    // A table lower in its container: the header sits on the table's own top inset line.
    auto container = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 480});
    window->addSubview(container);
    auto lower = std::make_shared<OVTableView>(gfx::Rect{10, 64, 300, 400});
    lower->registerCellClass<OVTableViewCell>("row");
    lower->setDataSource(rows);
    container->addSubview(lower);
    lower->setContentInset({kTop, 0, 0, 0});
    auto header = std::make_shared<RecordingHeader>(60);
    lower->setRefreshView(header);
    lower->setContentOffset({0, -kTop - 30});
    lower->layoutIfNeeded();
    EXPECT_EQ(header->superview(), container);
    EXPECT_EQ(header->frame(), (gfx::Rect{10, 64 + kTop, 300, 30}));

    // A header given to a table outside any view tree stays out of view, even once the table is
    // put in one, until it is installed again.
    auto loose = std::make_shared<OVTableView>(gfx::Rect{0, 0, 320, 480});
    auto early = std::make_shared<RecordingHeader>(60);
    loose->setRefreshView(early);
    container->addSubview(loose);
    loose->layoutIfNeeded();
    EXPECT_FALSE(early->superview());
    loose->setRefreshView(early);
    EXPECT_EQ(early->superview(), container);
}

// --- pictures ------------------------------------------------------------------------------------

struct Picture {
    cairo_surface_t* surface = nullptr;
    double scale = 2;
    ~Picture()
    {
        if (surface) cairo_surface_destroy(surface);
    }
    testing_support::Pixel at(gfx::Point p) const
    {
        return testing_support::pixelAt(surface, int(std::floor(p.x * scale)), int(std::floor(p.y * scale)));
    }
};

// Renders the window to a PNG in the test home (and to $OV_KEEP_RENDERS when set) and reads it back.
void renderWindow(const ui::Window& window, const std::string& name, Picture& picture)
{
    const std::string path = testing_support::testHome() + "/" + name;
    ASSERT_TRUE(ui::Renderer::writePng(window, path, picture.scale));
    if (const char* dir = std::getenv("OV_KEEP_RENDERS")) ui::Renderer::writePng(window, std::string(dir) + "/" + name, picture.scale);
    picture.surface = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(picture.surface), CAIRO_STATUS_SUCCESS);
}

// Where bar i (0 at the top, clockwise by 30 degrees) crosses the circle of the given radius,
// the spinner being centred at `centre`.
gfx::Point onBar(gfx::Point centre, int i, double radius, double extraDegrees = 0)
{
    const double a = (i * 30 + extraDegrees) * std::numbers::pi / 180;
    return {centre.x + radius * std::sin(a), centre.y - radius * std::cos(a)};
}

TEST_F(PullToRefreshTest, PicturesOfTheDarkHeaderShowSevenBarsAtFiftyAndTwelveAtEighty)
{
    const gfx::Color background{0.15, 0.15, 0.15};
    table->setBackgroundColor(background);
    window->setBackgroundColor(background);
    auto header = std::make_shared<OVTableViewRefresh>(gfx::Rect{0, 0, 100, 60}, true);
    install(header);
    hold();
    struct Case {
        double pulled;
        int bars;
        const char* file;
    };
    for (const Case& c : {Case{50, 7, "pull-50.png"}, Case{79, 12, "pull-79.png"}, Case{80, 12, "pull-80.png"}}) {
        SCOPED_TRACE(c.pulled);
        pullTo(c.pulled);
        window->layoutIfNeeded();
        Picture picture;
        renderWindow(*window, c.file, picture);
        // The spinner's centre: the header's mid x, 30 pt below its top (the top inset line).
        const gfx::Point centre{160, kTop + 30};
        const testing_support::Pixel bar = testing_support::pixelOf(gfx::Color::whiteColor());
        const testing_support::Pixel ground = testing_support::pixelOf(background);
        for (int i = 0; i < 12; ++i) {
            SCOPED_TRACE(i);
            // On the bar's middle (9 pt out), and between it and the next (11 pt out, 15 degrees on).
            EXPECT_TRUE(testing_support::pixelNear(picture.at(onBar(centre, i, 9)), i < c.bars ? bar : ground, 24));
            EXPECT_TRUE(testing_support::pixelNear(picture.at(onBar(centre, i, 11, 15)), ground, 24));
        }
        // Nothing of the spinner at its centre or outside its circle.
        EXPECT_TRUE(testing_support::pixelNear(picture.at(centre), ground, 8));
        EXPECT_TRUE(testing_support::pixelNear(picture.at({centre.x, centre.y - 16}), ground, 8));
    }
    lift();
}

// Reloading, each bar fades 0.7/12 s after the one before it: 1.2 s in (the turn done, the
// fade-in over), bar i shows the fade (0.7 s, repeating) at 1.2 - i * 0.7/12 s; the thirteenth
// copy lies over the first, a whole fade later.
TEST_F(PullToRefreshTest, WhileReloadingTheBarsFadeOneAfterAnotherRoundTheCircle)
{
    // The light header's grey bars over the first row's white, which the header covers.
    install(std::make_shared<OVTableViewRefresh>(gfx::Rect{0, 0, 100, 60}, false));
    table->beginReloading();
    pump(1.2);
    window->layoutIfNeeded();
    Picture picture;
    renderWindow(*window, "reloading.png", picture);
    const gfx::Point centre{160, kTop + 30};
    auto opacityAt = [](double t) { return t < 0 ? 1.0 : 1 - std::fmod(t, 0.7) / 0.7; };
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        double alpha = opacityAt(1.2 - i * 0.7 / 12);
        if (i == 0) alpha = 1 - (1 - alpha) * (1 - opacityAt(1.2 - 12 * 0.7 / 12));
        const double grey = 1 + (0.4 - 1) * alpha;
        EXPECT_TRUE(testing_support::pixelNear(picture.at(onBar(centre, i, 9)),
                                               testing_support::pixelOf(gfx::Color(grey, grey, grey)), 10));
    }
}

TEST_F(PullToRefreshTest, TheLightHeadersBarsAreGreyOnALightTable)
{
    const gfx::Color background{0.93, 0.93, 0.93};
    table->setBackgroundColor(background);
    window->setBackgroundColor(background);
    install(std::make_shared<OVTableViewRefresh>(gfx::Rect{0, 0, 100, 60}, false));
    hold();
    pullTo(50);
    window->layoutIfNeeded();
    Picture picture;
    renderWindow(*window, "pull-50-light.png", picture);
    const gfx::Point centre{160, kTop + 30};
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(testing_support::pixelNear(picture.at(onBar(centre, i, 9)),
                                               testing_support::pixelOf(i < 7 ? gfx::Color(0.4, 0.4, 0.4) : background), 24));
    }
    lift();
}

}  // namespace
