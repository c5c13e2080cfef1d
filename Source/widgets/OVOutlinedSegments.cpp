/*
 * Paints in a fixed order on the current context: the selected segment's fill, then the outline,
 * then the dividers, so that the lines lie over the fill. Without a context it does nothing.
 */
#include "Source/widgets/OVOutlinedSegments.h"

#include "Platform/Graphics/Context.h"
#include "Platform/UI/SegmentedControl.h"

#include <cmath>

void ovDrawOutlinedSegments(const ui::SegmentedControl& control, double cornerRadius, const gfx::Color& outline,
                            const gfx::Color& selectedFill, bool dividers)
{
    gfx::Context* context = gfx::Context::current();
    if (!context) return;
    // Half a point in keeps the one-point line inside the bounds: at a width of 100 the path runs
    // from 0.5 to 99.5 and the line covers 0 to 100.
    const gfx::Rect box{0.5, 0.5, control.bounds().size.width - 1, control.bounds().size.height - 1};
    // A negative index means that no segment is selected, and then there is no fill.
    if (control.selectedSegmentIndex() >= 0) {
        // The fill follows the outline's rounded corners.
        context->save();
        context->beginPath();
        context->addRoundedRect(box, cornerRadius);
        context->clip();
        context->setFillColor(selectedFill);
        context->fillRect(control.rectForSegment(control.selectedSegmentIndex()));
        context->restore();
    }
    context->setStrokeColor(outline);
    context->setLineWidth(1);
    context->beginPath();
    context->addRoundedRect(box, cornerRadius);
    context->strokePath();
    if (!dividers) return;
    // Starts at 1 because the left edge of segment 0 is the outline itself.
    for (int64_t i = 1; i < control.numberOfSegments(); ++i) {
        // Rounded down to a whole point plus a half, so the line fills one point column: an edge
        // at 66.7 gives 66.5, covering 66 to 67.
        const double x = std::floor(control.rectForSegment(i).origin.x) + 0.5;
        context->strokeRect({x, 0.5, 0, box.size.height});
    }
}
