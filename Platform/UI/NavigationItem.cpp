/*
 * Holds what one level of a navigation bar shows and reports changes to the bar it is on. Each
 * setter stores its value first and then calls changed(), because the bar reads the item back
 * while rebuilding its content.
 */
#include "Platform/UI/NavigationItem.h"

#include "Platform/UI/NavigationBar.h"

namespace ui {

void NavigationItem::changed(bool animated)
{
    // The pointer is null while the item is on no bar; changes are then just stored and show up
    // once it is pushed.
    if (bar_) bar_->itemDidChange(*this, animated);
}

void NavigationItem::setTitle(std::string title)
{
    title_ = std::move(title);
    changed(false);
}

void NavigationItem::setTitleView(std::shared_ptr<View> view)
{
    titleView_ = std::move(view);
    changed(false);
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated)
{
    std::vector<std::shared_ptr<BarButtonItem>> items;
    // A null item gives an empty list, which clears the left side.
    if (item) items.push_back(std::move(item));
    setLeftBarButtonItems(std::move(items), animated);
}

void NavigationItem::setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated)
{
    left_ = std::move(items);
    changed(animated);
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated)
{
    std::vector<std::shared_ptr<BarButtonItem>> items;
    if (item) items.push_back(std::move(item));
    setRightBarButtonItems(std::move(items), animated);
}

void NavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated)
{
    right_ = std::move(items);
    changed(animated);
}

void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item)
{
    // Shown while this item lies directly below the top one, not while it is the top itself.
    back_ = std::move(item);
    changed(false);
}

void NavigationItem::setHidesBackButton(bool hides, bool animated)
{
    hidesBackButton_ = hides;
    changed(animated);
}

void NavigationItem::setLeftItemsSupplementBackButton(bool v)
{
    supplementBack_ = v;
    changed(false);
}

}  // namespace ui
