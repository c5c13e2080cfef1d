#pragma once
// The home pane behind the browse pane. Until the main menu exists it is a plain dark pane.
// Main thread only.

#include "Source/ui-framework/OVViewController.h"

class OVHomeController : public OVViewController {
public:
    const char* className() const override { return "OVHomeController"; }
    void loadView() override;
};
