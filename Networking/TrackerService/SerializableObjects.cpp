#include "Networking/TrackerService/SerializableObjects.h"

#include "Logging/MessageContext.h"

#include <Poco/Exception.h>
#include <Poco/Net/IPAddress.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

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

// What an address element says, read before any lookup.
struct AddressEntry
{
    std::string host;
    Json::Int64 port = 0;
    bool remote = false;

    Poco::UInt16 port16() const { return static_cast<Poco::UInt16>(port & 0xffff); }
};

// The three members of an address element; false for a missing one or one of the wrong type.
bool readEntry(const Json::Value& value, AddressEntry& entry)
{
    const Json::Value* address = required(value, "address");
    const Json::Value* port = required(value, "port");
    const Json::Value* remote = required(value, "remote");
    if (!address || !port || !remote)
        return false;
    try {
        entry.host = address->asString();
        entry.port = port->asInt64();
        entry.remote = remote->asBool();
    } catch (const Json::Exception&) {
        return false;
    }
    return true;
}

// A host name from the answer as a log line shows it: the start of a long one.
std::string shown(const std::string& host)
{
    constexpr std::size_t kShown = 200;
    return host.size() <= kShown ? host : host.substr(0, kShown) + "...";
}

struct LookupSettings
{
    std::mutex mutex;
    AddressLookup lookup;
    std::chrono::milliseconds time{0};
};

LookupSettings& lookupSettings()
{
    static LookupSettings settings;
    return settings;
}

std::atomic<int> runningLookups{0};

Poco::Net::SocketAddress systemLookup(const std::string& host, Poco::UInt16 port)
{
    return Poco::Net::SocketAddress(host, port);
}

// The name lookups of one read, run side by side from its start and waited for together until
// the read's time is up. A lookup cannot be cancelled: one still running then finishes on its
// own thread, which holds the shared results and nothing of the read.
class LookupBatch
{
public:
    enum class Outcome { Pending, Resolved, Failed, Skipped };

    struct Result
    {
        Outcome outcome = Outcome::Pending;
        Poco::Net::SocketAddress address;
    };

    LookupBatch()
    {
        LookupSettings& settings = lookupSettings();
        std::lock_guard<std::mutex> lock(settings.mutex);
        _lookup = settings.lookup ? settings.lookup : AddressLookup(systemLookup);
        _time = settings.time > std::chrono::milliseconds::zero() ? settings.time : kAddressLookupTime;
    }

    std::chrono::milliseconds time() const { return _time; }

    // Starts the lookup of a name; its place among the results.
    std::size_t start(const std::string& host, Poco::UInt16 port)
    {
        std::size_t index = 0;
        {
            std::lock_guard<std::mutex> lock(_shared->mutex);
            index = _shared->results.size();
            _shared->results.emplace_back();
        }
        if (runningLookups.fetch_add(1) >= kMaxRunningAddressLookups) {
            runningLookups.fetch_sub(1);
            skip(index);
            return index;
        }
        {
            std::lock_guard<std::mutex> lock(_shared->mutex);
            ++_shared->pending;
        }
        try {
            std::thread([shared = _shared, lookup = _lookup, host, port, index] {
                Result result;
                try {
                    result.address = lookup(host, port);
                    result.outcome = Outcome::Resolved;
                } catch (...) {
                    // Poco's for a name that does not resolve; any other is a failed lookup too.
                    result.outcome = Outcome::Failed;
                }
                {
                    std::lock_guard<std::mutex> lock(shared->mutex);
                    shared->results[index] = result;
                    --shared->pending;
                }
                shared->done.notify_all();
                runningLookups.fetch_sub(1);
            }).detach();
        } catch (const std::system_error&) {
            runningLookups.fetch_sub(1);
            {
                std::lock_guard<std::mutex> lock(_shared->mutex);
                --_shared->pending;
            }
            skip(index);
        }
        return index;
    }

    // The results once every lookup has ended or the read's time is up; a lookup still running
    // then is Pending.
    std::vector<Result> wait()
    {
        std::unique_lock<std::mutex> lock(_shared->mutex);
        _shared->done.wait_until(lock, _started + _time, [this] { return _shared->pending == 0; });
        return _shared->results;
    }

private:
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable done;
        std::vector<Result> results;
        std::size_t pending = 0;
    };

    void skip(std::size_t index)
    {
        std::lock_guard<std::mutex> lock(_shared->mutex);
        _shared->results[index].outcome = Outcome::Skipped;
    }

    std::shared_ptr<Shared> _shared = std::make_shared<Shared>();
    AddressLookup _lookup;
    std::chrono::milliseconds _time{0};
    std::chrono::steady_clock::time_point _started = std::chrono::steady_clock::now();
};

// The socket address of an address literal, with no lookup; false for a host name.
bool literalAddress(const AddressEntry& entry, Poco::Net::SocketAddress& address)
{
    Poco::Net::IPAddress ip;
    if (!Poco::Net::IPAddress::tryParse(entry.host, ip))
        return false;
    address = Poco::Net::SocketAddress(ip, entry.port16());
    return true;
}

// Logs why a name's lookup gave no address; true when that fails the read (the name does not
// resolve), false when the address is only dropped (no answer in time, or no lookup started).
bool reportUnresolved(const void* object, const AddressEntry& entry, const LookupBatch::Result& result,
                      std::chrono::milliseconds time)
{
    const int port = static_cast<int>(entry.port);
    switch (result.outcome) {
    case LookupBatch::Outcome::Failed:
        OV_LOG_ERROR(object, "couldn't parse address: %s:%d", entry.host.c_str(), port);
        return true;
    case LookupBatch::Outcome::Pending:
        OV_LOG_ERROR(object, "dropped address %s:%d: no answer from the name lookup within %lld ms",
                     shown(entry.host).c_str(), port, static_cast<long long>(time.count()));
        return false;
    case LookupBatch::Outcome::Skipped:
        OV_LOG_ERROR(object, "dropped address %s:%d: %d name lookups are running already",
                     shown(entry.host).c_str(), port, kMaxRunningAddressLookups);
        return false;
    case LookupBatch::Outcome::Resolved:
        break;
    }
    return false;
}

} // namespace

void setAddressLookupForTesting(AddressLookup lookup, std::chrono::milliseconds time)
{
    LookupSettings& settings = lookupSettings();
    std::lock_guard<std::mutex> lock(settings.mutex);
    settings.lookup = std::move(lookup);
    settings.time = time;
}

int runningAddressLookups() { return runningLookups.load(); }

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
    AddressEntry entry;
    if (!readEntry(value, entry))
        return false;
    Poco::Net::SocketAddress address;
    if (!literalAddress(entry, address)) {
        LookupBatch lookup;
        const std::size_t index = lookup.start(entry.host, entry.port16());
        const LookupBatch::Result result = lookup.wait().at(index);
        if (result.outcome != LookupBatch::Outcome::Resolved) {
            reportUnresolved(this, entry, result, lookup.time());
            return false;
        }
        address = result.address;
    }
    _address = address;
    _remote = entry.remote;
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
        if (!readAddresses(*addresses))
            return false;
        const Json::Value* addressesHash = required(value, "addressesHash");
        _addressesHash = addressesHash ? text(*addressesHash) : String();
        return true;
    } catch (const Json::Exception&) {
        return false;
    }
}

bool ServerState::readAddresses(const Json::Value& addresses)
{
    // The first elements of each kind (local, remote) are kept, in order: a server that lists many
    // local addresses before its remote ones keeps the one that reaches it from outside. Elements are
    // looked at until both kinds are full; one of a kind that is full already is dropped unread, so a
    // long list costs no more lookups than a short one.
    const std::size_t count = addresses.size();

    // Every element kept read first, literals made at once, and the names' lookups started side by side.
    struct Slot
    {
        AddressEntry entry;
        Poco::Net::SocketAddress address;
        bool literal = false;
        std::size_t lookup = 0;
    };
    std::vector<Slot> slots;
    std::size_t ofKind[2] = {0, 0};  // local, remote
    std::size_t looked = 0;
    LookupBatch lookups;
    bool looking = false;
    for (; looked < count && (ofKind[0] < kMaxServerAddresses || ofKind[1] < kMaxServerAddresses); ++looked) {
        const Json::Value& element = addresses[static_cast<Json::ArrayIndex>(looked)];
        // An element that does not tell its kind is read in full, and fails as any bad element does.
        if (const Json::Value* remote = required(element, "remote")) {
            try {
                if (ofKind[remote->asBool() ? 1 : 0] >= kMaxServerAddresses)
                    continue;
            } catch (const Json::Exception&) {
            }
        }
        Slot& slot = slots.emplace_back();
        if (!readEntry(element, slot.entry)) {
            OV_LOG_ERROR(this, "Failed to deserialize address object");
            return false;
        }
        ++ofKind[slot.entry.remote ? 1 : 0];
        slot.literal = literalAddress(slot.entry, slot.address);
        if (!slot.literal) {
            slot.lookup = lookups.start(slot.entry.host, slot.entry.port16());
            looking = true;
        }
    }
    if (count > slots.size())
        OV_LOG_ERROR(this, "dropped %zu addresses past the first %zu of their kind", count - slots.size(),
                     kMaxServerAddresses);
    const std::vector<LookupBatch::Result> results = looking ? lookups.wait() : std::vector<LookupBatch::Result>();

    for (Slot& slot : slots) {
        if (!slot.literal) {
            const LookupBatch::Result& result = results.at(slot.lookup);
            if (result.outcome != LookupBatch::Outcome::Resolved) {
                if (reportUnresolved(this, slot.entry, result, lookups.time())) {
                    OV_LOG_ERROR(this, "Failed to deserialize address object");
                    return false;
                }
                continue;
            }
            slot.address = result.address;
        }
        AddressAndPort::Ptr address = new AddressAndPort();
        address->setAddress(slot.address);
        address->setRemote(slot.entry.remote);
        _addresses.push_back(address);
    }
    return true;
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
