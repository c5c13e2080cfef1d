#include "Platform/UI/WebView.h"

#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/ScrollView.h"

namespace ui {

WebView::WebView(const gfx::Rect& frame) : View(frame) {}

std::shared_ptr<WebView> WebView::make(const gfx::Rect& frame)
{
    auto view = std::make_shared<WebView>(frame);
    view->scrollView_ = std::make_shared<ScrollView>(gfx::Rect{{0, 0}, frame.size});
    view->addSubview(view->scrollView_);
    return view;
}

void WebView::layoutSubviews()
{
    View::layoutSubviews();
    scrollView_->setFrame(bounds());
}

void WebView::loadRequest(const WebRequest& request)
{
    request_ = request;
    html_.clear();
    loading_ = true;
    PresentationRegistry::shared().webRequestLoaded(std::static_pointer_cast<WebView>(shared_from_this()), request);
    if (auto d = delegate()) d->webViewDidStartLoad(*this);
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL)
{
    (void)baseURL;
    request_ = {};
    html_ = html;
    // Markup needs nothing from the network: it is there at once, and whatever was loading stops.
    loading_ = false;
}

void WebView::finishLoad()
{
    if (!loading_) return;
    loading_ = false;
    if (auto d = delegate()) d->webViewDidFinishLoad(*this);
}

void WebView::failLoad(const std::string& error)
{
    if (!loading_) return;
    loading_ = false;
    if (auto d = delegate()) d->webViewDidFailLoad(*this, error);
}

}  // namespace ui
