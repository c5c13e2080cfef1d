/*
 * Keeps a pane's title in its navigation item alone, which the first setTitle makes if needed;
 * without one the title reads as empty.
 */
#include "Source/browse/OVVideoDetailSettingsController.h"

std::string OVVideoDetailSettingsController::title() const
{
    auto item = navigationItem();
    return item ? item->title() : std::string();
}

void OVVideoDetailSettingsController::setTitle(const std::string& title)
{
    if (!navigationItem()) setNavigationItem(std::make_shared<ui::NavigationItem>(title));
    navigationItem()->setTitle(title);
}
