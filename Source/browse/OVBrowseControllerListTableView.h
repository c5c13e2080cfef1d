#pragma once
// The browse list's table: the system's table without the side margins wide tables take, so its
// rows and separators run from edge to edge. Main thread only.

#include "Source/ui-framework/OVTableView.h"

class OVBrowseControllerListTableView : public OVTableView {
public:
    using OVTableView::OVTableView;
    const char* className() const override { return "OVBrowseControllerListTableView"; }
    gfx::EdgeInsets ovLayoutMargins() const override { return {}; }
};
