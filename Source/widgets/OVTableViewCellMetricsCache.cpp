/*
 * Answers size requests by finding or creating the metric of a cell name and picking one of its
 * four sizes for the width. The metrics do the measuring and keep the results; this class holds
 * one per name.
 */
#include "Source/widgets/OVTableViewCellMetricsCache.h"

std::shared_ptr<OVTableViewCellMetricsCache> OVTableViewCellMetricsCache::instance()
{
    static const auto shared = std::make_shared<OVTableViewCellMetricsCache>();
    return shared;
}

OVTableViewCellMetric& OVTableViewCellMetricsCache::metricNamed(const std::string& cellName)
{
    // The lookup inserts an empty entry for a new name, which is filled at once, so the map holds
    // no null metric afterwards.
    auto& metric = cache_[cellName];
    if (!metric) metric = std::make_shared<OVTableViewCellMetric>(cellName);
    return *metric;
}

void OVTableViewCellMetricsCache::registerCellMetricsCalculator(OVTableViewCellMetric::Calculator calculator,
                                                                const std::string& cellName)
{
    // Sizes already kept are not recomputed here. Register before the first size request, or call
    // invalidateAllMetrics afterwards.
    metricNamed(cellName).setCalculator(std::move(calculator));
}

gfx::Size OVTableViewCellMetricsCache::sizeOfCellNamed(const std::string& cellName, double width)
{
    return sizeOfCellNamed(cellName, width, 1, false);
}

gfx::Size OVTableViewCellMetricsCache::sizeOfCellNamed(const std::string& cellName, double width,
                                                       int64_t interfaceOrientation, bool expanded)
{
    const OVTableViewCellMetricForWidth& sizes = metricNamed(cellName).sizeMetricsForWidth(width);
    const bool portrait = interfaceOrientation == 1 || interfaceOrientation == 2;
    if (portrait) return expanded ? sizes.portraitSizeExpanded : sizes.portraitSize;
    return expanded ? sizes.landscapeSizeExpanded : sizes.landscapeSize;
}

void OVTableViewCellMetricsCache::invalidateAllMetrics()
{
    // Entries are refreshed, not dropped, so this builds one cell for every stored width of every
    // name.
    for (auto& [name, metric] : cache_) metric->recomputeAllWidths();
}
