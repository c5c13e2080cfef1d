#pragma once
// What the browse suites that talk to the local media server share: the program's shared state
// they reset before and after each test, a connection record pointing at the server on loopback,
// waiting on the main loop for a state with a deadline, a screen brought on and taken off
// through plain transitions, a restyle with a stylesheet the server hands out, and what the window
// shows of a swipe button.

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVManagerState.h"
#include "Source/connection/OVNetServiceDiscovery.h"
#include "Source/connection/OVPasswordManager.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVServerUIHooks.h"
#include "Source/connection/OVStyleSheet.h"
#include "Source/downloads/OVDownloadManagerRegistry.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "Source/ui-framework/OVViewController.h"
#include "Tests/Peers/MediaServer/Diagnostics.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Support/Appearance.h"
#include "Tests/Support/PixelProbe.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace browse_test {

// The download managers, the manager-state stream, the connections, discovery, stored passwords,
// the current server and its version: each test starts and ends without any of them.
inline void resetSharedState()
{
    OVDownloadManagerRegistry::resetForTesting();
    OVManagerState::resetSharedForTesting();
    OVConnectionManager::resetSharedForTesting();
    OVNetServiceDiscovery::resetSharedForTesting();
    OVPasswordManager::resetForTesting();
    OVServer::resetForTesting();
    OVAppInfo::resetForTesting();
}

// A custom connection to the local server, trusted by its pin and added to the connection
// manager. Its id is `prefix`, a run count and the running test's name, so that no two runs
// share stored state.
inline std::shared_ptr<OVConnectionConfiguration> addLocalServerConnection(peers::MediaServer& server,
                                                                           const std::string& prefix,
                                                                           const std::string& displayName)
{
    auto c = std::make_shared<OVConnectionConfiguration>();
    static int runs = 0;
    c->setConnectionId(prefix + "-" + std::to_string(++runs) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    c->setDisplayName(displayName);
    c->setConnectionType(OVConnectionConfiguration::kConnectionTypeCustom);
    c->setCustomAddress(OVServerAddress::addressWithHostName("127.0.0.1", server.port()));
    c->setCertificateHash(server.pin());
    OVConnectionManager::instance()->addConnection(c);
    return c;
}

// Runs the main loop until the condition holds or the seconds have passed; whether it held.
inline bool waitFor(const std::function<bool()>& condition, double seconds = 15)
{
    return fnd::RunLoop::main().runUntil(condition, seconds);
}

// The local server answers "echo" and listens.
inline void serveEcho(peers::MediaServer& server)
{
    server.handleMethod("echo", [](const peers::JsonCall& c) { return peers::JsonAnswer::withResult(c.params); });
    server.start();
}

// The connection becomes the current server's: a first call has gone through and the manager-state
// stream has brought its first state (whose connect notice reloads what shows it). Call under
// ASSERT_NO_FATAL_FAILURE.
inline void becomeCurrent(const std::shared_ptr<OVConnectionConfiguration>& record)
{
    OVServer::setCurrentConnection(record);
    bool answered = false;
    OVServer::callMethod("echo", fnd::Value(), [&](const std::shared_ptr<OVCallResponse>&) { answered = true; });
    ASSERT_TRUE(waitFor([&] { return answered; }));
    ASSERT_TRUE(waitFor([] { return OVManagerState::instance()->currentState().isDictionary(); }));
}

// Runs what waits on the main loop and lays the window out.
inline void settle(ui::Window& window)
{
    fnd::RunLoop::main().runPending();
    window.layoutIfNeeded();
}

// Lets the window's animations (a table's rows) run to their end under the manual clock.
inline void finishAnimations(ui::Window& window)
{
    fnd::Clock::manual()->advance(1);
    settle(window);
}

// Puts the screen's view into `parent` at `frame` and runs a plain appearance transition to its end.
inline void bringOn(OVViewController& screen, ui::View& parent, const gfx::Rect& frame)
{
    screen.view()->setFrame(frame);
    parent.addSubview(screen.view());
    testing_support::appear(screen);
}

// Runs a plain disappearance transition to its end, takes the view out and lets the screen go.
template <class Screen>
void takeOff(std::shared_ptr<Screen>& screen)
{
    testing_support::disappear(*screen);
    screen->view()->removeFromSuperview();
    screen.reset();
}

// The stylesheets a test has the current server hand out. restyle() goes the program's way: the
// client fetches the server's sheet ("Reload Style Sheet"), keeps it in Caches and restyles the key
// window with it. The built-in stylesheet is back in use once the object goes.
class ServerStyleSheets {
public:
    explicit ServerStyleSheets(peers::MediaServer& server) : diagnostics_(server) {}
    ~ServerStyleSheets()
    {
        ui::style::Styler::resetForTesting();
        fnd::File::remove(OVStyleSheet::instance()->pathForAlternativeStylesheet());
    }

    // The bundle's own stylesheet, as text.
    static std::string builtIn() { return fnd::File::readString(OVStyleSheet::pathForBuiltInStylesheet()).value_or(""); }
    // The text with every `from` written as `to`; a `from` it does not hold fails the test.
    static std::string recoloured(std::string text, const std::vector<std::pair<std::string, std::string>>& swaps)
    {
        for (const auto& [from, to] : swaps) {
            EXPECT_NE(text.find(from), std::string::npos) << from;
            for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
                text.replace(at, from.size(), to);
        }
        return text;
    }

    // Call under ASSERT_NO_FATAL_FAILURE.
    void restyle(const std::string& text)
    {
        diagnostics_.setStyleSheet(text);
        std::vector<std::string> flashes;
        auto& flash = OVServerUIHooks::shared().showFlashMessage;
        const auto before = flash;
        flash = [&flashes](const std::string& message) { flashes.push_back(message); };
        const auto& alerts = ui::AlertPresenter::shared().shownAlerts();
        const size_t alertsBefore = alerts.size();
        OVStyleSheet::instance()->reload();
        const bool ended = waitFor([&] { return !flashes.empty() || alerts.size() > alertsBefore; });
        flash = before;
        ASSERT_TRUE(ended) << "no answer to the stylesheet's reload";
        ASSERT_EQ(alerts.size(), alertsBefore) << alerts.back()->title().value_or("") << ": " << alerts.back()->message();
        ASSERT_EQ(flashes, std::vector<std::string>{"Style sheet successfully applied"});
    }

private:
    peers::Diagnostics diagnostics_;
};

// What the window shows of a swipe button's block: a pixel near its bottom-left corner, clear of its
// title.
inline testing_support::Pixel swipeButtonBlock(ui::Window& window, const ui::View& button)
{
    auto picture = ui::Renderer::render(window);
    const gfx::Rect r = button.convertRectToView(button.bounds(), nullptr);
    return testing_support::pixelAt(*picture, r.minX() + 4, r.maxY() - 4);
}

}  // namespace browse_test
