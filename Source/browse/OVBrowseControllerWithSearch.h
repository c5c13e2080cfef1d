#pragma once
// The base of a folder's list and grid: holds the folder's item holder and runs the search row,
// the holder's first row. The row rests just above the visible area until the user pulls the
// content down; a drag that ends with it partly shown snaps it fully open or closed, and typing
// filters the holder's items at once. Subclasses answer the scroll view, the row's height and
// what to reload when the filter changes. Main thread only.

#include "Platform/UI/SearchBar.h"
#include "Source/ui-framework/OVMiniPlayerAwareViewController.h"

#include <memory>

class OVItemHolder;
namespace ui {
class ScrollView;
}

class OVBrowseControllerWithSearch : public OVMiniPlayerAwareViewController, public ui::SearchBarDelegate {
public:
    using OVMiniPlayerAwareViewController::OVMiniPlayerAwareViewController;
    const char* className() const override { return "OVBrowseControllerWithSearch"; }

    std::shared_ptr<OVItemHolder> itemHolder() const { return itemHolder_; }
    void setItemHolder(std::shared_ptr<OVItemHolder> holder) { itemHolder_ = std::move(holder); }
    bool searchVisible() const { return searchVisible_; }
    int ignoreDragging() const { return ignoreDragging_; }

    // --- hooks -----------------------------------------------------------------------------------
    // The search row's height (0: no row, and every search-bar operation does nothing).
    virtual double searchBarHeight() { return 0; }
    virtual ui::ScrollView* searchableTableView() { return nullptr; }
    virtual void searchDidChange() {}

    // --- operations ------------------------------------------------------------------------------
    void showSearchBar(bool show, bool animated);
    // Snaps the row after a drag or a deceleration ended.
    void checkSearch();
    // The next drag end leaves the row alone (the drag that released a pull to refresh).
    void ignoreDraggingOnce() { ++ignoreDragging_; }
    // The content always scrolls far enough to close the row.
    void updateContentSize();

    // --- what the subclasses' scroll-view delegates pass on --------------------------------------
    void scrollViewDidEndDragging(bool willDecelerate);
    void scrollViewDidEndDecelerating();

    // --- search bar ------------------------------------------------------------------------------
    void searchBarTextDidBeginEditing(ui::SearchBar& bar) override;
    void searchBarTextDidEndEditing(ui::SearchBar& bar) override;
    void searchBarCancelButtonClicked(ui::SearchBar& bar) override;
    void searchBarTextDidChange(ui::SearchBar& bar, const std::string& text) override;
    void searchBarSearchButtonClicked(ui::SearchBar& bar) override;

    // --- controller --------------------------------------------------------------------------------
    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void willAnimateRotationToInterfaceOrientation(int32_t orientation, double duration) override;
    void layoutSubviews() override;

    // A pause after the search button before its cancel button goes (seconds).
    static constexpr float kCancelButtonHideDelay = 0.01f;

private:
    double topInset();

    std::shared_ptr<OVItemHolder> itemHolder_;
    bool searchVisible_ = false;
    int ignoreDragging_ = 0;
};
