/*
 * Carries four values, fixed at construction, that OVTethraSession reads when its socket opens and
 * writes into the clientInfo dictionary of its hello payload.
 */
#pragma once
// How the client introduces itself in the hello of a WebSocket message session. Immutable.

#include "Platform/Foundation/Object.h"

#include <string>

class OVTethraClientInfo : public fnd::Object {
public:
    OVTethraClientInfo(std::string clientId, std::string displayName, std::string userAgent, double version)
        : clientId_(std::move(clientId)), displayName_(std::move(displayName)), userAgent_(std::move(userAgent)),
          version_(version)
    {
    }
    const char* className() const override { return "OVTethraClientInfo"; }

    const std::string& clientId() const { return clientId_; }
    const std::string& displayName() const { return displayName_; }
    const std::string& userAgent() const { return userAgent_; }
    double version() const { return version_; }

private:
    // Const members rule out assigning one object over another, so everyone sharing a pointer to
    // it reads the same values for its whole life.
    const std::string clientId_;
    const std::string displayName_;
    const std::string userAgent_;
    const double version_;
};
