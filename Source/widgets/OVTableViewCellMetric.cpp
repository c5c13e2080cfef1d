/*
 * Measures table cells by building a real one, giving it the asked width and letting a calculator
 * or the cell's own layout answer. sizeMetricsForWidth keeps each result in a map, so a width
 * costs one cell until recomputeAllWidths measures it again. The factories for names without an
 * interface are shared by all metrics.
 */
#include "Source/widgets/OVTableViewCellMetric.h"

#include "Source/ui-framework/OVTableViewCellWithLayout.h"
#include "Source/ui-framework/OVTableViewHeaderFooterViewWithLayout.h"

#include "Platform/Foundation/Console.h"
#include "Platform/UI/InterfaceRegistry.h"
#include "Platform/UI/TableCell.h"

#include <cmath>

namespace {
std::map<std::string, OVTableViewCellMetric::CellFactory>& cellClasses()
{
    // Created on first use, so a registration made during static initialization elsewhere finds
    // the map ready.
    static std::map<std::string, OVTableViewCellMetric::CellFactory> classes;
    return classes;
}
}  // namespace

OVTableViewCellMetric::OVTableViewCellMetric(std::string cellName) : cellName_(std::move(cellName)) {}

void OVTableViewCellMetric::registerCellClass(const std::string& name, CellFactory factory)
{
    // Sizes already kept for the name stay as they are until they are recomputed.
    if (factory) cellClasses()[name] = std::move(factory);
    else cellClasses().erase(name);
}

const OVTableViewCellMetricForWidth& OVTableViewCellMetric::sizeMetricsForWidth(double width)
{
    // A width that is no size is neither measured nor kept (it cannot be ordered as a key).
    static const OVTableViewCellMetricForWidth kNone;
    if (!(std::isfinite(width) && width >= 0)) return kNone;
    if (auto it = sizeMetrics_.find(width); it != sizeMetrics_.end()) return it->second;
    // Map entries do not move, so the returned reference stays valid when other widths are added;
    // a recompute writes new sizes into the same entry.
    return sizeMetrics_.emplace(width, compute(width)).first->second;
}

void OVTableViewCellMetric::recomputeAllWidths()
{
    for (auto& [width, sizes] : sizeMetrics_) sizes = compute(width);
}

// An interface takes precedence for good: if its first object is not a table cell the result is
// null, and the registered class is not tried.
std::shared_ptr<ui::View> OVTableViewCellMetric::makeCell()
{
    if (ui::InterfaceRegistry::hasInterface(cellName_)) {
        auto objects = ui::InterfaceRegistry::load(cellName_, *this);
        if (!objects.empty() && std::dynamic_pointer_cast<ui::TableCell>(objects.front())) return objects.front();
        fnd::Console::logf("Object of class %s is not inherited from UITableViewCell!",
                           objects.empty() || !objects.front() ? "(null)" : objects.front()->className());
        return nullptr;
    }
    auto& classes = cellClasses();
    auto it = classes.find(cellName_);
    return it == classes.end() ? nullptr : it->second();
}

OVTableViewCellMetricForWidth OVTableViewCellMetric::compute(double width)
{
    OVTableViewCellMetricForWidth sizes;
    auto cell = makeCell();
    if (!cell) return sizes;
    gfx::Rect frame = cell->frame();
    // Only the width is replaced, before any measuring, so content that depends on the width sees
    // the real one.
    frame.size.width = width;
    cell->setFrame(frame);

    if (calculator_) {
        // Both calls get the same cell, portrait first, so changes the calculator makes to it
        // carry over to the landscape call.
        calculator_(*cell, kPortrait, width, sizes.portraitSize, sizes.portraitSizeExpanded);
        calculator_(*cell, kLandscape, width, sizes.landscapeSize, sizes.landscapeSizeExpanded);
        return sizes;
    }
    // The first two branches report the table width itself; the fitting size brings its own width.
    gfx::Size size;
    if (auto* withLayout = dynamic_cast<OVTableViewCellWithLayout*>(cell.get()))
        size = {width, withLayout->cellHeightForWidth(float(width))};
    else if (auto* headerFooter = dynamic_cast<OVTableViewHeaderFooterViewWithLayout*>(cell.get()))
        size = {width, headerFooter->headerFooterHeightForWidth(float(width))};
    else
        size = cell->systemLayoutSizeFittingSize({0, 0});
    sizes.portraitSize = sizes.portraitSizeExpanded = sizes.landscapeSize = sizes.landscapeSizeExpanded = size;
    return sizes;
}
