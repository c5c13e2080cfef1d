#pragma once
// A scroll view for a label that may scroll while taps still reach the view around it: touches
// that begin, move and end on it go straight to its superview. Main thread only.

#include "Platform/UI/ScrollView.h"

class OVLabelScrollView : public ui::ScrollView {
public:
    using ui::ScrollView::ScrollView;
    const char* className() const override { return "OVLabelScrollView"; }

    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
};
