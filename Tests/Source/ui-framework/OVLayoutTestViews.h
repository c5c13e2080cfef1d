/*
 * Supplies views that answer layout questions with values fixed at construction, so the suites can
 * work out expected frames by hand. Baseline and margin support come from interfaces mixed in
 * beside the view class, and addView builds a view of any such type and attaches it to its parent.
 */
#pragma once
// Small views for the frame-layout suites: a view with a fixed intrinsic size and text baseline,
// and a view that gives layout margins.

#include "Source/ui-framework/OVLayoutMarginProviderView.h"
#include "Source/ui-framework/OVViewWithBaselineSupport.h"

#include "Platform/UI/TableView.h"
#include "Platform/UI/View.h"

#include <memory>

namespace layout_test {

class SizedView : public ui::View {
public:
    explicit SizedView(gfx::Size intrinsic = {-1, -1}, const gfx::Rect& frame = {}) : ui::View(frame), size(intrinsic) {}
    gfx::Size intrinsicContentSize() const override { return size; }
    gfx::Size size;
};

class BaselineView : public ui::View, public OVViewWithBaselineSupport {
public:
    explicit BaselineView(float offset) : offset_(offset) {}
    float ovBaselineOffsetFromBottom() const override { return offset_; }

private:
    float offset_;
};

class MarginView : public ui::View, public OVLayoutMarginProviderView {
public:
    MarginView(const gfx::Rect& frame, gfx::EdgeInsets margins) : ui::View(frame), margins_(margins) {}
    gfx::EdgeInsets ovLayoutMargins() const override { return margins_; }

private:
    gfx::EdgeInsets margins_;
};

// Gives margins from a real table, which the cell and header adjustment needs among the
// superviews.
class MarginTableView : public ui::TableView, public OVLayoutMarginProviderView {
public:
    MarginTableView(const gfx::Rect& frame, gfx::EdgeInsets margins) : ui::TableView(frame), margins_(margins) {}
    gfx::EdgeInsets ovLayoutMargins() const override { return margins_; }

private:
    gfx::EdgeInsets margins_;
};

// Forwards the arguments to the constructor of T. With a null parent the view stands alone;
// otherwise the parent and the returned pointer share ownership.
template <class T = ui::View, class... A>
std::shared_ptr<T> addView(const std::shared_ptr<ui::View>& parent, A&&... args)
{
    auto v = std::make_shared<T>(std::forward<A>(args)...);
    if (parent) parent->addSubview(v);
    return v;
}

}  // namespace layout_test
