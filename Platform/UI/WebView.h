#pragma once
// A web view: loads one HTML page over HTTP or HTTPS and draws it, laid out to the view's width,
// inside its scroll view. It draws text, boxes and colours; it fetches nothing else (no pictures,
// scripts or style sheets from elsewhere), so a page is shown once its own bytes are here.
//
// The page comes from outside: at most kMaxPageBytes, and the load ends as failed after the
// request's time-out (a run-loop timer on fnd::Clock), on a non-2xx answer, or when the markup is
// refused (gfx::HtmlDocument's caps). Every request is noted in the presentation registry.
// Main thread only.

#include "Platform/UI/View.h"

#include <cstddef>
#include <memory>
#include <string>

namespace fnd {
class Timer;
}
namespace gfx {
class HtmlDocument;
}
namespace net {
class DataTask;
class Session;
}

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
    static constexpr size_t kMaxPageBytes = 1 << 20;

    static std::shared_ptr<WebView> make(const gfx::Rect& frame = {});
    ~WebView() override;
    const char* className() const override { return "WebView"; }

    void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }

    // Stops whatever was loading and loads the page at the request's address (http or https).
    void loadRequest(const WebRequest& request);
    // Stops whatever was loading and shows this markup (nothing for an empty one). Never a request.
    void loadHTMLString(const std::string& html, const std::string& baseURL);
    bool isLoading() const { return loading_; }
    // The request last loaded (empty url after a markup page replaced it).
    const WebRequest& request() const { return request_; }
    const std::string& htmlString() const { return html_; }
    // Whether a page is shown, its <title>, and its laid-out size (zero without one).
    bool hasPage() const { return document_ != nullptr; }
    std::string pageTitle() const;
    gfx::Size pageSize() const;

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
    class PageView;
    class Loader;
    friend class Loader;

    void stopLoading();
    void received(uint64_t task, int status, int64_t expectedLength);
    void receivedData(uint64_t task, const void* bytes, size_t size);
    void completed(uint64_t task, const std::string& error);
    void finishLoad();
    void failLoad(const std::string& error);
    void show(std::unique_ptr<gfx::HtmlDocument> document);
    void layoutPage();

    std::weak_ptr<WebViewDelegate> delegate_;
    std::shared_ptr<ScrollView> scrollView_;
    std::shared_ptr<PageView> pageView_;
    std::shared_ptr<gfx::HtmlDocument> document_;
    std::shared_ptr<net::Session> session_;
    std::shared_ptr<net::DataTask> task_;
    std::shared_ptr<fnd::Timer> timeout_;
    std::string body_;
    WebRequest request_;
    std::string html_;
    bool loading_ = false;
    int dataDetectorTypes_ = 1;
    bool suppressesIncrementalRendering_ = false;
    bool scalesPageToFit_ = false;
};

}  // namespace ui
