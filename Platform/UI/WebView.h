#pragma once
// A web view: loads one HTML page over HTTP or HTTPS and draws it, laid out to the view's width,
// inside its scroll view. It draws text, boxes and colours; it fetches nothing else (no pictures,
// scripts or style sheets from elsewhere), so a page is shown once its own bytes are here.
//
// The page comes from outside: at most kMaxPageBytes, and the load ends as failed after the
// request's time-out (a run-loop timer on fnd::Clock), on a non-2xx answer, or when the markup is
// refused (gfx::HtmlDocument's caps). Every request is noted in the presentation registry.
//
// A page takes long to parse and lay out when it is big (a megabyte of words: seconds), so that
// work runs on a queue of its own, one page at a time, and the result comes back to the main
// thread: the load finishes (or fails) only then, and a new width is shown once the page is laid
// out again to it (the page shown meanwhile stays). A result that is no longer wanted (the page
// was replaced or stopped, the view is gone) is dropped. Main thread only.

#include "Platform/UI/View.h"

#include <atomic>
#include <cstddef>
#include <functional>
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
    // Stops whatever was loading and shows this markup (nothing for an empty one, at once; other
    // markup once it is parsed). Never a request.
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
    friend class WebViewTestApi;

    // A page being parsed and laid out off the main thread: for a load (its end waits for it), for
    // markup, or again for a new width.
    enum class Purpose { Load, Markup, Relayout };
    struct PageWork {
        Purpose purpose = Purpose::Load;
        double width = 0;
        std::shared_ptr<const std::string> markup;
        std::atomic<bool> dropped{false};
    };

    void stopLoading();
    void received(uint64_t task, int status, int64_t expectedLength);
    void receivedData(uint64_t task, const void* bytes, size_t size);
    void completed(uint64_t task, const std::string& error);
    void finishLoad();
    void failLoad(const std::string& error);
    void show(std::shared_ptr<gfx::HtmlDocument> document);
    void layoutPage();
    void startPage(std::shared_ptr<const std::string> markup, Purpose purpose);
    void dropPendingPage();
    void pageReady(const PageWork& work, std::shared_ptr<gfx::HtmlDocument> document, const std::string& why);
    // Runs on the page queue before each page is parsed (tests hold a parse there).
    static void setBeforeParse(std::function<void()> hook);
    // Returns once every page handed to the page queue so far is parsed or let go.
    static void waitForPageQueue();

    std::weak_ptr<WebViewDelegate> delegate_;
    std::shared_ptr<ScrollView> scrollView_;
    std::shared_ptr<PageView> pageView_;
    std::shared_ptr<gfx::HtmlDocument> document_;
    std::shared_ptr<net::Session> session_;
    std::shared_ptr<net::DataTask> task_;
    std::shared_ptr<fnd::Timer> timeout_;
    std::string body_;
    std::shared_ptr<const std::string> source_;  // the markup of the page shown
    std::shared_ptr<PageWork> pending_;
    WebRequest request_;
    std::string html_;
    bool loading_ = false;
    int dataDetectorTypes_ = 1;
    bool suppressesIncrementalRendering_ = false;
    bool scalesPageToFit_ = false;
};

}  // namespace ui
