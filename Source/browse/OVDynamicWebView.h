#pragma once
// The landing page's web view inside a dynamic view, so that the page follows the browse pane's
// width while that width is animated. Loading starts as soon as it is made. Main thread only.

#include "Platform/UI/WebView.h"
#include "Source/ui-framework/OVDynamicView.h"

#include <memory>
#include <string>

class OVDynamicWebView : public OVDynamicView {
public:
    // Made whole: the web view fills the content view and has started loading the landing page.
    static std::shared_ptr<OVDynamicWebView> make(const gfx::Rect& frame, std::weak_ptr<ui::WebViewDelegate> delegate);
    const char* className() const override { return "OVDynamicWebView"; }

    const std::shared_ptr<ui::WebView>& webView() const { return webView_; }

    // The server of the landing page, a setting: VESPARO_LANDING_PAGE_SERVER ("https://host[:port]")
    // when set, else the makers' server. The page greets users who have not yet added a server, so
    // nothing on the way may alter it: it comes over HTTPS, plain HTTP only from this machine.
    static constexpr const char* kLandingPageServerVariable = "VESPARO_LANDING_PAGE_SERVER";
    static constexpr const char* kDefaultLandingPageServer = "https://landing.vesparo.example";
    // The setting as "scheme://host:port", or empty when it is empty or not such an address.
    static std::string landingPageServer();
    // The landing page's address for a client version; empty without a usable server (the page
    // then fails to load and the placeholder stays grey).
    static std::string landingPageURL(double clientVersion);

    // Nearly continuous steps, and only for width changes.
    int64_t animationSteps() const override { return 1000; }
    bool canAnimateFromBounds(const gfx::Rect& from, const gfx::Rect& to) const override
    {
        return from.size.height == to.size.height;
    }
    void performLayoutForBounds(const gfx::Rect& bounds) override;

    explicit OVDynamicWebView(const gfx::Rect& frame) : OVDynamicView(frame) {}  // use make()

private:
    std::shared_ptr<ui::WebView> webView_;
};
