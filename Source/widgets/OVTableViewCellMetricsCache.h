#pragma once
// Sizes of table cells by cell name and table width, computed once and kept until the metrics are
// invalidated (which computes every stored width again). Orientations 1 and 2 (upright) give the
// portrait sizes, any other the landscape ones. A name nothing can make gives a zero size.
// Main thread only.

#include "Source/widgets/OVTableViewCellMetric.h"

#include "Platform/Foundation/Object.h"

#include <map>
#include <memory>
#include <string>

class OVTableViewCellMetricsCache : public fnd::Object {
public:
    const char* className() const override { return "OVTableViewCellMetricsCache"; }

    static std::shared_ptr<OVTableViewCellMetricsCache> instance();

    void registerCellMetricsCalculator(OVTableViewCellMetric::Calculator calculator, const std::string& cellName);
    // Upright (orientation 1), not expanded.
    gfx::Size sizeOfCellNamed(const std::string& cellName, double width);
    gfx::Size sizeOfCellNamed(const std::string& cellName, double width, int64_t interfaceOrientation, bool expanded);
    void invalidateAllMetrics();

    const std::map<std::string, std::shared_ptr<OVTableViewCellMetric>>& cache() const { return cache_; }

private:
    OVTableViewCellMetric& metricNamed(const std::string& cellName);

    std::map<std::string, std::shared_ptr<OVTableViewCellMetric>> cache_;
};
