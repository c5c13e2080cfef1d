#pragma once
// The media server's self-description, sent with every answer to a JSON call ("serverInfo"):
// version, name, id, remote id, password salt, signed-in user, multi-user mode and operating
// system. The text fields and the version are read and written as a whole from any thread.

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"

#include <memory>
#include <optional>
#include <string>

class OVServerInfo : public fnd::Object {
public:
    OVServerInfo() = default;
    const char* className() const override { return "OVServerInfo"; }

    // A new object from the "serverInfo" dictionary; nullptr for anything that is not a
    // dictionary. Missing or mistyped members leave their field empty, 0.0 or false.
    static std::shared_ptr<OVServerInfo> deJSONize(const fnd::Value& dictionary);

    // The server software's version as a number (compared with minimums such as 201.01).
    double version() const;
    void setVersion(double value);
    std::optional<std::string> name() const;
    void setName(std::optional<std::string> value);
    // The server's id: the connection id of discovered and PIN records.
    std::optional<std::string> id() const;
    void setId(std::optional<std::string> value);
    // The id under which the tracker knows the server.
    std::optional<std::string> remoteId() const;
    void setRemoteId(std::optional<std::string> value);
    // The salt of the second password stage.
    std::optional<std::string> serverPasswordSalt() const;
    void setServerPasswordSalt(std::optional<std::string> value);
    // The signed-in user's id on the server.
    std::optional<std::string> userId() const;
    void setUserId(std::optional<std::string> value);
    bool multiUserMode() const;
    void setMultiUserMode(bool value);
    std::optional<std::string> operatingSystemName() const;
    void setOperatingSystemName(std::optional<std::string> value);
    std::optional<std::string> operatingSystemVersion() const;
    void setOperatingSystemVersion(std::optional<std::string> value);

    // True for the same object; otherwise equal version, name, id, password salt, user id and
    // multi-user mode (two missing texts are equal). The remote id and the operating system
    // are not compared.
    bool isEqual(const OVServerInfo* other) const;

private:
    template <class T>
    T get(const T& field) const
    {
        std::lock_guard<std::recursive_mutex> lock(synchronizedMutex());
        return field;
    }
    template <class T>
    void put(T& field, T value)
    {
        std::lock_guard<std::recursive_mutex> lock(synchronizedMutex());
        field = std::move(value);
    }

    double version_ = 0.0;
    std::optional<std::string> name_;
    std::optional<std::string> id_;
    std::optional<std::string> remoteId_;
    std::optional<std::string> serverPasswordSalt_;
    std::optional<std::string> userId_;
    bool multiUserMode_ = false;
    std::optional<std::string> operatingSystemName_;
    std::optional<std::string> operatingSystemVersion_;
};
