/*
 * Keeps a value between two movable ends: each setter drags the other end along if they cross,
 * then passes the value through storeValue again.
 */
#include "Platform/UI/RangedValueControl.h"

#include <algorithm>
#include <cmath>

namespace ui {

void RangedValueControl::setMinimumValue(double v)
{
    min_ = v;
    if (max_ < min_) max_ = min_;
    storeValue(value_);
}

void RangedValueControl::setMaximumValue(double v)
{
    max_ = v;
    if (min_ > max_) min_ = max_;
    storeValue(value_);
}

void RangedValueControl::storeValue(double v)
{
    // Done first because std::clamp would return NaN unchanged.
    if (std::isnan(v)) v = min_;
    v = std::clamp(v, min_, std::max(min_, max_));
    if (v == value_) return;
    double before = value_;
    value_ = v;
    valueDidChange(before);
}

}  // namespace ui
