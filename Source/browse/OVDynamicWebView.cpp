/*
 * Makes a web view that starts loading a landing page at once, from an address built out of an
 * environment variable or the built-in default. make() takes the address from landingPageURL(),
 * which has landingPageServer() check the setting and rebuild it from its parts. An empty result
 * is passed along, so make() still issues a request, with an empty address. The variable is read
 * anew on each call.
 */
#include "Source/browse/OVDynamicWebView.h"

#include "Platform/Graphics/Color.h"
#include "Source/connection/OVAppInfo.h"

#include "Platform/Foundation/Console.h"

#include <Poco/Exception.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/URI.h>

#include <cstdio>
#include <cstdlib>

namespace {
constexpr const char* kLandingPagePath = "/landing/landing1";
// Use cached data when there is any, else load.
constexpr int kReturnCacheDataElseLoad = 2;
constexpr double kLandingTimeout = 30;

bool isLoopbackHost(const std::string& host)
{
    if (host == "localhost") return true;
    try {
        return Poco::Net::IPAddress(host).isLoopback();
    } catch (const Poco::Exception&) {
        return false;
    }
}
}  // namespace

std::string OVDynamicWebView::landingPageServer()
{
    const char* variable = std::getenv(kLandingPageServerVariable);
    const std::string setting = variable ? variable : kDefaultLandingPageServer;
    if (setting.empty()) return {};
    try {
        const Poco::URI uri(setting);
        const std::string& host = uri.getHost();
        const bool secure = uri.getScheme() == "https";
        const bool plainHere = uri.getScheme() == "http" && isLoopbackHost(host);
        // A path of just "/" is accepted but not copied into the result, because landingPageURL()
        // appends a path that begins with a slash.
        if ((!secure && !plainHere) || host.empty() || !uri.getUserInfo().empty() || !uri.getQuery().empty() ||
            !uri.getFragment().empty() || (!uri.getPath().empty() && uri.getPath() != "/")) {
            fnd::Console::log("The landing page server \"" + setting +
                              "\" is not an https:// address of a host (or http:// of this machine): no landing page");
            return {};
        }
        // A colon in the host means an IPv6 address, which needs brackets to stay apart from the
        // port: ::1 becomes [::1].
        const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
        // The specified port is 0 when the setting names none, and the result then has no port
        // either.
        const unsigned port = uri.getSpecifiedPort();
        return uri.getScheme() + "://" + shownHost + (port ? ":" + std::to_string(port) : std::string());
    } catch (const Poco::Exception&) {
        fnd::Console::log("The landing page server \"" + setting + "\" is not an address: no landing page");
        return {};
    }
}

std::string OVDynamicWebView::landingPageURL(double clientVersion)
{
    const std::string server = landingPageServer();
    if (server.empty()) return {};
    char query[64];
    // %f writes six decimals, so version 2.5 gives "clientVersion=2.500000". A longer text would
    // be cut at the buffer's size.
    std::snprintf(query, sizeof query, "clientVersion=%f", clientVersion);
    return server + kLandingPagePath + "?" + query;
}

std::shared_ptr<OVDynamicWebView> OVDynamicWebView::make(const gfx::Rect& frame, std::weak_ptr<ui::WebViewDelegate> delegate)
{
    auto view = std::make_shared<OVDynamicWebView>(frame);
    const auto& content = view->contentView();
    auto web = ui::WebView::make(content->bounds());
    web->setDataDetectorTypes(0);
    web->setSuppressesIncrementalRendering(true);
    web->setScalesPageToFit(false);
    // The delegate is set before loadRequest() below, so that it is in place when loading starts.
    web->setDelegate(std::move(delegate));
    web->setBackgroundColor(gfx::Color::whiteColor());
    view->webView_ = web;
    content->addSubview(web);
    web->loadRequest({landingPageURL(OVAppInfo::instance()->currentVersion()), kReturnCacheDataElseLoad, kLandingTimeout});
    return view;
}

void OVDynamicWebView::performLayoutForBounds(const gfx::Rect& bounds)
{
    // webView_ is null from construction until make() assigns it, and a layout pass may come in
    // between.
    if (webView_) webView_->setFrame(bounds);
}
