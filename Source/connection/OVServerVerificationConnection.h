#pragma once
// One address's "/verify" check within a server verification: the address asked and the
// body bytes received so far.

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"
#include "Source/connection/OVServerAddress.h"

#include <memory>

class OVServerVerificationConnection : public fnd::Object {
public:
    explicit OVServerVerificationConnection(std::shared_ptr<OVServerAddress> address);
    const char* className() const override { return "OVServerVerificationConnection"; }

    const std::shared_ptr<OVServerAddress>& address() const { return address_; }
    const fnd::Data& receivedData() const { return receivedData_; }
    void appendData(const fnd::Data& data);

private:
    std::shared_ptr<OVServerAddress> address_;
    fnd::Data receivedData_;
};
