#pragma once
// A web view without a web engine: it keeps what it was asked to load and reports the load's end
// only when told (tests, through the presentation registry). Nothing reaches the network.
// Main-thread only.

#include "Platform/UI/View.h"

#include <memory>
#include <string>

namespace ui {

class ScrollView;
class WebView;

// A page request as the page's owner made it.
struct WebRequest {
    std::string url;
    int cachePolicy = 0;         // 2: use cached data when present, else load
    double timeoutSeconds = 60;
};

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    virtual void webViewDidFailLoad(WebView&, const std::string& error) { (void)error; }
};

class WebView : public View {
public:
    static std::shared_ptr<WebView> make(const gfx::Rect& frame = {});
    const char* className() const override { return "WebView"; }

    void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }

    // Records the request in the presentation registry and starts "loading".
    void loadRequest(const WebRequest& request);
    // Loads a page of markup; an empty one stops whatever was loading. Never a request.
    void loadHTMLString(const std::string& html, const std::string& baseURL);
    bool isLoading() const { return loading_; }
    // The request last loaded (empty url after a markup page replaced it).
    const WebRequest& request() const { return request_; }
    const std::string& htmlString() const { return html_; }

    // The load in progress ends: the delegate hears of it. Does nothing while not loading, so a
    // stopped load can no longer finish.
    void finishLoad();
    void failLoad(const std::string& error);

    std::shared_ptr<ScrollView> scrollView() const { return scrollView_; }

    int dataDetectorTypes() const { return dataDetectorTypes_; }
    void setDataDetectorTypes(int types) { dataDetectorTypes_ = types; }
    bool suppressesIncrementalRendering() const { return suppressesIncrementalRendering_; }
    void setSuppressesIncrementalRendering(bool value) { suppressesIncrementalRendering_ = value; }
    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool value) { scalesPageToFit_ = value; }

    void layoutSubviews() override;

    explicit WebView(const gfx::Rect& frame);  // use make()

private:
    std::weak_ptr<WebViewDelegate> delegate_;
    std::shared_ptr<ScrollView> scrollView_;
    WebRequest request_;
    std::string html_;
    bool loading_ = false;
    int dataDetectorTypes_ = 1;
    bool suppressesIncrementalRendering_ = false;
    bool scalesPageToFit_ = false;
};

}  // namespace ui
