#pragma once
// One saved server connection: what the server list shows, how the server is found, the
// certificate it must present and the last address that worked. Object-valued fields are
// read and written as a whole from any thread; "displayName", "bonjourStatus" and
// "remoteStatus" are observable by key.

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"
#include "Source/connection/OVServerAddress.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class OVConnectionConfiguration : public fnd::Object {
public:
    // Connection types.
    static constexpr int32_t kConnectionTypeDiscovered = 0;  // DNS-SD and PIN records
    static constexpr int32_t kConnectionTypeCustom = 1;      // a typed host and port

    // An empty record that drops its cached address whenever the application enters the
    // background.
    OVConnectionConfiguration();
    ~OVConnectionConfiguration() override;
    const char* className() const override { return "OVConnectionConfiguration"; }

    std::optional<std::string> displayName() const;
    void setDisplayName(std::optional<std::string> value);
    std::optional<std::string> serverPin() const;
    void setServerPin(std::optional<std::string> value);
    std::optional<std::string> connectionId() const;
    void setConnectionId(std::optional<std::string> value);
    std::optional<std::string> remoteId() const;
    void setRemoteId(std::optional<std::string> value);
    std::optional<std::string> certificateHash() const;
    void setCertificateHash(std::optional<std::string> value);
    std::optional<std::string> addressesHash() const;
    void setAddressesHash(std::optional<std::string> value);

    int32_t connectionType() const;
    void setConnectionType(int32_t value);
    // 0 not set, 1 Mac, 2 Windows, 3 Linux.
    int32_t operatingSystem() const;
    void setOperatingSystem(int32_t value);
    // 1 seen by DNS-SD, 0 undecided, -1 not seen / left.
    int32_t bonjourStatus() const;
    void setBonjourStatus(int32_t value);
    // 1 reachable remotely, -1 not, 0 undecided.
    int32_t remoteStatus() const;
    void setRemoteStatus(int32_t value);
    bool multiUserMode() const;
    void setMultiUserMode(bool value);

    // The typed address; null for other records.
    std::shared_ptr<OVServerAddress> customAddress() const;
    void setCustomAddress(std::shared_ptr<OVServerAddress> value);
    // The last address the resolver delivered; never saved.
    std::shared_ptr<OVServerAddress> cachedAddress() const;
    void setCachedAddress(std::shared_ptr<OVServerAddress> value);

    // The identity proof: the SHA-1 text of the certificate hash between the two protocol
    // affixes; nothing without a certificate hash.
    std::optional<std::string> certificateHash2() const;

    // The did-enter-background action: forgets the cached address.
    void background();

    // The saved form (one element of the user-defaults array "connections").
    fnd::Value toDictionary() const;
    // A record from the saved form. Missing or mistyped entries leave their field at its
    // default; the status fields and the cached address always start empty.
    static std::shared_ptr<OVConnectionConfiguration> fromDictionary(const fnd::Value& dictionary);

private:
    struct Observation;

    template <class T>
    T get(const T& field) const
    {
        std::lock_guard<std::recursive_mutex> lock(synchronizedMutex());
        return field;
    }
    template <class T>
    T exchange(T& field, T value)
    {
        std::lock_guard<std::recursive_mutex> lock(synchronizedMutex());
        std::swap(field, value);
        return value;
    }

    std::optional<std::string> displayName_;
    std::optional<std::string> serverPin_;
    std::optional<std::string> connectionId_;
    std::optional<std::string> remoteId_;
    std::optional<std::string> certificateHash_;
    std::optional<std::string> addressesHash_;
    int32_t connectionType_ = 0;
    int32_t operatingSystem_ = 0;
    int32_t bonjourStatus_ = 0;
    int32_t remoteStatus_ = 0;
    bool multiUserMode_ = false;
    std::shared_ptr<OVServerAddress> customAddress_;
    std::shared_ptr<OVServerAddress> cachedAddress_;

    std::shared_ptr<Observation> observation_;
    fnd::NotificationCenter::Token backgroundToken_ = 0;
};
