/*
 * Looks up a media server by service name through DNS-SD and reports one address or one error.
 * resolve starts the service and a slightly later safety timer; whichever of the service's reports
 * or the timer comes first goes on to stopService, which clears service_ and so turns later
 * arrivals away. While the lookup runs the worker holds a reference to itself, and stopService
 * gives that up, so the methods that call it first take a local reference.
 */
#include "Source/connection/OVBonjourResolverWorker.h"

#include "Platform/Foundation/Console.h"
#include "Server/Foundation/ProtocolConstants.h"
#include "Source/connection/OVError.h"

OVBonjourResolverWorker::OVBonjourResolverWorker(std::shared_ptr<OVConnectionResolver> resolver,
                                                 bool forceVerification, double timeout)
    : OVConnectionResolverWorker(std::move(resolver), forceVerification), timeout_(timeout)
{
}

OVBonjourResolverWorker::~OVBonjourResolverWorker()
{
    if (safetyNet_) safetyNet_->cancel();
    if (service_) {
        // Detached before stopping, so that nothing the stop sets off can reach a worker being
        // destroyed.
        service_->setDelegate({});
        service_->stop();
    }
}

std::shared_ptr<OVProgressVeil> OVBonjourResolverWorker::createVeil()
{
    auto veil = OVProgressVeil::make();
    veil->setLabel("Resolving Connection");
    veil->setDescription("Getting IP address from Bonjour...");
    veil->setDuration(timeout_);
    return veil;
}

void OVBonjourResolverWorker::resolve()
{
    if (started_) return;  // resolves once
    started_ = true;
    auto self = std::static_pointer_cast<OVBonjourResolverWorker>(shared_from_this());
    selfReference_ = self;
    const std::string name = connection_ ? connection_->connectionId().value_or("") : "";
    service_ = net::Service::make(net::kDnsSdLocalDomain,
                                  Orvane::Foundation::ProtocolConstants::mediaServerServiceType, name);
    service_->setDelegate(std::static_pointer_cast<net::ServiceDelegate>(self));
    service_->resolveWithTimeout(timeout_);
    // Should the service never report either way, the failure path runs all the same.
    std::weak_ptr<OVBonjourResolverWorker> weakSelf = self;
    // One second beyond the service's own limit, which leaves its report time to come first: a
    // time-out of 10 seconds puts this at 11. The weak reference lets the worker go once the
    // lookup is over.
    safetyNet_ = fnd::RunLoop::main().performAfter(timeout_ + 1.0, [weakSelf] {
        if (auto worker = weakSelf.lock()) worker->notResolved();
    });
}

void OVBonjourResolverWorker::serviceDidResolveAddress(net::Service& service)
{
    // stopService drops selfReference_, possibly the last owner; this one keeps the members valid
    // until the method returns.
    auto self = std::static_pointer_cast<OVBonjourResolverWorker>(shared_from_this());
    if (!service_ || &service != service_.get()) return;
    if (cancelled()) {
        stopService();
        return;
    }
    const auto& addresses = service.addresses();
    if (addresses.empty()) {
        fnd::Console::log("Service resolved but without addresses!");
        notResolved();
        return;
    }
    std::string host = service.hostName();
    // The first IPv4 address wins, wherever it stands in the list; with none, the service's host
    // name is used.
    for (const auto& address : addresses) {
        if (address.family == net::ServiceAddress::Family::IPv4) {
            host = address.address;
            break;
        }
    }
    // Read before stopService, which may release the service behind this reference.
    const int32_t port = service.port();
    stopService();
    didResolveAddress(OVServerAddress::addressWithHostName(host, port), false);
}

void OVBonjourResolverWorker::serviceDidNotResolve(net::Service& service, const fnd::ErrorPtr&)
{
    if (!service_ || &service != service_.get()) return;
    notResolved();
}

void OVBonjourResolverWorker::notResolved()
{
    auto self = std::static_pointer_cast<OVBonjourResolverWorker>(shared_from_this());
    if (!service_) return;  // only the first arrival acts
    stopService();
    // A cancelled worker has still stopped its service above, but reports no failure.
    if (cancelled()) return;
    didFailWithError(ovErrorWithCode(kOVErrorBonjourResolutionFailed, kOVMessageBonjourResolutionFailed));
}

void OVBonjourResolverWorker::cancel()
{
    auto self = shared_from_this();
    OVConnectionResolverWorker::cancel();
    stopService();
}

void OVBonjourResolverWorker::stopService()
{
    if (safetyNet_) {
        safetyNet_->cancel();
        safetyNet_.reset();
    }
    if (service_) {
        // Moved out first, so a report made during the stop finds service_ empty and is ignored.
        std::shared_ptr<net::Service> service = std::move(service_);
        service_.reset();
        service->setDelegate({});
        service->stop();
    }
    selfReference_.reset();
}
