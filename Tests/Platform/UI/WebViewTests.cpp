// The web view over loopback: it loads a page from the local media server, draws it at the view's
// width, and ends every load that cannot give a page (an error answer, a dropped connection, a page
// over the caps, a server no authority vouches for, time running out) as failed, with nothing shown.
// Pages a server may send to hurt the window: one taller than any picture, one box larger than
// memory should hold, a megabyte of words that takes seconds to lay out (off the main thread).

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
#include "Tests/Platform/UI/WebViewTestApi.h"
#include "Tests/Support/PixelProbe.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace {

using testing_support::pixelAt;

gfx::Color rgb(unsigned hex) { return {((hex >> 16) & 255) / 255.0, ((hex >> 8) & 255) / 255.0, (hex & 255) / 255.0}; }

// What the kernel counts as this process's resident memory.
double residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    double size = 0, resident = 0;
    statm >> size >> resident;
    return resident * double(sysconf(_SC_PAGESIZE));
}

// Pixels of the picture within `tolerance` of the colour, in the rectangle.
int countIn(const gfx::Context& picture, const gfx::Color& colour, const gfx::Rect& area, int tolerance = 40)
{
    const auto want = testing_support::pixelOf(colour);
    int n = 0;
    for (int y = int(area.origin.y); y < int(area.origin.y + area.size.height); ++y)
        for (int x = int(area.origin.x); x < int(area.origin.x + area.size.width); ++x)
            if (testing_support::near(pixelAt(picture, x + 0.5, y + 0.5), want, tolerance)) ++n;
    return n;
}

// Holds every page parse on the page queue until released; says when one is held.
class ParseGate {
public:
    ParseGate()
    {
        ui::WebViewTestApi::setBeforeParse([this] {
            ++held_;
            // Never for ever: a parse that runs on the main thread would wait here for the test,
            // which waits for the main thread.
            released_.wait_for(std::chrono::seconds(10));
        });
    }
    ~ParseGate()
    {
        release();
        ui::WebViewTestApi::waitForPageQueue();
        ui::WebViewTestApi::setBeforeParse({});
    }
    int held() const { return held_; }
    void release()
    {
        if (!done_) {
            done_ = true;
            go_.set_value();
        }
    }

private:
    std::atomic<int> held_{0};
    std::promise<void> go_;
    std::shared_future<void> released_ = go_.get_future().share();
    bool done_ = false;
};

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
        return countIn(*ui::Renderer::render(*window), colour, area, tolerance);
    }
    // The view that draws the page (the scroll view's content).
    std::shared_ptr<ui::View> pageView() const
    {
        for (const auto& v : web->scrollView()->subviews())
            if (std::string(v->className()) == "WebPageView") return v;
        return nullptr;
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
    // Laid out again off the main thread; the page shown meanwhile stays.
    EXPECT_TRUE(web->hasPage());
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return web->pageSize().width == 200; }, 20));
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

    // Markup of its own is shown once read (off the main thread).
    web->loadHTMLString("<html><head><title>Here</title></head><body><p>Text</p></body></html>", "");
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return web->hasPage(); }, 20));
    EXPECT_EQ(web->pageTitle(), "Here");
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(events->calls, (std::vector<std::string>{"start"}));
    // Empty markup takes the page away at once.
    web->loadHTMLString("", "");
    EXPECT_FALSE(web->hasPage());
}

// A long page (400 paragraphs, taller than cairo's largest picture) in the window's kept picture,
// repainted through its damage as the desktop window does: the page draws at its top and at its
// end, and a later screen over it still appears.
TEST_F(WebViewTest, APageTallerThanAnyPictureDrawsEverywhereAndTheWindowGoesOnDrawing)
{
    std::string page = "<html><head><title>Long</title><style>body{margin:0;padding:0 8px;background:#ffffff;"
                       "color:#000000;font-size:17px}p{margin:0 0 14px 0}</style></head><body>";
    for (int i = 0; i < 400; ++i)
        page += "<p>Paragraph " + std::to_string(i) +
                ": the media server lists every folder of videos, and this page greets whoever has not "
                "added a server yet, at length, so that it runs far below the window. Each paragraph says "
                "a little more about folders, videos, downloads and casting, as a long welcome would.</p>\n";
    ASSERT_GT(page.size(), 100000u);
    diagnostics.setLandingPage(page);
    load(pageURL());
    ASSERT_EQ(events->calls, (std::vector<std::string>{"start", "finish"}));
    const gfx::Size size = web->pageSize();
    ASSERT_GT(size.height, 32767);  // one picture of it all is beyond cairo

    auto canvas = ui::Renderer::render(*window);
    window->layer()->takeDamage();
    const gfx::Rect all{{0, 0}, {400, 300}};
    EXPECT_GT(countIn(*canvas, gfx::Color::black(), all, 60), 500);  // the page's words

    web->scrollView()->setContentOffset({0, size.height - 300});
    ui::Renderer::renderDamage(*canvas, *window->layer(), window->layer()->takeDamage());
    keep("webview-long-end.png");
    EXPECT_GT(countIn(*canvas, gfx::Color::black(), all, 60), 500);
    // The page's picture holds what shows (and a margin), not the whole page.
    auto shown = pageView();
    ASSERT_TRUE(shown && shown->layer()->backingStore());
    EXPECT_LE(shown->layer()->backingRect().height(), 300 + 2 * ui::Layer::kPictureMargin);

    // A later screen over the window.
    auto later = std::make_shared<ui::View>(all);
    later->setBackgroundColor(rgb(0x2a7f3f));
    window->addSubview(later);
    ui::Renderer::renderDamage(*canvas, *window->layer(), window->layer()->takeDamage());
    EXPECT_EQ(cairo_status(canvas->cairo()), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(countIn(*canvas, rgb(0x2a7f3f), all, 2), 400 * 300);
    later->removeFromSuperview();
}

// A page of about a hundred bytes whose one box is 23,000 points square: the page is drawn to its caps, and
// what the process holds for it is a picture of the window's size, not gigabytes.
TEST_F(WebViewTest, AHugeBoxIsDrawnWithinTheCapsAndHoldsLittleMemory)
{
    const std::string page =
        R"(<html><body style="margin:0"><div style="width:23000px;height:23000px;background:#3060c0"></div></body></html>)";
    diagnostics.setLandingPage(page);
    const double before = residentBytes();
    load(pageURL());
    ASSERT_EQ(events->calls, (std::vector<std::string>{"start", "finish"}));
    EXPECT_EQ(web->pageSize(), gfx::Size(gfx::HtmlDocument::kMaxWidth, 23000));

    auto canvas = ui::Renderer::render(*window);
    window->layer()->takeDamage();
    const gfx::Rect all{{0, 0}, {400, 300}};
    EXPECT_EQ(countIn(*canvas, rgb(0x3060c0), all, 2), 400 * 300);
    // Far into the box, both ways.
    web->scrollView()->setContentOffset({gfx::HtmlDocument::kMaxWidth - 400, 22700});
    ui::Renderer::renderDamage(*canvas, *window->layer(), window->layer()->takeDamage());
    EXPECT_EQ(countIn(*canvas, rgb(0x3060c0), all, 2), 400 * 300);

    auto shown = pageView();
    ASSERT_TRUE(shown && shown->layer()->backingStore());
    cairo_surface_t* held = shown->layer()->backingStore()->surface();
    EXPECT_LE(cairo_image_surface_get_width(held), 400 + 2 * ui::Layer::kPictureMargin);
    EXPECT_LE(cairo_image_surface_get_height(held), 300 + 2 * ui::Layer::kPictureMargin);
    // One picture of the whole box would be 2.1 GB (23,000 x 23,000 x 4 bytes).
    EXPECT_LT(residentBytes() - before, 256.0 * 1024 * 1024);
}

// A megabyte of plain words takes seconds to lay out. The parse is held on the page queue: the
// main loop turns meanwhile (a block posted to it runs) and the load has not finished; released,
// the page finishes and draws.
TEST_F(WebViewTest, AMegabytePageIsParsedOffTheMainThreadWhileTheMainLoopTurns)
{
    std::string page = "<html><head><title>Words</title></head><body style=\"margin:0;background:#ffffff;color:#000000\"><p>";
    const std::string words = "media server folder video landing page words ";
    while (page.size() + words.size() + 20 < gfx::HtmlDocument::kMaxBytes) page += words;
    page += "</p></body></html>";
    ASSERT_LE(page.size(), gfx::HtmlDocument::kMaxBytes);
    ASSERT_GT(page.size(), 1000000u);
    diagnostics.setLandingPage(page);

    ParseGate gate;
    web->loadRequest({pageURL(), 2, 300});
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return gate.held() == 1; }, 20));
    bool turned = false;
    fnd::RunLoop::main().perform([&] { turned = true; }, {fnd::kCommonRunLoopModes});
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return turned; }, 20));
    EXPECT_TRUE(web->isLoading());
    EXPECT_EQ(events->calls, (std::vector<std::string>{"start"}));

    gate.release();
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return events->ended(); }, 120));
    ASSERT_EQ(events->calls, (std::vector<std::string>{"start", "finish"}));
    EXPECT_EQ(web->pageTitle(), "Words");
    EXPECT_GT(count(gfx::Color::black(), {{0, 0}, {400, 300}}, 60), 500);
}

// Results that come back after their page was replaced, or after the view went, are dropped.
TEST_F(WebViewTest, APageReplacedOrAViewGoneWhileItIsParsedGetsNoStaleResult)
{
    diagnostics.setLandingPage("<html><head><title>Served</title></head><body><p>From the server</p></body></html>");
    {
        ParseGate gate;
        web->loadRequest({pageURL(), 2, 30});
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return gate.held() == 1; }, 20));
        // Replaced by markup while the served page is held.
        web->loadHTMLString("<html><head><title>Markup</title></head><body><p>Own</p></body></html>", "");
        EXPECT_FALSE(web->isLoading());
        gate.release();
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return web->hasPage(); }, 20));
        ui::WebViewTestApi::waitForPageQueue();
        fnd::RunLoop::main().runPending();
        EXPECT_EQ(web->pageTitle(), "Markup");
        EXPECT_EQ(events->calls, (std::vector<std::string>{"start"}));  // the served page neither finished nor failed
    }
    {
        ParseGate gate;
        events->calls.clear();
        web->loadRequest({pageURL(), 2, 30});
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return gate.held() == 1; }, 20));
        // The view goes while its page is held: nothing keeps it alive, and the page finds no one.
        web->removeFromSuperview();
        std::weak_ptr<ui::WebView> gone = web;
        web = ui::WebView::make({0, 0, 400, 300});
        window->addSubview(web);
        EXPECT_TRUE(gone.expired());
        gate.release();
        ui::WebViewTestApi::waitForPageQueue();
        fnd::RunLoop::main().runPending();
        EXPECT_EQ(events->calls, (std::vector<std::string>{"start"}));
        EXPECT_FALSE(web->hasPage());
    }
}

}  // namespace
