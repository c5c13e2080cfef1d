#pragma once
// What the server said about itself in the hello of a WebSocket message session. Immutable;
// members the server left out are absent (the version 0).

#include "Platform/Foundation/Object.h"

#include <optional>
#include <string>

class OVTethraServerInfo : public fnd::Object {
public:
    OVTethraServerInfo(std::optional<std::string> serverId, std::optional<std::string> displayName,
                       std::optional<std::string> serverName, double version)
        : serverId_(std::move(serverId)), displayName_(std::move(displayName)), serverName_(std::move(serverName)),
          version_(version)
    {
    }
    const char* className() const override { return "OVTethraServerInfo"; }

    const std::optional<std::string>& serverId() const { return serverId_; }
    const std::optional<std::string>& displayName() const { return displayName_; }
    const std::optional<std::string>& serverName() const { return serverName_; }
    double version() const { return version_; }

private:
    const std::optional<std::string> serverId_;
    const std::optional<std::string> displayName_;
    const std::optional<std::string> serverName_;
    const double version_;
};
