#pragma once

#include "Platform/Foundation/Object.h"
#include "Platform/UI/View.h"

#include <memory>

// One utility view of a cell, with a fixed width or -1 to ask the view.
class OVSwipableTableViewCellUtilityViewRecord : public fnd::Object {
public:
    const char* className() const override { return "OVSwipableTableViewCellUtilityViewRecord"; }
    float widthForHeight(float height) const;
    float width() const { return width_; }
    void setWidth(float w) { width_ = w; }
    const std::shared_ptr<ui::View>& view() const { return view_; }
    void setView(std::shared_ptr<ui::View> v) { view_ = std::move(v); }

private:
    float width_ = -1;
    std::shared_ptr<ui::View> view_;
};
