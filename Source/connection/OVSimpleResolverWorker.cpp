/*
 * Answers with the typed host and port themselves: a missing host is reported before a port of 0,
 * and each failure returns at once, so one call reports either an error or an address.
 */
#include "Source/connection/OVSimpleResolverWorker.h"

#include "Source/connection/OVError.h"

void OVSimpleResolverWorker::resolve()
{
    std::shared_ptr<OVServerAddress> typed = connection_ ? connection_->customAddress() : nullptr;
    if (!typed || typed->hostName().empty()) {
        didFailWithError(ovErrorWithCode(kOVErrorMissingHostOrPort, kOVMessageMissingHost));
        return;
    }
    if (typed->port() == 0) {
        didFailWithError(ovErrorWithCode(kOVErrorMissingHostOrPort, kOVMessageMissingPort));
        return;
    }
    const bool verified = needsVerification();
    didResolveAddress(OVServerAddress::addressWithHostName(typed->hostName(), typed->port()), verified);
}
