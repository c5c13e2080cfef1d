#pragma once
// The rows of settings-like tables: a wrapping title on the left and at most one control on the
// right (a value label beside or under the title, a switch, a slider, a segmented control, or a
// stepper with its value label). One row rule, run by the frame-layout engine, places the views
// and measures the row: the control is pushed to the right edge within a minimum and maximum
// width, the title wraps when both do not fit on one line, the control sits on the title's
// baseline (a value label beside a one-line title) or centre, and the row is at least 44 pt
// high with the title centred in it. The layout is built once and kept until a value label's
// text changes. The family is small and always used together, so it shares one header.
// Main thread only.

#include "Platform/UI/Control.h"
#include "Platform/UI/Label.h"
#include "Source/ui-framework/OVTableViewCell.h"

#include <memory>
#include <string>

class OVLayout;
class OVLayoutState;
namespace ui {
class Slider;
class SegmentedControl;
class Stepper;
class Switch;
class TableView;
}  // namespace ui

class OVSettingsTableViewCell;

// The value label of the label and stepper cells: a new text relays the owning cell.
class OVSettingsTableViewCellLabel : public ui::Label {
public:
    using ui::Label::Label;
    const char* className() const override { return "OVSettingsTableViewCellLabel"; }
    void setText(const std::string& text);
    void setAttributedText(const gfx::AttributedString& text);
    void setNeedsLayout() override;
    // The settings cell the label lies in (none while it is outside one).
    OVSettingsTableViewCell* cell() const;
};

class OVSettingsTableViewCell : public OVTableViewCell {
public:
    // The title label (wrapping, class "title") and the detail view (class "detail"), when
    // given, go into the content view; the cell never shows a selection highlight.
    OVSettingsTableViewCell(std::string reuseIdentifier, std::shared_ptr<ui::View> detailView);
    const char* className() const override { return "OVSettingsTableViewCell"; }

    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::View>& detailView() const { return detailView_; }

    // --- the row rule's hooks, for the content view's size ---
    virtual gfx::EdgeInsets contentInsetsForContainerSize(gfx::Size size) const;
    virtual float minRowHeightForContainerSize(gfx::Size size) const;
    virtual float minDetailSpacingForContainerSize(gfx::Size size) const;
    virtual float minDetailWidthForContainerSize(gfx::Size size) const;
    virtual float maxDetailWidthForContainerSize(gfx::Size size) const;
    // A slider starts right after the title.
    virtual bool detailSizeToFit() const;

    // The margins the row asks of its table cell: those of the nearest margin-giving ancestor
    // (its own table) with 14 more on the right, so an accessory keeps the row's right inset;
    // zero outside such an ancestor. Taken up before every layout pass and measurement.
    gfx::EdgeInsets layoutMarginsForRow() const;

    // The cached layout, built on first use.
    virtual std::shared_ptr<OVLayout> layout();
    // Drops the cached layout and asks for a layout pass.
    void updateLayout();
    void layoutSubviews() override;
    // The row's height at the width (even whole points).
    float heightForWidth(float width);
    // The height in the table; a cell outside any view is put into the table for the
    // measurement and taken out again.
    float heightForTableView(ui::TableView& table);

protected:
    std::shared_ptr<OVLayout>& cachedLayout() { return layout_; }
    // A layout whose placement and measuring both run `rule`.
    std::shared_ptr<OVLayout> makeLayout(void (OVSettingsTableViewCell::*rule)(OVLayoutState&));
    void rowRule(OVLayoutState& state);

private:
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::View> detailView_;
    std::shared_ptr<OVLayout> layout_;
};

class OVSettingsTableViewCellWithLabel : public OVSettingsTableViewCell {
public:
    explicit OVSettingsTableViewCellWithLabel(std::string reuseIdentifier = {}, bool vertical = false);
    // For tables that register the class.
    OVSettingsTableViewCellWithLabel(Style style, std::string reuseIdentifier)
        : OVSettingsTableViewCellWithLabel(std::move(reuseIdentifier), false)
    {
        (void)style;
    }
    const char* className() const override { return "OVSettingsTableViewCellWithLabel"; }

    template <class T = OVSettingsTableViewCellWithLabel>
    static std::shared_ptr<T> cellWithTitle(const std::string& title, bool vertical = false)
    {
        auto cell = std::make_shared<T>(std::string(), vertical);
        cell->titleLabel()->setText(title);
        return cell;
    }
    template <class T = OVSettingsTableViewCellWithLabel>
    static std::shared_ptr<T> cellWithAttributedTitle(const gfx::AttributedString& title)
    {
        auto cell = std::make_shared<T>(std::string(), false);
        cell->titleLabel()->setAttributedText(title);
        return cell;
    }

    std::shared_ptr<OVSettingsTableViewCellLabel> label() const;
    bool isVertical() const { return vertical_; }

    float minDetailWidthForContainerSize(gfx::Size size) const override;
    float maxDetailWidthForContainerSize(gfx::Size size) const override;
    float minDetailSpacingForContainerSize(gfx::Size size) const override;
    // Vertical cells stack the value under the title while it has text.
    std::shared_ptr<OVLayout> layout() override;

private:
    void stackedRule(OVLayoutState& state);
    bool vertical_ = false;
    bool lastLayoutVertical_ = false;
};

// A label row that opens another pane or runs an action: it shows the selection highlight.
class OVSelectableSettingsTableViewCellWithLabel : public OVSettingsTableViewCellWithLabel {
public:
    explicit OVSelectableSettingsTableViewCellWithLabel(std::string reuseIdentifier = {}, bool vertical = false);
    const char* className() const override { return "OVSelectableSettingsTableViewCellWithLabel"; }
};

// A row whose detail is one control, the cell's `control()`: a row is made with its title and the
// handler of the control's value changes. The control is as wide as it wants plus the row's extra
// width (a switch's frame is 2 pt wider than the switch); a row may measure its control otherwise.
template <class Control, class Cell>
class OVSettingsTableViewCellWithControl : public OVSettingsTableViewCell {
public:
    // The handler runs on every value change (none: no action).
    static std::shared_ptr<Cell> cellWithTitle(const std::string& title, ui::Control::Handler valueChanged = {});
    float extraWidth() const { return extraWidth_; }
    void setExtraWidth(float width) { extraWidth_ = width; }
    float minDetailWidthForContainerSize(gfx::Size size) const override;
    float maxDetailWidthForContainerSize(gfx::Size size) const override;

protected:
    OVSettingsTableViewCellWithControl(std::string reuseIdentifier, std::shared_ptr<ui::View> detailView,
                                       float extraWidth = 0);
    // The control as the detail view (a row whose control lies inside its detail view says which).
    std::shared_ptr<Control> control() const;
    // A new row with the title whose control runs `handler` (when given) on `events`.
    static std::shared_ptr<Cell> makeCell(const std::string& title, ui::Control::Handler handler, unsigned events);

private:
    float extraWidth_;
};

class OVSettingsTableViewCellWithSwitch
    : public OVSettingsTableViewCellWithControl<ui::Switch, OVSettingsTableViewCellWithSwitch> {
public:
    explicit OVSettingsTableViewCellWithSwitch(std::string reuseIdentifier = {});
    const char* className() const override { return "OVSettingsTableViewCellWithSwitch"; }
    std::shared_ptr<ui::Switch> switchView() const { return control(); }
};

class OVSettingsTableViewCellWithSlider
    : public OVSettingsTableViewCellWithControl<ui::Slider, OVSettingsTableViewCellWithSlider> {
public:
    explicit OVSettingsTableViewCellWithSlider(std::string reuseIdentifier = {});
    const char* className() const override { return "OVSettingsTableViewCellWithSlider"; }
    // The action fires once, when the finger is lifted (inside or outside).
    static std::shared_ptr<OVSettingsTableViewCellWithSlider> cellWithTitleTouchUp(const std::string& title,
                                                                                   ui::Control::Handler touchUp);
    std::shared_ptr<ui::Slider> slider() const { return control(); }
    // A slider starts right after the title, at least 100 pt wide; its extra width adds to the widest.
    float minDetailWidthForContainerSize(gfx::Size size) const override;
    float maxDetailWidthForContainerSize(gfx::Size size) const override;
};

class OVSettingsTableViewCellWithSegmentedControl
    : public OVSettingsTableViewCellWithControl<ui::SegmentedControl, OVSettingsTableViewCellWithSegmentedControl> {
public:
    explicit OVSettingsTableViewCellWithSegmentedControl(std::string reuseIdentifier = {});
    const char* className() const override { return "OVSettingsTableViewCellWithSegmentedControl"; }
    std::shared_ptr<ui::SegmentedControl> segmentedControl() const { return control(); }
};

// The stepper and its value label lie side by side in the detail view.
class OVSettingsTableViewCellWithStepper
    : public OVSettingsTableViewCellWithControl<ui::Stepper, OVSettingsTableViewCellWithStepper> {
public:
    static constexpr float kValueLabelSpacing = 10;
    explicit OVSettingsTableViewCellWithStepper(std::string reuseIdentifier = {});
    const char* className() const override { return "OVSettingsTableViewCellWithStepper"; }
    const std::shared_ptr<OVSettingsTableViewCellLabel>& valueLabel() const { return valueLabel_; }
    const std::shared_ptr<ui::Stepper>& stepper() const { return stepper_; }
    // The control the row's handler goes to.
    const std::shared_ptr<ui::Stepper>& control() const { return stepper_; }
    float valueLabelSpacing() const { return kValueLabelSpacing; }
    float minDetailWidthForContainerSize(gfx::Size size) const override;
    // The base rule, then the stepper and its value label inside the detail container.
    std::shared_ptr<OVLayout> layout() override;

private:
    std::shared_ptr<OVSettingsTableViewCellLabel> valueLabel_;
    std::shared_ptr<ui::Stepper> stepper_;
};
