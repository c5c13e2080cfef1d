/*
 * Draws progress by changing the width of one clipping band, while the gradient and the solid part
 * inside it keep frames that do not depend on the progress. A new progress value drops the cached
 * layout and requests a layout pass; layoutSubviews then has layout() rebuild the three frame
 * blocks and runs them against this view. The two colours go straight to the parts and need no
 * layout.
 */
#include "Source/widgets/OVCellProgressGradientView.h"

#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutState.h"
#include "Source/ui-framework/OVLinearGradientView.h"

#include <algorithm>
#include <cmath>

std::shared_ptr<OVCellProgressGradientView> OVCellProgressGradientView::make(const gfx::Rect& frame)
{
    auto view = std::make_shared<OVCellProgressGradientView>(Token{}, frame);
    view->initialize();
    return view;
}

OVCellProgressGradientView::OVCellProgressGradientView(Token, const gfx::Rect& frame) : ui::View(frame) {}

void OVCellProgressGradientView::initialize()
{
    setClipsToBounds(true);
    setTag(kDecorationTag);
    progressTop_ = std::make_shared<ui::View>(gfx::Rect{});
    // The band must clip: the rest view reaches the full width of the container, and only this cut
    // makes the band end where the progress does.
    progressTop_->setClipsToBounds(true);
    addSubview(progressTop_);
    progressGradient_ = std::make_shared<OVLinearGradientView>(gfx::Rect{});
    progressGradient_->setOrientation(OVLinearGradientView::Horizontal);
    progressTop_->addSubview(progressGradient_);
    progressRest_ = std::make_shared<OVCellProgressGradientViewRestView>(gfx::Rect{});
    progressTop_->addSubview(progressRest_);
}

void OVCellProgressGradientView::setProgressStartColor(std::optional<gfx::Color> color)
{
    progressGradient_->setStartColor(color);
}

std::optional<gfx::Color> OVCellProgressGradientView::progressStartColor() const
{
    return progressGradient_->startColor();
}

void OVCellProgressGradientView::setProgressEndColor(std::optional<gfx::Color> color)
{
    progressGradient_->setEndColor(color);
    // The end colour goes to both parts so that the gradient runs into the solid area without a
    // visible step.
    progressRest_->layer()->setBackgroundColor(color);
}

std::optional<gfx::Color> OVCellProgressGradientView::progressEndColor() const { return progressGradient_->endColor(); }

void OVCellProgressGradientView::setProgress(float progress)
{
    // NaN is caught first because std::clamp would pass it through, and the equality test below
    // would then never match.
    float p = std::isnan(progress) ? 0.f : std::clamp(progress, 0.f, 1.f);
    if (p == progress_) return;
    progress_ = p;
    layout_.reset();
    setNeedsLayout();
}

double OVCellProgressGradientView::easedFraction(double p, double width)
{
    // Without a positive width there is nothing to divide by, so the progress is returned
    // unchanged.
    if (!(width > 0)) return p;
    // The share of the width that 40 pt takes up, which is where the easing hands over to plain
    // progress. For a width of 200 it is 0.2: progress 0.5 gives a band of 100 pt, while 0.1 is
    // eased to about 0.154, a band of about 31 pt instead of 20.
    double c = kGradientWidth / width;
    if (p >= c) return p;
    // The constants are rounded: at 0 the formula leaves a hair of band, which would show as
    // half a point once frames are rounded up.
    if (p <= 0) return 0;
    // 0.049787074 is e^-3 and 0.7290137 + 0.049787074 is e^-0.25: e(0) = 0 and e(c) = c.
    double e = c * (std::log(p / c * 0.7290137 + 0.049787074) + 3) / 2.75;
    return std::max(0.0, e);
}

const std::shared_ptr<OVLayout>& OVCellProgressGradientView::layout()
{
    if (layout_) return layout_;
    layout_ = std::make_shared<OVLayout>();
    OVLayoutBuilder b(layout_->layoutActions());
    // Weak because the view owns the layout and the layout keeps the block; a strong pointer would
    // form a cycle and neither would be freed.
    std::weak_ptr<OVCellProgressGradientView> weakSelf = sharedAs<OVCellProgressGradientView>();
    b.addBlock(
        [](OVLayoutState& state, OVLayoutRect* r) {
            if (!r) return;
            r->setLeft(0);
            r->setTop(0);
            r->setWidth(float(kGradientWidth));
            r->setHeight(state.containerHeight());
        },
        progressGradient_);
    // Starts where the gradient ends and runs to the container's right edge, whatever the
    // progress.
    b.addBlock(
        [](OVLayoutState& state, OVLayoutRect* r) {
            if (!r) return;
            r->setLeft(float(kGradientWidth));
            r->setTop(0);
            r->setRight(state.containerWidth());
            r->setHeight(state.containerHeight());
        },
        progressRest_);
    // The only block that reads the progress. It does so when the layout runs, not when the block
    // is added.
    b.addBlock(
        [weakSelf](OVLayoutState& state, OVLayoutRect* r) {
            auto self = weakSelf.lock();
            if (!r || !self) return;
            double w = state.containerWidth();
            r->setLeft(0);
            r->setTop(0);
            r->setHeight(state.containerHeight());
            r->setWidth(float(w * easedFraction(self->progress_, w)));
        },
        progressTop_);
    return layout_;
}

void OVCellProgressGradientView::layoutSubviews()
{
    ui::View::layoutSubviews();
    if (auto self = sharedAs<ui::View>()) layout()->performLayoutInContainerView(self);
}
