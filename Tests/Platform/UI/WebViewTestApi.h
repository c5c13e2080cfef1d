#pragma once
// What tests reach inside a web view: the page queue, where a parse can be held and waited for.

#include "Platform/UI/WebView.h"

#include <functional>

namespace ui {

class WebViewTestApi {
public:
    // Runs on the page queue before each page is parsed, until cleared (an empty function).
    static void setBeforeParse(std::function<void()> hook) { WebView::setBeforeParse(std::move(hook)); }
    // Returns once every page handed to the page queue so far is parsed or let go.
    static void waitForPageQueue() { WebView::waitForPageQueue(); }
};

}  // namespace ui
