// The parts of the main menu and the home pane on their own: the two queue summaries, the server
// row's status table (with a reused row), the menu row, the home-style section header, the
// background picture's cut, and the home pane's bar kept in step with its stack.

#include "Source/browse/OVConnectionCell.h"
#include "Source/browse/OVHomeBackgroundOverlayView.h"
#include "Source/browse/OVHomeBackgroundView.h"
#include "Source/browse/OVHomeController.h"
#include "Source/browse/OVHomeTableViewHeaderView.h"
#include "Source/browse/OVMainMenuCell.h"
#include "Source/browse/OVMainMenuController.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/media/OVConversionState.h"
#include "Source/ui-framework/OVInteractiveAnimation.h"
#include "Source/ui-framework/OVNavigationBar.h"
#include "Source/ui-framework/OVViewControllerWithNavigationItem.h"
#include "Source/widgets/OVStyleKit.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/NavigationItem.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"

#include "Tests/Support/InputSimulator.h"
#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

namespace {

using Summary = OVMainMenuController::Summary;

// The finished entries below are made with an actual size only, the queued and current ones with
// an estimate only. A summary that read the wrong one of the two fields would add 0 and miss the
// expected progress.
std::shared_ptr<OVConversionStateItem> entry(uint64_t estimated, uint64_t actual = 0)
{
    auto item = std::make_shared<OVConversionStateItem>();
    item->estimatedTargetFileSize = estimated;
    item->actualTargetFileSize = actual;
    return item;
}

// The title's numbers come from the lists: the current file is finished + 1, out of finished + 1 +
// queued. With one finished and one queued that is "File 2 of 3"; with two finished and one
// queued, "File 3 of 4".
TEST(MainMenuSummaries, TheConversionRowCountsFinishedWrittenAndEstimatedBytes)
{
    struct Case {
        const char* name;
        bool current;
        float progress;
        int64_t written;
        std::vector<uint64_t> finished, queued;  // actual sizes; estimated sizes
        uint64_t currentEstimate;
        bool paused;
        Summary expected;
    };
    // At 0.05 the 300 bytes written are left out of the numerator: counting them would give 1300
    // of 10000, or 0.13, outside the tolerance. In the last case the negative count adds nothing
    // to either total, which leaves 100 of 100, or 1.
    const Case cases[] = {
        {"nothing converting", false, 0, 0, {}, {}, 0, false, {"Conversion Queue", "", 0}},
        // 0.05 exactly counts the estimate: 1000 of 1000 + 4000 + 5000.
        {"at 0.05", true, 0.05f, 300, {1000}, {5000}, 4000, false, {"Converting File 2 of 3", "", 0.1f}},
        // Above: 2000 written of 2000 / 0.5 = 4000; with 1000 finished and 5000 queued: 3000 of 10000.
        {"at 0.5", true, 0.5f, 2000, {1000}, {5000}, 4000, true, {"Converting File 2 of 3", "Paused", 0.3f}},
        // Totals of nothing: 0, not 0/0.
        {"zero totals", true, 0, 0, {0, 0}, {0}, 0, false, {"Converting File 3 of 4", "", 0}},
        // The estimate of the whole from the written part: 9000 / 0.9 (truncated).
        {"estimated whole", true, 0.9f, 9000, {}, {}, 0, false, {"Converting File 1 of 1", "", 0.9f}},
        {"negative bytes", true, 0.5f, -400, {100}, {}, 0, false, {"Converting File 2 of 2", "", 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OVConversionState state;
        state.progress = c.progress;
        state.bytesWritten = c.written;
        state.paused = c.paused;
        // Without a current item the summary falls back to the idle title, which is what the first
        // case expects.
        if (c.current) state.currentItem = entry(c.currentEstimate);
        // The list is created only when the case has sizes for it, so the cases with empty braces
        // also check that an unset list counts as no files. The same holds for the queue below.
        if (!c.finished.empty()) {
            state.finished.emplace();
            for (auto size : c.finished) state.finished->push_back(entry(0, size));
        }
        if (!c.queued.empty()) {
            state.queue.emplace();
            for (auto size : c.queued) state.queue->push_back(entry(size));
        }
        const Summary s = OVMainMenuController::conversionSummary(&state);
        EXPECT_EQ(s.title, c.expected.title);
        EXPECT_EQ(s.details, c.expected.details);
        // A tolerance rather than equality, because the estimated whole is cut to whole bytes and
        // the progress values are floats.
        EXPECT_NEAR(s.progress, c.expected.progress, 1e-3);
    }
    // A null state is accepted and reads like an idle queue.
    EXPECT_EQ(OVMainMenuController::conversionSummary(nullptr).title, "Conversion Queue");
}

// With no active download the row is idle whatever the other arguments say: the first case passes
// pause 2 and progress 0.7, yet expects no details and 0. Otherwise the first number is the active
// count and the second the queued count, and "File" is singular for exactly one active.
TEST(MainMenuSummaries, TheDownloadRowTakesTheSingularForOneFileAndSaysWhatIsPaused)
{
    // As the expectations show, pause 0 gives no detail text, 1 says that some downloads are
    // paused and 2 that all are.
    struct Case {
        int32_t active, queued, pause;
        double progress;
        Summary expected;
    };
    // Stands for a progress that could not be worked out. NaN fails every ordered comparison, so a
    // plain clamp to 0...1 may let it through; the last case demands 0 for it, while 1.7 in the
    // case before is cut to 1.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : {Case{0, 3, 2, 0.7, {"Download Queue", "", 0}},
                          Case{1, 3, 0, 0.25, {"Downloading 1 File of 3", "", 0.25f}},
                          Case{2, 3, 1, 0.5, {"Downloading 2 Files of 3", "Some Downloads Are Paused", 0.5f}},
                          Case{2, 2, 2, 1.7, {"Downloading 2 Files of 2", "Paused", 1}},
                          Case{3, 5, 0, nan, {"Downloading 3 Files of 5", "", 0}}}) {
        SCOPED_TRACE(c.expected.title);
        const Summary s = OVMainMenuController::downloadSummary(c.active, c.queued, c.pause, c.progress);
        EXPECT_EQ(s.title, c.expected.title);
        EXPECT_EQ(s.details, c.expected.details);
        EXPECT_FLOAT_EQ(s.progress, c.expected.progress);
    }
}

class MainMenuCells : public ::testing::Test {
protected:
    // With the manual clock, time moves only when a test advances it, so a fade can be stopped at
    // an exact point.
    void SetUp() override { fnd::Clock::installManual(); }
    // Builds a record with just the fields that the server row shows. Each call takes a new id
    // from the counter, so two records in one test never pass for the same connection. Pass
    // nullopt for a record without a display name.
    static std::shared_ptr<OVConnectionConfiguration> record(int32_t type, int32_t bonjour, int32_t remote,
                                                            std::optional<std::string> name = "Studio")
    {
        auto r = std::make_shared<OVConnectionConfiguration>();
        r->setConnectionId("id-" + std::to_string(++counter));
        r->setConnectionType(type);
        r->setBonjourStatus(bonjour);
        r->setRemoteStatus(remote);
        r->setDisplayName(std::move(name));
        return r;
    }
    // Static, so it goes on counting across the tests of this fixture and is not set back for each
    // one.
    static inline int counter = 0;
};

// The type is looked at first: a typed-in server reads "Manually configured" even with bonjour 1
// or remote -1. For a discovered one, bonjour 1 wins over the remote status. After that, remote -1
// means not available, 1 available, and other values, such as 0 and the unlisted 7, possibly
// available.
TEST_F(MainMenuCells, TheServerRowSaysHowTheServerCanBeReachedAndAReusedRowForgetsTheDimming)
{
    constexpr int32_t kTyped = OVConnectionConfiguration::kConnectionTypeCustom;
    constexpr int32_t kFound = OVConnectionConfiguration::kConnectionTypeDiscovered;
    auto cell = std::make_shared<OVConnectionCell>(ui::TableCell::Style::Default, "OVConnectionCell");
    // Three different colours, so a status that took its neighbour's colour would fail the
    // comparison.
    const gfx::Color available(0, 1, 0, 1), notAvailable(1, 0, 0, 1), possibly(0.5, 0.5, 0.5, 1);
    cell->setColorAvailable(available);
    cell->setColorNotAvailable(notAvailable);
    cell->setColorPossiblyAvailable(possibly);
    // The opacity is that of the system icon: 0.3 when the server can't be reached, 1 otherwise.
    struct Case {
        int32_t type, bonjour, remote;
        const char* text;
        gfx::Color color;
        double opacity;
    };
    // In order: the rows after a "Not available" one show what a reused row must show.
    for (const Case& c : {Case{kFound, 0, -1, "Not available", notAvailable, 0.3},
                          Case{kTyped, 1, 1, "Manually configured", possibly, 1.0},
                          Case{kFound, 0, -1, "Not available", notAvailable, 0.3},
                          Case{kTyped, 0, -1, "Manually configured", possibly, 1.0},
                          Case{kFound, 1, 1, "Available on local network", available, 1.0},
                          Case{kFound, 0, 1, "Available remotely", available, 1.0},
                          Case{kFound, 0, 0, "Possibly available remotely", possibly, 1.0},
                          Case{kFound, 0, 7, "Possibly available remotely", possibly, 1.0}}) {
        SCOPED_TRACE(std::string(c.text) + " type " + std::to_string(c.type));
        // One cell serves all the cases, and each starts from what the last one left. The first
        // case dims the icon to 0.3 and the second expects 1.0, so dimming that outlives the reuse
        // shows up at once.
        cell->prepareForReuse();
        cell->setConnection(record(c.type, c.bonjour, c.remote));
        EXPECT_EQ(cell->statusLabel()->text(), c.text);
        EXPECT_EQ(cell->statusLabel()->textColor(), c.color);
        EXPECT_DOUBLE_EQ(cell->systemIcon()->alpha(), c.opacity);
    }
}

// The icon is chosen by the operating system number. 0 and a number outside the list, here 9, both
// give the icon for an unknown system.
TEST_F(MainMenuCells, TheServerRowShowsNamesAsTheyAreTheSystemIconAndFollowsARenameOnTheNextTurn)
{
    auto cell = std::make_shared<OVConnectionCell>(ui::TableCell::Style::Default, "OVConnectionCell");
    struct Icon {
        int32_t system;
        OVStyleKit::ImagePtr image;
    };
    for (const Icon& i : {Icon{0, OVStyleKit::imageOfIconUknownSystem()}, Icon{1, OVStyleKit::imageOfIconMac()},
                          Icon{2, OVStyleKit::imageOfIconPC()}, Icon{3, OVStyleKit::imageOfIconLinux()},
                          Icon{9, OVStyleKit::imageOfIconUknownSystem()}}) {
        auto r = record(0, 1, 0);
        r->setOperatingSystem(i.system);
        cell->setConnection(r);
        EXPECT_EQ(cell->systemIcon()->image(), i.image) << i.system;
    }
    // Names are text, never formats; no name keeps one blank line.
    auto r = record(0, 1, 0, "100% %s%n %@ Server");
    // The percent signs would be eaten, or would read arguments that don't exist, if the name were
    // ever used as a format string.
    cell->setConnection(r);
    EXPECT_EQ(cell->nameLabel()->text(), "100% %s%n %@ Server");
    cell->setConnection(record(0, 1, 0, std::nullopt));
    EXPECT_EQ(cell->nameLabel()->text(), " ");

    // A rename shows on the next turn of the main loop, not at once; the record let go is not
    // followed any more.
    cell->setConnection(r);
    // The cell is not told of this change directly; it has to notice it by observing the record.
    // The label therefore still shows the old name on the next line, before the loop has run.
    r->setDisplayName("Attic");
    EXPECT_EQ(cell->nameLabel()->text(), "100% %s%n %@ Server");
    // Stops as soon as the label has changed, or gives up at the limit of 5. The result is not
    // used here because the next line checks the same thing and prints the text if it is wrong.
    fnd::RunLoop::main().runUntil([&] { return cell->nameLabel()->text() == "Attic"; }, 5);
    EXPECT_EQ(cell->nameLabel()->text(), "Attic");
    auto other = record(0, 0, -1, "Cellar");
    // From here on the cell must follow only the new record. The changes made to the old one below
    // would bring "Garage" into the label if its observer were still working.
    cell->setConnection(other);
    r->setRemoteStatus(-1);
    r->setDisplayName("Garage");
    // Two turns, so that an update which the first turn only queues has also run before the label
    // is read.
    fnd::RunLoop::main().runPending();
    fnd::RunLoop::main().runPending();
    EXPECT_EQ(cell->nameLabel()->text(), "Cellar");
    // The unchanged label alone could mean that a late notice was ignored. This shows that the
    // observer itself was taken off the old record.
    EXPECT_FALSE(r->hasObservers("displayName"));
}

// The text margin also places the icon, which is centred in the space to the left of it: a margin
// of 60 puts the centre at 30. The row is 50 high, so the middle line for icon and text is at 25.
TEST_F(MainMenuCells, AMenuRowCentresItsTextOnTheIconAndAReusedRowStartsWithoutProgress)
{
    auto cell = std::make_shared<OVMainMenuCell>(ui::TableCell::Style::Default, "OVMainMenuCell");
    cell->setTextMarginLeft(60);
    cell->setVerticalSpacing(2);
    cell->setFrame({0, 0, 320, 50});
    // This form sets the icon as well; the shorter form used further down passes only the texts
    // and the animation flag.
    cell->updateWithTitle("Download Queue", "Paused", OVStyleKit::imageOfIconDownloadQueue(), false);
    cell->setProgress(0.4f);
    cell->layoutIfNeeded();
    const gfx::Rect icon = cell->icon()->frame(), title = cell->title()->frame(), details = cell->details()->frame();
    EXPECT_EQ(icon.origin.x + icon.size.width / 2, 30);
    EXPECT_EQ(icon.origin.y + icon.size.height / 2, 25);
    EXPECT_EQ(title.origin.x, 60);
    EXPECT_EQ(details.origin.y, title.origin.y + title.size.height + 2);
    // Half the sum of the title's top and the details' bottom is the middle of the two lines
    // together with the spacing of 2. The half point of tolerance leaves room for rounding to
    // whole points or pixels.
    EXPECT_NEAR((title.origin.y + details.origin.y + details.size.height) / 2, 25, 0.5) << "the pair centred";
    EXPECT_EQ(cell->details()->alpha(), 1);

    // Without detail text the title alone is centred on the icon's line. The progress set earlier
    // must stay at 0.4, because updating the texts does not touch it; only reuse or a new value
    // does.
    cell->updateWithTitle("Download Queue", "", false);
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->details()->alpha(), 0);
    EXPECT_NEAR(cell->title()->frame().origin.y + cell->title()->frame().size.height / 2, 25, 0.5);
    EXPECT_FLOAT_EQ(cell->progress(), 0.4f);

    // Animated: the detail line fades out over 0.3 s while the title moves to the icon's line.
    auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 320, 480});
    window->addSubview(cell);
    cell->updateWithTitle("Download Queue", "Paused", false);
    // Settles the row with its detail line visible, so that the animated update below has a full
    // fade to run, from 1 down to 0.
    cell->layoutIfNeeded();
    cell->updateWithTitle("Download Queue", "", true);
    // Reads the presentation layer, which holds the value drawn at this moment of the fade, rather
    // than the final value set on the view.
    auto shown = [&] { return cell->details()->layer()->presentation()->opacity(); };
    // Half of the 0.3 s. The wide limits below only ask that the fade is under way, so the test
    // doesn't depend on the exact shape of the timing curve.
    fnd::Clock::manual()->advance(0.15);
    ui::Layer::runAnimationFrame();
    EXPECT_GT(shown(), 0.05);
    EXPECT_LT(shown(), 0.95);
    // Brings the total to 0.31 s, just past the end of the fade.
    fnd::Clock::manual()->advance(0.16);
    ui::Layer::runAnimationFrame();
    EXPECT_EQ(shown(), 0);
    EXPECT_NEAR(cell->title()->frame().origin.y + cell->title()->frame().size.height / 2, 25, 0.5);
    cell->removeFromSuperview();
    cell->prepareForReuse();
    EXPECT_FLOAT_EQ(cell->progress(), 0);
    cell->setProgress(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(cell->progress(), 0) << "the band never gets a value outside 0...1";
}

// --- home pane ------------------------------------------------------------------------------------------------

TEST(HomeBackground, ThePictureIsCutBelowTheWindowAndStretchedOnlyOnPhonesWhenNarrower)
{
    // At scale 1 the picture measures 300 x 1500 points. The height kept is the window's plus 200,
    // but never more than the picture has: 568 gives 768, while 1400 would give 1600 and stops at
    // 1500. The width grows to the window's only on a phone with a wider window; 300 stays 300 on
    // the tablet and in the 280 window.
    auto bitmap = gfx::Bitmap::create(300, 1500, true);
    auto picture = gfx::Image::withBitmap(bitmap, 1);
    struct Case {
        const char* name;
        gfx::Size window;
        bool phone;
        gfx::Size expected;
    };
    for (const Case& c : {Case{"phone, narrower", {320, 568}, true, {320, 768}},
                          Case{"tablet, narrower", {768, 1024}, false, {300, 1224}},
                          Case{"phone, shorter picture", {320, 1400}, true, {320, 1500}},
                          Case{"phone, wide enough", {280, 480}, true, {300, 680}}}) {
        SCOPED_TRACE(c.name);
        auto shown = OVHomeBackgroundView::preparedImage(picture, c.window, c.phone);
        // An assertion, because the next line dereferences the picture.
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->size(), c.expected);
    }
}

// A home sub-screen with a plain view.
class SubScreen : public OVViewControllerWithNavigationItem {
public:
    // As large as the test window, so that a pushed screen fills the pane.
    void loadView() override { setView(std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 480})); }
};

TEST(HomeBackground, APictureFileOverTheCapOrNotAPictureLeavesThePictureAsItWas)
{
    fnd::Clock::installManual();
    auto background = OVHomeBackgroundView::make({0, 0, 320, 480});
    const std::string dir = testing_support::testHome() + "/pictures";
    // An existing directory is accepted here, but the copy below throws if its target exists, so
    // the test home must not hold the pictures of an earlier run.
    std::filesystem::create_directories(dir);
    const std::string good = dir + "/good.png", big = dir + "/big.png", junk = dir + "/junk.png";
    const auto png = gfx::Image::withBitmap(gfx::Bitmap::create(40, 30, true), 1)->pngData();
    ASSERT_TRUE(png);
    // The stream is a temporary and closes at the end of the statement, so the file is complete on
    // disk before it is copied.
    std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    // A valid picture with bytes after it, one byte over the cap (sparse: no disk used).
    std::filesystem::copy_file(good, big);
    std::filesystem::resize_file(big, OVHomeBackgroundView::kMaxPictureFileBytes + 1);
    std::ofstream(junk) << "not a picture";
    struct Case {
        std::string path;
        bool taken;
    };
    // The good file must come last. The background has no picture until one is taken, which is why
    // "has a picture" can be compared with "was taken" for each case; a refused file after the
    // good one would still leave a picture in place.
    for (const Case& c : {Case{big, false}, Case{junk, false}, Case{dir + "/missing.png", false}, Case{good, true}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(background->setImageFromFile(c.path), c.taken);
        EXPECT_EQ(background->image() != nullptr, c.taken);
    }
    // Cuts the same file back by one byte. It still has the bytes after the picture and is now
    // accepted, so the refusal above came from the size alone, and the cap itself is allowed.
    std::filesystem::resize_file(big, OVHomeBackgroundView::kMaxPictureFileBytes);
    EXPECT_TRUE(background->setImageFromFile(big)) << "at the cap it is still read";
}

class HomePane : public ::testing::Test {
protected:
    // The clock, style classes, device profile and screen are shared by the whole process, so they
    // are put in place before the controller builds its views.
    void SetUp() override
    {
        fnd::Clock::installManual();
        ovRegisterStyleClasses();
        ui::DeviceProfile::setCurrent(ui::DeviceProfile::tablet());
        ui::Device::resetForTesting();
        ui::Screen::resetForTesting();
        window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 320, 480});
        window->makeKeyAndVisible();
        home = std::make_shared<OVHomeController>();
        // The controller's view covers the window exactly, so positions in the pane and in the
        // window are the same numbers.
        home->view()->setFrame({0, 0, 320, 480});
        window->addSubview(home->view());
        pump(0);
    }
    void TearDown() override
    {
        // The view leaves the window before the shared device and screen settings go back to their
        // defaults, so that they don't change under a view still on show.
        home->view()->removeFromSuperview();
        ui::DeviceProfile::resetForTesting();
        ui::Device::resetForTesting();
        ui::Screen::resetForTesting();
    }
    // The order matters: the clock moves first, so that work due by the new time runs in this
    // turn, and layout comes last to take up what that work changed. With 0 it only runs what is
    // already queued and lays out.
    void pump(double seconds)
    {
        fnd::Clock::manual()->advance(seconds);
        fnd::RunLoop::main().runPending();
        window->layoutIfNeeded();
    }
    // The navigation item is what the bar shows for the screen, so a test can compare the bar's
    // top item with it.
    std::shared_ptr<OVViewControllerWithNavigationItem> screen(const std::string& title)
    {
        auto c = std::make_shared<SubScreen>();
        auto item = std::make_shared<ui::NavigationItem>();
        item->setTitle(title);
        c->setNavigationItem(item);
        return c;
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<OVHomeController> home;
};

TEST_F(HomePane, TheBarFollowsPushesPopsAndABackSwipeThatIsCancelled)
{
    EXPECT_EQ(OVHomeController::instance(), home);
    // An assertion, because the next line reads the first element.
    ASSERT_EQ(home->viewStack()->viewControllers().size(), 1u) << "the main menu at the bottom";
    EXPECT_EQ(home->viewStack()->viewControllers()[0], home->mainMenu());
    EXPECT_EQ(home->navigationBar()->items().size(), 1u);
    auto settings = screen("Settings");
    home->pushController(settings, true);
    // A full second lets the push animation finish before the stack and the bar are compared.
    pump(1);
    EXPECT_EQ(home->viewStack()->topViewController(), settings);
    EXPECT_EQ(home->navigationBar()->items().size(), 2u);

    // A back-swipe let go early is cancelled: both keep the screen.
    testing_support::InputSimulator input(window);
    // Starts 5 points from the left edge and covers 55 of the 320 points in half a second, a short
    // and slow drag that is not enough to complete the pop.
    input.swipe({5, 240}, {60, 240}, 0.5);
    pump(1);
    EXPECT_EQ(home->viewStack()->topViewController(), settings);
    EXPECT_EQ(home->navigationBar()->items().size(), 2u);
    // The count alone would not notice a bar that had put the wrong item on top.
    EXPECT_EQ(home->navigationBar()->topItem(), settings->navigationItem());

    // The screen's pop goes through the bar, which pops the stack.
    home->popController();
    pump(1);
    EXPECT_EQ(home->viewStack()->topViewController(), home->mainMenu());
    EXPECT_EQ(home->navigationBar()->items().size(), 1u);
}

TEST_F(HomePane, AnOverlayInASlidingStackStaysAlignedWithTheBackground)
{
    auto background = home->backgroundView();
    auto bitmap = gfx::Bitmap::create(320, 900, true);
    background->setImage(gfx::Image::withBitmap(bitmap, 1));
    auto pushed = screen("Queue");
    pushed->view();
    auto overlay = background->newOverlayViewWithAlpha(0.5, gfx::Color(0, 0, 0, 0.3));
    overlay->setFrame({10, 100, 200, 30});
    // The overlay is in the screen's view before the push, so the slide carries it along from the
    // first frame.
    pushed->view()->addSubview(overlay);
    home->pushController(pushed, true);
    for (double t : {0.05, 0.1, 0.15, 0.6}) {
        pump(0.05);
        // Wherever the overlay is now, its picture lies where the background shows it.
        const gfx::Rect inWindow = overlay->imageView()->convertRectToView(overlay->imageView()->bounds(), nullptr);
        // Both rectangles are converted to window coordinates. The overlay moves with the screen
        // while the background stays, so the picture inside the overlay has to move the opposite
        // way for the two origins to agree.
        const gfx::Rect backgroundInWindow = background->convertRectToView(background->bounds(), nullptr);
        EXPECT_EQ(inWindow.origin, backgroundInWindow.origin) << "at " << t;
    }
    // The overlay must stay registered after the slide, since this is how it hears of later layout
    // changes.
    EXPECT_TRUE(overlay->registeredForLayoutUpdates());
    EXPECT_DOUBLE_EQ(overlay->imageView()->alpha(), 0.5);
}

TEST_F(HomePane, AHeaderLaysOutItsTitleButtonAndTintStripsAndClearsTheButtonStripUnderAFinger)
{
    auto header = OVHomeTableViewHeaderView::make("OVHomeTableViewHeaderView");
    // Without a button the margin applies on both sides: 320 - 15 - 15 leaves the title a width of
    // 290.
    header->setSideMargin(15);
    header->setTitle("Servers");
    header->setFrame({0, 0, 320, 30});
    window->addSubview(header);
    header->layoutIfNeeded();
    // No button title: the title reaches to S from the right edge; no button strip.
    EXPECT_EQ(header->titleLabel()->frame(), (gfx::Rect{15, 0, 290, 30}));
    EXPECT_EQ(header->backgroundTintLabel()->frame(), (gfx::Rect{0, 0, 320, 30}));
    EXPECT_EQ(header->backgroundTintButton()->frame().size.width, 0);

    int taps = 0;
    header->setButtonTitle("Edit");
    // Longer than the normal title on purpose, so the width has to grow when the button is
    // selected.
    header->setButtonTitleSelected("Done, thanks");
    header->setButtonAction([&](OVHomeTableViewHeaderView&) { ++taps; });
    header->layoutIfNeeded();
    // One device pixel in points, for example 0.5 at a scale of 2.
    const double pixel = 1.0 / ui::Screen::main().scale();
    // Checks the whole row from the button's own width, so it serves both titles. With a width of
    // 50 at a scale of 2, the button and its tint start at 270, the clear line covers 269.5 to
    // 270, and the title ends at 269.5.
    auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        const gfx::Rect button = header->button()->frame();
        EXPECT_EQ(button.origin.x + button.size.width, 320);
        EXPECT_EQ(button.size.width, header->button()->intrinsicContentSize().width);
        EXPECT_EQ(header->titleLabel()->frame().origin.x + header->titleLabel()->frame().size.width, button.origin.x - pixel);
        EXPECT_EQ(header->backgroundTintButton()->frame(), (gfx::Rect{button.origin.x, 0, 320 - button.origin.x, 30}));
        // The clear pixel line between the tinted areas.
        EXPECT_EQ(header->backgroundTintSpace()->frame(), (gfx::Rect{button.origin.x - pixel, 0, pixel, 30}));
        EXPECT_EQ(header->backgroundTintSpace()->alpha(), 0);
        return button.size.width;
    };
    const double normalWidth = check("normal");
    header->setButtonSelected(true);
    header->layoutIfNeeded();
    EXPECT_GT(check("selected"), normalWidth) << "laid out again for the selected title";

    // A finger on the button shows the bare glass; dragged off, the tint comes back.
    testing_support::InputSimulator input(window);
    // The button's frame is in the header's coordinates. They can be used as window positions
    // because the header sits at the window's origin.
    const gfx::Rect b = header->button()->frame();
    const int finger = input.touchDown({b.origin.x + b.size.width / 2, 15});
    EXPECT_EQ(header->backgroundTintButton()->alpha(), 0);
    // Well below the 30-point header and far to the left of the button, so the touch clearly
    // counts as outside.
    input.touchMove(finger, {10, 200});
    EXPECT_EQ(header->backgroundTintButton()->alpha(), 1);
    input.touchMove(finger, {b.origin.x + b.size.width / 2, 15});
    EXPECT_EQ(header->backgroundTintButton()->alpha(), 0);
    // The finger is back on the button when it lifts, so this is a tap. The count of 1 below shows
    // that the action runs on release, not on touch down or on coming back in.
    input.touchUp(finger);
    EXPECT_EQ(header->backgroundTintButton()->alpha(), 1);
    EXPECT_EQ(taps, 1);

    // Both button titles must go as well as the title and the selection: one left behind would
    // give the button strip a width again at the next layout.
    header->prepareForReuse();
    EXPECT_EQ(header->title(), "");
    EXPECT_FALSE(header->buttonSelected());
    header->layoutIfNeeded();
    EXPECT_EQ(header->backgroundTintButton()->frame().size.width, 0);
    // The header was added straight to the window, beside the home view that TearDown removes.
    header->removeFromSuperview();
}

}  // namespace
