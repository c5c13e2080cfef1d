#pragma once
// Turns the server PIN a user types into the server's identity (server id, remote id and
// certificate hash) through the tracker's PIN lookup, while a veil shows "Resolving PIN".
// Reports once, on the main thread: resolved, error (code 5), or, when the user cancels
// through the veil, the cancel block; a lookup that answers after the cancellation is
// ignored. The PIN is never written to the console.

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Source/connection/OVProgressVeil.h"

#include <functional>
#include <memory>
#include <string>

class OVServerPinResolver : public fnd::Object {
public:
    using Resolved = std::function<void(const std::string& serverId, const std::string& remoteId,
                                        const std::string& certificateHash)>;
    using ErrorBlock = std::function<void(const fnd::ErrorPtr& error)>;
    using CancelBlock = std::function<void()>;

    // The veil's expected duration of a lookup, in seconds.
    static constexpr double kVeilDuration = 10.0;

    OVServerPinResolver() = default;
    ~OVServerPinResolver() override;
    const char* className() const override { return "OVServerPinResolver"; }

    // Makes a resolver and starts it; it keeps itself alive until the lookup has answered.
    // Main thread.
    static void resolvePin(const std::string& pin, Resolved onResolved, ErrorBlock onError, CancelBlock onCancel);
    // Stores the PIN and the blocks (empty ones do nothing) and starts the lookup.
    void startResolvingPin(const std::string& pin, Resolved onResolved, ErrorBlock onError, CancelBlock onCancel);

    // Hides the veil, calls the cancel block and ignores the lookup's late answer. Only the
    // first call acts, and none after a report.
    void cancel();
    bool isCancelled() const { return cancelled_; }

    // The veil while the lookup runs; null before and after.
    const std::shared_ptr<OVProgressVeil>& veil() const { return veil_; }

    // The PIN as it may appear in diagnostics: never its digits.
    static std::string maskedPin(const std::string& pin);

private:
    void resolve();
    void dropVeil();
    void lookupSucceeded(const std::string& serverId, const std::string& remoteId, const std::string& certificateHash);
    void lookupFailed(const std::string& message);

    std::shared_ptr<OVProgressVeil> veil_;
    std::string pin_;
    Resolved resolved_;
    ErrorBlock error_;
    CancelBlock cancel_;
    bool cancelled_ = false;
    bool finished_ = false;
};
