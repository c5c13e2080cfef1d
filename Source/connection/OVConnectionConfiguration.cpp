/*
 * Holds the state of one saved server and moves it between memory and its dictionary form. Every
 * getter and setter goes through get() or exchange(), which take the object's recursive mutex for
 * a single field, while toDictionary() takes it once for the whole record. Setters of observable
 * fields announce the change after the swap. The constructor subscribes to the background notice
 * through a shared Observation, which the destructor disconnects. fromDictionary() fills the
 * fields of a fresh record directly, and certificateHash2() derives its text from the stored hash
 * on demand.
 */
#include "Source/connection/OVConnectionConfiguration.h"

#include "Platform/Foundation/LifeCycle.h"
#include "Server/Foundation/ProtocolConstants.h"
#include "Source/core/OVStringAdditions.h"

#include <limits>

namespace {

// These keys are the saved format: after renaming one, records already stored would read back with
// that field at its default. "displayName" doubles as the key its observers are notified under.
constexpr const char* kDisplayNameKey = "displayName";
constexpr const char* kServerPinKey = "serverPin";
constexpr const char* kConnectionIdKey = "connectionId";
constexpr const char* kRemoteIdKey = "remoteId";
constexpr const char* kCertificateHashKey = "certificateHash";
constexpr const char* kAddressesHashKey = "addressesHash";
constexpr const char* kConnectionTypeKey = "connectionType";
constexpr const char* kSystemKey = "system";
constexpr const char* kCustomHostKey = "customHost";
constexpr const char* kCustomPortKey = "customPort";
constexpr const char* kMultiUserModeKey = "multiUserMode";

// An empty string counts as present; only a value that is not a string gives nullopt.
std::optional<std::string> readString(const fnd::Value& d, const char* key)
{
    const fnd::Value& v = d[key];
    if (v.isString()) return v.asString();
    return std::nullopt;
}

// Numbers (and booleans, as 0/1) narrowed the way a 32-bit integer field takes them, so the
// unsigned form written by toDictionary() reads back to the same value.
int32_t readInt32(const fnd::Value& d, const char* key)
{
    const fnd::Value& v = d[key];
    if (!v.isNumber() && !v.isBool()) return 0;
    // Example: -1 is saved as 4294967295; the low 32 bits are 0xFFFFFFFF, which become -1 again
    // here.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v.asInt())));
}

// A stored port is a number from 1 to 65535; anything else (cut to 32 bits, 2^40 would read as 0 and
// 2^40 + 80 as 80) reads as no port, as in a record without one.
int32_t readPort(const fnd::Value& d, const char* key)
{
    const fnd::Value& v = d[key];
    // Unlike readInt32, a boolean is not accepted, so a stored true does not turn into port 1.
    if (!v.isNumber()) return 0;
    const int64_t port = v.asInt();
    return port >= 1 && port <= 65535 ? static_cast<int32_t>(port) : 0;
}

// Written as an unsigned number, like the 32-bit unsigned value it was stored as.
fnd::Value unsignedNumber(int32_t value) { return fnd::Value(uint64_t(uint32_t(value))); }

}  // namespace

// Lets the notification block reach the record only while it is alive: the destructor
// clears `owner` under the lock, so a notice being delivered on another thread finishes
// first.
struct OVConnectionConfiguration::Observation {
    // Guards `owner`, and is held for the whole of a notice's delivery, not just while the pointer
    // is read.
    std::mutex mutex;
    OVConnectionConfiguration* owner = nullptr;
};

OVConnectionConfiguration::OVConnectionConfiguration() : observation_(std::make_shared<Observation>())
{
    observation_->owner = this;
    // The block holds the Observation weakly, so a block that outlives the record finds nothing to
    // lock and returns.
    std::weak_ptr<Observation> weak = observation_;
    backgroundToken_ = fnd::NotificationCenter::defaultCenter().observe(
        fnd::kApplicationDidEnterBackgroundNotification, nullptr, [weak](const fnd::Notification&) {
            auto observation = weak.lock();
            if (!observation) return;
            // background() takes the record's own mutex while this one is held, so code holding
            // the record's mutex must not wait for this one. This mutex is not recursive:
            // destroying the record from inside background() on the same thread would deadlock in
            // the destructor.
            std::lock_guard<std::mutex> lock(observation->mutex);
            if (observation->owner) observation->owner->background();
        });
}

OVConnectionConfiguration::~OVConnectionConfiguration()
{
    // The subscription goes first, then the lock waits out a delivery already inside the block.
    // The guard releases the mutex at the end of the body, before the member observation_ is
    // destroyed with it.
    fnd::NotificationCenter::defaultCenter().remove(backgroundToken_);
    std::lock_guard<std::mutex> lock(observation_->mutex);
    observation_->owner = nullptr;
}

std::optional<std::string> OVConnectionConfiguration::displayName() const { return get(displayName_); }
void OVConnectionConfiguration::setDisplayName(std::optional<std::string> value)
{
    // The value is copied rather than moved because the notification below needs it too. By then
    // exchange() has released its lock, and observers are told even when old and new are equal.
    auto old = exchange(displayName_, value);
    didChangeValueForKey(kDisplayNameKey, old, value);
}

std::optional<std::string> OVConnectionConfiguration::serverPin() const { return get(serverPin_); }
void OVConnectionConfiguration::setServerPin(std::optional<std::string> value) { exchange(serverPin_, std::move(value)); }

std::optional<std::string> OVConnectionConfiguration::connectionId() const { return get(connectionId_); }
void OVConnectionConfiguration::setConnectionId(std::optional<std::string> value)
{
    exchange(connectionId_, std::move(value));
}

std::optional<std::string> OVConnectionConfiguration::remoteId() const { return get(remoteId_); }
void OVConnectionConfiguration::setRemoteId(std::optional<std::string> value) { exchange(remoteId_, std::move(value)); }

std::optional<std::string> OVConnectionConfiguration::certificateHash() const { return get(certificateHash_); }
void OVConnectionConfiguration::setCertificateHash(std::optional<std::string> value)
{
    exchange(certificateHash_, std::move(value));
}

std::optional<std::string> OVConnectionConfiguration::addressesHash() const { return get(addressesHash_); }
void OVConnectionConfiguration::setAddressesHash(std::optional<std::string> value)
{
    exchange(addressesHash_, std::move(value));
}

int32_t OVConnectionConfiguration::connectionType() const { return get(connectionType_); }
void OVConnectionConfiguration::setConnectionType(int32_t value) { exchange(connectionType_, value); }

int32_t OVConnectionConfiguration::operatingSystem() const { return get(operatingSystem_); }
void OVConnectionConfiguration::setOperatingSystem(int32_t value) { exchange(operatingSystem_, value); }

int32_t OVConnectionConfiguration::bonjourStatus() const { return get(bonjourStatus_); }
void OVConnectionConfiguration::setBonjourStatus(int32_t value)
{
    int32_t old = exchange(bonjourStatus_, value);
    didChangeValueForKey("bonjourStatus", old, value);
}

int32_t OVConnectionConfiguration::remoteStatus() const { return get(remoteStatus_); }
void OVConnectionConfiguration::setRemoteStatus(int32_t value)
{
    int32_t old = exchange(remoteStatus_, value);
    didChangeValueForKey("remoteStatus", old, value);
}

bool OVConnectionConfiguration::multiUserMode() const { return get(multiUserMode_); }
void OVConnectionConfiguration::setMultiUserMode(bool value) { exchange(multiUserMode_, value); }

std::shared_ptr<OVServerAddress> OVConnectionConfiguration::customAddress() const { return get(customAddress_); }
void OVConnectionConfiguration::setCustomAddress(std::shared_ptr<OVServerAddress> value)
{
    exchange(customAddress_, std::move(value));
}

std::shared_ptr<OVServerAddress> OVConnectionConfiguration::cachedAddress() const { return get(cachedAddress_); }
void OVConnectionConfiguration::setCachedAddress(std::shared_ptr<OVServerAddress> value)
{
    // The previous address comes back from exchange() and is dropped here, so its release happens
    // outside the lock.
    exchange(cachedAddress_, std::move(value));
}

std::optional<std::string> OVConnectionConfiguration::certificateHash2() const
{
    auto hash = certificateHash();
    if (!hash) return std::nullopt;
    namespace pc = Orvane::Foundation::ProtocolConstants;
    // Every call sends the proof: the last one made on this thread is kept with the hash it came from.
    thread_local std::string lastHash, lastProof;
    // The cache belongs to the thread, not to the record, so the hash must be compared: two
    // records used in turn on one thread recompute each time. An empty proof marks a thread that
    // has not made one yet.
    if (lastProof.empty() || lastHash != *hash) {
        lastProof = ovSHA1(std::string(pc::identityProofPrefix) + *hash + pc::identityProofSuffix);
        lastHash = *hash;
    }
    return lastProof;
}

void OVConnectionConfiguration::background() { setCachedAddress(nullptr); }

fnd::Value OVConnectionConfiguration::toDictionary() const
{
    // Held across all the reads, so a setter on another thread cannot change the record halfway
    // through the snapshot.
    std::lock_guard<std::recursive_mutex> lock(synchronizedMutex());
    fnd::Value d = fnd::Value::dictionary();
    // An unset text leaves its key out, which reads back as unset; the numbers and the flag below
    // are written even when zero or false.
    if (displayName_) d[kDisplayNameKey] = *displayName_;
    if (serverPin_) d[kServerPinKey] = *serverPin_;
    if (connectionId_) d[kConnectionIdKey] = *connectionId_;
    if (remoteId_) d[kRemoteIdKey] = *remoteId_;
    if (certificateHash_) d[kCertificateHashKey] = *certificateHash_;
    if (addressesHash_) d[kAddressesHashKey] = *addressesHash_;
    d[kConnectionTypeKey] = unsignedNumber(connectionType_);
    d[kSystemKey] = unsignedNumber(operatingSystem_);
    if (customAddress_) {
        d[kCustomHostKey] = customAddress_->hostName();
        d[kCustomPortKey] = customAddress_->port();
    }
    d[kMultiUserModeKey] = multiUserMode_;
    return d;
}

std::shared_ptr<OVConnectionConfiguration> OVConnectionConfiguration::fromDictionary(const fnd::Value& d)
{
    auto record = std::make_shared<OVConnectionConfiguration>();
    // Input of another type yields an empty record, never null.
    if (!d.isDictionary()) return record;
    // Fields are set without lock or notification because no caller has the record yet. It already
    // listens for the background notice, but that touches only the cached address, which is not
    // filled here.
    record->displayName_ = readString(d, kDisplayNameKey);
    record->serverPin_ = readString(d, kServerPinKey);
    record->connectionId_ = readString(d, kConnectionIdKey);
    record->remoteId_ = readString(d, kRemoteIdKey);
    record->certificateHash_ = readString(d, kCertificateHashKey);
    record->addressesHash_ = readString(d, kAddressesHashKey);
    record->connectionType_ = readInt32(d, kConnectionTypeKey);
    record->operatingSystem_ = readInt32(d, kSystemKey);
    record->multiUserMode_ = d[kMultiUserModeKey].asBool(false);
    // The host decides whether there is a custom address: a port alone is ignored, while a host
    // with stored port 70000 gives an address with port 0.
    if (auto host = readString(d, kCustomHostKey))
        record->customAddress_ = OVServerAddress::addressWithHostName(*host, readPort(d, kCustomPortKey));
    return record;
}
