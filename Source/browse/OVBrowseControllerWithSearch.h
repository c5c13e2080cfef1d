#pragma once
// The base of a folder's list and grid: holds the folder's item holder and runs the search row,
// the holder's first row. The row rests just above the visible area until the user pulls the
// content down; a drag that ends with it partly shown snaps it fully open or closed, and typing
// filters the holder's items at once. Subclasses answer the scroll view, the row's height and
// what to reload when the filter changes.
//
// It also answers for both what they show of the holder in their mode (items by index path, the
// active item: the video last opened in the folder, and where it is shown), follows the holder
// while on screen, and moves the active marker when the holder's path changes; subclasses set
// the marker on a cell, list their visible index paths and scroll. Loading is theirs alike: the
// holder's items load when the screen first appears (or on a pull to refresh) and show at once
// when already there, with the active item kept in view, and an error row says the same in both.
// Main thread only.

#include "Platform/UI/IndexPath.h"
#include "Platform/UI/SearchBar.h"
#include "Platform/UI/View.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/media/OVItemHolder.h"
#include "Source/ui-framework/OVMiniPlayerAwareViewController.h"
#include "Source/browse/OVWatchingWhileShown.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {
class ScrollView;
}

class OVBrowseControllerWithSearch
    : public OVWatchingWhileShown<OVMiniPlayerAwareViewController, OVWatchEnd::afterBase>,
      public ui::SearchBarDelegate,
      public OVItemHolderDelegate {
public:
    // The search row's height until the stylesheet says otherwise.
    static constexpr double kSearchRowHeight = 44;

    using OVWatchingWhileShown::OVWatchingWhileShown;
    const char* className() const override { return "OVBrowseControllerWithSearch"; }

    std::shared_ptr<OVItemHolder> itemHolder() const { return itemHolder_; }
    void setItemHolder(std::shared_ptr<OVItemHolder> holder) { itemHolder_ = std::move(holder); }
    bool searchVisible() const { return searchVisible_; }
    int ignoreDragging() const { return ignoreDragging_; }
    // Whether the holder's items have loaded once while shown (later loads scroll the search row
    // away animated).
    bool pastFirstLoad() const { return pastFirstLoad_; }

    // --- hooks -----------------------------------------------------------------------------------
    // The search row's height (0: no row, and every search-bar operation does nothing).
    virtual double searchBarHeight() { return 0; }
    virtual ui::ScrollView* searchableTableView() { return nullptr; }
    virtual void searchDidChange() {}
    // Both keep clear of the mini player.
    bool shouldAvoidMiniPlayer() override { return true; }

    // --- operations ------------------------------------------------------------------------------
    // Loads the holder's items (the refresh header shows meanwhile); when they are there, the
    // search row is scrolled away, and on the first load the active item is centred (later loads
    // keep the content where it is).
    void reload();
    // A pull to refresh: its drag end leaves the search row alone, and the items load again.
    void reloadRequested();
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

    // --- what the list and the grid show of the holder ---------------------------------------------
    // The holder's mode shown: 0 the list's sections, 1 the grid's.
    virtual int64_t holderMode() const { return 0; }
    std::shared_ptr<Orvane_OVItem> itemAt(const ui::IndexPath& indexPath) const;
    int64_t sectionCount() const;
    int64_t itemCount(int64_t section) const;
    // The item of the holder's path (the video last opened in the folder), and where it is shown.
    std::shared_ptr<Orvane_OVItem> activeItem() const;
    std::optional<ui::IndexPath> activeIndexPath() const;
    // Where an item is shown in this mode (nothing when the holder does not show it).
    std::optional<ui::IndexPath> shownIndexPath(const std::shared_ptr<Orvane_OVItem>& item) const;
    // Whether the holder's first row in this mode is the search row.
    bool searchRowShown() const;
    // The text of an error row's item ("" when it has none).
    static std::string errorDescriptionOf(const Orvane_OVItem& item);
    // What an error row says above its item's text.
    static constexpr const char* kErrorMessage = "Could not load folder content, sorry :(";
    // The class an item names ("" when it names none): a folder (kOVItemClassFolder), a video
    // (kOVItemClassVideoFile) or one of the holder's own rows (search, placeholder, error, summary).
    static std::string classOf(const Orvane_OVItem& item);

    virtual void scrollToIndexPath(const ui::IndexPath& indexPath, bool animated) = 0;
    // Sets or clears the marker on the video cell at that path, if one is shown there.
    virtual void setActiveMarkerAt(const ui::IndexPath& indexPath, bool active) = 0;
    virtual std::vector<ui::IndexPath> visibleIndexPaths() const = 0;

    // --- holder ------------------------------------------------------------------------------------
    void itemHolderPathDidChangeFrom(OVItemHolder& holder, const std::shared_ptr<OVItemPath>& from,
                                     const std::shared_ptr<OVItemPath>& to) override;
    bool itemHolderItemIsVisible(OVItemHolder& holder, const std::shared_ptr<Orvane_OVItem>& item) override;

    // --- controller --------------------------------------------------------------------------------
    // Shows the holder's items at once when they are loaded (the active one scrolled to without
    // animation unless the transition animates), else loads them; follows the holder from here on;
    // then places the search row.
    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    // The holder lets go of what it can load again.
    void didReceiveMemoryWarning() override;
    // The holder is followed from the appearance until the disappearance ends (or the appearance
    // is cancelled).
    void endWatch() override { if (itemHolder_) itemHolder_->removeDelegate(this); }
    void willAnimateRotationToInterfaceOrientation(int32_t orientation, double duration) override;
    void layoutSubviews() override;

    // A pause after the search button before its cancel button goes (seconds).
    static constexpr float kCancelButtonHideDelay = 0.01f;

protected:
    // --- what the table or the grid does for the shared loading ------------------------------------
    // Shows the holder's items again.
    virtual void reloadShownItems() = 0;
    // Lays the shown items out at once, on appearance before the active one is scrolled to.
    virtual void settleShownItems() {}
    // The pull-to-refresh header's reloading state.
    virtual void beginReloading() = 0;
    // Scrolls the item's place to the middle without animation, once a load showed it.
    virtual void centerIndexPath(const ui::IndexPath& indexPath) = 0;
    // What a screen's own appearance adds once its items show (the list deselects its row).
    virtual void itemsShownForAppearance(const std::shared_ptr<OVViewControllerTransition>& transition)
    {
        (void)transition;
    }

    // The error row's texts: kErrorMessage above the item's own description.
    template <class ErrorCell>
    static void showError(ErrorCell& cell, const Orvane_OVItem& item)
    {
        cell.setErrorMessage(kErrorMessage);
        cell.setErrorDescription(errorDescriptionOf(item));
    }
    // The height an error row with the item's texts takes at that width, measured on a cell
    // styled in this screen's view.
    template <class ErrorCell>
    double errorRowHeight(std::shared_ptr<ErrorCell> cell, const Orvane_OVItem& item, double width)
    {
        showError(*cell, item);
        auto root = view();
        root->addSubview(cell);
        ovStyleCellIfNeeded(*cell);
        const double height = cell->cellHeightForWidth(float(width));
        cell->removeFromSuperview();
        return height;
    }

    // What a tap on the item at the path opens alike in both modes: a folder is pushed; a video is
    // marked visited and answered, for the caller to show growing from its cell (nullptr for a
    // folder or anything else).
    std::shared_ptr<Orvane_OVItem> openFolderOrVisitVideo(const ui::IndexPath& indexPath);
    // Whether the scrolled content is in a window (out of one, a newly active item is scrolled to).
    virtual bool contentInWindow() const = 0;

private:
    double topInset();

    std::shared_ptr<OVItemHolder> itemHolder_;
    bool searchVisible_ = false;
    int ignoreDragging_ = 0;
    bool pastFirstLoad_ = false;
};
