#include "Source/connection/OVServerPinResolver.h"

#include "Platform/Foundation/Console.h"
#include "Source/connection/OVConnectionInputChecks.h"
#include "Source/connection/OVError.h"
#include "Source/connection/OVTrackerServerPinResolver.h"
#include "Source/core/OVExecution.h"

namespace {

constexpr const char* kVeilLabel = "Resolving PIN";
constexpr const char* kVeilDescription = "Getting Server ID\u2026";


}  // namespace

OVServerPinResolver::~OVServerPinResolver()
{
    fnd::Console::debug("OVServerPinResolver dealloc");
    dropVeil();
}

std::string OVServerPinResolver::maskedPin(const std::string& pin)
{
    // A fixed mask: not even the length of the PIN shows.
    (void)pin;
    return "******";
}

void OVServerPinResolver::resolvePin(const std::string& pin, Resolved onResolved, ErrorBlock onError,
                                     CancelBlock onCancel)
{
    auto resolver = std::make_shared<OVServerPinResolver>();
    resolver->startResolvingPin(pin, std::move(onResolved), std::move(onError), std::move(onCancel));
}

void OVServerPinResolver::startResolvingPin(const std::string& pin, Resolved onResolved, ErrorBlock onError,
                                            CancelBlock onCancel)
{
    pin_ = pin;
    resolved_ = onResolved ? std::move(onResolved) : [](const std::string&, const std::string&, const std::string&) {};
    error_ = onError ? std::move(onError) : [](const fnd::ErrorPtr&) {};
    cancel_ = onCancel ? std::move(onCancel) : [] {};
    resolve();
}

void OVServerPinResolver::resolve()
{
    auto self = std::static_pointer_cast<OVServerPinResolver>(shared_from_this());
    std::weak_ptr<OVServerPinResolver> weakSelf = self;

    veil_ = OVProgressVeil::make();
    veil_->setLabel(kVeilLabel);
    veil_->setDescription(kVeilDescription);
    veil_->setDuration(kVeilDuration);
    veil_->setCancel([weakSelf] {
        if (auto resolver = weakSelf.lock()) resolver->cancel();
    });
    veil_->show();

    // The lookup answers on a tracker worker; everything it brings is moved to the main
    // thread before any state is touched. Its blocks keep this resolver alive.
    auto lookup = std::make_shared<OVTrackerServerPinResolver>();
    lookup->getServerId(
        pin_,
        [self](const std::string& serverId, const std::string& remoteId, const std::string& certificateHash) {
            ovPerformBlockOnMainThread([self, serverId, remoteId, certificateHash] {
                self->lookupSucceeded(serverId, remoteId, certificateHash);
            });
        },
        [self](int32_t code, const std::string& message) {
            (void)code;  // the caller sees the lookup failure as one code of its own
            ovPerformBlockOnMainThread([self, message] { self->lookupFailed(message); });
        });
}

void OVServerPinResolver::lookupSucceeded(const std::string& serverId, const std::string& remoteId,
                                          const std::string& certificateHash)
{
    // The server id becomes a connection id (file names, keys): one outside the strict alphabet
    // and length takes the error path and never reaches the log.
    if (!ovinput::isValidServerId(serverId)) {
        lookupFailed("The tracker answered an invalid server id.");
        return;
    }
    // The PIN and the remote id (the key of the server's state at the tracker) stay out of the log.
    (void)remoteId;
    // For developers: the log file has it (the terminal too with --verbose).
    fnd::Console::debugf("Server pin %s translated via tracker service to public ID %s and remote ID %s",
                         maskedPin(pin_).c_str(), serverId.c_str(), maskedPin(remoteId).c_str());
    dropVeil();
    if (cancelled_ || finished_) return;
    finished_ = true;
    Resolved resolved = std::move(resolved_);
    error_ = nullptr;
    cancel_ = nullptr;
    resolved(serverId, remoteId, certificateHash);
}

void OVServerPinResolver::lookupFailed(const std::string& message)
{
    dropVeil();
    if (cancelled_ || finished_) return;
    finished_ = true;
    ErrorBlock error = std::move(error_);
    resolved_ = nullptr;
    cancel_ = nullptr;
    error(ovErrorWithCode(kOVErrorTrackerResolutionFailed,
                          ovFormatMessage(kOVMessageTrackerPinLookupFailedFormat, message)));
}

void OVServerPinResolver::cancel()
{
    if (cancelled_ || finished_) return;
    auto self = shared_from_this();
    fnd::Console::log("OVServerPinResolver cancel");
    dropVeil();
    cancelled_ = true;
    CancelBlock cancelBlock = std::move(cancel_);
    resolved_ = nullptr;
    error_ = nullptr;
    if (cancelBlock) cancelBlock();
}

void OVServerPinResolver::dropVeil()
{
    if (!veil_) return;
    std::shared_ptr<OVProgressVeil> veil = std::move(veil_);
    veil_.reset();
    veil->hide();
}
