// The web view over loopback: it loads a page from the local media server, draws it at the view's
// width, and ends every load that cannot give a page (an error answer, a dropped connection, a page
// over the caps, a server no authority vouches for, time running out) as failed, with nothing shown.

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/HtmlDocument.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/WebView.h"
#include "Platform/UI/Window.h"

#include "Tests/Peers/MediaServer/Diagnostics.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Platform/UI/UiTestFixture.h"
#include "Tests/Support/PixelProbe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using testing_support::pixelAt;

gfx::Color rgb(unsigned hex) { return {((hex >> 16) & 255) / 255.0, ((hex >> 8) & 255) / 255.0, (hex & 255) / 255.0}; }

struct WebEvents : ui::WebViewDelegate {
    std::vector<std::string> calls;
    void webViewDidStartLoad(ui::WebView&) override { calls.push_back("start"); }
    void webViewDidFinishLoad(ui::WebView&) override { calls.push_back("finish"); }
    void webViewDidFailLoad(ui::WebView&, const std::string& error) override { calls.push_back("fail:" + error); }
    bool ended() const { return calls.size() > 1; }
};

class WebViewTest : public ui_test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        server.start();
        ui::PresentationRegistry::shared().reset();
        window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 400, 300});
        window->makeKeyAndVisible();
        web = ui::WebView::make({0, 0, 400, 300});
        web->setBackgroundColor(gfx::Color::whiteColor());
        web->setDelegate(events);
        window->addSubview(web);
    }
    void TearDown() override
    {
        web->removeFromSuperview();
        ui::PresentationRegistry::shared().reset();
        // The server's handlers serve from `diagnostics`, which goes before the server does: the server stops
        // (its handlers ended) while both are alive.
        server.stop();
    }
    std::string pageURL(const std::string& scheme = "http") const
    {
        return scheme + "://127.0.0.1:" + std::to_string(server.port()) + "/landing/landing1?clientVersion=2.500000";
    }
    // Loads and waits (in real time: the bytes come over a socket) until the delegate heard the end.
    void load(const std::string& url, double timeout = 30)
    {
        web->loadRequest({url, 2, timeout});
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return events->ended(); }, 20)) << url;
        endTurn();
    }
    void keep(const std::string& name)
    {
        if (const char* dir = std::getenv("OV_KEEP_RENDERS")) ui::Renderer::writePng(*window, std::string(dir) + "/" + name);
    }
    // Pixels of the window within `tolerance` of the colour, in the rectangle.
    int count(const gfx::Color& colour, const gfx::Rect& area, int tolerance = 40)
    {
        auto picture = ui::Renderer::render(*window);
        const auto want = testing_support::pixelOf(colour);
        int n = 0;
        for (int y = int(area.origin.y); y < int(area.origin.y + area.size.height); ++y)
            for (int x = int(area.origin.x); x < int(area.origin.x + area.size.width); ++x)
                if (testing_support::near(pixelAt(*picture, x + 0.5, y + 0.5), want, tolerance)) ++n;
        return n;
    }

    peers::MediaServer server;
    peers::Diagnostics diagnostics{server};
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::WebView> web;
    std::shared_ptr<WebEvents> events = std::make_shared<WebEvents>();
};

TEST_F(WebViewTest, LoadsThePageOverHttpAndDrawsItAtTheViewsWidth)
{
    load(pageURL());
    ASSERT_EQ(events->calls, (std::vector<std::string>{"start", "finish"}));
    ASSERT_EQ(server.log().count("/landing/landing1"), 1u);
    EXPECT_EQ(server.log().entries("/landing/landing1")[0].queryParams.at("clientVersion"), "2.500000");
    EXPECT_FALSE(web->isLoading());
    ASSERT_TRUE(web->hasPage());
    EXPECT_EQ(web->pageTitle(), "Welcome");
    EXPECT_EQ(web->pageSize().width, 400);
    EXPECT_EQ(web->scrollView()->contentSize(), web->pageSize());
    keep("webview-landing.png");

    // The heading's blue in the page's top part, the box of steps (its light blue) below it.
    EXPECT_GT(count(rgb(0x1d5fb4), {{40, 40}, {200, 50}}), 40);
    EXPECT_GT(count(rgb(0xeef4fb), {{40, 120}, {320, 150}}, 3), 2000);

    // Narrower, the text wraps into more lines: the page grows and is drawn again at the new width.
    const double tall = web->pageSize().height;
    web->setFrame({0, 0, 200, 300});
    web->layoutIfNeeded();
    EXPECT_EQ(web->pageSize().width, 200);
    EXPECT_GT(web->pageSize().height, tall);
    keep("webview-landing-narrow.png");
}

TEST_F(WebViewTest, LoadsThatGiveNoPageFailAndShowNothing)
{
    struct Case {
        const char* name;
        peers::Diagnostics::LandingMode mode;
        std::string page;      // for Normal
        std::string scheme;    // "https": the peer's self-signed certificate, vouched for by no authority
        std::string why;       // what the failure says, when it is ours to say
    };
    std::string deep;
    for (size_t i = 0; i <= gfx::HtmlDocument::kMaxDepth; ++i) deep += "<div>";
    const Case cases[] = {
        {"not found", peers::Diagnostics::LandingMode::Status404, "", "http", "HTTP status 404"},
        {"dropped", peers::Diagnostics::LandingMode::Drop, "", "http", ""},
        {"over the size cap", peers::Diagnostics::LandingMode::Oversize, "", "http", "page too large"},
        {"nested too deeply", peers::Diagnostics::LandingMode::Normal, deep, "http", "nested too deeply"},
        {"unknown certificate", peers::Diagnostics::LandingMode::Normal, peers::Diagnostics::defaultLandingPage(), "https", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events->calls.clear();
        diagnostics.setLandingMode(c.mode);
        diagnostics.setLandingPage(c.page);
        load(pageURL(c.scheme));
        ASSERT_EQ(events->calls.size(), 2u);
        EXPECT_EQ(events->calls[1].rfind("fail:", 0), 0u) << events->calls[1];
        EXPECT_NE(events->calls[1].find(c.why), std::string::npos) << events->calls[1];
        EXPECT_FALSE(web->hasPage());
        EXPECT_FALSE(web->isLoading());
        EXPECT_EQ(count(gfx::Color::whiteColor(), {{0, 0}, {400, 300}}, 1), 400 * 300);
    }

    // An address that is not a web address fails at once.
    events->calls.clear();
    web->loadRequest({"", 2, 30});
    EXPECT_EQ(events->calls, (std::vector<std::string>{"start", "fail:unsupported address"}));
}

TEST_F(WebViewTest, APageThatTakesLongerThanItsTimeOutFails)
{
    server.gate("landing").close();
    web->loadRequest({pageURL(), 2, 30});
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return server.gate("landing").waiting() == 1; }, 20));
    pump(29.9);
    EXPECT_EQ(events->calls, (std::vector<std::string>{"start"}));
    pump(0.2);
    EXPECT_EQ(events->calls, (std::vector<std::string>{"start", "fail:timed out"}));
    EXPECT_FALSE(web->isLoading());
    server.gate("landing").release();
}

TEST_F(WebViewTest, MarkupStopsTheLoadSoItCanNoLongerFinish)
{
    server.gate("landing").close();
    web->loadRequest({pageURL(), 2, 30});
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return server.gate("landing").waiting() == 1; }, 20));
    web->loadHTMLString("", "");
    EXPECT_FALSE(web->isLoading());
    EXPECT_FALSE(web->hasPage());
    server.gate("landing").release();
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return server.gate("landing").waiting() == 0; }, 20));
    fnd::RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(events->calls, (std::vector<std::string>{"start"}));
    EXPECT_EQ(ui::PresentationRegistry::shared().webRequests().size(), 1u);  // markup is no request

    // Markup of its own is shown at once.
    web->loadHTMLString("<html><head><title>Here</title></head><body><p>Text</p></body></html>", "");
    EXPECT_TRUE(web->hasPage());
    EXPECT_EQ(web->pageTitle(), "Here");
}

}  // namespace
