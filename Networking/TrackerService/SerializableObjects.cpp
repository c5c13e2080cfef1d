#include "Networking/TrackerService/SerializableObjects.h"

#include "Logging/MessageContext.h"

#include <Poco/Exception.h>

#include <cstring>

OV_LOG_CATEGORY("core.trackerService")

namespace Orvane::Brevant::Networking::TrackerService {

namespace {

// The member when present and not null.
const Json::Value* required(const Json::Value& object, const char* name)
{
    if (!object.isObject())
        return nullptr;
    const Json::Value* member = object.find(name, name + std::strlen(name));
    return member && !member->isNull() ? member : nullptr;
}

// A text member as the JSON library converts it: numbers and booleans give their text,
// null the empty text. Objects and arrays raise Json::LogicError.
String text(const Json::Value& value) { return String(value.asString()); }

} // namespace

TrackerSerializableObject::~TrackerSerializableObject() = default;
ServerStateProperty::~ServerStateProperty() = default;

// --- AddressAndPort ---------------------------------------------------------------------------

bool AddressAndPort::serialize(Json::Value& value) const
{
    try {
        std::string host = _address.host().toString();
        const std::string::size_type scope = host.find('%');
        if (scope != std::string::npos) {
            host.erase(scope);
            if (!host.empty() && host.front() == '[')
                host.erase(0, 1);
            host = "[" + host + "]";
        }
        value["address"] = host;
        value["port"] = static_cast<Json::Int>(_address.port());
        value["remote"] = _remote;
        return true;
    } catch (const Json::Exception&) {
        return false;
    }
}

bool AddressAndPort::deserialize(const Json::Value& value)
{
    const Json::Value* address = required(value, "address");
    const Json::Value* port = required(value, "port");
    const Json::Value* remote = required(value, "remote");
    if (!address || !port || !remote)
        return false;
    std::string host;
    Json::Int64 number = 0;
    bool isRemote = false;
    try {
        host = address->asString();
        number = port->asInt64();
        isRemote = remote->asBool();
    } catch (const Json::Exception&) {
        return false;
    }
    try {
        _address = Poco::Net::SocketAddress(host, static_cast<Poco::UInt16>(number & 0xffff));
    } catch (const Poco::Exception&) {
        OV_LOG_ERROR(this, "couldn't parse address: %s:%d", host.c_str(), static_cast<int>(number));
        return false;
    }
    _remote = isRemote;
    return true;
}

// --- property tree --------------------------------------------------------------------------

ServerStateProperty::Ptr propertyFromJson(const Json::Value& value, const String& name)
{
    switch (value.type()) {
    case Json::nullValue:
        return nullptr;
    case Json::stringValue:
        return new TextProperty(name, value.asString());
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
        return new DoubleProperty(name, value.asDouble());
    case Json::booleanValue:
        return new BoolProperty(name, value.asBool());
    case Json::arrayValue: {
        PropertyVector children;
        for (const Json::Value& element : value)
            children.push_back(propertyFromJson(element, String()));
        return new ListProperty(name, std::move(children));
    }
    case Json::objectValue: {
        PropertyMap children;
        for (const std::string& member : value.getMemberNames())
            children[member] = propertyFromJson(value[member], String(member));
        return new MapProperty(name, std::move(children));
    }
    }
    return nullptr;
}

namespace {

// The JSON value of a node.
Json::Value propertyValue(const ServerStateProperty& property)
{
    if (auto* b = dynamic_cast<const BoolProperty*>(&property))
        return Json::Value(b->value());
    if (auto* d = dynamic_cast<const DoubleProperty*>(&property))
        return Json::Value(d->value());
    if (auto* t = dynamic_cast<const TextProperty*>(&property))
        return Json::Value(t->value());
    if (auto* m = dynamic_cast<const MapProperty*>(&property)) {
        Json::Value object(Json::objectValue);
        for (const auto& [key, child] : m->value())
            writeProperty(child.get(), object, key);
        return object;
    }
    if (auto* l = dynamic_cast<const ListProperty*>(&property)) {
        Json::Value array(Json::arrayValue);
        for (const auto& child : l->value())
            if (child)
                array.append(propertyValue(*child));
        return array;
    }
    return Json::Value();
}

} // namespace

void writeProperty(const ServerStateProperty* property, Json::Value& object, const std::string& name)
{
    if (property)
        object[name] = propertyValue(*property);
}

// --- ServerState ------------------------------------------------------------------------------

bool ServerState::serialize(Json::Value& value) const
{
    try {
        value["serverPin"] = _serverPin.str();
        value["serverId"] = _serverId.str();
        value["remoteId"] = _remoteId.str();
        value["certificateHash"] = _certificateHash.str();
        Json::Value list(Json::arrayValue);
        for (const AddressAndPort::Ptr& address : _addresses) {
            Json::Value entry(Json::objectValue);
            if (!address || !address->serialize(entry)) {
                OV_LOG_ERROR(this, "Failed to serialize address!");
                return false;
            }
            list.append(entry);
        }
        value["addresses"] = list;
        value["addressesHash"] = _addressesHash.str();
        if (_publicProperties)
            writeProperty(_publicProperties.get(), value, _publicProperties->name().str());
        return true;
    } catch (const Json::Exception&) {
        return false;
    }
}

bool ServerState::deserialize(const Json::Value& value)
{
    _serverPin = String();
    _serverId = String();
    _remoteId = String();
    _certificateHash = String();
    _addressesHash = String();
    _addresses.clear();

    const Json::Value* pin = required(value, "serverPin");
    const Json::Value* id = required(value, "serverId");
    const Json::Value* remoteId = required(value, "remoteId");
    const Json::Value* hash = required(value, "certificateHash");
    const Json::Value* addresses = required(value, "addresses");
    if (!pin || !id || !remoteId || !hash || !addresses)
        return false;
    try {
        _serverPin = text(*pin);
        _serverId = text(*id);
        _remoteId = text(*remoteId);
        _certificateHash = text(*hash);

        _publicProperties = propertyFromJson(value["publicProperties"], String("publicProperties"));

        if (!addresses->isArray())
            return false;
        for (const Json::Value& element : *addresses) {
            AddressAndPort::Ptr address = new AddressAndPort();
            if (!address->deserialize(element)) {
                OV_LOG_ERROR(this, "Failed to deserialize address object");
                return false;
            }
            _addresses.push_back(address);
        }
        const Json::Value* addressesHash = required(value, "addressesHash");
        _addressesHash = addressesHash ? text(*addressesHash) : String();
        return true;
    } catch (const Json::Exception&) {
        return false;
    }
}

// --- PresenceRequest --------------------------------------------------------------------------

bool PresenceRequest::serialize(Json::Value& value) const
{
    try {
        value["serverId"] = _serverId.str();
        value["addressesHash"] = _addressesHash.str();
        return true;
    } catch (const Json::Exception&) {
        return false;
    }
}

bool PresenceRequest::deserialize(const Json::Value& value)
{
    _serverId = String();
    _addressesHash = String();
    const Json::Value* id = required(value, "serverId");
    const Json::Value* hash = required(value, "addressesHash");
    if (!id || !hash)
        return false;
    try {
        _serverId = text(*id);
        _addressesHash = text(*hash);
        return true;
    } catch (const Json::Exception&) {
        return false;
    }
}

} // namespace Orvane::Brevant::Networking::TrackerService
