#pragma once
// Whether this client version may use the tracker service.

#include "Platform/Foundation/Object.h"

class OVTrackerServiceActivationChecker : public fnd::Object {
public:
    const char* className() const override { return "OVTrackerServiceActivationChecker"; }

    // Refreshes the cached tracker configuration (which may download it: call it off the
    // main thread) and applies its white and black lists of client versions.
    static bool isAllowed();
};
