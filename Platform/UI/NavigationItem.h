#pragma once
// What a navigation bar shows for one level: a title or a title view, left and right bar button
// items, and the back item the next level's back button shows. Main-thread only.

#include "Platform/Foundation/Object.h"
#include "Platform/UI/BarButtonItem.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class NavigationBar;
class View;

class NavigationItem : public fnd::Object {
public:
    explicit NavigationItem(std::string title = "") : title_(std::move(title)) {}
    const char* className() const override { return "NavigationItem"; }

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const std::shared_ptr<View>& titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<View> view);

    std::shared_ptr<BarButtonItem> leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    const std::vector<std::shared_ptr<BarButtonItem>>& leftBarButtonItems() const { return left_; }
    void setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    const std::vector<std::shared_ptr<BarButtonItem>>& rightBarButtonItems() const { return right_; }
    void setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    // The item whose title the next level's back button shows (else this item's title).
    const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item);
    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool hides, bool animated = false);
    bool leftItemsSupplementBackButton() const { return supplementBack_; }
    void setLeftItemsSupplementBackButton(bool v);

private:
    friend class NavigationBar;
    void changed(bool animated);

    std::string title_;
    std::shared_ptr<View> titleView_;
    std::vector<std::shared_ptr<BarButtonItem>> left_;
    std::vector<std::shared_ptr<BarButtonItem>> right_;
    std::shared_ptr<BarButtonItem> back_;
    bool hidesBackButton_ = false;
    bool supplementBack_ = false;
    NavigationBar* bar_ = nullptr;  // the bar showing this item, while it is on one
};

}  // namespace ui
