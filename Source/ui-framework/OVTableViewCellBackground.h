#pragma once
// The background every system cell installs; cells and their owners recognise it by its class.

#include "Platform/UI/View.h"

class OVTableViewCellBackground : public ui::View {
public:
    using ui::View::View;
    const char* className() const override { return "OVTableViewCellBackground"; }
};
