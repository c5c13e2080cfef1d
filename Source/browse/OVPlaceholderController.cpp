/*
 * Creates a web view when the screen begins to appear, keeps it transparent while its page loads,
 * and fades it in a short delay after the load finishes. Leaving the screen tears it down, so the
 * next appearance starts with a new one. Layout sizes it before the inherited pass and adjusts the
 * scroll insets afterwards.
 */
#include "Source/browse/OVPlaceholderController.h"

#include "Platform/Graphics/Color.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/View.h"
#include "Source/browse/OVDynamicWebView.h"
#include "Source/core/OVExecution.h"
#include "Source/ui-framework/OVViewControllerTransition.h"

void OVPlaceholderController::loadView()
{
    auto view = std::make_shared<ui::View>(gfx::Rect{});
    view->setBackgroundColor(gfx::Color::white(0.9, 1));
    setView(view);
}

void OVPlaceholderController::willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    OVViewController::willBeginAppearanceTransition(transition);
    // A repeated call while the web view still exists keeps it, rather than stacking a second one
    // on top.
    if (dynamicWebView_) return;
    auto root = view();
    if (!root) return;
    dynamicWebView_ = OVDynamicWebView::make(root->bounds(), std::static_pointer_cast<OVPlaceholderController>(self()));
    dynamicWebView_->setAlpha(0);
    root->addSubview(dynamicWebView_);
}

void OVPlaceholderController::webViewDidFinishLoad(ui::WebView& webView)
{
    // Only the page of the web view shown now may fade in: one dropped meanwhile stays dropped.
    std::weak_ptr<OVDynamicWebView> shown = dynamicWebView_;
    // The address serves only for comparison and is never dereferenced, because the web view may
    // be gone when the delayed block runs.
    const ui::WebView* finished = &webView;
    ovPerformBlockAfterDelay(
        [shown, finished] {
            auto view = shown.lock();
            if (!view || view->webView().get() != finished || !view->superview()) return;
            ui::View::animate(kFadeInDuration, [view] { view->setAlpha(1); });
        },
        static_cast<float>(kFadeInDelay));
}

void OVPlaceholderController::disappeared()
{
    if (!dynamicWebView_) return;
    auto web = dynamicWebView_->webView();
    // Detach the delegate before the next load, so that its completion does not reach
    // webViewDidFinishLoad.
    web->setDelegate({});
    web->loadHTMLString("", "");
    dynamicWebView_->removeFromSuperview();
    dynamicWebView_.reset();
}

void OVPlaceholderController::layoutSubviews()
{
    if (dynamicWebView_ && view()) {
        dynamicWebView_->setFrame(view()->bounds());
        dynamicWebView_->layoutIfNeeded();
    }
    OVViewController::layoutSubviews();
    if (!dynamicWebView_) {
        adjustScrollViewInsets();
        return;
    }
    auto scroll = dynamicWebView_->webView()->scrollView();
    const gfx::EdgeInsets before = scroll->contentInset();
    adjustScrollViewInsets();
    if (scroll->contentInset() != before) {
        // The page takes a new inset only with a new frame: nudge the height and set it back.
        auto web = dynamicWebView_->webView();
        // A height of 600 becomes 601 and then 600 again; with animation off, the two changes do
        // not show as movement.
        ui::View::performWithoutAnimation([&] {
            gfx::Rect frame = web->frame();
            frame.size.height += 1;
            web->setFrame(frame);
            frame.size.height -= 1;
            web->setFrame(frame);
        });
    }
}
