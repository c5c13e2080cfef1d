#pragma once
// One numbered mark of the ruler gauge, as wide as one step: a main tick under its number, and
// sub-ticks spread evenly around it. The tick colours come from the stylesheet ("item-color",
// "sub-item-color"). Main thread only.

#include "Platform/Graphics/Color.h"
#include "Platform/UI/View.h"
#include "Source/widgets/OVMeasuredLabelSize.h"

#include <memory>
#include <string>
#include <vector>

namespace ui {
class Label;
}

class OVGaugeItem : public ui::View {
public:
    static std::shared_ptr<OVGaugeItem> make(const gfx::Rect& frame);
    const char* className() const override { return "OVGaugeItem"; }
    struct Key {
    private:
        friend class OVGaugeItem;
        Key() = default;
    };
    OVGaugeItem(Key, const gfx::Rect& frame);

    const std::string& text() const { return text_; }
    // Shows the text (unchanged text does nothing) and places the number at the top, centred.
    void setText(const std::string& text);
    double textAlpha() const { return textAlpha_; }
    void setTextAlpha(double alpha);
    const gfx::Color& itemColor() const { return itemColor_; }
    void setItemColor(const gfx::Color& color);
    const gfx::Color& subItemColor() const { return subItemColor_; }
    void setSubItemColor(const gfx::Color& color);
    int numSubItems() const { return numSubItems_; }
    // Stores the count only; setNumSubitems rebuilds the sub-ticks.
    void setNumSubItems(int n) { numSubItems_ = n; }
    void setNumSubitems(int n);
    void setSubItemsPosition();
    // Takes tick, number and sub-ticks away; the item is empty afterwards.
    void clear();

    const std::shared_ptr<ui::View>& item() const { return item_; }
    const std::shared_ptr<ui::Label>& label() const { return label_; }
    const std::vector<std::shared_ptr<ui::View>>& subItems() const { return subItems_; }

    void layoutSubviews() override;

private:
    void setUp();
    void placeLabel();
    std::shared_ptr<ui::View> makeTick(double width, const gfx::Color& color) const;

    std::shared_ptr<ui::View> item_;
    std::shared_ptr<ui::Label> label_;
    std::vector<std::shared_ptr<ui::View>> subItems_;
    OVMeasuredLabelSize labelSize_;
    std::string text_;
    gfx::Color itemColor_{1, 1, 1, 1};
    gfx::Color subItemColor_{1, 1, 1, 0.6};
    int numSubItems_ = 0;
    double textAlpha_ = 1;
};
