#pragma once
// A horizontally scrolling ruler under a fixed centre line. The user drags a strip of numbered
// marks; the value under the line is the gauge's value, snapped to the nearest sub-mark when the
// drag (or its deceleration) ends. Above the line a caption tells the value in words: "Push %@ "
// and " seconds later" for zero and positive values, "Pull %@ " and " seconds earlier" for
// negative ones, with the owner's unit name. Only numVisibleGaugeItems + 1 mark views exist; they
// move along the strip as it scrolls.
//
// A gauge without a usable geometry (no visible marks, narrower than its visible mark count, a
// step of 0 or less, a negative sub-mark count) shows no marks, leaves its captions alone and maps
// every scroll position to the minimum; the marks are built once the geometry is usable.
// Main thread only.

#include "Platform/UI/ScrollView.h"
#include "Platform/UI/View.h"
#include "Source/widgets/OVMeasuredLabelSize.h"

#include <memory>
#include <string>
#include <vector>

namespace ui {
class GradientLayer;
class Label;
}  // namespace ui
class OVGaugeItem;

class OVGauge : public ui::View, public ui::ScrollViewDelegate {
public:
    static std::shared_ptr<OVGauge> make(const gfx::Rect& frame);
    const char* className() const override { return "OVGauge"; }

    // --- configuration ----------------------------------------------------------------------------------
    // The value under the centre line as of the last update, on a sub-mark. Setting a different
    // value rebuilds the marks and scrolls there at once.
    double currentValue() const { return currentValue_; }
    void setCurrentValue(double value);
    double gaugeValue() const { return gaugeValue_; }
    void setGaugeValue(double value);
    double minValue() const { return minValue_; }
    void setMinValue(double value);
    double maxValue() const { return maxValue_; }
    void setMaxValue(double value);
    int numVisibleGaugeItems() const { return numVisibleGaugeItems_; }
    void setNumVisibleGaugeItems(int n);
    int numGaugeSubItems() const { return numGaugeSubItems_; }
    void setNumGaugeSubItems(int n);
    const std::string& gaugeUnitName() const { return gaugeUnitName_; }
    void setGaugeUnitName(std::string name) { gaugeUnitName_ = std::move(name); }
    void setEnabled(bool enabled);

    // --- value mapping ------------------------------------------------------------------------------------
    void scrollToValue(double value, bool animated);
    double valueToScrollPosition(double value) const;
    double scrollPositionToValue(double x, bool roundResult) const;

    // --- parts (for the owner's styling and for tests) ---------------------------------------------
    const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
    const std::vector<std::shared_ptr<OVGaugeItem>>& visibleGaugeItems() const { return visibleGaugeItems_; }
    const std::shared_ptr<ui::View>& centerLineView() const { return centerLineView_; }
    const std::shared_ptr<ui::Label>& centerLineLabel() const { return centerLineLabel_; }
    const std::shared_ptr<ui::Label>& centerLineLeftLabel() const { return centerLineLeftLabel_; }
    const std::shared_ptr<ui::Label>& centerLineRightLabel() const { return centerLineRightLabel_; }
    int totalItems() const { return totalItems_; }
    double gaugeWidth() const { return gaugeWidth_; }

    void updateLayout();
    void layoutSubviews() override;

    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;

    struct Key {
    private:
        friend class OVGauge;
        Key() = default;
    };
    OVGauge(Key, const gfx::Rect& frame);

private:
    void doInit();
    void updateGaugeItems();
    void calculateGaugeWidth();
    bool usable() const;
    // Value of one sub-step; 0 when the configuration has none.
    double subStep() const;
    void applyStripGeometry();
    void updateCaptions(double raw, double value);

    std::shared_ptr<ui::ScrollView> scrollView_;
    int totalItems_ = 0;
    std::vector<std::shared_ptr<OVGaugeItem>> visibleGaugeItems_;
    std::shared_ptr<ui::View> centerLineView_;
    std::shared_ptr<ui::Label> centerLineLabel_;
    std::shared_ptr<ui::Label> centerLineLeftLabel_;
    std::shared_ptr<ui::Label> centerLineRightLabel_;
    std::shared_ptr<ui::GradientLayer> mask_;
    OVMeasuredLabelSize centerSize_, leftSize_, rightSize_;
    double gaugeWidth_ = 0;
    bool updateRequired_ = false;
    bool updating_ = false;
    bool decelerating_ = false;
    std::string gaugeUnitName_;
    double currentValue_ = 0;
    double gaugeValue_ = 0;
    double minValue_ = 0;
    double maxValue_ = 0;
    int numVisibleGaugeItems_ = 0;
    int numGaugeSubItems_ = 0;
};
