/*
 * Asks the launch hook for the insets on each call and caches nothing.
 */
#include "Source/core/OVMainWindow.h"

#include "Source/core/OVLaunchServices.h"

gfx::EdgeInsets OVMainWindow::overlayInsets() const
{
    auto& query = OVLaunchServices::shared().rootControllerOverlayInsets;
    // Calling an empty std::function would throw.
    if (!query) return {};
    return query().value_or(gfx::EdgeInsets{});
}
