#include "Source/browse/OVDynamicWebView.h"

#include "Platform/Graphics/Color.h"
#include "Source/connection/OVAppInfo.h"

#include <cstdio>

namespace {
// The makers' landing-page server.
constexpr const char* kLandingPageBase = "https://landing.vesparo.example/landing/landing1";
// Use cached data when there is any, else load.
constexpr int kReturnCacheDataElseLoad = 2;
constexpr double kLandingTimeout = 30;
}  // namespace

std::string OVDynamicWebView::landingPageURL(double clientVersion)
{
    char query[64];
    std::snprintf(query, sizeof query, "clientVersion=%f", clientVersion);
    return std::string(kLandingPageBase) + "?" + query;
}

std::shared_ptr<OVDynamicWebView> OVDynamicWebView::make(const gfx::Rect& frame, std::weak_ptr<ui::WebViewDelegate> delegate)
{
    auto view = std::make_shared<OVDynamicWebView>(frame);
    const auto& content = view->contentView();
    auto web = ui::WebView::make(content->bounds());
    web->setDataDetectorTypes(0);
    web->setSuppressesIncrementalRendering(true);
    web->setScalesPageToFit(false);
    web->setDelegate(std::move(delegate));
    web->setBackgroundColor(gfx::Color::whiteColor());
    view->webView_ = web;
    content->addSubview(web);
    web->loadRequest({landingPageURL(OVAppInfo::instance()->currentVersion()), kReturnCacheDataElseLoad, kLandingTimeout});
    return view;
}

void OVDynamicWebView::performLayoutForBounds(const gfx::Rect& bounds)
{
    if (webView_) webView_->setFrame(bounds);
}
