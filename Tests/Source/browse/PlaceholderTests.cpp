// The landing placeholder: the page is requested from the landing server (here the local media
// server) each time the placeholder begins to appear, shown only after it has loaded, and emptied
// and dropped when the placeholder has gone.

#include "Source/browse/OVDynamicWebView.h"
#include "Source/browse/OVPlaceholderController.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/Window.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"

#include "Tests/Peers/MediaServer/Diagnostics.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Support/PixelProbe.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/Appearance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace {

using testing_support::pixelAt;
using testing_support::transition;
using testing_support::pixelNear;
using testing_support::pixelOf;

class PlaceholderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server must be running before its port can be read, and the variable must name it
        // before the placeholder is made. That is also why the setting is held by pointer and
        // created here.
        media.start();
        landing = std::make_unique<testing_support::ScopedEnvironment>(OVDynamicWebView::kLandingPageServerVariable,
                                                                       server().c_str());
        clock_ = &fnd::Clock::installManual();
        // The list of web requests is shared by the whole process; without the reset, a test would
        // count the loads of the one before it.
        ui::PresentationRegistry::shared().reset();
        window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 320, 480});
        window->makeKeyAndVisible();
        placeholder = std::make_shared<OVPlaceholderController>();
        placeholder->view()->setFrame({0, 0, 320, 480});
        window->addSubview(placeholder->view());
        pump(0);
    }
    void TearDown() override
    {
        placeholder->view()->removeFromSuperview();
        ui::PresentationRegistry::shared().reset();
        // A test may have closed the gate and ended early at a failed assertion. Releasing it lets
        // a held request finish, so the server can stop.
        media.gate("landing").release();
        // The server's handlers serve from `diagnostics`, which goes before the server does: the server stops
        // (its handlers ended) while both are alive.
        media.stop();
    }
    std::string server() const { return "http://127.0.0.1:" + std::to_string(media.port()); }
    // The page's bytes come over a socket: waits in real time until the load has ended.
    bool loaded(const std::shared_ptr<ui::WebView>& web)
    {
        // True means only that loading has ended, with or without a page: a 404 ends it too.
        // Callers that need to know whether the page arrived ask hasPage.
        return fnd::RunLoop::main().runUntil([&] { return !web->isLoading(); }, 20);
    }
    // Moves only the manual clock; the network runs in real time. A test therefore waits with
    // loaded() for the page and uses this for the delay and the fade.
    void pump(double seconds)
    {
        clock_->advance(seconds);
        fnd::RunLoop::main().runPending();
    }
    // A whole appearance in one go. Tests that look at the state between the two calls make them
    // by themselves.
    void appear()
    {
        placeholder->willBeginAppearanceTransition(transition());
        placeholder->didEndAppearanceTransition(transition());
        pump(0);
    }
    void disappear(bool cancelled = false)
    {
        placeholder->willBeginDisappearanceTransition(transition(cancelled));
        placeholder->didEndDisappearanceTransition(transition(cancelled));
        pump(0);
    }
    // Writes the picture only if the variable names a directory, and does nothing otherwise, so no
    // check depends on it.
    void keep(const std::string& name)
    {
        if (const char* dir = std::getenv("OV_KEEP_RENDERS")) ui::Renderer::writePng(*window, std::string(dir) + "/" + name);
    }
    // Refers to the registry's own list, so it also shows loads made after the call.
    const std::vector<ui::PresentationRegistry::WebLoad>& requests() { return ui::PresentationRegistry::shared().webRequests(); }

    // Declared before the diagnostics, which are built from it; members are destroyed in reverse
    // order, so the server object outlives them.
    peers::MediaServer media;
    peers::Diagnostics diagnostics{media};
    std::unique_ptr<testing_support::ScopedEnvironment> landing;
    fnd::ManualClock* clock_ = nullptr;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<OVPlaceholderController> placeholder;
};

// The version is printed with six decimals and rounded, so 10.1234567 becomes 10.123457. A slash
// at the end of the server is not doubled in the address. Plain HTTP passes only for loopback
// hosts, and a server with a user name, a path, another scheme or no scheme gives no page.
TEST_F(PlaceholderTest, TheLandingAddressCarriesTheVersionWithSixDecimalsFromTheServerSet)
{
    struct Row {
        const char* server;  // nullptr: not set
        double version;
        const char* url;     // "": no landing page
    } rows[] = {
        {nullptr, 2.5, "https://landing.vesparo.example/landing/landing1?clientVersion=2.500000"},
        {nullptr, 0, "https://landing.vesparo.example/landing/landing1?clientVersion=0.000000"},
        {nullptr, 10.1234567, "https://landing.vesparo.example/landing/landing1?clientVersion=10.123457"},
        {"https://pages.example:8443/", 2.5, "https://pages.example:8443/landing/landing1?clientVersion=2.500000"},
        {"http://127.0.0.1:8080", 2.5, "http://127.0.0.1:8080/landing/landing1?clientVersion=2.500000"},
        {"http://[::1]:8080", 2.5, "http://[::1]:8080/landing/landing1?clientVersion=2.500000"},
        {"http://localhost", 2.5, "http://localhost/landing/landing1?clientVersion=2.500000"},
        // Plain HTTP only from this machine: a page from elsewhere could be altered on the way.
        {"http://pages.example", 2.5, ""},
        {"http://10.0.0.1:80", 2.5, ""},
        {"ftp://pages.example", 2.5, ""},
        {"https://user@pages.example", 2.5, ""},
        {"https://pages.example/other?x=1", 2.5, ""},
        {"pages.example", 2.5, ""},
        {"", 2.5, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.server ? r.server : "(not set)");
        // Overrides the fixture's setting for one row and goes out of scope with it, so the next
        // row starts from the fixture's value again.
        testing_support::ScopedEnvironment setting(OVDynamicWebView::kLandingPageServerVariable, r.server);
        EXPECT_EQ(OVDynamicWebView::landingPageURL(r.version), r.url);
    }
}

TEST_F(PlaceholderTest, HiddenItIsALightGreyScreenWithoutAWebView)
{
    EXPECT_EQ(placeholder->dynamicWebView(), nullptr);
    EXPECT_EQ(*placeholder->view()->backgroundColor(), gfx::Color::white(0.9, 1));
    EXPECT_TRUE(requests().empty());
    auto picture = ui::Renderer::render(*window);
    // The property alone doesn't show that the view covers the window; the pixel in the middle of
    // the rendered picture does.
    EXPECT_TRUE(pixelNear(pixelAt(*picture, 160, 240), pixelOf(gfx::Color::white(0.9, 1))));
}

TEST_F(PlaceholderTest, AppearingRequestsThePageAndFadesItInOnlyAfterItLoaded)
{
    // Closed before the appearance begins, because the request goes out during that first call.
    media.gate("landing").close();
    placeholder->willBeginAppearanceTransition(transition());
    auto dynamic = placeholder->dynamicWebView();
    ASSERT_TRUE(dynamic);
    EXPECT_EQ(dynamic->superview(), placeholder->view());
    EXPECT_EQ(dynamic->alpha(), 0);
    auto web = dynamic->webView();
    EXPECT_EQ(web->dataDetectorTypes(), 0);
    EXPECT_TRUE(web->suppressesIncrementalRendering());
    EXPECT_FALSE(web->scalesPageToFit());

    // One request already, before the appearance has ended. It is asserted because the lines below
    // read the first element.
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].request.cachePolicy, 2);
    EXPECT_EQ(requests()[0].request.timeoutSeconds, 30);
    // Only the form of the version is checked, digits and six decimals, so the test holds for
    // whatever version the client reports.
    EXPECT_TRUE(std::regex_match(requests()[0].request.url,
                                 std::regex(server() + R"(/landing/landing1\?clientVersion=\d+\.\d{6})")))
        << requests()[0].request.url;
    placeholder->didEndAppearanceTransition(transition());
    pump(0);
    keep("placeholder-loading.png");
    // Still loading: only the grey background shows.
    EXPECT_TRUE(pixelNear(pixelAt(*ui::Renderer::render(*window), 160, 240), pixelOf(gfx::Color::white(0.9, 1))));

    // Once the page is here, it waits 0.3 s, then fades in over 0.3 s.
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return media.gate("landing").waiting() == 1; }, 20));
    // Far more than the delay and the fade together, but the page is still held at the gate. The
    // delay must count from the end of the load, not from the request.
    pump(5);
    EXPECT_EQ(dynamic->alpha(), 0);
    media.gate("landing").release();
    ASSERT_TRUE(loaded(web));
    EXPECT_TRUE(web->hasPage());
    EXPECT_EQ(media.log().count("/landing/landing1"), 1u);
    // Together with the next step this brackets the delay: hidden at 0.29 s, started at 0.31 s.
    pump(0.29);
    EXPECT_EQ(dynamic->alpha(), 0);
    pump(0.02);
    // The view's own alpha is set to its final value as soon as the fade starts; the gradual
    // change is in the layer's animation, checked next.
    EXPECT_EQ(dynamic->alpha(), 1);
    auto fade = dynamic->layer()->animationForKey("opacity");
    ASSERT_TRUE(fade);
    EXPECT_DOUBLE_EQ(fade->duration(), 0.3);
    pump(0.3);
    keep("placeholder-loaded.png");
    // The page over the grey: its white body, its heading's blue near the top.
    auto picture = ui::Renderer::render(*window);
    // Near the bottom right corner, away from the heading, so only the body's background is
    // sampled.
    EXPECT_TRUE(pixelNear(pixelAt(*picture, 300, 460), pixelOf(gfx::Color::whiteColor())));
    // Counts the matching pixels in a field of 160 x 50, sampled at their centres. Letters fill
    // only part of it and their edges are blended, hence the low threshold out of 8000.
    int blue = 0;
    for (int y = 40; y < 90; ++y)
        for (int x = 40; x < 200; ++x)
            if (pixelNear(pixelAt(*picture, x + 0.5, y + 0.5), pixelOf({0x1d / 255.0, 0x5f / 255.0, 0xb4 / 255.0}))) ++blue;
    EXPECT_GT(blue, 40);
}

TEST_F(PlaceholderTest, AFailedPageIsNeverShown)
{
    // Set before the placeholder appears, since appearing sends the request at once.
    diagnostics.setLandingMode(peers::Diagnostics::LandingMode::Status404);
    appear();
    ASSERT_TRUE(loaded(placeholder->dynamicWebView()->webView()));
    EXPECT_FALSE(placeholder->dynamicWebView()->webView()->hasPage());
    // Longer than the 0.3 s delay and the 0.3 s fade together, so a fade started by mistake would
    // have shown the view by now.
    pump(2);
    EXPECT_EQ(placeholder->dynamicWebView()->alpha(), 0);
    EXPECT_TRUE(pixelNear(pixelAt(*ui::Renderer::render(*window), 160, 240), pixelOf(gfx::Color::white(0.9, 1))));
}

TEST_F(PlaceholderTest, GoingAwayEmptiesAndDropsThePageAndEachShowingLoadsAfresh)
{
    media.gate("landing").close();
    appear();
    // Kept here so that the view and its web view can still be examined after the placeholder has
    // let them go.
    auto dynamic = placeholder->dynamicWebView();
    auto web = dynamic->webView();
    // The server holds the page's request.
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return media.gate("landing").waiting() == 1; }, 20));

    disappear(/*cancelled=*/true);  // a pop let snap back: still shown
    EXPECT_EQ(placeholder->dynamicWebView(), dynamic);

    disappear();
    EXPECT_EQ(placeholder->dynamicWebView(), nullptr);
    EXPECT_EQ(dynamic->superview(), nullptr);
    // Without a delegate, a load that ends late has nobody to tell, so it can't start the fade.
    EXPECT_EQ(web->delegate(), nullptr);
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(web->htmlString(), "");
    // The page that comes after all is never shown.
    media.gate("landing").release();
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return media.gate("landing").waiting() == 0; }, 20));
    // The condition is never true, so the loop runs for the full 0.2 s and gives a late answer
    // time to arrive. The clock step after it would then bring on any fade.
    fnd::RunLoop::main().runUntil([] { return false; }, 0.2);
    pump(1);
    EXPECT_FALSE(web->hasPage());
    EXPECT_EQ(dynamic->alpha(), 0);

    appear();
    // The old view is still held above, so the new one can't have been given the same address and
    // the comparison is sound.
    EXPECT_NE(placeholder->dynamicWebView(), dynamic);
    // One request for each of the two showings; the cancelled disappearance did not cause another.
    EXPECT_EQ(requests().size(), 2u);
}

TEST_F(PlaceholderTest, APageThatLoadedJustBeforeTheEndNeverFadesInAfterIt)
{
    appear();
    auto dynamic = placeholder->dynamicWebView();
    ASSERT_TRUE(loaded(dynamic->webView()));
    // Inside the 0.3 s delay: the page is loaded, the fade is pending and the placeholder goes
    // away. The full second after that passes the moment when the fade was due.
    pump(0.1);
    disappear();
    pump(1);
    EXPECT_EQ(dynamic->alpha(), 0);
    EXPECT_EQ(dynamic->layer()->animationForKey("opacity"), nullptr);
}

TEST_F(PlaceholderTest, ACancelledAppearanceDropsTheWebViewAtOnce)
{
    placeholder->willBeginAppearanceTransition(transition());
    ASSERT_TRUE(placeholder->dynamicWebView());
    // The web view was created when the appearance began, so a cancelled end has to remove it; no
    // disappearance follows to do so.
    placeholder->didEndAppearanceTransition(transition(/*cancelled=*/true));
    EXPECT_EQ(placeholder->dynamicWebView(), nullptr);
    EXPECT_TRUE(placeholder->view()->subviews().empty());
}

TEST_F(PlaceholderTest, ThePageFillsTheViewAndStepsOnlyThroughWidthChanges)
{
    appear();
    auto dynamic = placeholder->dynamicWebView();
    placeholder->view()->setFrame({0, 0, 500, 400});
    pump(0);
    EXPECT_EQ(dynamic->frame(), (gfx::Rect{0, 0, 500, 400}));
    EXPECT_EQ(dynamic->webView()->frame(), (gfx::Rect{0, 0, 500, 400}));

    EXPECT_EQ(dynamic->animationSteps(), 1000);
    // The width goes from 500 to 300 here, while in the next line only the height changes, and
    // that is not stepped.
    EXPECT_TRUE(dynamic->canAnimateFromBounds({0, 0, 500, 400}, {0, 0, 300, 400}));
    EXPECT_FALSE(dynamic->canAnimateFromBounds({0, 0, 500, 400}, {0, 0, 500, 300}));

    // A width animation of the pane ends with the page at the new width.
    ui::View::animate(1.0, [&] {
        placeholder->view()->setFrame({0, 0, 300, 400});
        // Laying out inside the block makes the new frames of the views below part of the same
        // animation.
        placeholder->view()->layoutIfNeeded();
    });
    // 70 frames of 1/60 s are about 1.17 s, enough to pass the end of the 1 s animation.
    for (int frame = 0; frame < 70; ++frame) pump(1.0 / 60);
    EXPECT_EQ(dynamic->webView()->frame().size.width, 300);
}

}  // namespace
