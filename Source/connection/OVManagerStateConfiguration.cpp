/*
 * Supplies the connection, user name and user id that a manager-state stream asks for. The base
 * class hands out stored values under one mutex, while the derived class keeps none and works out
 * each answer from the server and password managers when called.
 */
#include "Source/connection/OVManagerStateConfiguration.h"

#include "Source/connection/OVPasswordManager.h"
#include "Source/connection/OVServer.h"

OVManagerStateConfiguration::OVManagerStateConfiguration(std::shared_ptr<OVConnectionConfiguration> connection,
                                                         std::string userName, std::optional<std::string> userId)
    : connection_(std::move(connection)), userName_(std::move(userName)), userId_(std::move(userId))
{
}

std::shared_ptr<OVConnectionConfiguration> OVManagerStateConfiguration::connection() const
{
    // Guards the pointer only, not the record it points to.
    std::lock_guard<std::mutex> lock(mutex_);
    return connection_;
}

void OVManagerStateConfiguration::setConnection(std::shared_ptr<OVConnectionConfiguration> connection)
{
    // Storing a value sends no notice; a stream sees it when it next reads its configuration.
    std::lock_guard<std::mutex> lock(mutex_);
    connection_ = std::move(connection);
}

std::string OVManagerStateConfiguration::userName() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return userName_;
}

void OVManagerStateConfiguration::setUserName(std::string userName)
{
    std::lock_guard<std::mutex> lock(mutex_);
    userName_ = std::move(userName);
}

std::optional<std::string> OVManagerStateConfiguration::userId() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return userId_;
}

void OVManagerStateConfiguration::setUserId(std::optional<std::string> userId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    userId_ = std::move(userId);
}

std::shared_ptr<OVConnectionConfiguration> OVDefaultManagerStateConfiguration::connection() const
{
    // The values set through the inherited setters play no part in these overrides.
    return OVServer::currentConnection();
}

std::string OVDefaultManagerStateConfiguration::userName() const
{
    auto info = OVServer::currentServerInfo();
    // An empty name does not prevent a stream; only a missing connection or user id does.
    if (!info || !info->multiUserMode()) return std::string();
    auto connection = OVServer::currentConnection();
    if (!connection) return std::string();
    auto credentials = OVPasswordManager::instance()->credentialsForConnectionId(connection->connectionId(), true);
    if (!credentials) return std::string();
    return credentials->userName().value_or(std::string());
}

std::optional<std::string> OVDefaultManagerStateConfiguration::userId() const
{
    auto info = OVServer::currentServerInfo();
    // Without a user id the stream stays closed until a later check finds one.
    if (!info) return std::nullopt;
    return info->userId();
}
