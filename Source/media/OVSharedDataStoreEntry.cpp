/*
 * Turns a log entry into a dictionary and back, and into one line of text for diagnosis. JSONize
 * and deJSONize mirror each other key by key, so a field added to one must be added to the other
 * or its value is lost on the way. The helpers keep an absent text apart from an empty one in both
 * directions, and reading replaces unusable values with defaults instead of failing.
 */
#include "Source/media/OVSharedDataStoreEntry.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>

#include "Source/core/OVDataAdditions.h"
#include "Source/core/OVDateAdditions.h"

namespace {

fnd::Value textOrNull(const std::optional<std::string>& s) { return s ? fnd::Value(*s) : fnd::Value(); }

std::optional<std::string> textOf(const fnd::Value& v)
{
    return v.isString() ? std::optional<std::string>(v.asString()) : std::nullopt;
}

// Clamps instead of casting, so a number too large for the field lands on the nearest limit and
// does not wrap round to an unrelated type: 3000000000 becomes 2147483647, where a plain cast
// would give -1294967296.
int32_t int32Of(const fnd::Value& v)
{
    const int64_t wide = v.asInt(0);
    return int32_t(std::clamp<int64_t>(wide, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

std::string describe(const std::optional<std::string>& s) { return s ? *s : "(null)"; }

}  // namespace

fnd::Date OVSharedDataStoreEntry::timestampAsDate() const { return ovFromUnixEpochMicroseconds(int64_t(timestamp_)); }

void OVSharedDataStoreEntry::setTimestampAsDate(fnd::Date date) { timestamp_ = uint64_t(ovUnixEpochMicroseconds(date)); }

std::string OVSharedDataStoreEntry::description() const
{
    std::string types = "(null)";
    if (typesToRemove_) {
        types = "(";
        for (size_t i = 0; i < typesToRemove_->size(); ++i) {
            if (i) types += ", ";
            types += std::to_string((*typesToRemove_)[i]);
        }
        types += ")";
    }
    char pointer[32];
    // Gives the address of the byte object held inside this entry, not its contents or length, so
    // it differs between two entries with equal bytes.
    std::snprintf(pointer, sizeof pointer, "%p", binaryData_ ? static_cast<const void*>(&*binaryData_) : nullptr);
    return "OVSharedDataStoreEntry { connectionId: " + describe(connectionId_) + ", userId: " + describe(userId_) +
           ", clientId: " + describe(clientId_) + ", timestamp: " + timestampAsDate().iso8601() +
           ", type: " + std::to_string(type_) + ", itemId: " + describe(itemId_) +
           ", dataVersion: " + std::to_string(dataVersion_) + ", stringData: " + describe(stringData_) +
           ", binaryData: " + pointer + ", typesToRemove: " + types + " }";
}

fnd::Value OVSharedDataStoreEntry::JSONize() const
{
    fnd::Value json = fnd::Value::dictionary();
    json["connectionId"] = textOrNull(connectionId_);
    json["userId"] = textOrNull(userId_);
    json["clientId"] = textOrNull(clientId_);
    json["timestamp"] = fnd::Value(timestamp_);
    json["type"] = fnd::Value(type_);
    json["itemId"] = textOrNull(itemId_);
    json["dataVersion"] = fnd::Value(dataVersion_);
    json["stringData"] = textOrNull(stringData_);
    json["binaryData"] = binaryData_ ? fnd::Value(ovBase64EncodedString(*binaryData_)) : fnd::Value();
    if (typesToRemove_) {
        fnd::Value types = fnd::Value::array();
        for (int32_t t : *typesToRemove_) types.append(fnd::Value(t));
        json["typesToRemove"] = std::move(types);
    } else {
        json["typesToRemove"] = fnd::Value();
    }
    return json;
}

std::shared_ptr<OVSharedDataStoreEntry> OVSharedDataStoreEntry::deJSONize(const fnd::Value& json)
{
    auto entry = std::make_shared<OVSharedDataStoreEntry>();
    entry->connectionId_ = textOf(json["connectionId"]);
    entry->userId_ = textOf(json["userId"]);
    entry->clientId_ = textOf(json["clientId"]);
    entry->timestamp_ = json["timestamp"].asUInt(0);
    entry->type_ = int32Of(json["type"]);
    entry->itemId_ = textOf(json["itemId"]);
    entry->dataVersion_ = int32Of(json["dataVersion"]);
    entry->stringData_ = textOf(json["stringData"]);
    if (const fnd::Value& binary = json["binaryData"]; binary.isString())
        entry->binaryData_ = ovDataFromBase64String(binary.asString());
    if (const fnd::Value& types = json["typesToRemove"]; types.isArray()) {
        std::vector<int32_t> list;
        // Elements that are not numbers are dropped and the others keep their order: [3, "x", 5]
        // gives {3, 5}. An array without numbers gives an empty list, which JSONize writes as []
        // and not as null.
        for (const fnd::Value& t : types.asArray())
            if (t.isNumber()) list.push_back(int32Of(t));
        entry->typesToRemove_ = std::move(list);
    }
    return entry;
}
