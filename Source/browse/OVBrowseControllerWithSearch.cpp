#include "Source/browse/OVBrowseControllerWithSearch.h"

#include "Platform/UI/ScrollView.h"
#include "Platform/UI/View.h"
#include "Source/core/OVExecution.h"
#include "Source/media/OVItemHolder.h"
#include "Source/ui-framework/OVMinimalScrollableAmount.h"

double OVBrowseControllerWithSearch::topInset()
{
    auto* scroll = searchableTableView();
    return scroll ? scroll->contentInset().top : 0;
}

void OVBrowseControllerWithSearch::updateContentSize()
{
    if (auto* amount = dynamic_cast<OVMinimalScrollableAmount*>(searchableTableView()))
        amount->setMinimalScrollableAmount(float(searchBarHeight()));
}

void OVBrowseControllerWithSearch::showSearchBar(bool show, bool animated)
{
    updateContentSize();
    const double h = searchBarHeight();
    auto* scroll = searchableTableView();
    if (h <= 0 || !scroll) return;
    const double top = topInset();
    if (show) {
        scroll->setContentOffset({0, -top}, animated);
        searchVisible_ = true;
        return;
    }
    if (scroll->contentOffset().y < h - top) scroll->setContentOffset({0, h - top}, animated);
    searchVisible_ = false;
}

void OVBrowseControllerWithSearch::checkSearch()
{
    if (ignoreDragging_ > 0) {
        --ignoreDragging_;
        return;
    }
    const double h = searchBarHeight();
    auto* scroll = searchableTableView();
    if (h <= 0 || !scroll) return;
    const double top = topInset();
    const double y = scroll->contentOffset().y;
    if (y >= -top && y <= h - top) showSearchBar(y < h / 2 - top, true);
    if (y > h - top) searchVisible_ = false;
}

void OVBrowseControllerWithSearch::scrollViewDidEndDragging(bool willDecelerate)
{
    if (!willDecelerate) checkSearch();
}

void OVBrowseControllerWithSearch::scrollViewDidEndDecelerating() { checkSearch(); }

void OVBrowseControllerWithSearch::searchBarTextDidBeginEditing(ui::SearchBar& bar)
{
    showSearchBar(true, true);
    bar.setShowsCancelButton(true, true);
}

void OVBrowseControllerWithSearch::searchBarTextDidEndEditing(ui::SearchBar& bar) { bar.setShowsCancelButton(false, true); }

void OVBrowseControllerWithSearch::searchBarCancelButtonClicked(ui::SearchBar& bar)
{
    bar.setText("");
    if (itemHolder_) itemHolder_->setSearchText(std::nullopt);
    searchDidChange();
    bar.setShowsCancelButton(false, true);
    if (auto v = view()) v->endEditing(true);
}

void OVBrowseControllerWithSearch::searchBarTextDidChange(ui::SearchBar&, const std::string& text)
{
    if (itemHolder_) itemHolder_->setSearchText(text.empty() ? std::nullopt : std::optional<std::string>(text));
    searchDidChange();
}

void OVBrowseControllerWithSearch::searchBarSearchButtonClicked(ui::SearchBar& bar)
{
    if (auto v = view()) v->endEditing(true);
    std::weak_ptr<ui::SearchBar> weakBar = bar.sharedAs<ui::SearchBar>();
    ovPerformBlockAfterDelay(
        [weakBar] {
            if (auto strong = weakBar.lock())
                strong->setShowsCancelButton(false, true);
        },
        kCancelButtonHideDelay);
}

void OVBrowseControllerWithSearch::willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    updateContentSize();
    const double h = searchBarHeight();
    if (auto* scroll = searchableTableView(); scroll && h > 0) {
        const double top = topInset();
        const double y = scroll->contentOffset().y;
        if (itemHolder_ && itemHolder_->searchText() && y == h - top)
            showSearchBar(true, false);
        else if (!searchVisible_ && y == -top)
            showSearchBar(false, false);
    }
    OVMiniPlayerAwareViewController::willBeginAppearanceTransition(transition);
}

void OVBrowseControllerWithSearch::willAnimateRotationToInterfaceOrientation(int32_t orientation, double duration)
{
    showSearchBar(searchVisible_, false);
    OVMiniPlayerAwareViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
}

void OVBrowseControllerWithSearch::layoutSubviews()
{
    OVMiniPlayerAwareViewController::layoutSubviews();
    updateContentSize();
}
