#pragma once
// The sizes of the cells of one name, per table width, computed on a width's first request from
// a cell made for measuring: built from the interface of that name (which must give a table cell
// first), else an instance of the class registered under that name. A calculator block, when set,
// computes the sizes for each orientation; otherwise the cell's own layout answers (a cell or a
// header/footer with a frame layout measures its height for the width), else its compressed
// fitting size, and all four sizes are the same. Main thread only.

#include "Source/widgets/OVTableViewCellMetricForWidth.h"

#include "Platform/Foundation/Object.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace ui {
class View;
}

class OVTableViewCellMetric : public fnd::Object {
public:
    static constexpr int64_t kPortrait = 1;
    static constexpr int64_t kLandscape = 4;
    // Called with the cell, the orientation (kPortrait or kLandscape), the width, and the plain and
    // expanded sizes to fill in.
    using Calculator = std::function<void(ui::View& cell, int64_t orientation, double width, gfx::Size& size,
                                          gfx::Size& expandedSize)>;
    // Makes a cell of a class, for names that have no interface.
    using CellFactory = std::function<std::shared_ptr<ui::View>()>;

    explicit OVTableViewCellMetric(std::string cellName);
    const char* className() const override { return "OVTableViewCellMetric"; }

    const std::string& cellName() const { return cellName_; }
    const Calculator& calculator() const { return calculator_; }
    void setCalculator(Calculator calculator) { calculator_ = std::move(calculator); }

    // The sizes for the width, computed on its first request (zero sizes when nothing can make or
    // measure the cell, or the width is negative or not finite; such a width is not kept).
    const OVTableViewCellMetricForWidth& sizeMetricsForWidth(double width);
    // Computes every stored width again.
    void recomputeAllWidths();
    const std::map<double, OVTableViewCellMetricForWidth>& sizeMetrics() const { return sizeMetrics_; }

    // The class made for a cell name without an interface (a name's class, as the platform would
    // find it by name). Registering again replaces; an empty factory removes.
    static void registerCellClass(const std::string& name, CellFactory factory);

private:
    OVTableViewCellMetricForWidth compute(double width);
    // The interface's first top-level view when it is a table cell, else an instance of the class.
    std::shared_ptr<ui::View> makeCell();

    std::string cellName_;
    Calculator calculator_;
    std::map<double, OVTableViewCellMetricForWidth> sizeMetrics_;
};
