/*
 * Builds a stack of text lines and lays it out from the bottom edge up. make() fills the label and
 * container lists in step, so one index names the same line in both. Layout first measures every
 * label, since the widest one sets the width of all, and then places them. The height it records
 * is what actualHeight() returns, so that value is only as fresh as the last layout.
 */
#include "Source/player/OVVideoOverlayLabelStack.h"

#include "Platform/Graphics/TextLayout.h"
#include "Platform/UI/Label.h"

#include <algorithm>
#include <cmath>

std::shared_ptr<OVVideoOverlayLabelStack> OVVideoOverlayLabelStack::make(const gfx::Rect& frame, int64_t numberOfLabels)
{
    std::shared_ptr<OVVideoOverlayLabelStack> stack(new OVVideoOverlayLabelStack(frame));
    for (int64_t i = 0; i < numberOfLabels; ++i) {
        auto container = std::make_shared<ui::View>();
        container->setClipsToBounds(true);
        auto label = std::make_shared<ui::Label>();
        stack->contentView()->addSubview(container);
        container->addSubview(label);
        stack->containers_.push_back(container);
        stack->labels_.push_back(label);
    }
    return stack;
}

OVVideoOverlayLabelStack::OVVideoOverlayLabelStack(const gfx::Rect& frame) : OVDynamicView(frame) {}

std::shared_ptr<ui::Label> OVVideoOverlayLabelStack::labelForIndex(int64_t index) const
{
    // The negative test comes first, because the cast would turn a negative index into a huge one.
    if (index < 0 || static_cast<size_t>(index) >= labels_.size()) return nullptr;
    return labels_[static_cast<size_t>(index)];
}

void OVVideoOverlayLabelStack::setInsets(const gfx::EdgeInsets& insets)
{
    insets_ = insets;
    setNeedsLayout();
}

void OVVideoOverlayLabelStack::setBackgroundColor(std::optional<gfx::Color> color)
{
    if (containers_.empty()) {
        OVDynamicView::setBackgroundColor(color);
        return;
    }
    for (auto& c : containers_) c->setBackgroundColor(color);
}

std::optional<gfx::Color> OVVideoOverlayLabelStack::backgroundColor() const
{
    // The setter colours all containers alike, so the first one answers for the stack.
    if (!containers_.empty()) return containers_.front()->backgroundColor();
    return OVDynamicView::backgroundColor();
}

// Measures every line within what is left of the height, then stacks the lines upwards from
// the bottom edge, all as wide as the widest.
void OVVideoOverlayLabelStack::performLayoutForBounds(const gfx::Rect& bounds)
{
    const double W = bounds.size.width, H = bounds.size.height;
    const double top = insets_.top, left = insets_.left, bottom = insets_.bottom, right = insets_.right;
    std::vector<gfx::Size> measured;
    double remaining = H, widest = 0;
    for (auto& label : labels_) {
        gfx::Size size{0, 0};
        if (!label->text().empty() && !label->isHidden()) {
            double widthLimit = std::max(0.0, W - left - right);
            // A label with a fixed line count is limited by that count times the line height; one
            // with a count of zero gets the height still left, less the insets.
            double heightLimit = label->numberOfLines() > 0
                                     ? label->numberOfLines() * gfx::fontMetrics(label->font()).lineHeight
                                     : remaining - top - bottom;
            gfx::TextLayout layout(label->attributedText(), label->font());
            layout.setWidth(widthLimit);
            layout.setMaxHeight(std::max(0.0, heightLimit));
            layout.setLineBreak(gfx::LineBreak::TruncateTail);
            gfx::Size s = layout.size();
            // Rounded up so that a fractional size does not cut the text: 33.2 becomes 34.
            size = {std::ceil(s.width), std::ceil(s.height)};
        }
        measured.push_back(size);
        remaining -= size.height + top + bottom + 1;
        widest = std::max(widest, size.width);
    }
    double y = H;
    for (size_t i = 0; i < labels_.size(); ++i) {
        double h = measured[i].height;
        // An empty line collapses at the current position and leaves y alone, so it adds no gap
        // either.
        if (h == 0) {
            containers_[i]->setFrame({0, y, widest + left + right, 0});
            labels_[i]->setFrame({left, 0, widest, 0});
            continue;
        }
        // With H = 100, top and bottom insets of 2 and text heights of 16 and 20, the first
        // container spans 80 to 100 and y becomes 79. The second spans 55 to 79 and y becomes 54,
        // so the recorded height is 46, including the gap above the top line.
        double full = h + top + bottom;
        containers_[i]->setFrame({0, y - full, widest + left + right, full});
        labels_[i]->setFrame({left, top, widest, h});
        y -= full + 1;
    }
    actualHeight_ = H - y;
}
