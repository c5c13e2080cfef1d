/*
 * Keeps a scroll view's offset and a value in step, with a small ring of reused marks drawn along
 * the strip. Most configuration setters only raise updateRequired_; the next updateLayout rebuilds
 * the marks, sizes the strip and scrolls to currentValue_. As the strip scrolls, updateLayout runs
 * again, reads the offset back into currentValue_, rewrites the captions and moves the marks. Once
 * marks exist the offset therefore decides the value, so code that changes the geometry must save
 * the value first and scroll back to it.
 */
#include "Source/widgets/OVGauge.h"

#include "Platform/UI/Label.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Styler.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/widgets/OVGaugeItem.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace {
std::string formatted(double v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", v);
    return buffer;
}

std::shared_ptr<ui::Label> makeLabel(const char* styleClass, ui::TextAlignment alignment)
{
    auto label = std::make_shared<ui::Label>();
    ui::style::setStyleClass(*label, styleClass);
    label->setNumberOfLines(1);
    label->setTextAlignment(alignment);
    return label;
}
}  // namespace

std::shared_ptr<OVGauge> OVGauge::make(const gfx::Rect& frame)
{
    auto gauge = std::make_shared<OVGauge>(Key{}, frame);
    gauge->doInit();
    return gauge;
}

OVGauge::OVGauge(Key, const gfx::Rect& frame) : ui::View(frame) {}

// Runs after construction because shared_from_this, used to make the gauge its scroll view's
// delegate, needs a shared_ptr that already owns the object.
void OVGauge::doInit()
{
    setOpaque(false);
    setBackgroundColor(gfx::Color(0, 0, 0, 0));
    setClipsToBounds(true);
    scrollView_ = std::make_shared<ui::ScrollView>(gfx::Rect{{0, 0}, bounds().size});
    scrollView_->setDelegate(std::static_pointer_cast<OVGauge>(shared_from_this()));
    scrollView_->setShowsHorizontalScrollIndicator(false);
    addSubview(scrollView_);
    centerLineView_ = std::make_shared<ui::View>();
    ui::style::setStyleClass(*centerLineView_, "centerLineView");
    centerLineView_->layer()->setShadowColor(gfx::Color(0, 0, 0, 1));
    centerLineView_->layer()->setShadowRadius(2);
    centerLineView_->layer()->setCornerRadius(2);
    addSubview(centerLineView_);
    centerLineLabel_ = makeLabel("centerLineLabel", ui::TextAlignment::Center);
    addSubview(centerLineLabel_);
    centerLineLeftLabel_ = makeLabel("centerLineLabelLeft", ui::TextAlignment::Left);
    addSubview(centerLineLeftLabel_);
    centerLineRightLabel_ = makeLabel("centerLineLabelRight", ui::TextAlignment::Right);
    addSubview(centerLineRightLabel_);
}

// --- configuration ------------------------------------------------------------------------------------------

void OVGauge::setCurrentValue(double value)
{
    if (value == currentValue_) return;
    currentValue_ = value;
    // The rebuild is what scrolls to the new value; without this flag updateLayout would overwrite
    // it with the value read from the present offset. Range and step set beforehand are taken in
    // by the same rebuild.
    updateRequired_ = true;
    updateLayout();
}

void OVGauge::setGaugeValue(double value)
{
    if (value == gaugeValue_) return;
    gaugeValue_ = value;
    updateRequired_ = true;
}

void OVGauge::setMinValue(double value)
{
    minValue_ = value;
    updateRequired_ = true;
}

void OVGauge::setMaxValue(double value)
{
    maxValue_ = value;
    updateRequired_ = true;
}

void OVGauge::setNumVisibleGaugeItems(int n)
{
    if (n == numVisibleGaugeItems_) return;
    numVisibleGaugeItems_ = n;
    updateRequired_ = true;
}

void OVGauge::setNumGaugeSubItems(int n)
{
    if (n == numGaugeSubItems_) return;
    numGaugeSubItems_ = n;
    updateRequired_ = true;
}

void OVGauge::setEnabled(bool enabled)
{
    for (auto& item : visibleGaugeItems_) item->setAlpha(enabled ? 1 : 0.2);
}

// --- geometry and mapping -----------------------------------------------------------------------------------

void OVGauge::calculateGaugeWidth()
{
    // Whole units, so that the int mark width in updateLayout loses nothing: a width of 320 with 3
    // visible marks gives 106.
    gaugeWidth_ = numVisibleGaugeItems_ > 0 ? std::trunc(bounds().size.width / numVisibleGaugeItems_) : 0;
}

bool OVGauge::usable() const
{
    // Each of these would divide by zero (the step width, the sub-step, the first mark's index).
    return numVisibleGaugeItems_ > 0 && gaugeValue_ > 0 && numGaugeSubItems_ >= 0 &&
           std::trunc(bounds().size.width / numVisibleGaugeItems_) >= 1;
}

double OVGauge::subStep() const
{
    const int d = numGaugeSubItems_ + 1;
    return d >= 1 && gaugeValue_ > 0 ? gaugeValue_ / d : 0;
}

// Gives the offset that brings the value's nearest sub-mark under the centre line. A main tick
// stands in the middle of its mark, hence w / 2, and the line at W / 2. With W 300, w 100, a
// minimum of -5 and sub-steps of 0.2, the value 0 is sub-step 25 and gives 25 * 20 - 150 + 50 =
// 400.
double OVGauge::valueToScrollPosition(double value) const
{
    const double W = bounds().size.width, w = gaugeWidth_, s = subStep();
    const double n = s > 0 ? std::round((value - minValue_) / s) : 0;
    return n * (w / (numGaugeSubItems_ + 1)) - W / 2 + w / 2;
}

// Inverse of valueToScrollPosition: offset 400 gives (400 + 150 - 50) / 20 = 25 sub-steps, and -5
// + 25 * 0.2 = 0. The unrounded result tells on which side of zero the strip really stands.
double OVGauge::scrollPositionToValue(double x, bool roundResult) const
{
    const double W = bounds().size.width, w = gaugeWidth_, s = subStep();
    const double subWidth = s > 0 ? w / (numGaugeSubItems_ + 1) : 0;
    if (subWidth <= 0) return minValue_;
    double k = (x + W / 2 - w / 2) / subWidth;
    if (roundResult) k = std::round(k);
    return minValue_ + s * k;
}

void OVGauge::scrollToValue(double value, bool animated)
{
    const double s = subStep();
    const double n = s > 0 ? std::round((value - minValue_) / s) : 0;
    currentValue_ = minValue_ + s * n;
    scrollView_->setContentOffset({valueToScrollPosition(currentValue_), 0}, animated);
}

void OVGauge::applyStripGeometry()
{
    const double W = bounds().size.width, H = bounds().size.height, w = gaugeWidth_;
    scrollView_->setFrame({0, 0, W, H});
    scrollView_->setContentSize({w * totalItems_, H});
    // The insets let both ends reach the centre line. With W 300 and w 100 the minimum rests at
    // offset -100; the right inset has an extra w because totalItems_ steps need one more mark
    // than the content is wide.
    scrollView_->setContentInset({0, W / 2 - w / 2, 0, W / 2 + w / 2});
}

// --- marks ------------------------------------------------------------------------------------------------

void OVGauge::updateGaugeItems()
{
    for (auto& item : visibleGaugeItems_) {
        item->clear();
        // The emptied view leaves the strip too, so rebuilds do not pile up empty views.
        item->removeFromSuperview();
    }
    visibleGaugeItems_.clear();
    if (numVisibleGaugeItems_ == 0) return;
    if (!usable()) {
        // Built once the geometry allows it (a size too small before the first layout).
        updateRequired_ = true;
        return;
    }
    const double steps = std::trunc((maxValue_ - minValue_) / gaugeValue_);
    // A range of -5 to 5 in steps of 1 gives 10 steps, so marks 0 to 10. The upper bound keeps the
    // conversion to int defined and leaves room to add a view index in updateLayout.
    totalItems_ = static_cast<int>(std::clamp(steps, 0.0, double(INT_MAX / 2)));
    calculateGaugeWidth();
    const double H = bounds().size.height;
    // The application's classes are known before the stylesheet is first read (a sheet naming a class the
    // engine does not know is refused whole).
    ovRegisterStyleClasses();
    auto& styler = ui::style::Styler::defaultStyler();
    for (int i = 0; i <= numVisibleGaugeItems_; ++i) {
        auto item = OVGaugeItem::make(gfx::Rect{0, 0, gaugeWidth_, H});
        item->setNumSubitems(numGaugeSubItems_);
        visibleGaugeItems_.push_back(item);
        scrollView_->addSubview(item);
        // Marks are made again whenever the value is set, mostly long after the pane was styled: each
        // takes the stylesheet (its numbers' colour and font, its ticks' colours) as it is made.
        styler.markTreeForRestyling(*item);
        styler.restyleTreeNow(*item);
    }
    mask_ = std::make_shared<ui::GradientLayer>();
    mask_->setFrame(bounds());
    mask_->setColors({gfx::Color(0, 0, 0, 0.5), gfx::Color(0, 0, 0, 1), gfx::Color(0, 0, 0, 0.5)});
    mask_->setStartPoint({0, 0});
    mask_->setEndPoint({1, 0});
    layer()->setMask(mask_);
    applyStripGeometry();
    scrollToValue(currentValue_, false);
}

namespace {
// Setting a label's text redraws it; the captions mostly keep theirs from step to step.
void setTextIfChanged(ui::Label& label, const std::string& text)
{
    if (label.text() != text) label.setText(text);
}
}  // namespace

// The unrounded value picks the direction: at -0.04 with sub-steps of 0.2 the rounded value is 0,
// yet the caption says Pull.
void OVGauge::updateCaptions(double raw, double value)
{
    std::string left, right;
    if (raw >= 0) {
        setTextIfChanged(*centerLineLabel_, formatted(value));
        left = "Push " + gaugeUnitName_ + " ";
        // The value is computed from sub-steps and may miss 1 by a rounding error, so the singular
        // is chosen with a tolerance.
        right = std::fabs(value - 1) < 1e-9 ? " second later" : " seconds later";
    } else {
        setTextIfChanged(*centerLineLabel_, formatted(std::fabs(value)));
        left = "Pull " + gaugeUnitName_ + " ";
        right = std::fabs(std::fabs(value) - 1) < 1e-9 ? " second earlier" : " seconds earlier";
    }
    setTextIfChanged(*centerLineLeftLabel_, left);
    setTextIfChanged(*centerLineRightLabel_, right);
    centerLineLeftLabel_->setAlpha(1);
    centerLineRightLabel_->setAlpha(1);
}

void OVGauge::updateLayout()
{
    // A rebuild scrolls the strip, which can call back here through scrollViewDidScroll while the
    // marks are half made.
    if (updating_) return;
    if (updateRequired_) {
        // Cleared before the rebuild, which raises it again when the geometry is not usable yet.
        updateRequired_ = false;
        updating_ = true;
        updateGaugeItems();
        updating_ = false;
    }
    if (visibleGaugeItems_.empty()) return;
    calculateGaugeWidth();
    const double W = bounds().size.width, H = bounds().size.height, w = gaugeWidth_;
    const gfx::Point offset = scrollView_->contentOffset();
    const double raw = scrollPositionToValue(offset.x, false);
    const double v = scrollPositionToValue(offset.x, true);
    currentValue_ = v;
    updateCaptions(raw, v);

    // Measured after updateCaptions, since the sizes depend on the new texts; the side captions
    // then sit flush against the centre one.
    const gfx::Size c = centerSize_.sizeFor(*centerLineLabel_, {W, H});
    centerLineLabel_->setFrame({W / 2 - c.width / 2, 0, c.width, c.height});
    const double labelBottom = c.height;
    centerLineView_->setFrame({W / 2 - 1, labelBottom + 8, 2, H - labelBottom - 16});
    const gfx::Size l = leftSize_.sizeFor(*centerLineLeftLabel_, {W, H});
    centerLineLeftLabel_->setFrame({W / 2 - c.width / 2 - l.width, c.height / 2 - l.height / 2, l.width, l.height});
    const gfx::Size r = rightSize_.sizeFor(*centerLineRightLabel_, {W, H});
    centerLineRightLabel_->setFrame({W / 2 + c.width / 2, c.height / 2 - r.height / 2, r.width, r.height});

    const int markWidth = static_cast<int>(visibleGaugeItems_.front()->frame().size.width);
    int first = markWidth > 0 ? static_cast<int>(offset.x) / markWidth : 0;
    // Before the first mark the offset is negative; the clamp keeps the view index taken by
    // remainder below from going negative too.
    first = std::clamp(first, 0, totalItems_);
    const double stripWidth = scrollView_->bounds().size.width;
    const double one = 1.0 / numVisibleGaugeItems_;
    const double top = labelBottom + 8;
    // Step q is shown by mark view q mod count: while a step stays in view it keeps its view, and
    // each scroll step renumbers only the view that went out at one end and comes in at the other.
    const int count = static_cast<int>(visibleGaugeItems_.size());
    // With 4 views and first at 4, steps 4 to 7 use views 0 to 3; when first becomes 5, step 8
    // takes view 0 and the others keep theirs.
    for (int j = 0; j < count; ++j) {
        const int q = first + j;
        auto& item = visibleGaugeItems_[static_cast<size_t>(q % count)];
        item->setHidden(q > totalItems_);
        const double itemWidth = item->frame().size.width;
        item->setFrame({q * itemWidth, top, w, H - top});
        const double f = stripWidth > 0 ? (item->center().x - offset.x) / stripWidth : 0;
        const double dist = std::fabs(f - 0.5);
        double alpha = 1;
        // Numbers dim as they near the centre line. With 3 visible marks, a distance of 1/3 of the
        // strip leaves full strength, 1/6 gives a third, and 1/12 or less gives the floor of 0.1.
        if (dist < one) alpha = std::max(0.1, (dist - one / 4) / (one - one / 4));
        item->setTextAlpha(alpha);
        item->setText(formatted(q * gaugeValue_ + minValue_));
    }
}

void OVGauge::layoutSubviews()
{
    ui::View::layoutSubviews();
    // Saved first, because updateLayout reads the old offset with the new width. Growing from 300
    // to 600 would turn offset 400 from the value 0 into (400 + 300 - 100) / 40 = 15 sub-steps,
    // which is -2; scrolling to the noted value below restores the place.
    const double noted = currentValue_;
    updateLayout();
    if (scrollView_->frame().size != bounds().size) {
        calculateGaugeWidth();
        applyStripGeometry();
        scrollToValue(noted, false);
    }
    if (mask_) mask_->setFrame(bounds());
}

// --- scrolling ----------------------------------------------------------------------------------------------

void OVGauge::scrollViewDidScroll(ui::ScrollView&) { updateLayout(); }

void OVGauge::scrollViewDidEndDragging(ui::ScrollView&, bool willDecelerate)
{
    // The strip is still moving, so the snap waits for scrollViewDidEndDecelerating, which acts
    // only when this flag is set.
    if (willDecelerate) {
        decelerating_ = true;
        return;
    }
    scrollToValue(scrollPositionToValue(scrollView_->contentOffset().x, true), true);
    decelerating_ = false;
}

void OVGauge::scrollViewDidEndDecelerating(ui::ScrollView&)
{
    if (!decelerating_) return;
    scrollToValue(scrollPositionToValue(scrollView_->contentOffset().x, true), true);
    decelerating_ = false;
}
