#pragma once
// What every server call returns to its caller: a weak reference to the call, to cancel it, and
// when it was made. The server facade makes a caller's handle follow the automatic repetitions
// of its call (after a password prompt or a learned certificate). Main thread only.

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"

#include <memory>

class OVCall;

class OVCallHandle : public fnd::Object {
public:
    // Refers to the call weakly; the creation date is now.
    explicit OVCallHandle(const std::shared_ptr<OVCall>& call);
    const char* className() const override { return "OVCallHandle"; }

    std::shared_ptr<OVCall> call() const { return call_.lock(); }
    fnd::Date creationDate() const { return creationDate_; }

    // Cancels the call (not on the user's request: its cancel block gets false) and lets go of it.
    void cancel();
    // Cancels the call only when it has not started yet (it waits for the throttle); true when
    // it did, and then lets go of it.
    bool cancelIfNotInProgress();
    // The call still exists.
    bool alive() const { return !call_.expired(); }
    // Takes over the other handle's call and creation date.
    void assign(const std::shared_ptr<OVCallHandle>& other);

private:
    std::weak_ptr<OVCall> call_;
    fnd::Date creationDate_;
};
