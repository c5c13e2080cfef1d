/*
 * Gathers the answer's body: pieces are appended in arrival order, so one split anywhere is whole
 * again here.
 */
#include "Source/connection/OVServerVerificationConnection.h"

OVServerVerificationConnection::OVServerVerificationConnection(std::shared_ptr<OVServerAddress> address)
    : address_(std::move(address))
{
}

void OVServerVerificationConnection::appendData(const fnd::Data& data)
{
    receivedData_.insert(receivedData_.end(), data.begin(), data.end());
}
