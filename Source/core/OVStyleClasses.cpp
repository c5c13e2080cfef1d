#include "Source/core/OVStyleClasses.h"

#include "Platform/UI/Styler.h"

void ovRegisterStyleClasses()
{
    static bool done = false;
    if (done) return;
    done = true;
    // Platform kinds the screens build on (the layer's own views are known to the engine already).
    static const char* const kClasses[][2] = {
        {"UIScrollView", "UIView"},
        {"UITableView", "UIScrollView"},
        {"UICollectionView", "UIScrollView"},
        {"UITableViewCell", "UIView"},
        {"UICollectionViewCell", "UIView"},
        {"UITableViewHeaderFooterView", "UIView"},
        {"UIImageView", "UIView"},
        {"UINavigationBar", "UIView"},
        {"UISwitch", "Control"},
        {"UISlider", "Control"},
        {"UIStepper", "Control"},
        {"UISegmentedControl", "Control"},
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
        {"OVNavigationBar", "UINavigationBar"},
        {"OVSwitch", "UISwitch"},
        {"OVTableView", "UITableView"},
        {"OVCollectionView", "UICollectionView"},
        {"OVTableViewCell", "UITableViewCell"},
        {"OVSwipeableTableViewCell", "OVTableViewCell"},
        {"OVSettingsTableViewCell", "OVTableViewCell"},
        {"OVSettingsTableViewCellLabel", "Label"},
        {"OVDownloadQueueCell", "OVSwipeableTableViewCell"},
        {"OVDownloadSpeedCell", "UITableViewCell"},
        {"OVDownloadSummaryTableViewCell", "OVTableViewCell"},
        {"OVItemTableViewCell", "OVSwipeableTableViewCell"},
        {"OVItemTableViewCellWithDetail", "OVItemTableViewCell"},
        {"OVVideoItemTableViewCell", "OVItemTableViewCellWithDetail"},
        {"OVItemCollectionViewCell", "UICollectionViewCell"},
        {"OVItemCollectionViewCellWithDetail", "OVItemCollectionViewCell"},
        {"OVVideoItemCollectionViewCell", "OVItemCollectionViewCellWithDetail"},
        {"OVViewWithLayout", "UIView"},
        {"OVVideoInfoLabel", "OVViewWithLayout"},
        {"OVLinearGradientView", "UIView"},
        {"OVGauge", "UIView"},
        {"OVGaugeItem", "UIView"},
        {"OVBreadcrumbsView", "UIView"},
        {"OVHomeBackgroundView", "UIView"},
        {"OVHomeTableViewHeaderView", "UITableViewHeaderFooterView"},
    };
    for (const auto& entry : kClasses) ui::style::registerClass(entry[0], entry[1]);
}
