/*
 * Describes the inheritance of views and controllers to the stylesheet engine by name alone,
 * without needing an instance or the C++ types. A static table pairs each class with its parent,
 * and one loop passes the pairs to ui::style::registerClass in table order. Where a parent has its
 * own row, that row comes before the rows of its children. A one-time flag keeps later calls from
 * registering anything again.
 */
#include "Source/core/OVStyleClasses.h"

#include "Platform/UI/Styler.h"

// The names are plain strings that the compiler cannot check against the real classes. Renaming a
// class or changing its base means editing its row here as well, or the stylesheet's picture of
// the hierarchy drifts from the code.
void ovRegisterStyleClasses()
{
    // A plain flag with no lock or atomic, so the one-time guarantee holds only while calls come
    // from a single thread.
    static bool done = false;
    if (done) return;
    // Set before the loop, so a nested call made during registration would return at once instead
    // of starting over.
    done = true;
    // Platform kinds the screens build on (the layer's own views are known to the engine already).
    static const char* const kClasses[][2] = {
        {"ScrollView", "View"},
        {"TableView", "ScrollView"},
        {"CollectionView", "ScrollView"},
        {"TableCell", "View"},
        {"CollectionCell", "View"},
        {"TableHeaderFooterView", "View"},
        {"ImageView", "View"},
        {"NavigationBar", "View"},
        {"Switch", "Control"},
        {"Slider", "Control"},
        {"Stepper", "Control"},
        {"SegmentedControl", "Control"},
        {"TextField", "Control"},
        {"SearchBar", "View"},
        {"Toolbar", "View"},
        {"BlurView", "View"},
        // Controllers.
        {"OVViewController", ""},
        {"OVViewControllerWithNavigationItem", "OVViewController"},
        {"OVMiniPlayerAwareViewController", "OVViewControllerWithNavigationItem"},
        {"OVBrowseController", "OVViewControllerWithNavigationItem"},
        {"OVBrowseControllerWithSearch", "OVMiniPlayerAwareViewController"},
        {"OVBrowseControllerList", "OVBrowseControllerWithSearch"},
        {"OVBrowseControllerGrid", "OVBrowseControllerWithSearch"},
        {"OVDownloadQueueController", "OVMiniPlayerAwareViewController"},
        {"OVNavigationController", "OVViewController"},
        {"OVVideoDetailSettingsController", "OVViewController"},
        {"OVConversionProfilesOverviewController", "OVVideoDetailSettingsController"},
        {"OVConversionRulesOverviewController", "OVVideoDetailSettingsController"},
        // Views.
        {"OVButton", "Button"},
        {"OVBarButton", "Button"},
        {"OVNavigationBar", "NavigationBar"},
        {"OVSwitch", "Switch"},
        {"OVTableView", "TableView"},
        {"OVCollectionView", "CollectionView"},
        {"OVTableViewCell", "TableCell"},
        {"OVSwipeableTableViewCell", "OVTableViewCell"},
        {"OVSettingsTableViewCell", "OVTableViewCell"},
        {"OVSettingsTableViewCellLabel", "Label"},
        {"OVDownloadQueueCell", "OVSwipeableTableViewCell"},
        {"OVDownloadSpeedCell", "TableCell"},
        {"OVDownloadSummaryTableViewCell", "OVTableViewCell"},
        {"OVItemTableViewCell", "OVSwipeableTableViewCell"},
        {"OVItemTableViewCellWithDetail", "OVItemTableViewCell"},
        {"OVVideoItemTableViewCell", "OVItemTableViewCellWithDetail"},
        {"OVItemCollectionViewCell", "CollectionCell"},
        {"OVItemCollectionViewCellWithDetail", "OVItemCollectionViewCell"},
        {"OVVideoItemCollectionViewCell", "OVItemCollectionViewCellWithDetail"},
        {"OVFolderItemTableViewCell", "OVItemTableViewCell"},
        {"OVFolderItemCollectionViewCell", "OVItemCollectionViewCell"},
        {"OVBrowsePlaceholderTableViewCell", "OVTableViewCell"},
        {"OVBrowsePlaceholderCollectionViewCell", "CollectionCell"},
        {"OVBrowseErrorTableViewCell", "OVTableViewCell"},
        {"OVBrowseErrorCollectionViewCell", "CollectionCell"},
        {"OVBrowseSearchCollectionViewCell", "CollectionCell"},
        {"OVDownloadSummaryCollectionViewCell", "CollectionCell"},
        {"OVDownloadSummaryView", "View"},
        {"OVViewWithLayout", "View"},
        {"OVVideoInfoLabel", "OVViewWithLayout"},
        {"OVLinearGradientView", "View"},
        {"OVCellProgressGradientView", "View"},
        {"OVCellProgressGradientViewRestView", "View"},
        {"OVImageView", "View"},
        {"OVGauge", "View"},
        {"OVGaugeItem", "View"},
        {"OVBreadcrumbsView", "View"},
        {"OVRootControllerFront", "OVViewController"},
        {"OVHomeBackgroundView", "View"},
        {"OVHomeTableViewHeaderView", "TableHeaderFooterView"},
    };
    // Each row names only the direct parent, and longer chains arise from several rows:
    // OVVideoItemTableViewCell leads through OVItemTableViewCellWithDetail, OVItemTableViewCell,
    // OVSwipeableTableViewCell and OVTableViewCell to TableCell and View. Parents such as Button,
    // Label and Control have no row and are passed by name only.
    for (const auto& entry : kClasses) ui::style::registerClass(entry[0], entry[1]);
}
