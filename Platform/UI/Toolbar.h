#pragma once
// A bar of bar button items laid out from the left (flexible spaces share what is left over).
// Main-thread only.

#include "Platform/UI/BarButtonItem.h"
#include "Platform/UI/View.h"

#include <memory>
#include <vector>

namespace ui {

class Toolbar : public View {
public:
    static constexpr double kHeight = 44;

    explicit Toolbar(const gfx::Rect& frame = {});
    const char* className() const override { return "Toolbar"; }

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool v) { translucent_ = v; }
    const std::optional<gfx::Color>& barTintColor() const { return barTint_; }
    void setBarTintColor(std::optional<gfx::Color> c);

    gfx::Size sizeThatFits(gfx::Size size) const override;
    void layoutSubviews() override;

private:
    std::vector<std::shared_ptr<BarButtonItem>> items_;
    std::vector<std::shared_ptr<View>> views_;
    bool translucent_ = true;
    std::optional<gfx::Color> barTint_;
};

}  // namespace ui
