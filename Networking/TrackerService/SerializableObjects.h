#pragma once

// The tracker's records and their JSON forms: a server's state with its addresses and
// its tree of public properties, and the request of a presence wait.

#include "Server/Foundation/AutoPtr.h"
#include "Server/Foundation/List.h"
#include "Server/Foundation/RefCountedObject.h"
#include "Server/Foundation/String.h"

#include <Poco/Net/SocketAddress.h>

#include <json/json.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Orvane::Brevant::Networking::TrackerService {

using Orvane::Foundation::AutoPtr;
using Orvane::Foundation::List;
using Orvane::Foundation::String;

// A record with a JSON form. serialize adds members to the given value and leaves the
// others alone; deserialize reads the members it knows and ignores the rest. Both answer
// false for a record they cannot write or read, also for members of the wrong JSON type.
class TrackerSerializableObject : public Orvane::Foundation::RefCountedObject
{
public:
    virtual bool serialize(Json::Value& value) const = 0;
    virtual bool deserialize(const Json::Value& value) = 0;

protected:
    ~TrackerSerializableObject() override;
};

// A tracker answer names a server's addresses, host names among them, and every name costs a
// blocking lookup that cannot be cancelled: an answer is read only so far as these bounds allow.
// At most this many addresses of each kind (local, remote) of a server are kept, the first ones of
// each kind in the answer's order; the rest are dropped unread (and logged).
constexpr std::size_t kMaxServerAddresses = 16;
// The time all name lookups of one server state take together; they run side by side, and a
// name not resolved by then is dropped (and logged).
constexpr std::chrono::milliseconds kAddressLookupTime{5000};
// Lookups still running in the process, those past their time included (each finishes on a thread
// of its own); a name met while this many run is dropped without a lookup.
constexpr int kMaxRunningAddressLookups = 64;

// How a host name that is no address literal becomes a socket address: by default the network
// library's blocking lookup (IPv4 first). It raises a Poco exception for a name that does not resolve.
using AddressLookup = std::function<Poco::Net::SocketAddress(const std::string& host, Poco::UInt16 port)>;
// For tests: another lookup and another time for the lookups of one state; a null lookup and a
// zero time bring the defaults back.
void setAddressLookupForTesting(AddressLookup lookup, std::chrono::milliseconds time = {});
// Name lookups running now, those past their time included.
int runningAddressLookups();

// One address of a server: {"address": text, "port": integer, "remote": boolean}.
class AddressAndPort : public TrackerSerializableObject
{
public:
    using Ptr = AutoPtr<AddressAndPort>;

    AddressAndPort() = default;

    bool serialize(Json::Value& value) const override;
    // An address that is no literal is resolved (IPv4 first), waiting at most
    // kAddressLookupTime: a name without an answer by then does not read. A port outside
    // 0 to 65535 keeps its low 16 bits.
    bool deserialize(const Json::Value& value) override;

    const Poco::Net::SocketAddress& address() const { return _address; }
    void setAddress(const Poco::Net::SocketAddress& address) { _address = address; }
    // The tracker's flag: a remote (true) or local (false) address.
    bool isRemote() const { return _remote; }
    void setRemote(bool remote) { _remote = remote; }

private:
    Poco::Net::SocketAddress _address;
    bool _remote = false;
};

// A node of the public-property tree. Leaves hold a bool, a double or a text; inner
// nodes a list (children without names) or a map (children named by their keys). Lists
// and maps may hold null entries, for JSON nulls.
class ServerStateProperty : public Orvane::Foundation::RefCountedObject
{
public:
    using Ptr = AutoPtr<ServerStateProperty>;

    explicit ServerStateProperty(const String& name) : _name(name) {}
    const String& name() const { return _name; }

protected:
    ~ServerStateProperty() override;

private:
    String _name;
};

template <class T>
class CustomServerStateProperty : public ServerStateProperty
{
public:
    CustomServerStateProperty(const String& name, T value) : ServerStateProperty(name), _value(std::move(value)) {}
    const T& value() const { return _value; }
    T& value() { return _value; }

private:
    T _value;
};

using PropertyVector = std::vector<ServerStateProperty::Ptr>;
using PropertyMap = std::map<std::string, ServerStateProperty::Ptr>;
using BoolProperty = CustomServerStateProperty<bool>;
using DoubleProperty = CustomServerStateProperty<double>;
using TextProperty = CustomServerStateProperty<std::string>;
using ListProperty = CustomServerStateProperty<PropertyVector>;
using MapProperty = CustomServerStateProperty<PropertyMap>;

// The node for a JSON value under a name; null for a JSON null.
ServerStateProperty::Ptr propertyFromJson(const Json::Value& value, const String& name);
// Writes the node under name into a JSON object; a null node writes nothing.
void writeProperty(const ServerStateProperty* property, Json::Value& object, const std::string& name);

// A media server as the tracker describes it.
class ServerState : public TrackerSerializableObject
{
public:
    using Ptr = AutoPtr<ServerState>;

    ServerState() = default;

    bool serialize(Json::Value& value) const override;
    // Requires "serverPin", "serverId", "remoteId", "certificateHash" and an "addresses"
    // array whose every element reads, within the bounds above: the elements past the first
    // kMaxServerAddresses of their kind, and names without an answer in time, are dropped and
    // logged, the others kept in order. "publicProperties" and "addressesHash" are optional. A failed read
    // leaves the record partly filled.
    bool deserialize(const Json::Value& value) override;

    const String& serverPin() const { return _serverPin; }
    const String& serverId() const { return _serverId; }
    const String& remoteId() const { return _remoteId; }
    const String& certificateHash() const { return _certificateHash; }
    const List<AddressAndPort::Ptr>& addresses() const { return _addresses; }
    const ServerStateProperty::Ptr& publicProperties() const { return _publicProperties; }
    const String& addressesHash() const { return _addressesHash; }

    void setServerPin(const String& value) { _serverPin = value; }
    void setServerId(const String& value) { _serverId = value; }
    void setRemoteId(const String& value) { _remoteId = value; }
    void setCertificateHash(const String& value) { _certificateHash = value; }
    List<AddressAndPort::Ptr>& addresses() { return _addresses; }
    void setPublicProperties(const ServerStateProperty::Ptr& value) { _publicProperties = value; }
    void setAddressesHash(const String& value) { _addressesHash = value; }

private:
    // The address list within the bounds above; false when an element does not read.
    bool readAddresses(const Json::Value& addresses);

    String _serverPin;
    String _serverId;
    String _remoteId;
    String _certificateHash;
    List<AddressAndPort::Ptr> _addresses;
    ServerStateProperty::Ptr _publicProperties;
    String _addressesHash;
};

// What a presence wait asks the tracker: {"serverId": text, "addressesHash": text}.
class PresenceRequest : public TrackerSerializableObject
{
public:
    using Ptr = AutoPtr<PresenceRequest>;

    PresenceRequest(const String& serverId, const String& addressesHash)
        : _serverId(serverId), _addressesHash(addressesHash)
    {
    }

    bool serialize(Json::Value& value) const override;
    bool deserialize(const Json::Value& value) override;

    const String& serverId() const { return _serverId; }
    const String& addressesHash() const { return _addressesHash; }

private:
    String _serverId;
    String _addressesHash;
};

} // namespace Orvane::Brevant::Networking::TrackerService
