#pragma once
// What a manager-state stream follows: the connection record whose server it listens to, the
// user name sent in its request, and the user id (no stream is opened without one; a change of
// it restarts the stream). The plain record holds fixed values (the download engine opens such
// a stream for its own connection); the default one reads the application's current
// connection, server information and stored credentials every time it is asked.

#include "Platform/Foundation/Object.h"
#include "Source/connection/OVConnectionConfiguration.h"

#include <memory>
#include <optional>
#include <string>

class OVManagerStateConfiguration : public fnd::Object {
public:
    OVManagerStateConfiguration() = default;
    OVManagerStateConfiguration(std::shared_ptr<OVConnectionConfiguration> connection, std::string userName,
                                std::optional<std::string> userId);
    const char* className() const override { return "OVManagerStateConfiguration"; }

    virtual std::shared_ptr<OVConnectionConfiguration> connection() const;
    void setConnection(std::shared_ptr<OVConnectionConfiguration> connection);
    virtual std::string userName() const;
    void setUserName(std::string userName);
    virtual std::optional<std::string> userId() const;
    void setUserId(std::optional<std::string> userId);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<OVConnectionConfiguration> connection_;
    std::string userName_;
    std::optional<std::string> userId_;
};

class OVDefaultManagerStateConfiguration : public OVManagerStateConfiguration {
public:
    const char* className() const override { return "OVDefaultManagerStateConfiguration"; }

    // The application's current connection.
    std::shared_ptr<OVConnectionConfiguration> connection() const override;
    // Empty unless the current server says multi-user mode; then the user name of the
    // credentials stored for the current connection (empty when there are none).
    std::string userName() const override;
    // The user id of the current server information; nothing while none is known.
    std::optional<std::string> userId() const override;
};
