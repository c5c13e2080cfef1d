#pragma once
// The landing placeholder of the browse pane: a light grey screen that loads the makers' landing
// page each time it begins to appear, shows the page only once it has loaded (a page that fails
// stays hidden), and empties and drops it as soon as the placeholder has gone. Main thread only.

#include "Platform/UI/WebView.h"
#include "Source/ui-framework/OVViewController.h"
#include "Source/browse/OVWatchingWhileShown.h"

#include <memory>

class OVDynamicWebView;

class OVPlaceholderController : public OVWatchingWhileShown<OVViewController, OVWatchEnd::afterBase>,
                                public ui::WebViewDelegate {
public:
    OVPlaceholderController() = default;
    const char* className() const override { return "OVPlaceholderController"; }

    // Nil while the placeholder is not shown.
    const std::shared_ptr<OVDynamicWebView>& dynamicWebView() const { return dynamicWebView_; }

    void loadView() override;
    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void endWatch() override { disappeared(); }
    void webViewDidFinishLoad(ui::WebView& webView) override;

    // Lays the page out over the view, then runs the base's pass and the inset adjustment here
    // (so that a changed inset reaches the page at once).
    void layoutSubviews() override;
    bool automaticallyAdjustsScrollViewInsets() override { return false; }

    // Delay before the loaded page fades in, and the fade's length.
    static constexpr double kFadeInDelay = 0.3;
    static constexpr double kFadeInDuration = 0.3;

private:
    void disappeared();

    std::shared_ptr<OVDynamicWebView> dynamicWebView_;
};
