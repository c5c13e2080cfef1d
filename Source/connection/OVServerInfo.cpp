/*
 * Turns the "serverInfo" dictionary into an object and gives locked access to its fields.
 * deJSONize() fills a new object directly; from then on the getters and setters go through get()
 * and put(), which hold the object's mutex for one field at a time. Setting several fields is
 * therefore several separate steps to a reader on another thread.
 */
#include "Source/connection/OVServerInfo.h"

namespace {

// Keeps a missing or mistyped text apart from an empty one: the first is nullopt, the second an
// empty string, and isEqual() treats them as different.
std::optional<std::string> text(const fnd::Value& v)
{
    if (!v.isString()) return std::nullopt;
    return v.asString();
}

}  // namespace

std::shared_ptr<OVServerInfo> OVServerInfo::deJSONize(const fnd::Value& dictionary)
{
    if (!dictionary.isDictionary()) return nullptr;
    // The fields are written without the lock because no other thread can know this object before
    // it is returned.
    auto info = std::make_shared<OVServerInfo>();
    const fnd::Value& version = dictionary["version"];
    // No conversion from text: a version sent as the string "201.01" becomes 0.0.
    info->version_ = version.isNumber() ? version.asDouble() : 0.0;
    info->name_ = text(dictionary["name"]);
    info->id_ = text(dictionary["id"]);
    info->remoteId_ = text(dictionary["remoteId"]);
    info->serverPasswordSalt_ = text(dictionary["serverPasswordSalt"]);
    info->userId_ = text(dictionary["userId"]);
    const fnd::Value& multiUser = dictionary["multiUserMode"];
    // Accepts a boolean or a number; anything else, the text "true" included, means false.
    info->multiUserMode_ = (multiUser.isBool() || multiUser.isNumber()) && multiUser.asBool();
    info->operatingSystemName_ = text(dictionary["operatingSystemName"]);
    info->operatingSystemVersion_ = text(dictionary["operatingSystemVersion"]);
    return info;
}

// The getters return copies, since the lock is gone once they return and a reference could then be
// read during a write.
double OVServerInfo::version() const { return get(version_); }
// put() deduces one type from both the field and the value, so a setter's parameter must have
// exactly its field's type.
void OVServerInfo::setVersion(double value) { put(version_, value); }
std::optional<std::string> OVServerInfo::name() const { return get(name_); }
void OVServerInfo::setName(std::optional<std::string> value) { put(name_, std::move(value)); }
std::optional<std::string> OVServerInfo::id() const { return get(id_); }
void OVServerInfo::setId(std::optional<std::string> value) { put(id_, std::move(value)); }
std::optional<std::string> OVServerInfo::remoteId() const { return get(remoteId_); }
void OVServerInfo::setRemoteId(std::optional<std::string> value) { put(remoteId_, std::move(value)); }
std::optional<std::string> OVServerInfo::serverPasswordSalt() const { return get(serverPasswordSalt_); }
void OVServerInfo::setServerPasswordSalt(std::optional<std::string> value) { put(serverPasswordSalt_, std::move(value)); }
std::optional<std::string> OVServerInfo::userId() const { return get(userId_); }
void OVServerInfo::setUserId(std::optional<std::string> value) { put(userId_, std::move(value)); }
bool OVServerInfo::multiUserMode() const { return get(multiUserMode_); }
void OVServerInfo::setMultiUserMode(bool value) { put(multiUserMode_, value); }
std::optional<std::string> OVServerInfo::operatingSystemName() const { return get(operatingSystemName_); }
void OVServerInfo::setOperatingSystemName(std::optional<std::string> value) { put(operatingSystemName_, std::move(value)); }
std::optional<std::string> OVServerInfo::operatingSystemVersion() const { return get(operatingSystemVersion_); }
void OVServerInfo::setOperatingSystemVersion(std::optional<std::string> value)
{
    put(operatingSystemVersion_, std::move(value));
}

// Reads through the getters, each taking and releasing its own lock. The two objects' mutexes are
// never held together, so two threads comparing the same pair in opposite order cannot deadlock.
bool OVServerInfo::isEqual(const OVServerInfo* other) const
{
    if (other == this) return true;
    if (!other) return false;
    return version() == other->version() && name() == other->name() && id() == other->id() &&
           serverPasswordSalt() == other->serverPasswordSalt() && userId() == other->userId() &&
           multiUserMode() == other->multiUserMode();
}
