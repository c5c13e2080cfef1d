#pragma once
// One running load of an item's details (Orvane_OVItem::loadDetailsWithCallback): the caller keeps it to
// cancel. Main thread only.

#include <memory>

#include "Platform/Foundation/Object.h"
#include "Source/connection/OVCallHandle.h"

class OVItemDetailsLoadHandle : public fnd::Object {
public:
    const char* className() const override { return "OVItemDetailsLoadHandle"; }

    // Set once by cancel(), never cleared.
    bool cancelled() const { return cancelled_; }
    // Marks the load cancelled (its block is not called any more) and cancels the running "loadItems" call.
    void cancel();

    // The "loadItems" call running now; nullptr while no server call runs.
    const std::shared_ptr<OVCallHandle>& callHandle() const { return callHandle_; }
    void setCallHandle(std::shared_ptr<OVCallHandle> handle) { callHandle_ = std::move(handle); }
    bool loadingDetailsFromServer() const { return callHandle_ != nullptr; }

private:
    bool cancelled_ = false;
    std::shared_ptr<OVCallHandle> callHandle_;
};
