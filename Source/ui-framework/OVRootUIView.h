#pragma once
// The root view of the platform root controller: it is never detached, so removing it from its
// superview does nothing.

#include "Platform/UI/View.h"

class OVRootUIView : public ui::View {
public:
    using ui::View::View;
    const char* className() const override { return "OVRootUIView"; }
    void removeFromSuperview() override {}
};
