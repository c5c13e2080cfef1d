/*
 * Loads a page over HTTP or HTTPS, or from a string, and shows it in a scroll view. Network
 * callbacks reach the view through Loader on the main queue and gather the body; the markup is
 * then parsed and laid out on one serial queue, and the result returns to the main queue to be
 * shown. The view keeps at most one piece of page work pending, and replacing it marks the old
 * work as dropped. loading_ guards the end of a load, so finishing or failing is reported at most
 * once. The page shown before stays until a new one is ready.
 */
#include "Platform/UI/WebView.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/Timer.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/HtmlDocument.h"
#include "Platform/Network/Session.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/ScrollView.h"

#include <Poco/URI.h>

#include <exception>
#include <mutex>

namespace ui {

// The page itself, the scroll view's content: it draws the laid-out document.
class WebView::PageView : public View {
public:
    explicit PageView(std::shared_ptr<gfx::HtmlDocument> document) : View(gfx::Rect{}), document_(std::move(document)) {}
    const char* className() const override { return "WebPageView"; }
    bool drawsContent() const override { return true; }
    void drawRect(const gfx::Rect& rect) override
    {
        // Only what the picture holds (a long page's picture holds the part that shows).
        if (auto* context = gfx::Context::current()) {
            const gfx::Rect part = rect.intersection(context->clipBoundingBox());
            if (!part.isNull() && !part.isEmpty()) document_->draw(*context, {0, 0}, part);
        }
    }

private:
    // Shared with the WebView, so a page view that outlives its replacement can still draw.
    std::shared_ptr<gfx::HtmlDocument> document_;
};

// Hears the session's calls (on the main queue) for the view, which it does not keep alive.
class WebView::Loader : public net::SessionDelegate {
public:
    explicit Loader(std::weak_ptr<WebView> view) : view_(std::move(view)) {}

    // A page over HTTPS is shown only from a server the system's authorities vouch for, under the
    // name it was asked by.
    void didReceiveChallenge(net::Session&, net::DataTask&, std::shared_ptr<net::AuthenticationChallenge> challenge) override
    {
        // A challenge that carries no server trust is rejected too, so no other kind of credential
        // request is answered.
        const auto& trust = challenge->serverTrust();
        if (trust && trust->isTrustedBySystemAuthorities(challenge->protectionSpace().host())) {
            challenge->useCredential();
        } else {
            challenge->rejectProtectionSpace();
        }
    }
    void didReceiveResponse(net::Session&, net::DataTask& task, const net::Response& response,
                            std::function<void(net::ResponseDisposition)> completion) override
    {
        auto view = view_.lock();
        // Compares with the view's current task, so a response to a load that was stopped or
        // replaced is cancelled.
        if (!view || view->task_.get() != &task) {
            completion(net::ResponseDisposition::Cancel);
            return;
        }
        view->received(task.taskIdentifier(), response.statusCode(), response.expectedContentLength());
        // Checked again because received() may have failed the load. A 404 goes through failLoad
        // and stopLoading, which clears task_, and the answer becomes Cancel.
        completion(view->task_.get() == &task ? net::ResponseDisposition::Allow : net::ResponseDisposition::Cancel);
    }
    void didReceiveData(net::Session&, net::DataTask& task, const fnd::Data& data) override
    {
        if (auto view = view_.lock()) view->receivedData(task.taskIdentifier(), data.data(), data.size());
    }
    void didComplete(net::Session&, net::DataTask& task, const fnd::ErrorPtr& error) override
    {
        // An empty string stands for success in completed().
        if (auto view = view_.lock()) view->completed(task.taskIdentifier(), error ? error->localizedDescription() : "");
    }

private:
    std::weak_ptr<WebView> view_;
};

namespace {

// Pages are parsed one at a time, whichever view asked: a big one holds tens of megabytes while it
// is built.
fnd::DispatchQueue& pageQueue()
{
    // Held through a pointer that is never deleted, so the queue is not torn down with the other
    // statics at exit.
    static auto* queue = new std::shared_ptr<fnd::DispatchQueue>(fnd::DispatchQueue::serial("ui.webview.pages"));
    return **queue;
}

std::mutex& hookMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<void()>& beforeParse()
{
    static std::function<void()> hook;
    return hook;
}

// A big page takes a while to take apart too: the main thread hands its last hold of one to the
// page queue (a page still drawn somewhere goes when that lets go of it).
void letGo(std::shared_ptr<gfx::HtmlDocument> document)
{
    // The reference is moved into the block, not copied; a copy left on the main thread could turn
    // out to be the last one and free the page there.
    if (document) pageQueue().async([document = std::move(document)]() mutable { document.reset(); });
}

}  // namespace

void WebView::setBeforeParse(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(hookMutex());
    beforeParse() = std::move(hook);
}

// The queue is serial, so the empty block runs after all work queued earlier. The results that
// work posted to the main queue may still be waiting.
void WebView::waitForPageQueue() { pageQueue().sync([] {}); }

WebView::WebView(const gfx::Rect& frame) : View(frame) {}

WebView::~WebView()
{
    // Tells work already queued or running to stop at its next check; it holds only a weak
    // reference to the view.
    if (pending_) pending_->dropped = true;
    if (timeout_) timeout_->invalidate();
    if (task_) task_->cancel();
    if (session_) session_->invalidateAndCancel();
}

std::shared_ptr<WebView> WebView::make(const gfx::Rect& frame)
{
    // Views must be made here: layoutSubviews and show use scrollView_ without testing it, and the
    // constructor does not create it.
    auto view = std::make_shared<WebView>(frame);
    view->scrollView_ = std::make_shared<ScrollView>(gfx::Rect{{0, 0}, frame.size});
    view->addSubview(view->scrollView_);
    return view;
}

void WebView::layoutSubviews()
{
    View::layoutSubviews();
    scrollView_->setFrame(bounds());
    layoutPage();
}

void WebView::layoutPage()
{
    // Also reached from show(), which catches a width that changed during pending work: a page
    // laid out for 320 and shown at 480 starts a relayout at once. Both this test and startPage
    // use layoutWidthFor, so the finished width compares equal and the relayouts end.
    if (!document_ || !pageView_) return;
    // Another width is laid out off the main thread; the page keeps its last layout meanwhile.
    if (!pending_ && source_ && document_->laidOutWidth() != gfx::HtmlDocument::layoutWidthFor(bounds().size.width))
        startPage(source_, Purpose::Relayout);
    const gfx::Size size = document_->size();
    if (pageView_->frame().size != size) {
        pageView_->setFrame({{0, 0}, size});
        pageView_->setNeedsDisplay();
    }
    scrollView_->setContentSize(size);
}

std::string WebView::pageTitle() const { return document_ ? document_->title() : std::string(); }
gfx::Size WebView::pageSize() const { return document_ ? document_->size() : gfx::Size{}; }

void WebView::stopLoading()
{
    // Only a load is dropped. A relayout or a string's markup is not a network load and goes on.
    if (pending_ && pending_->purpose == Purpose::Load) dropPendingPage();
    if (timeout_) timeout_->invalidate();
    timeout_.reset();
    if (task_) task_->cancel();
    task_.reset();
    body_.clear();
    loading_ = false;
}

void WebView::loadRequest(const WebRequest& request)
{
    // stopLoading leaves relayout and string work alone, so dropPendingPage follows to clear those
    // as well. source_ and document_ are kept, which leaves the old page showing.
    stopLoading();
    dropPendingPage();
    request_ = request;
    html_.clear();
    // Set before anything can fail, because failLoad does nothing when no load is under way.
    loading_ = true;
    PresentationRegistry::shared().webRequestLoaded(std::static_pointer_cast<WebView>(shared_from_this()), request);
    if (auto d = delegate()) d->webViewDidStartLoad(*this);
    if (!loading_) return;  // the delegate stopped it

    // Stays empty when the address cannot be parsed, so a malformed one fails as unsupported
    // below.
    std::string scheme;
    try {
        scheme = Poco::URI(request.url).getScheme();
    } catch (const std::exception&) {
    }
    if (scheme != "http" && scheme != "https") {
        failLoad("unsupported address");
        return;
    }
    // Made for the first load and reused by later ones, which bring their own timeout in the
    // request and the timer. Callbacks arrive on the main queue, so task_ and body_ need no lock.
    if (!session_) {
        net::SessionConfiguration configuration = net::SessionConfiguration::defaultConfiguration();
        configuration.timeoutIntervalForRequest = request.timeoutSeconds;
        configuration.timeoutIntervalForResource = request.timeoutSeconds;
        session_ = net::Session::make(configuration, std::make_shared<Loader>(std::static_pointer_cast<WebView>(shared_from_this())),
                                      fnd::OperationQueue::main());
    }
    net::Request netRequest(request.url, net::CachePolicy(request.cachePolicy), request.timeoutSeconds);
    task_ = session_->dataTask(netRequest);
    if (!task_) {
        failLoad("no session");
        return;
    }
    // However the network behaves, the page has this long as a whole.
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
    // Runs until finishLoad or stopLoading, not just until the last byte, so a page still being
    // parsed when the time is up fails too.
    timeout_ = fnd::Timer::scheduled(request.timeoutSeconds, false, [weak](fnd::Timer&) {
        if (auto view = weak.lock(); view && view->loading_) view->failLoad("timed out");
    }, {fnd::kCommonRunLoopModes});
    // Started last, when task_ is set, since each callback is matched against it.
    task_->resume();
}

void WebView::received(uint64_t task, int status, int64_t expectedLength)
{
    if (!task_ || task_->taskIdentifier() != task) return;
    if (status < 200 || status > 299) {
        // A length that is negative or understated passes this test; receivedData counts the bytes
        // that really arrive.
        failLoad("HTTP status " + std::to_string(status));
    } else if (expectedLength > int64_t(kMaxPageBytes)) {
        failLoad("page too large");
    }
}

void WebView::receivedData(uint64_t task, const void* bytes, size_t size)
{
    if (!task_ || task_->taskIdentifier() != task) return;
    // Tested before appending, so body_ never exceeds the limit; a page of exactly kMaxPageBytes
    // is accepted.
    if (body_.size() + size > kMaxPageBytes) {
        failLoad("page too large");
        return;
    }
    body_.append(static_cast<const char*>(bytes), size);
}

void WebView::completed(uint64_t task, const std::string& error)
{
    if (!task_ || task_->taskIdentifier() != task) return;
    // The transfer is over, but loading_ stays true until the page has been parsed and shown.
    task_.reset();
    if (!error.empty()) {
        failLoad(error);
        return;
    }
    // Const and shared, so the page queue can read the markup without a lock while the view keeps
    // it as source_ for relayouts.
    auto markup = std::make_shared<const std::string>(std::move(body_));
    body_.clear();
    startPage(std::move(markup), Purpose::Load);
}

void WebView::dropPendingPage()
{
    if (pending_) pending_->dropped = true;
    pending_.reset();
}

void WebView::startPage(std::shared_ptr<const std::string> markup, Purpose purpose)
{
    dropPendingPage();
    auto work = std::make_shared<PageWork>();
    work->purpose = purpose;
    work->markup = markup;
    // Read here, on the main thread, because the queued block must not touch the view.
    work->width = gfx::HtmlDocument::layoutWidthFor(bounds().size.width);
    pending_ = work;
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
    pageQueue().async([weak, work] {
        // The queue's thread: nothing of the view is touched here, and nothing thrown leaves.
        std::shared_ptr<gfx::HtmlDocument> document;
        std::string why;
        try {
            // Dropped work is tested for before each costly step, so a burst of replaced pages
            // does not hold up the queue with parsing.
            if (work->dropped) return;
            std::function<void()> hook;
            {
                std::lock_guard<std::mutex> lock(hookMutex());
                // Copied under the lock and called outside it, so a hook may itself call
                // setBeforeParse without a deadlock.
                hook = beforeParse();
            }
            if (hook) hook();
            if (work->dropped) return;
            document = gfx::HtmlDocument::parse(*work->markup, &why);
            if (document && !work->dropped) document->layout(work->width);
        } catch (const std::exception& e) {
            // Layout may throw after parsing succeeded; the reset keeps a half-laid-out page from
            // being shown.
            document.reset();
            why = e.what();
        } catch (...) {
            document.reset();
            why = "unreadable page";
        }
        if (work->dropped) return;  // a page no longer wanted is let go here, off the main thread
        fnd::DispatchQueue::main().async([weak, work, document, why]() mutable {
            auto view = weak.lock();
            // Tested again on the main thread, since the work may have been replaced after this
            // block was posted.
            if (!view || work->dropped || view->pending_ != work) {
                letGo(std::move(document));
                return;
            }
            // Cleared before pageReady, because showing the page may start a relayout, which needs
            // pending_ empty and then sets it anew.
            view->pending_.reset();
            view->pageReady(*work, std::move(document), why);
        });
    });
}

void WebView::pageReady(const PageWork& work, std::shared_ptr<gfx::HtmlDocument> document, const std::string& why)
{
    switch (work.purpose) {
    case Purpose::Load:
        // A page that cannot be read leaves the one shown before.
        if (!document) {
            failLoad(why.empty() ? "unreadable page" : why);
            return;
        }
        // Set before show(), which may start a relayout from source_.
        source_ = work.markup;
        show(std::move(document));
        finishLoad();
        return;
    case Purpose::Markup:
        // Unlike a failed load, unreadable markup takes the old page away; no delegate is told, as
        // loading_ is false.
        source_ = document ? work.markup : nullptr;
        show(std::move(document));
        return;
    case Purpose::Relayout:
        // The markup shown, read again: it fails only where it did the first time (it did not).
        if (document) show(std::move(document));
        return;
    }
}

void WebView::show(std::shared_ptr<gfx::HtmlDocument> document)
{
    if (pageView_) pageView_->removeFromSuperview();
    pageView_.reset();
    letGo(std::move(document_));
    document_ = std::move(document);
    if (!document_) {
        scrollView_->setContentSize({});
        return;
    }
    pageView_ = std::make_shared<PageView>(document_);
    scrollView_->addSubview(pageView_);
    // Needs document_ and pageView_ both set; it gives the new page view its size, which starts
    // out empty.
    layoutPage();
    pageView_->setNeedsDisplay();
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL)
{
    (void)baseURL;
    stopLoading();
    dropPendingPage();
    request_ = {};
    html_ = html;
    if (html.empty()) {
        // Nothing to read: the page goes at once.
        source_.reset();
        // Removes the page view and sets the scroll view's content size to zero.
        show(nullptr);
        return;
    }
    startPage(std::make_shared<const std::string>(html), Purpose::Markup);
}

void WebView::finishLoad()
{
    if (!loading_) return;
    if (timeout_) timeout_->invalidate();
    timeout_.reset();
    // Cleared before the delegate hears, so it can start another load from the callback.
    loading_ = false;
    if (auto d = delegate()) d->webViewDidFinishLoad(*this);
}

void WebView::failLoad(const std::string& error)
{
    // The first failure wins: stopLoading clears loading_, so a later one for the same load is
    // silent. It also runs before the delegate call, so a new load begun there is not torn down.
    if (!loading_) return;
    const std::string url = request_.url;
    stopLoading();
    fnd::Console::debug("Web page " + url + " not loaded: " + error);
    if (auto d = delegate()) d->webViewDidFailLoad(*this, error);
}

}  // namespace ui
